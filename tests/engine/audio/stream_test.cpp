// Streamed sound: decoding in slices gives the samples of decoding at once, broken files fail
// early and damaged ones keep their length, and a streamed source in the mixer sounds exactly as
// its clip would, decoded within a budget, going on in time when it was starved.
#include "engine/audio/stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/audio/device.h"
#include "engine/audio/mixer.h"
#include "engine/core/log.h"

namespace engine::audio {
namespace {

std::vector<float> tones(int frames, int channels, int rate) {
  std::vector<float> pcm(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[static_cast<std::size_t>(i) * channels + c] =
          static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (330.0 + 220 * c) * i / rate) *
                             (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3.0 * i / rate)));
  return pcm;
}

// Each frame says which frame of the sound it is, exact in float (repeating every 60000 frames,
// so that long sounds stay inside full scale).
float marker(std::int64_t i) {
  return static_cast<float>(i % 60000 + 1) / 65536.0f;
}
ClipPtr counting(double seconds, const std::string& name = "counting") {
  const auto frames = static_cast<std::size_t>(seconds * kSampleRate);
  std::vector<float> s(frames * kChannels);
  for (std::size_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = marker(static_cast<long>(i));
  return std::make_shared<const Clip>(name, std::move(s));
}

// Every frame of `source`, read in slices that `slice` chooses.
std::vector<float> decodeAll(const StreamSource& source, const std::function<int()>& slice) {
  auto decoder = source.open();
  EXPECT_TRUE(decoder) << decoder.message();
  if (!decoder) return {};
  std::vector<float> out(static_cast<std::size_t>(source.frames()) * kChannels);
  std::int64_t at = 0;
  while (at < source.frames()) {
    const int n = (*decoder)->read(out.data() + at * kChannels, slice());
    EXPECT_GT(n, 0);
    if (n <= 0) break;
    at += n;
  }
  EXPECT_EQ((*decoder)->read(out.data(), 100), 0);  // nothing after the end
  return out;
}

TEST(StreamSourceTest, DecodingInSlicesGivesTheSamplesOfDecodingAtOnce) {
  auto stereo = encodeOgg(tones(3 * kSampleRate, 2, kSampleRate), 2, kSampleRate);
  auto mono = encodeOgg(tones(2 * 22050, 1, 22050), 1, 22050);
  ASSERT_TRUE(stereo && mono);
  const auto stereoClip = decodeOgg(*stereo, "stereo");
  ASSERT_TRUE(stereoClip);
  const auto fast = playedAt(streamClip(counting(2.0)), 125.0 / 120, "faster");
  ASSERT_TRUE(fast) << fast.message();

  struct Case {
    const char* what;
    StreamSourcePtr source;
    std::int64_t frames;
  } cases[] = {
      {"48 kHz stereo Ogg", streamOgg(*stereo, "stereo").value(), 3 * kSampleRate},
      {"22.05 kHz mono Ogg", streamOgg(*mono, "mono").value(), 2 * kSampleRate},
      {"a clip played faster", *fast, std::llround(2.0 * kSampleRate * 120 / 125)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.source->frames(), c.frames);
    const auto atOnce = decodeAll(*c.source, [] { return 1 << 30; });
    std::mt19937 random(11);
    const auto sliced = decodeAll(*c.source, [&] { return 1 + static_cast<int>(random() % 9000); });
    const auto bySample = decodeAll(*c.source, [] { return 1; });
    ASSERT_EQ(atOnce.size(), static_cast<std::size_t>(c.frames) * kChannels);
    EXPECT_TRUE(sliced == atOnce);
    EXPECT_TRUE(bySample == atOnce);
    float loudest = 0;
    for (float v : atOnce) loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.1f);  // sound, not silence
  }
  // And the 48 kHz stream is exactly what the whole clip decodes to.
  const auto streamed = decodeAll(*cases[0].source, [] { return 4000; });
  const auto whole = (*stereoClip)->samples();
  EXPECT_TRUE(std::equal(streamed.begin(), streamed.end(), whole.begin(), whole.end()));
}

