// The beat grid: beats on the song's own samples at every tempo, however long the song runs; the
// first beat one beat after the start; due one beat ahead; moved by exactly the frames a pause
// held.
#include "app/training/beat_grid.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

TEST(BeatGrid, BeatsFallOnTheSongsOwnSamples) {
  struct Case {
    int bpm;
    std::int64_t start;
    std::int64_t beat;
    std::int64_t frame;
  };
  const Case cases[] = {
      {120, 48000, 1, 72000},              // the first beat half a second after the start
      {120, 48000, 2, 96000},              //
      {60, 0, 3, 144000},                  // one second a beat
      {130, 0, 1, 22154},                  // 22153.85 frames a beat, rounded per beat
      {130, 0, 13, 288000},                // 13 beats of 130 BPM are exactly 6 s
      {130, 0, 1300000, 28800000000 / 1},  // 10,000 minutes on: still on the sample
      {95, 1000, 95, 1000 + 60 * 48000},   // 95 beats of 95 BPM are a minute
  };
  for (const auto& c : cases) {
    BeatGrid grid;
    grid.Start(c.start, c.bpm, 0);
    EXPECT_EQ(grid.BeatFrame(c.beat), c.frame) << c.bpm << " BPM, beat " << c.beat;
    EXPECT_DOUBLE_EQ(grid.beatLength(), 60.0 / c.bpm);
  }
}

TEST(BeatGrid, ABeatIsDueOneBeatAheadAndTheGridMovesOn) {
  BeatGrid grid;
  EXPECT_FALSE(grid.Due(100)) << "no grid before a song";
  grid.Start(48000, 120, 0);  // beats at 1.5 s, 2.0 s, ...
  EXPECT_EQ(grid.nextBeat(), 1);
  EXPECT_FALSE(grid.Due(1.0)) << "exactly one beat ahead is not yet";
  EXPECT_TRUE(grid.Due(1.0001));
  grid.Advance();
  EXPECT_DOUBLE_EQ(grid.NextBeatTime(), 2.0);
  EXPECT_FALSE(grid.Due(1.4));
  EXPECT_TRUE(grid.Due(1.6));
}

TEST(BeatGrid, APauseMovesItByTheFramesHeld) {
  BeatGrid grid;
  grid.Start(0, 60, 5000);  // 5000 frames were held before this song: they do not count
  grid.FollowPause(5000);
  EXPECT_EQ(grid.BeatFrame(1), 48000);
  grid.FollowPause(5000 + 12345);
  EXPECT_EQ(grid.BeatFrame(1), 48000 + 12345);
  EXPECT_EQ(grid.BeatFrame(2), 96000 + 12345);
  grid.FollowPause(5000 + 12345);
  EXPECT_EQ(grid.BeatFrame(1), 48000 + 12345) << "taken in once";
  // A new song starts a new grid from its own start.
  grid.Start(200000, 60, 17345);
  EXPECT_EQ(grid.BeatFrame(1), 248000);
}

}  // namespace
}  // namespace kavro
