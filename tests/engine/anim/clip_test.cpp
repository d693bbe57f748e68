/*
 * Checks how a clip is read from JSON, sampled at a fraction of its length, written back to text
 * and loaded from a folder. Most tests parse a small inline clip, sample it and compare one bone's
 * yaw in degrees with a value worked out by hand. Rejected input is checked through the message
 * the parse returns, which has to begin with the given file name and the path to the bad value.
 * The folder test writes its own files into a temporary directory, so it does not depend on
 * shipped clips.
 */
#include "engine/anim/clip.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_runtime.h"

namespace engine::anim {
namespace {

// Reads the first of the three Euler angles, in degrees. A half turn can come out as 180 or -180,
// so a test near there has to compare the absolute value.
float yawOf(const Pose& p, Bone b) {
  return toEulerYXZ(p[b])[0];
}

// Key times are fractions of the clip, not seconds: t 0.5 in this 2 s clip is one second in. The
// pelvis track stops at 0.5 so that the second half can show the last key being held. The
// round-trip and folder tests use this text too.
constexpr const char* kTwoKeys = R"({"name":"TURN","length":2.0,"loop":false,
 "tracks":[{"bone":"pelvis","keys":[{"t":0.0,"r":[0,0,0]},{"t":0.5,"r":[60,0,0]}]}],
 "root":[{"t":0.0,"p":[0,0,0]},{"t":1.0,"p":[0,0,0.35]}],
 "pelvisOffset":[{"t":0.5,"p":[0,-0.1,0]}],
 "hands":[{"t":0.0,"open":[0,1]}],
 "events":[{"name":"hit","t":0.5}]})";

TEST(Clip, ParsesAndInterpolatesBetweenKeys) {
  auto clip = Clip::parse(kTwoKeys, "TURN.json");
  ASSERT_TRUE(clip) << clip.message();
  EXPECT_EQ(clip->name, "TURN");
  EXPECT_FLOAT_EQ(clip->length, 2.0f);
  ASSERT_EQ(clip->events.size(), 1u);
  EXPECT_EQ(clip->events[0].name, "hit");
  EXPECT_NEAR(yawOf(clip->sample(0.0f), Bone::pelvis), 0.0f, 1e-3f);
  // Halfway between the keys at 0 and 0.5, so half of 60 degrees.
  EXPECT_NEAR(yawOf(clip->sample(0.25f), Bone::pelvis), 30.0f, 1e-2f);
  EXPECT_NEAR(yawOf(clip->sample(0.5f), Bone::pelvis), 60.0f, 1e-2f);
  EXPECT_NEAR(yawOf(clip->sample(0.9f), Bone::pelvis), 60.0f, 1e-2f);  // holds the last key
  EXPECT_NEAR(yawOf(clip->sample(7.0f), Bone::pelvis), 60.0f, 1e-2f);  // clamped
  // The root keys span 0 to 1, unlike the pelvis keys, so 0.5 is halfway there: half of 0.35.
  EXPECT_NEAR(clip->sample(0.5f).root.z, 0.175f, 1e-5f);
  // The only offset key is at 0.5; a time before the first key takes that key's value.
  EXPECT_NEAR(clip->sample(0.1f).pelvisOffset.y, -0.1f, 1e-6f);
  EXPECT_EQ(clip->sample(0.3f).handOpen[1], 1.0f);
  EXPECT_EQ(clip->sample(0.3f)[Bone::chest], Quat{});  // no track: bind
}

TEST(Clip, EasesShapeTheSegmentFromTheirKey) {
  // With u = 0.25 over 80 degrees: in is u² (0.0625, 5 degrees), out is 1 - (1 - u)² (0.4375, 35
  // degrees), inout is 3u² - 2u³ (0.15625, 12.5 degrees), and step stays on the first key.
  const struct {
    const char* ease;
    float atQuarter;  // yaw at a quarter of the way from 0 to 80 degrees
  } cases[] = {{"linear", 20.0f}, {"in", 5.0f}, {"out", 35.0f}, {"inout", 12.5f}, {"step", 0.0f}};
  for (const auto& c : cases) {
    // Only the first key carries an ease, since a key's ease governs the segment that starts at
    // it.
    std::string text = std::string(R"({"name":"E","length":1,"tracks":[{"bone":"chest","keys":[)") +
                       R"({"t":0,"r":[0,0,0],"ease":")" + c.ease + R"("},{"t":1,"r":[80,0,0]}]}]})";
    auto clip = Clip::parse(text, "E.json");
    ASSERT_TRUE(clip) << clip.message();
    EXPECT_NEAR(yawOf(clip->sample(0.25f), Bone::chest), c.atQuarter, 0.05f) << c.ease;
  }
}

