// Logging: the in-memory ring of recent lines, the level filter and the log file.
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/core/fixtures.h"

namespace engine {
namespace {

bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class LogTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    log::setConsole(false);
  }
  void TearDown() override {
    log::setLevel(log::Level::Info);
    log::setConsole(true);
    TempFolderTest::TearDown();
  }
};

TEST_F(LogTest, RecentLinesKeepTheNewestInOrder) {
  for (int i = 0; i < 500; ++i) log::info("ring line {}", i);
  auto lines = log::recentLines();
  // Bounded: the oldest lines are gone, the newest are last.
  ASSERT_GE(lines.size(), 100u);
  ASSERT_LT(lines.size(), 500u);
  auto endsWith = [](const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_TRUE(endsWith(lines.back(), "ring line 499")) << lines.back();
  EXPECT_TRUE(endsWith(lines[lines.size() - 2], "ring line 498"));
  std::string oldest = "ring line " + std::to_string(500 - lines.size());
  EXPECT_TRUE(endsWith(lines.front(), oldest)) << lines.front();
  EXPECT_EQ(lines.back().find('\n'), std::string::npos);
  EXPECT_NE(lines.back().find("info"), std::string::npos);  // the level is part of the line
}

TEST_F(LogTest, LevelFiltersLowerMessages) {
  log::setLevel(log::Level::Warn);
  log::info("quiet info");
  log::warn("loud warning");
  log::setLevel(log::Level::Debug);
  log::debug("debug now visible");
  auto lines = log::recentLines();
  EXPECT_FALSE(contains(lines, "quiet info"));
  EXPECT_TRUE(contains(lines, "loud warning"));
  EXPECT_TRUE(contains(lines, "debug now visible"));
}

TEST_F(LogTest, InitWritesToTheFileAndSurvivesAnUnusablePath) {
  auto file = dir() / "logs" / "kavro.log";
  log::init(file, false);
  log::error("to the file {}", 42);
  EXPECT_NE(testing::readFile(file).find("to the file 42"), std::string::npos);

  log::init(dir(), false);  // a folder: no file sink, logging goes on
  log::info("still logging");
  EXPECT_TRUE(contains(log::recentLines(), "still logging"));
  EXPECT_TRUE(contains(log::recentLines(), "to the file 42"));  // the ring outlives init
  EXPECT_EQ(testing::readFile(file).find("still logging"), std::string::npos);
}

}  // namespace
}  // namespace engine
