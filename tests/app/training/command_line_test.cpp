// The command line: every value is checked before anything runs, so that no option can make a
// run that never ends, and no empty value quietly stands for a default.
#include "app/training/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavro {
namespace {

using Args = std::vector<std::string>;

// The values sit on the edges of what is accepted: 240 is the highest frame rate allowed, and a
// rest of 0 is good although a round of 0 is refused in the next test.
TEST(CommandLineTest, GoodOptionsFillTheTraining) {
  auto line = ParseCommandLine({"--headless",
                                "--play",
                                "b101",
                                "--round",
                                "3600",
                                "--rest",
                                "0",
                                "--fps",
                                "240",
                                "--scenery",
                                "1",
                                "--music",
                                "rock",
                                "--at",
                                "95:skip",
                                "--at",
                                "200:pause:3600",
                                "--data-dir",
                                "/tmp/k",
                                "--wait",
                                "--record-audio",
                                "/tmp/k.wav"});
  ASSERT_TRUE(line.ok()) << line.message();
  const HeadlessOptions& o = line->training;
  EXPECT_EQ(o.workoutId, "b101");
  EXPECT_EQ(o.roundSeconds, 3600);
  EXPECT_EQ(o.restSeconds, 0);
  EXPECT_EQ(o.framesPerSecond, 240);
  EXPECT_EQ(o.scenery, 1);
  EXPECT_EQ(o.musicType, static_cast<int>(MusicType::ROCK));
  // The size is asserted first because the next check reads index 1. Repeated --at options add up
  // in the order given, so index 0 is the skip at 95 and index 1 the pause at 200.
  ASSERT_EQ(o.actions.size(), 2u);
  // The third part of 200:pause:3600 is the length of the pause, not the moment it starts.
  EXPECT_EQ(o.actions[1].seconds, 3600);
  EXPECT_EQ(o.dataDir, "/tmp/k");
  EXPECT_TRUE(o.waitForDataFolder);
  EXPECT_EQ(o.recordAudio, "/tmp/k.wav");
  EXPECT_FALSE(line->picture);
  EXPECT_FALSE(line->help);
}

// Each case must fail with a message that holds the given part. Comparing a part instead of the
// whole text lets the wording change while the option stays named.
TEST(CommandLineTest, BadValuesAreRefusedNamingTheOption) {
  struct Case {
    Args args;
    const char* messagePart;
  };
  // inf and nan are spellings a number parser may accept, so they need a range check of their own:
  // nan compares false with everything. 2147483647 fits a 32-bit int and must fail on the range,
  // while 99999999999 does not fit one at all. The last rows show that a picture's --at is refused
  // as a fraction, not as a training action.
  const Case cases[] = {
      {{"--at", "10:pause:inf"}, "pause lasts"},
      {{"--at", "10:pause:nan"}, "pause lasts"},
      {{"--at", "10:pause:1e300"}, "pause lasts"},
      {{"--at", "10:pause:-1"}, "pause lasts"},
      {{"--at", "nan:skip"}, "the time must be"},
      {{"--at", "inf:quit"}, "the time must be"},
      {{"--at", "1e12:skip"}, "the time must be"},
      {{"--at", "10:jump"}, "bad action"},
      {{"--fps", "2147483647"}, "--fps needs a whole number from 1 to 240"},
      {{"--fps", "0"}, "--fps"},
      {{"--round", "0"}, "--round needs a whole number from 1"},
      {{"--round", "99999999999"}, "--round"},
      {{"--rest", "-1"}, "--rest"},
      {{"--rest", "40.5"}, "--rest"},
      {{"--scenery", "2"}, "--scenery needs a whole number from 0 to 1"},
      {{"--data-dir", ""}, "--data-dir needs a folder, not an empty value"},
      {{"--play", ""}, "--play needs a workout id, not an empty value"},
      {{"--record-audio", ""}, "--record-audio needs a file name, not an empty value"},
      {{"--analytics-url", ""}, "--analytics-url"},
      {{"--language", ""}, "--language"},
      {{"--resources-dir", ""}, "--resources-dir"},
      {{"--music", "jazz"}, "--music"},
      {{"--play"}, "--play needs"},
      {{"--sign-in"}, "--sign-in needs an e-mail address"},
      {{"--sign-in", ""}, "--sign-in needs an e-mail address, not an empty value"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--pose", "JAB", "--at", "nan", "--out", "x.png"}, "fraction"},
      {{"--pose", "JAB", "--out", ""}, "--out"},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The brackets make an empty argument visible: --play with an empty value prints as [--play]
    // [].
    for (const auto& a : c.args) joined += "[" + a + "] ";
    SCOPED_TRACE(joined);
    auto line = ParseCommandLine(c.args);
    // Asserted, not expected, because an accepted line has no error message for the next check to
    // search.
    ASSERT_FALSE(line.ok());
    EXPECT_NE(line.message().find(c.messagePart), std::string::npos) << line.message();
  }
}

TEST(CommandLineTest, AccountCommandsTakeTheDataFolder) {
  auto signIn = ParseCommandLine({"--sign-in", "ana@example.org", "--data-dir", "/tmp/d"});
  ASSERT_TRUE(signIn.ok()) << signIn.message();
  // The account command is optional, so its presence is asserted before the fields are read
  // through it.
  ASSERT_TRUE(signIn->account);
  EXPECT_EQ(signIn->account->kind, CloudCommand::Kind::SignIn);
  EXPECT_EQ(signIn->account->email, "ana@example.org");
  EXPECT_EQ(signIn->account->dataDir, "/tmp/d");
  EXPECT_TRUE(signIn->account->password.empty());  // read by the program, never an argument
  auto sync = ParseCommandLine({"--sync"});
  ASSERT_TRUE(sync.ok());
  EXPECT_EQ(sync->account->kind, CloudCommand::Kind::Sync);
  // A plain training leaves the account command unset.
  EXPECT_FALSE(ParseCommandLine({"--play", "b101"})->account);
}

TEST(CommandLineTest, HelpAndPictures) {
  // Help is reported even when a complete training is asked for on the same line.
  EXPECT_TRUE(ParseCommandLine({"--play", "b101", "--help"})->help);
  auto picture = ParseCommandLine({"--pose", "JAB", "--at", "0.5", "--out", "p.png", "--woman"});
  ASSERT_TRUE(picture.ok()) << picture.message();
  ASSERT_TRUE(picture->picture);
  EXPECT_EQ(picture->picture->clipName, "JAB");
  // With --pose, --at is a bare fraction, here 0.5, while a training reads it as time:action. The
  // fraction is optional, hence the dereference.
  EXPECT_FLOAT_EQ(*picture->picture->fraction, 0.5f);
}

// The longest picture command: 640x360 must split into width 640 and height 360, and --at and
// --time must land in separate fields, 0.25 and 12.5.
TEST(CommandLineTest, SceneryPictures) {
  auto shot =
      ParseCommandLine({"--headless", "--scenery-shot", "99_Beach", "--view", "back", "--size",
                        "640x360", "--reduced", "--movement", "JAB", "--at", "0.25", "--time",
                        "12.5", "--out", "b.png", "--woman", "--look", "me.json"});
  ASSERT_TRUE(shot.ok()) << shot.message();
  ASSERT_TRUE(shot->scenery);
  const SceneryShotOptions& o = shot->scenery->options;
  EXPECT_EQ(o.scenery, "99_Beach");
  EXPECT_EQ(o.view, "back");
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 360);
  EXPECT_TRUE(o.reducedGraphics);
  EXPECT_EQ(o.movement, "JAB");
  EXPECT_FLOAT_EQ(o.fraction, 0.25f);
  EXPECT_FLOAT_EQ(o.time, 12.5f);
  EXPECT_EQ(o.avatar, AVATAR_WOMAN);
  EXPECT_EQ(shot->scenery->out, "b.png");
  EXPECT_EQ(o.lookFile, "me.json");
  // A scenery shot is not also reported as a pose picture, so a caller can tell the two apart by
  // which one is set.
  EXPECT_FALSE(shot->picture);

  // Each row spoils one thing in a command that is otherwise good: a size without a height, one
  // too small, one too wide, a fraction that is no number or above 1, a negative time, and a
  // training mixed in with the picture.
  const std::vector<std::vector<std::string>> bad = {
      {"--scenery-shot", "99_Beach"},  // no --out
      {"--scenery-shot", "99_Beach", "--out", "x.png", "--size", "640"},
      {"--scenery-shot", "99_Beach", "--out", "x.png", "--size", "8x8"},
      {"--scenery-shot", "99_Beach", "--out", "x.png", "--size", "99999x720"},
      {"--scenery-shot", "99_Beach", "--out", "x.png", "--at", "nan"},
      {"--scenery-shot", "99_Beach", "--out", "x.png", "--at", "1.5"},
      {"--scenery-shot", "99_Beach", "--out", "x.png", "--time", "-1"},
      {"--scenery-shot", "99_Beach", "--out", "x.png", "--play", "b101"},
  };
  // The last argument is printed on failure because, from the second row on, it is the value that
  // should have been refused.
  for (const auto& args : bad) EXPECT_FALSE(ParseCommandLine(args).ok()) << args.back();
}

}  // namespace
}  // namespace kavro