// A loop runs from its last key on to its first, so the seam has no jump.
TEST(Clip, LoopsInterpolateAcrossTheSeam) {
  auto clip = Clip::parse(R"({"name":"L","length":1,"loop":true,"tracks":[{"bone":"head","keys":[
      {"t":0.25,"r":[20,0,0]},{"t":0.75,"r":[-20,0,0]}]}]})",
                          "L.json");
  ASSERT_TRUE(clip) << clip.message();
  // The seam segment runs from 0.75 to 1.25, so fraction 0 is its middle, halfway from -20 to 20.
  // At 0.875 a quarter of it has passed: -20 + 0.25 x 40 = -10.
  EXPECT_NEAR(yawOf(clip->sample(0.0f), Bone::head), 0.0f, 1e-2f);
  EXPECT_NEAR(yawOf(clip->sample(0.999f), Bone::head), yawOf(clip->sample(0.0f), Bone::head), 0.1f);
  EXPECT_NEAR(yawOf(clip->sample(0.875f), Bone::head), -10.0f, 1e-2f);
  EXPECT_NEAR(yawOf(clip->sample(1.25f), Bone::head), 20.0f, 1e-2f);  // wraps
  EXPECT_NEAR(yawOf(clip->sample(-0.25f), Bone::head), -20.0f, 1e-2f);
  // The same clip played once clamps instead.
  Pose p;
  // The loop argument overrides the clip's own flag, so 0.0 lies before the first key and takes
  // its 20 degrees.
  clip->sample(0.0f, false, p);
  EXPECT_NEAR(yawOf(p, Bone::head), 20.0f, 1e-2f);
}

// Neighbouring keys stored in opposite hemispheres still blend the short way.
TEST(Clip, KeysNearPlusMinus180BlendTheShortWay) {
  auto clip = Clip::parse(R"({"name":"H","length":1,"tracks":[{"bone":"pelvis","keys":[
      {"t":0,"r":[170,0,0]},{"t":1,"r":[-170,0,0]}]}]})",
                          "H.json");
  ASSERT_TRUE(clip) << clip.message();
  // The short way covers 20 degrees through the half turn; the long way would pass through 0.
  EXPECT_NEAR(std::fabs(yawOf(clip->sample(0.5f), Bone::pelvis)), 180.0f, 0.05f);
}

TEST(Clip, ValidationErrorsNameTheFileAndKey) {
  // Each expected text is only the start of the message, so wording after it may vary. The last
  // case, cut-off JSON, pins no more than the file name.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"length":1})", "BAD.json: name: missing"},
      {R"({"name":"X"})", "BAD.json: length: missing"},
      {R"({"name":"X","length":0})", "BAD.json: length: must be more than 0"},
      {R"({"name":"X","length":"1"})", "BAD.json: length: expected a number"},
      {R"({"name":"X","length":1,"tracks":[{"bone":"tail","keys":[{"t":0,"r":[0,0,0]}]}]})",
       "BAD.json: tracks[0].bone: unknown bone \"tail\""},
      {R"({"name":"X","length":1,"tracks":[{"bone":"head","keys":[]}]})",
       "BAD.json: tracks[0].keys: no keys"},
      {R"({"name":"X","length":1,"tracks":[{"bone":"head","keys":[{"t":0,"r":[0,0,0]}]},
          {"bone":"head","keys":[{"t":0,"r":[0,0,0]}]}]})",
       "BAD.json: tracks[1].bone: second track for \"head\""},
      {R"({"name":"X","length":1,"tracks":[{"bone":"head","keys":[{"t":0.5,"r":[0,0,0]},
          {"t":0.5,"r":[0,0,0]}]}]})",
       "BAD.json: tracks[0].keys[1].t: times must increase"},
      {R"({"name":"X","length":1,"tracks":[{"bone":"head","keys":[{"r":[0,0,0]}]}]})",
       "BAD.json: tracks[0].keys[0].t: missing"},
      {R"({"name":"X","length":1,"tracks":[{"bone":"head","keys":[{"t":1.5,"r":[0,0,0]}]}]})",
       "BAD.json: tracks[0].keys[0].t: must be a clip fraction"},
      {R"({"name":"X","length":1,"tracks":[{"bone":"head","keys":[{"t":0,"r":[0,0]}]}]})",
       "BAD.json: tracks[0].keys[0].r: expected three angles"},
      {R"({"name":"X","length":1,"tracks":[{"bone":"head","keys":[{"t":0,"r":[0,0,0],"ease":"x"}]}]})",
       "BAD.json: tracks[0].keys[0].ease: unknown ease \"x\""},
      {R"({"name":"X","length":1,"root":[{"t":0,"p":[0,0]}]})", "BAD.json: root[0].p: expected"},
      {R"({"name":"X","length":1,"hands":[{"t":0,"open":[0,2]}]})",
       "BAD.json: hands[0].open: expected [left, right]"},
      {R"({"name":"X","length":1,"events":[{"name":"hit"}]})", "BAD.json: events[0].t: missing"},
      {R"({"name":"X","length":1,"events":[{"t":0.3}]})", "BAD.json: events[0].name: missing"},
      {R"({"name":"X","length":1,"tracks":[{"bone":"head","keys":[{"t":0,"r":[0,"a",0]}]}]})",
       "BAD.json: tracks[0].keys[0].r[1]: expected a number"},
      {R"({"name":"X","length":1,"tracks":)", "BAD.json: "},
  };
  for (const auto& c : cases) {
    auto clip = Clip::parse(c.text, "BAD.json");
    ASSERT_FALSE(clip) << c.text;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(clip.message().rfind(c.error, 0), 0u) << clip.message();
  }
}

