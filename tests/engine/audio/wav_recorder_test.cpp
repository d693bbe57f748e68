// Recording the mix: both sample formats read back exactly (or to 16-bit precision), the target
// appears only at close, and a recording that is never closed leaves nothing behind.
#include "engine/audio/wav_recorder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/audio/clip.h"
#include "engine/audio/device.h"
#include "tests/support/test_runtime.h"

namespace engine::audio {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened comes back as an empty string, so a test that compares contents
// fails on the mismatch and not through an exception.
std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Directory order is unspecified, so callers compare either the number of names or a list with a
// single name in it.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

std::vector<float> signal(int frames) {
  std::vector<float> s(static_cast<std::size_t>(frames) * 2);
  // Steps of 37 wrapped at 2001 spread the values over -1 to 1: index 1 gives (37 - 1000) / 1000 =
  // -0.963, index 55 gives 2035 % 2001 = 34 and so -0.966. `frames` must be at least 1, because
  // the first sample is overwritten below.
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<float>((static_cast<int>(i * 37) % 2001) - 1000) / 1000.0f;
  s[0] = 1.5f;  // beyond full scale
  return s;
}

TEST(WavRecorderTest, FloatAndPcm16ReadBackAsWritten) {
  testing::TempDir dir;
  for (auto format : {WavRecorder::Format::Float32, WavRecorder::Format::Pcm16}) {
    const bool isFloat = format == WavRecorder::Format::Float32;
    SCOPED_TRACE(isFloat ? "float" : "pcm16");
    const fs::path path = dir.path() / (isFloat ? "float.wav" : "pcm16.wav");
    auto rec = WavRecorder::open(path, format);
    ASSERT_TRUE(rec) << rec.message();
    const auto s = signal(3000);
    // In pieces, as a headless run hands them over.
    ASSERT_TRUE((*rec)->write(std::span(s).subspan(0, 2000)));
    ASSERT_TRUE((*rec)->write(std::span(s).subspan(2000)));
    EXPECT_FALSE(fs::exists(path));  // not before close
    ASSERT_TRUE((*rec)->close());
    EXPECT_EQ((*rec)->frames(), 3000);

    const std::string bytes = readAll(path);
    // A frame is two samples, so 8 bytes as float and 4 as 16-bit: 58 + 24000 = 24058 bytes and 44
    // + 12000 = 12044 bytes.
    EXPECT_EQ(bytes.size(), (isFloat ? 58u : 44u) + 3000u * (isFloat ? 8 : 4));
    std::uint32_t riffSize;
    std::memcpy(&riffSize, bytes.data() + 4, 4);
    // The RIFF size field counts what follows it, leaving out the 4-byte tag and the field itself:
    // 12044 - 8 = 12036 for the 16-bit file.
    EXPECT_EQ(riffSize, bytes.size() - 8);

    auto clip = decodeWav(bytes, "mix");
    ASSERT_TRUE(clip) << clip.message();
    ASSERT_EQ((*clip)->frames(), 3000u);
    const auto back = (*clip)->samples();
    EXPECT_FLOAT_EQ(back[0], isFloat ? 1.5f : 32767.0f / 32768);  // 16-bit clips to full scale
    // Sample 0 is left out because it was written beyond full scale. Float must come back with no
    // difference; 16-bit may be off by 2 / 32767, about 0.00006, for rounding and scaling.
    for (std::size_t i = 1; i < s.size(); ++i)
      ASSERT_NEAR(back[i], s[i], isFloat ? 0.0f : 2.0f / 32767) << i;
  }
  EXPECT_EQ(entries(dir.path()).size(), 2u);  // no temporary files left
}

TEST(WavRecorderTest, OldFileStaysUntilCloseAndAnUnclosedRecordingLeavesNoTrace) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "mix.wav";
  { std::ofstream(path) << "previous run"; }
  {
    auto rec = WavRecorder::open(path);
    ASSERT_TRUE(rec);
    const auto s = signal(100);
    ASSERT_TRUE((*rec)->write(s));
    EXPECT_EQ(readAll(path), "previous run");
  }  // dropped without close
  EXPECT_EQ(readAll(path), "previous run");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"mix.wav"});
}

TEST(WavRecorderTest, UnwritablePlaceFailsAtOpen) {
  testing::TempDir dir;
  auto rec = WavRecorder::open(dir.path() / "no-such-folder" / "mix.wav");
  ASSERT_FALSE(rec);
  EXPECT_NE(rec.message().find("mix.wav"), std::string::npos) << rec.message();
  // Appending an empty name leaves a path that ends in a separator and has no file name to record
  // to.
  EXPECT_FALSE(WavRecorder::open(dir.path() / ""));
}

// The recording replaces only a regular file: what else stands at the name is refused before any
// sound is made, and again at close if it appeared meanwhile, and is left as it was.
TEST(WavRecorderTest, OnlyARegularFileOrNothingIsReplaced) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir.path() / "device");
  for (const char* name : {"folder", "fifo", "device"}) {
    SCOPED_TRACE(name);
    auto rec = WavRecorder::open(dir.path() / name);
    ASSERT_FALSE(rec);
    EXPECT_NE(rec.message().find((dir.path() / name).string()), std::string::npos) << rec.message();
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
  EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const fs::path late = dir.path() / "late.wav";
  auto rec = WavRecorder::open(late);
  ASSERT_TRUE(rec) << rec.message();
  ASSERT_TRUE((*rec)->write(signal(100)));
  // The folder appears after open accepted the free name, so only the check in close can refuse
  // it.
  fs::create_directory(late);
  EXPECT_FALSE((*rec)->close());
  EXPECT_TRUE(fs::is_directory(late));
  EXPECT_EQ(entries(dir.path()).size(), 4u) << "no temporary left";
}

TEST(WavRecorderTest, RecordsWhatTheNullDevicePlays) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "run.wav";
  auto rec = WavRecorder::open(path);
  ASSERT_TRUE(rec);
  NullDevice device;
  device.setSink([&](std::span<const float> block) { ASSERT_TRUE((*rec)->write(block)); });
  Mixer& m = device.mixer();
  SourceId s = m.createSource();
  m.setClip(s, std::make_shared<const Clip>("dc", std::vector<float>(2 * 100, 0.25f)));
  m.playScheduled(s, 0.5);
  // Sixty steps of 1/60 s bring the device to 1 s, which is the 48000 frames expected below.
  for (int frame = 1; frame <= 60; ++frame) device.update(frame / 60.0);
  ASSERT_TRUE((*rec)->close());

  auto clip = decodeWav(readAll(path), "run");
  ASSERT_TRUE(clip) << clip.message();
  ASSERT_EQ((*clip)->frames(), 48000u);
  const auto back = (*clip)->samples();
  // At 48000 frames a second the start at 0.5 s is frame 24000, and the clip's 100 frames end with
  // 24099. Samples are interleaved, so 2 * f is the left side of frame f and 2 * f + 1 the right.
  EXPECT_EQ(back[2 * 23999], 0.0f);
  EXPECT_EQ(back[2 * 24000], 0.25f);
  EXPECT_EQ(back[2 * 24099 + 1], 0.25f);
  EXPECT_EQ(back[2 * 24100], 0.0f);
}

}  // namespace
}  // namespace engine::audio