// Bytes read in place from memory, failing from the moment it is told to.
class TestSource final : public ByteSource {
 public:
  explicit TestSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t> read(std::uint64_t offset, char* out, std::size_t count) override {
    if (failing) return fail("the disk went away");
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t n = std::min<std::size_t>(count, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
  }
  bool failing = false;

 private:
  std::string bytes_;
};

TEST(StreamSourceTest, AnOggReadInPlaceSoundsAsTheOneInMemoryThoughPlayingsShareIt) {
  auto ogg = encodeOgg(tones(3 * kSampleRate, 2, kSampleRate), 2, kSampleRate);
  ASSERT_TRUE(ogg);
  const ClipPtr clip = decodeOgg(*ogg, "song").value();
  const auto whole = clip->samples();
  auto file = std::make_shared<TestSource>(*ogg);
  auto source = streamOgg(file, "song");
  ASSERT_TRUE(source) << source.message();
  EXPECT_EQ((*source)->frames(), 3 * kSampleRate);
  EXPECT_EQ((*source)->bytes(), 0u);  // the file stays where it is

  // Two playings at once (the same song twice, or played faster): each reads where it is.
  auto first = (*source)->open();
  auto second = (*source)->open();
  ASSERT_TRUE(first && second);
  std::vector<float> a(whole.size()), b(whole.size());
  std::int64_t atA = 0, atB = 0;
  std::mt19937 random(5);
  while (atA < (*source)->frames() || atB < (*source)->frames()) {
    atA += (*first)->read(a.data() + atA * kChannels, 1 + static_cast<int>(random() % 7000));
    atB += (*second)->read(b.data() + atB * kChannels, 1 + static_cast<int>(random() % 300));
  }
  EXPECT_TRUE(std::equal(a.begin(), a.end(), whole.begin(), whole.end()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), whole.begin(), whole.end()));
  EXPECT_EQ((*first)->error(), "");
}

TEST(StreamSourceTest, AFailedReadInPlaceFailsTheOpenOrPlaysOnAsSilence) {
  // Noise, so that the file is large and not read all at once.
  std::vector<float> noise(static_cast<std::size_t>(12 * kSampleRate) * 2);
  std::mt19937 random(3);
  for (float& v : noise) v = static_cast<float>(random() % 2001) / 2000.0f - 0.5f;
  auto ogg = encodeOgg(noise, 2, kSampleRate);
  ASSERT_TRUE(ogg);
  ASSERT_GT(ogg->size(), 150'000u);
  auto file = std::make_shared<TestSource>(*ogg);
  file->failing = true;
  for (auto opened : {streamOgg(file, "song"), streamBytes(file, "song")}) {
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.message().find("clip song: "), std::string::npos) << opened.message();
    EXPECT_NE(opened.message().find("the disk went away"), std::string::npos) << opened.message();
  }

  file->failing = false;
  auto source = streamBytes(file, "song");  // Ogg told by its bytes
  ASSERT_TRUE(source) << source.message();
  auto decoder = (*source)->open();
  ASSERT_TRUE(decoder);
  std::vector<float> pcm(static_cast<std::size_t>((*source)->frames()) * kChannels, 1.0f);
  std::int64_t at = 0;
  while (at < kSampleRate) at += (*decoder)->read(pcm.data() + at * kChannels, 4096);
  file->failing = true;
  while (at < (*source)->frames()) at += (*decoder)->read(pcm.data() + at * kChannels, 4096);
  EXPECT_EQ(at, (*source)->frames());  // its whole length, on time for what follows
  EXPECT_NE((*decoder)->error().find("the disk went away"), std::string::npos)
      << (*decoder)->error();
  EXPECT_NE(pcm[kSampleRate / 2 * kChannels], 0.0f);
  EXPECT_EQ(pcm.back(), 0.0f);
}

