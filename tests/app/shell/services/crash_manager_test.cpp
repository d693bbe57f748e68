// CrashManager: keys reach the crash reporter; a handled failure is logged as an error with its
// readable name and kept for the next report.
#include "app/shell/services/crash_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "app/content/my_constants.h"
#include "engine/core/log.h"
#include "engine/platform/crash_reporter.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

// Exercises the crash manager through what ends up in a written report and in the log. The
// reporter and the log are reached through static and namespace calls, not through an object of
// the fixture, so the constructor clears the reporter and silences the console, and the destructor
// undoes both to keep one test's keys out of the next.
class CrashManagerTest : public ::testing::Test {
 protected:
  CrashManagerTest() {
    engine::log::setConsole(false);
    engine::CrashReporter::clear();
  }
  ~CrashManagerTest() override {
    engine::CrashReporter::clear();
    engine::log::setConsole(true);
  }
  // Writes a report on demand and returns its text. SIGSEGV is only passed as a number, no signal
  // is raised. O_TRUNC lets a test call this twice without the tail of a longer earlier report
  // showing up.
  std::string report() {
    const auto file = dir.path() / "report.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    engine::CrashReporter::writeReport(fd, SIGSEGV);
    ::close(fd);
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  engine::testing::TempDir dir;
};

TEST_F(CrashManagerTest, RecordKeyKeepsTheLastValueForReports) {
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, "Home_Panel");
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_CURRENT_PANEL_KEY, "Home_Panel");
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_CURRENT_PANEL_KEY, "Settings_Panel");
  // The key is spelled out here, not taken from MyConstants, so a changed constant fails the test.
  EXPECT_EQ(engine::CrashReporter::key("current_panel"), "Settings_Panel");
  const std::string text = report();
  EXPECT_NE(text.find("current_panel: Settings_Panel\n"), std::string::npos) << text;
  EXPECT_NE(text.find("previous_panel: Home_Panel\n"), std::string::npos);
}

TEST_F(CrashManagerTest, LogExceptionLogsAnErrorAndKeepsItForTheNextReport) {
  CrashManager::LogException("AssetsManager.LoadAsset", "no bundle music_pop");
  const auto lines = engine::log::recentLines();
  // Must stop the test when empty, since back() on an empty container is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with("[error] AssetsManager.LoadAsset -- no bundle music_pop"))
      << lines.back();
  const std::string text = report();
  const auto failures = text.find("Handled failures");
  ASSERT_NE(failures, std::string::npos);
  // The search starts at the heading's offset, so the same text earlier in the report would not
  // count.
  EXPECT_NE(text.find("AssetsManager.LoadAsset -- no bundle music_pop", failures),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kavro