TEST(Clip, WrittenTextReadsBackAsTheSameClip) {
  auto clip = Clip::parse(kTwoKeys, "TURN.json");
  ASSERT_TRUE(clip);
  // Adds a second track with a non-default ease and a pitch beyond 90 degrees, where different
  // Euler angles can describe the same rotation. The comparison below therefore uses quaternions,
  // and the absolute dot product because q and -q are the same rotation.
  clip->tracks[index(Bone::forearm_R)] = {{0.0f, fromEulerYXZ(10, -105, 5), Ease::out},
                                          {0.4f, fromEulerYXZ(-20, -5, 0), Ease::linear}};
  auto again = Clip::parse(clip->toJson(), "again");
  ASSERT_TRUE(again) << again.message() << "\n" << clip->toJson();
  EXPECT_EQ(again->name, clip->name);
  EXPECT_EQ(again->loop, clip->loop);
  EXPECT_EQ(again->events.size(), 1u);
  EXPECT_EQ(again->tracks[index(Bone::forearm_R)][0].ease, Ease::out);
  // For the added track, 0.2 falls inside the eased segment, while 0.45 and 0.8 lie past its last
  // key.
  for (float f : {0.0f, 0.2f, 0.45f, 0.8f}) {
    Pose a = clip->sample(f), b = again->sample(f);
    for (std::size_t i = 0; i < kBoneCount; ++i)
      EXPECT_GT(std::fabs(dot(a.rotation[i], b.rotation[i])), 0.99999f) << kBones[i].name;
    EXPECT_NEAR(a.root.z, b.root.z, 1e-4f);
    EXPECT_NEAR(a.pelvisOffset.y, b.pelvisOffset.y, 1e-4f);
  }
}

TEST(Clip, FolderLoadsGoodFilesAndReportsBadOnes) {
  engine::testing::TempDir dir;
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // folder is read.
  std::ofstream(dir.path() / "TURN.json") << kTwoKeys;
  std::ofstream(dir.path() / "BROKEN.json") << R"({"name":"B","length":-1})";
  // Valid in itself, but its name repeats the one in TURN.json. The checks below expect TURN.json
  // to claim the name and BROKEN.json to be reported first, which fits loading in file name order,
  // not in the order written here.
  std::ofstream(dir.path() / "TWIN.json") << R"({"name":"TURN","length":1})";
  std::ofstream(dir.path() / "notes.txt") << "not a clip";
  ClipFolder f = loadClipFolder(dir.path());
  // The text file counts neither as a clip nor as an error.
  ASSERT_EQ(f.clips.size(), 1u);
  EXPECT_TRUE(f.clips.count("TURN"));
  ASSERT_EQ(f.errors.size(), 2u);
  EXPECT_NE(f.errors[0].find("BROKEN.json: length"), std::string::npos) << f.errors[0];
  EXPECT_NE(f.errors[1].find("TWIN.json: name \"TURN\" is taken"), std::string::npos)
      << f.errors[1];

  // A folder that does not exist gives one error and no clips, not an exception.
  ClipFolder missing = loadClipFolder(dir.path() / "nowhere");
  EXPECT_TRUE(missing.clips.empty());
  EXPECT_EQ(missing.errors.size(), 1u);
}

}  // namespace
}  // namespace engine::anim