TEST(StreamSourceTest, BrokenFilesFailAtOnceAndDamagedOnesKeepTheirLength) {
  auto ogg = encodeOgg(tones(4 * kSampleRate, 2, kSampleRate), 2, kSampleRate);
  ASSERT_TRUE(ogg);
  for (const std::string& bad : {std::string(), std::string("OggS"),
                                 std::string("OggS") + std::string(300, 'Z'), ogg->substr(0, 60)}) {
    auto source = streamOgg(bad, "broken");
    ASSERT_FALSE(source) << bad.size() << " bytes";
    EXPECT_NE(source.message().find("clip broken: "), std::string::npos) << source.message();
  }
  auto mystery = streamBytes("ID3\x03 an mp3 perhaps", "mystery");
  ASSERT_FALSE(mystery);
  EXPECT_NE(mystery.message().find("neither WAV nor Ogg"), std::string::npos);

  // Cut short, it tells the length that is there; damaged anywhere, it fails or plays to its
  // length, the rest as silence, and never a sample that is not a number (under ASan).
  auto half = streamOgg(ogg->substr(0, ogg->size() / 2), "half");
  ASSERT_TRUE(half) << half.message();
  EXPECT_GT((*half)->frames(), 0);
  EXPECT_LT((*half)->frames(), 4 * kSampleRate);
  std::mt19937 random(7);
  int played = 0;
  for (int round = 0; round < 30; ++round) {
    std::string damaged = *ogg;
    for (int i = 0; i < 8; ++i)
      damaged[200 + random() % (damaged.size() - 200)] = static_cast<char>(random() & 0xFF);
    auto source = streamOgg(damaged, "damaged");
    if (!source) continue;
    ++played;
    const auto pcm = decodeAll(**source, [] { return 3000; });
    EXPECT_EQ(pcm.size(), static_cast<std::size_t>((*source)->frames()) * kChannels);
    for (float v : pcm) ASSERT_TRUE(std::isfinite(v));
  }
  EXPECT_GT(played, 0);  // the headers were left whole: these opened
}

class StreamedPlaybackTest : public ::testing::Test {
 protected:
  Mixer& m() { return device.mixer(); }
  // Frames at 60 a second, as the app runs them.
  void runUntil(double seconds, const std::function<void(double)>& each = {}) {
    while (t < seconds - 1e-9) {
      t += 1.0 / 60;
      if (each) each(t);
      device.update(t);
    }
  }
  void SetUp() override {
    device.setSink([this](std::span<const float> block) {
      for (std::size_t i = 0; i < block.size(); i += 2) out.push_back(block[i]);
    });
  }
  NullDevice device;
  std::vector<float> out;  // left side
  double t = 0;
};

// A whole sound longer than the ring, scheduled, held by a pause and cut by a scheduled end:
// streamed at the sound card's budget or as the null device needs, it is the clip to the sample.
TEST_F(StreamedPlaybackTest, AStreamSoundsAsItsClipToTheSample) {
  const ClipPtr clip = counting(8.0);
  ASSERT_GT(8 * kSampleRate, Mixer::kStreamRingFrames);
  std::vector<std::vector<float>> runs;
  std::int64_t held = 0;
  for (int run = 0; run < 3; ++run) {
    NullDevice d;
    std::vector<float> left;
    d.setSink([&](std::span<const float> block) {
      for (std::size_t i = 0; i < block.size(); i += 2) left.push_back(block[i]);
    });
    Mixer& mixer = d.mixer();
    const SourceId s = mixer.createSource();
    if (run == 0) {
      mixer.setClip(s, clip);
    } else {
      mixer.setStream(s, streamClip(clip));
      d.setStreamBudget(run == 1 ? kDefaultStreamBudget : 0);
    }
    mixer.playScheduled(s, 0.5 + 17.0 / kSampleRate);
    mixer.setScheduledEndTime(s, 8.0);
    double now = 0;
    while (now < 9.0) {
      now += 1.0 / 60;
      if (std::fabs(now - 2.0) < 1e-6) mixer.setPaused(true);
      if (std::fabs(now - 2.5) < 1e-6) mixer.setPaused(false);
      d.update(now);
    }
    EXPECT_EQ(mixer.streamStats().missed, 0) << run;
    held = mixer.pausedFrames();
    runs.push_back(std::move(left));
  }
  EXPECT_TRUE(runs[1] == runs[0]);
  EXPECT_TRUE(runs[2] == runs[0]);
  // It did play: its first frame on the one scheduled, and the end (moved by the pause) cut it.
  const std::int64_t start = kSampleRate / 2 + 17;
  const std::int64_t end = 8 * kSampleRate + held;
  EXPECT_NEAR(static_cast<double>(held), 0.5 * kSampleRate, 2);
  EXPECT_EQ(runs[0].at(start - 1), 0.0f);
  EXPECT_EQ(runs[0].at(start), marker(0));
  EXPECT_EQ(runs[0].at(end - 1), marker(end - 1 - start - held));
  EXPECT_EQ(runs[0].at(end), 0.0f);
}

// A headless run may render more than a ring holds at once: the null device decodes before each
// second it renders.
TEST_F(StreamedPlaybackTest, TheNullDeviceDecodesAsItRendersHoweverMuchAtOnce) {
  const SourceId s = m().createSource();
  m().setStream(s, streamClip(counting(20.0)));
  m().play(s);
  device.render(15 * kSampleRate);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(15 * kSampleRate));
  for (std::int64_t f = 0; f < 15 * kSampleRate; ++f)
    ASSERT_EQ(out[static_cast<std::size_t>(f)], marker(f)) << f;
  EXPECT_EQ(m().streamStats().missed, 0);
}

