// CrashReporter: what a report carries (keys with their last values, handled failures, recent log
// lines, a backtrace), a real fatal signal writing a report, and announcing reports at the next
// start.
#include "engine/platform/crash_reporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "tests/support/test_runtime.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The error_code overload makes a missing folder give an empty list instead of throwing.
std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// CrashReporter is used through static calls, so its keys and failures outlast a test. They are
// cleared on both sides to keep tests independent.
class CrashReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::setConsole(false);
    CrashReporter::clear();
  }
  void TearDown() override {
    CrashReporter::uninstall();
    CrashReporter::clear();
    log::setConsole(true);
  }
  // The report writeReport() produces now.
  std::string report(int signal = SIGSEGV) {
    const fs::path file = dir.path() / "report.txt";
    // O_TRUNC empties the file, so a second call in the same test returns only the new report.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    // Only the number is passed on; no signal is raised here.
    CrashReporter::writeReport(fd, signal);
    ::close(fd);
    return readAll(file);
  }
  testing::TempDir dir;
};

TEST_F(CrashReporterTest, ReportCarriesLastKeyValuesFailuresLogLinesAndBacktrace) {
  CrashReporter::setKey("current_panel", "Home_Panel");
  CrashReporter::setKey("user_id", "50DF92E291CCD4C3");
  CrashReporter::setKey("current_panel", "Stats_Panel");
  CrashReporter::recordFailure("SyncMusicAnim.InitMusic -- no songs");
  log::info("line before the crash 7f3a");
  // Log lines enter a report through refresh(), so it has to follow the log call above.
  CrashReporter::refresh();

  const std::string text = report(SIGABRT);
  EXPECT_NE(text.find("Signal: SIGABRT (6)"), std::string::npos) << text;
  EXPECT_NE(text.find("current_panel: Stats_Panel\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Home_Panel"), std::string::npos) << "only the last value of a key";
  EXPECT_NE(text.find("user_id: 50DF92E291CCD4C3\n"), std::string::npos);
  EXPECT_NE(text.find("SyncMusicAnim.InitMusic -- no songs"), std::string::npos);
  EXPECT_NE(text.find("line before the crash 7f3a"), std::string::npos);
  const auto backtrace = text.find("Backtrace:\n");
  ASSERT_NE(backtrace, std::string::npos);
  // The heading with its line break is 11 characters, so this asks for at least two more after it.
  EXPECT_GT(text.size(), backtrace + 12) << "the backtrace has frames";
  EXPECT_EQ(CrashReporter::key("user_id"), "50DF92E291CCD4C3");
  EXPECT_EQ(CrashReporter::key("never_set"), "");
}

// Reports carry the log lines as they stood at the last refresh(). The late line is missing from
// the first report and appears after the second refresh.
TEST_F(CrashReporterTest, LogLinesAreTheOnesOfTheLastRefresh) {
  log::info("early line 91c2");
  CrashReporter::refresh();
  log::info("late line 5d07");
  EXPECT_EQ(report().find("late line 5d07"), std::string::npos);
  CrashReporter::refresh();
  EXPECT_NE(report().find("late line 5d07"), std::string::npos);
}

TEST_F(CrashReporterTest, ValuesCannotForgeLinesAndOnlyTheNewestFailuresStay) {
  // The line break in the value must come out as a space. Otherwise the rest would read as a
  // separate user_id entry.
  CrashReporter::setKey("current_panel", "Panel\nuser_id: forged");
  // The checks below fit a limit of 20: 25 failures are recorded, #0 to #24, the oldest five drop
  // out, and #5 is the first one kept. No refresh() is needed for keys and failures.
  for (std::size_t i = 0; i < CrashReporter::kMaxFailures + 5; ++i)
    CrashReporter::recordFailure("failure #" + std::to_string(i) + ";");
  const std::string text = report();
  EXPECT_NE(text.find("current_panel: Panel user_id: forged\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nuser_id: forged"), std::string::npos);
  EXPECT_EQ(text.find("failure #4;"), std::string::npos);
  EXPECT_NE(text.find("failure #5;"), std::string::npos);
  EXPECT_NE(text.find("failure #24;"), std::string::npos);
}

TEST_F(CrashReporterTest, InstallFailsWhenTheFolderCannotBeCreated) {
  // A regular file stands where install() expects a folder, so nothing can be created beneath it.
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_FALSE(CrashReporter::install(dir.path() / "file").ok());
  EXPECT_FALSE(CrashReporter::installed());
}

// A real fatal signal in a child process: the report file exists afterwards and the child still
// dies of the signal.
TEST_F(CrashReporterTest, FatalSignalWritesAReportAndKeepsTheDefaultEnd) {
  const fs::path data = dir.path();
  // The statement runs in a child process, so install() and the signal do not touch this one; only
  // the files on disk come back. Exit code 3 would mean install failed and 4 that the signal did
  // not kill the child, and both fail the KilledBySignal check.
  EXPECT_EXIT(
      {
        if (!CrashReporter::install(data).ok()) std::_Exit(3);
        CrashReporter::setKey("current_panel", "Workouts_Panel");
        std::raise(SIGSEGV);
        std::_Exit(4);  // not reached
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const auto reports = filesIn(data / "crashes");
  // Must stop here if there is no report, since reports[0] is read next.
  ASSERT_EQ(reports.size(), 1u);
  const std::string name = reports[0].filename().string();
  EXPECT_TRUE(name.starts_with("crash-") && name.ends_with(".txt")) << name;
  const std::string text = readAll(reports[0]);
  EXPECT_NE(text.find("Signal: SIGSEGV"), std::string::npos) << text;
  EXPECT_NE(text.find("current_panel: Workouts_Panel"), std::string::npos);
  EXPECT_NE(text.find("Backtrace:"), std::string::npos);
}

TEST_F(CrashReporterTest, AnnouncesEachReportOnceAndMarksItSeen) {
  const fs::path crashes = dir.path() / "crashes";
  fs::create_directories(crashes);
  // The newer report is written first, so the expected order, oldest first, does not simply follow
  // creation. The .seen file and notes.txt must both be passed over.
  std::ofstream(crashes / "crash-1700000100-42.txt") << "b";
  std::ofstream(crashes / "crash-1700000000-41.txt") << "a";
  std::ofstream(crashes / "crash-1600000000-40.txt.seen") << "old";
  std::ofstream(crashes / "notes.txt") << "not a report";

  const auto announced = CrashReporter::announcePrevious(dir.path());
  ASSERT_EQ(announced.size(), 2u);
  // The returned paths are the names after renaming, so they can be opened directly.
  EXPECT_EQ(announced[0], crashes / "crash-1700000000-41.txt.seen");
  EXPECT_EQ(announced[1], crashes / "crash-1700000100-42.txt.seen");
  EXPECT_TRUE(fs::exists(announced[0]));
  EXPECT_FALSE(fs::exists(crashes / "crash-1700000000-41.txt"));
  const auto lines = log::recentLines();
  const std::string expected =
      "Crash report from the last run: " + (crashes / "crash-1700000100-42.txt.seen").string();
  // Compares only the end of the line, which leaves room for whatever the log puts in front of the
  // message.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.ends_with(expected); }));

  // Both reports now end in .seen, so a second call finds nothing new. A missing folder also gives
  // an empty list.
  EXPECT_TRUE(CrashReporter::announcePrevious(dir.path()).empty());
  EXPECT_TRUE(CrashReporter::announcePrevious(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace engine