// The main thread stalls: frames not decoded when they are due are silence, and once decoding
// keeps up again every frame is the one its schedule says, never a late one.
TEST_F(StreamedPlaybackTest, AStarvedStreamGoesOnInTimeAsSilence) {
  const SourceId s = m().createSource();
  m().setStream(s, streamClip(counting(8.0, "starved")));
  m().playScheduled(s, 0.25);
  const std::int64_t start = kSampleRate / 4;
  device.setStreamBudget(200);  // a quarter of what a frame plays
  runUntil(2.0);
  device.setStreamBudget(kDefaultStreamBudget);
  runUntil(8.5);

  std::int64_t silent = 0, lastSilent = -1;
  for (std::int64_t f = start; f < start + 8 * kSampleRate; ++f) {
    const float v = out.at(static_cast<std::size_t>(f));
    if (v == 0.0f) {
      ++silent;
      lastSilent = f;
    } else {
      ASSERT_EQ(v, marker(f - start)) << "frame " << f;
    }
  }
  EXPECT_GT(silent, kSampleRate);          // most of the starved stretch
  EXPECT_LT(lastSilent, 3 * kSampleRate);  // caught up soon after the stall
  EXPECT_EQ(m().streamStats().missed, silent);
  bool warned = false;
  for (const auto& line : log::recentLines())
    warned = warned || line.find("starved was not decoded in time") != std::string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(StreamedPlaybackTest, FeedingServesTheNeediestFirstWithinItsBudget) {
  const SourceId now = m().createSource(), later = m().createSource();
  m().setStream(now, streamClip(counting(10.0)));
  m().setStream(later, streamClip(counting(10.0)));
  m().playScheduled(later, 2.0);
  m().play(now);
  EXPECT_DOUBLE_EQ(m().streamPrepared(now), 0.0);

  // The one that sounds at once is fed first, as long as it holds less than the other's two
  // seconds of wait.
  std::int64_t spent = 0;
  for (int i = 0; i < 19; ++i) {
    const std::int64_t n = m().feedStreams(5000);
    EXPECT_LE(n, 5000);
    spent += n;
  }
  EXPECT_EQ(spent, 95000);
  EXPECT_EQ(m().streamStats().decoded, spent);
  EXPECT_DOUBLE_EQ(m().streamPrepared(later), 0.0);
  EXPECT_NEAR(m().streamPrepared(now), 95000.0 / Mixer::kStreamRingFrames, 1e-9);

  m().feedStreams(Mixer::kUnlimited);
  EXPECT_DOUBLE_EQ(m().streamPrepared(now), 1.0);
  EXPECT_DOUBLE_EQ(m().streamPrepared(later), 1.0);
  EXPECT_EQ(m().streamStats().playing, 2);
  EXPECT_EQ(m().feedStreams(Mixer::kUnlimited), 0);  // full: nothing to do
}

TEST_F(StreamedPlaybackTest, EveryPlayStartsAnewAndAnEndedStreamIsLetGo) {
  const SourceId s = m().createSource();
  m().setStream(s, streamClip(counting(1.0)));
  m().play(s);
  runUntil(0.5);
  const auto restart = static_cast<std::size_t>(m().dspFrames());
  m().play(s);
  runUntil(2.0);
  EXPECT_EQ(out.at(restart - 1), marker(static_cast<std::int64_t>(restart) - 1));
  EXPECT_EQ(out.at(restart), marker(0));
  EXPECT_EQ(out.at(restart + kSampleRate - 1), marker(kSampleRate - 1));
  EXPECT_EQ(out.at(restart + kSampleRate), 0.0f);
  EXPECT_FALSE(m().isPlaying(s));
  const auto stats = m().streamStats();
  EXPECT_EQ(stats.playing, 0);
  EXPECT_EQ(stats.bytes, 0u);
  EXPECT_EQ(stats.missed, 0);
  EXPECT_TRUE(m().stream(s));  // still the source's sound for the next play

  m().setClip(s, counting(0.1));  // a clip in its place
  EXPECT_FALSE(m().stream(s));
}

}  // namespace
}  // namespace engine::audio
