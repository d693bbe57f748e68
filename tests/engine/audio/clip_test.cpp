// Decoding clips: WAV variants and hostile WAV headers, Ogg Vorbis made at test time with the
// encoder, resampling, and loading by file.
#include "engine/audio/clip.h"

#include <ogg/ogg.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_runtime.h"

namespace engine::audio {
namespace {

// ---- WAV building ----

std::string le(std::uint64_t v, int bytes) {
  std::string s;
  // Low byte first, whatever the host's order, so `le(0xC000, 2)` gives 00 C0. Higher bytes that
  // don't fit in the width are dropped.
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::string chunk(const std::string& id, const std::string& body) {
  // The size field counts the body alone. An odd body gets a padding byte after it that the size
  // leaves out: "abc" is stored as size 3 followed by four bytes.
  std::string c = id + le(body.size(), 4) + body;
  if (body.size() % 2) c.push_back('\0');
  return c;
}

std::string riff(const std::string& chunks) {
  // The RIFF size covers the "WAVE" tag and the chunks, but not the eight bytes of the RIFF header
  // itself.
  return "RIFF" + le(chunks.size() + 4, 4) + "WAVE" + chunks;
}

std::string fmtBody(int tag, int channels, int rate, int bits) {
  // Bytes per frame: 2 channels of 16 bits give 4, and 48000 frames a second then give a byte rate
  // of 192000. The align field lands at offset 12 of the body, which the block size case below
  // overwrites.
  const int align = channels * bits / 8;
  return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) + le(align, 2) +
         le(bits, 2);
}

std::string extensibleBody(int subTag, int channels, int rate, int bits) {
  // The length is given because the tail holds zero bytes, and a string built from the bare
  // literal would end at the first one.
  static const std::string kGuidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71",
                                     14);
  std::string b = fmtBody(0xFFFE, channels, rate, bits);
  // The 22 counts the bytes that follow it: 2 for the bits, 4 for the channel mask, 2 for the
  // sub-tag and 14 for the tail. With the 16 bytes of the plain format, the body comes to 40.
  b += le(22, 2) + le(bits, 2) + le(channels == 2 ? 3 : 4, 4) + le(subTag, 2) + kGuidTail;
  return b;
}

std::string floats(std::initializer_list<float> values) {
  std::string s;
  for (float v : values) {
    std::uint32_t bits;
    // Copying the bits keeps NaN and the infinities intact on their way into the file.
    std::memcpy(&bits, &v, 4);
    s += le(bits, 4);
  }
  return s;
}

// The name also becomes the suffix of the generated test, so it must be unique in its list and
// made of characters allowed in an identifier.
struct WavCase {
  const char* name;
  std::string bytes;
  std::vector<float> expected;  // interleaved stereo
};

class WavVariantTest : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavVariantTest, DecodesToStereoFloat) {
  auto clip = decodeWav(GetParam().bytes, "beep");
  ASSERT_TRUE(clip) << clip.message();
  const auto s = (*clip)->samples();
  // Stops the test on a wrong length, since the loop below indexes the expected values by the
  // decoded size.
  ASSERT_EQ(s.size(), GetParam().expected.size());
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_FLOAT_EQ(s[i], GetParam().expected[i]) << i;
  EXPECT_EQ((*clip)->name(), "beep");
}

// Integer samples are divided by half their range: 16384 / 32768 is 0.5, and 0xC000 read as signed
// is -16384, hence -0.5. Eight-bit samples are unsigned around 128, so 192 gives (192 - 128) / 128
// = 0.5 and 0 gives -1. A mono sample appears twice in the expected list. The partial frame case
// declares 6 bytes with 4 to a frame, so one frame survives, and empty data is a valid clip with
// no samples.
INSTANTIATE_TEST_SUITE_P(
    Encodings, WavVariantTest,
    ::testing::Values(
        WavCase{"Pcm16Stereo",
                riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) +
                     chunk("data", le(16384, 2) + le(0xC000, 2) + le(32767, 2) + le(0x8000, 2))),
                {0.5f, -0.5f, 32767.0f / 32768, -1.0f}},
        WavCase{"Pcm24MonoIsCopiedToBothSides",
                riff(chunk("fmt ", fmtBody(1, 1, 48000, 24)) +
                     chunk("data", le(0x400000, 3) + le(0x800000, 3))),
                {0.5f, 0.5f, -1.0f, -1.0f}},
        WavCase{"Pcm32Stereo",
                riff(chunk("fmt ", fmtBody(1, 2, 48000, 32)) +
                     chunk("data", le(0x40000000, 4) + le(0x80000000, 4))),
                {0.5f, -1.0f}},
        WavCase{"Pcm8Mono",
                riff(chunk("fmt ", fmtBody(1, 1, 48000, 8)) + chunk("data", le(192, 1) + le(0, 1))),
                {0.5f, 0.5f, -1.0f, -1.0f}},
        WavCase{
            "Float32Stereo",
            riff(chunk("fmt ", fmtBody(3, 2, 48000, 32)) + chunk("data", floats({0.25f, -0.75f}))),
            {0.25f, -0.75f}},
        WavCase{"NonFiniteFloatBecomesSilence",
                riff(chunk("fmt ", fmtBody(3, 2, 48000, 32)) +
                     chunk("data", floats({NAN, INFINITY, 0.5f, -INFINITY}))),
                {0.0f, 0.0f, 0.5f, 0.0f}},
        WavCase{"ExtensibleHeader",
                riff(chunk("fmt ", extensibleBody(1, 2, 48000, 16)) +
                     chunk("data", le(16384, 2) + le(0xC000, 2))),
                {0.5f, -0.5f}},
        WavCase{"OtherChunksAndOddPaddingAreSkipped",
                riff(chunk("LIST", "abc") + chunk("fmt ", fmtBody(1, 2, 48000, 16)) +
                     chunk("cue ", "12345") + chunk("data", le(16384, 2) + le(0xC000, 2)) +
                     chunk("id3 ", "x")),
                {0.5f, -0.5f}},
        WavCase{"TrailingPartialFrameIsDropped",
                riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) +
                     chunk("data", le(16384, 2) + le(0xC000, 2) + le(1, 2))),
                {0.5f, -0.5f}},
        WavCase{
            "EmptyData", riff(chunk("fmt ", fmtBody(1, 2, 48000, 16)) + chunk("data", "")), {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadWavCase {
  const char* name;
  std::string bytes;
  // Matched as a substring, so the rest of the wording may change without breaking the test.
  const char* says;  // part of the message
};

class MalformedWavTest : public ::testing::TestWithParam<BadWavCase> {};

TEST_P(MalformedWavTest, FailsWithAClearMessage) {
  auto clip = decodeWav(GetParam().bytes, "bell1");
  ASSERT_FALSE(clip);
  // The message must name the clip, so that a bad file can be found among many.
  EXPECT_NE(clip.message().find("clip bell1: "), std::string::npos) << clip.message();
  EXPECT_NE(clip.message().find(GetParam().says), std::string::npos) << clip.message();
}

const std::string kFmt16 = chunk("fmt ", fmtBody(1, 2, 48000, 16));
// Four bytes make one frame of 16-bit stereo, enough for a failure to come from the format chunk
// rather than from missing sound.
const std::string kData4 = chunk("data", std::string(4, '\0'));

// Each case spoils one thing in an otherwise plausible file. The block size case writes 1 over the
// align field, where 2 channels of 16 bits need 4. The sub-format case changes byte 30, which lies
// in the tail starting at byte 26, so the sub-tag still reads 1 and the tail itself has to be
// checked. The data size case claims 4294967295 bytes with 8 present, a size that would overflow a
// 32-bit sum of offset and length.
INSTANTIATE_TEST_SUITE_P(
    Headers, MalformedWavTest,
    ::testing::Values(
        BadWavCase{"Empty", "", "not a WAV"}, BadWavCase{"RiffOnly", "RIFF", "not a WAV"},
        BadWavCase{"NotWave", "RIFF" + le(4, 4) + "AVI ", "not a WAV"},
        BadWavCase{"NoFormat", riff(kData4), "data before its format"},
        BadWavCase{"NoChunksAtAll", riff(""), "no format"},
        BadWavCase{"NoData", riff(kFmt16), "no data"},
        BadWavCase{"FormatTooShort", riff(chunk("fmt ", std::string(14, '\0')) + kData4),
                   "too short"},
        BadWavCase{"TwoFormats", riff(kFmt16 + kFmt16 + kData4), "two format"},
        BadWavCase{"Adpcm", riff(chunk("fmt ", fmtBody(2, 2, 48000, 4)) + kData4), "unsupported"},
        BadWavCase{"TwelveBits", riff(chunk("fmt ", fmtBody(1, 2, 48000, 12)) + kData4),
                   "unsupported"},
        BadWavCase{"Float64", riff(chunk("fmt ", fmtBody(3, 2, 48000, 64)) + kData4),
                   "unsupported"},
        BadWavCase{"ThreeChannels", riff(chunk("fmt ", fmtBody(1, 3, 48000, 16)) + kData4),
                   "channel count 3"},
        BadWavCase{"NoChannels", riff(chunk("fmt ", fmtBody(1, 0, 48000, 16)) + kData4),
                   "channel count 0"},
        BadWavCase{"RateZero", riff(chunk("fmt ", fmtBody(1, 2, 0, 16)) + kData4), "sample rate"},
        BadWavCase{"RateHuge", riff(chunk("fmt ", fmtBody(1, 2, 100000000, 16)) + kData4),
                   "sample rate"},
        BadWavCase{"BlockSizeLies",
                   riff(chunk("fmt ", fmtBody(1, 2, 48000, 16).replace(12, 2, le(1, 2))) + kData4),
                   "block size"},
        BadWavCase{
            "UnknownSubFormat",
            riff(chunk("fmt ", extensibleBody(1, 2, 48000, 16).replace(30, 1, "\x7f")) + kData4),
            "sub-format"},
        BadWavCase{"DataSizePastTheEnd",
                   riff(kFmt16 + "data" + le(0xFFFFFFFF, 4) + std::string(8, '\0')), "truncated"},
        BadWavCase{"ChunkPastTheEnd", riff(kFmt16 + "LIST" + le(1000, 4) + "ab"), "past the end"},
        // 31 minutes at 1 kHz: small on disk, but longer than any clip may be.
        BadWavCase{"TooLong",
                   riff(chunk("fmt ", fmtBody(1, 1, 1000, 8)) +
                        chunk("data", std::string(31 * 60 * 1000, '\x80'))),
                   "longer than"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavTruncationTest, EveryCutShortFileFails) {
  // The data chunk comes last and has an even size, so there is no padding or optional chunk at
  // the end that could be lost harmlessly. Every shorter prefix therefore lacks something the
  // headers promise.
  const std::string whole =
      riff(chunk("LIST", "abc") + kFmt16 + chunk("data", std::string(64, '\x11')));
  ASSERT_TRUE(decodeWav(whole, "x"));
  for (std::size_t n = 0; n < whole.size(); ++n)
    EXPECT_FALSE(decodeWav(whole.substr(0, n), "x")) << "cut to " << n << " bytes";
}

// ---- signals ----

std::vector<float> sine(int frames, int channels, int rate, double hzLeft, double hzRight,
                        float amplitude = 0.5f) {
  // Interleaved samples. Channel 0 gets the left pitch and the others the right one, so a mono
  // signal ignores `hzRight`.
  std::vector<float> s(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(
          amplitude * std::sin(2 * std::numbers::pi * (c == 0 ? hzLeft : hzRight) * i / rate));
  return s;
}

// Rising zero crossings per second of one channel, over the middle of the clip.
double frequency(const Clip& clip, int channel) {
  const auto s = clip.samples();
  const std::size_t frames = clip.frames();
  // The middle half keeps the edges out, where a resampler or a lossy codec may distort the
  // signal.
  const std::size_t from = frames / 4, to = frames * 3 / 4;
  int crossings = 0;
  for (std::size_t f = from + 1; f < to; ++f)
    if (s[2 * (f - 1) + channel] < 0 && s[2 * f + channel] >= 0) ++crossings;
  // A 48000-frame clip is measured over 24000 frames, half a second, so 500 crossings mean 1000
  // Hz. One crossing more or less shifts the result by 2 Hz, which is why the tests allow a few
  // hertz.
  return crossings * static_cast<double>(kSampleRate) / static_cast<double>(to - from);
}

float peak(const Clip& clip, int channel) {
  float p = 0;
  const auto s = clip.samples();
  for (std::size_t f = clip.frames() / 4; f < clip.frames() * 3 / 4; ++f)
    p = std::max(p, std::abs(s[2 * f + channel]));
  return p;
}

TEST(ResampleTest, OtherRatesBecome48kHzAtTheSamePitch) {
  for (int rate : {44100, 22050, 96000}) {
    SCOPED_TRACE(rate);
    // As many frames as the rate, so one second of sound at each rate, which must become 48000
    // frames.
    auto pcm = sine(rate, 1, rate, 1000, 1000);
    auto clip = makeClip("tone", pcm, 1, rate);
    ASSERT_TRUE(clip) << clip.message();
    EXPECT_EQ((*clip)->frames(), 48000u);
    EXPECT_NEAR(frequency(**clip, 0), 1000, 5);
    // The source is mono, so the right side shows that the copy to both channels was resampled
    // too.
    EXPECT_NEAR(frequency(**clip, 1), 1000, 5);
    EXPECT_NEAR(peak(**clip, 0), 0.5f, 0.02f);
  }
}

TEST(ResampleTest, KeepsTheTiming) {
  // A click half a second in stays half a second in.
  std::vector<float> pcm(44100, 0.0f);
  // Frame 22050 at 44.1 kHz is 0.5 s, which is frame 24000 at 48 kHz. The filter may spread the
  // click, so the loudest frame stands for its position.
  pcm[22050] = 1.0f;
  auto clip = makeClip("click", pcm, 1, 44100);
  ASSERT_TRUE(clip) << clip.message();
  std::size_t loudest = 0;
  const auto s = (*clip)->samples();
  for (std::size_t f = 0; f < (*clip)->frames(); ++f)
    if (std::abs(s[2 * f]) > std::abs(s[2 * loudest])) loudest = f;
  EXPECT_NEAR(static_cast<double>(loudest), 24000, 2);
}

TEST(ResampleTest, WavAtAnotherRateIsResampled) {
  std::string data;
  // The cast to 16 unsigned bits keeps the two's complement pattern of negative samples, which
  // `le` then writes out.
  for (float v : sine(22050, 1, 22050, 500, 500))
    data += le(static_cast<std::uint16_t>(std::lrint(v * 32767)), 2);
  auto clip = decodeWav(riff(chunk("fmt ", fmtBody(1, 1, 22050, 16)) + chunk("data", data)), "w");
  ASSERT_TRUE(clip) << clip.message();
  EXPECT_EQ((*clip)->frames(), 48000u);
  EXPECT_NEAR(frequency(**clip, 0), 500, 5);
}

// ---- Ogg Vorbis ----

TEST(OggTest, StereoRoundTripKeepsLengthPitchAndLevel) {
  // The two sides have different pitches, so swapped or merged channels would show.
  auto pcm = sine(48000, 2, 48000, 440, 880);
  auto ogg = encodeOgg(pcm, 2, 48000);
  ASSERT_TRUE(ogg) << ogg.message();
  EXPECT_EQ(ogg->substr(0, 4), "OggS");
  // The 96000 floats take 384000 bytes, so the stream must stay under 48000.
  EXPECT_LT(ogg->size(), pcm.size() * sizeof(float) / 8);  // it did compress

  auto clip = decodeOgg(*ogg, "song");
  ASSERT_TRUE(clip) << clip.message();
  EXPECT_EQ((*clip)->frames(), 48000u);
  EXPECT_NEAR(frequency(**clip, 0), 440, 3);
  EXPECT_NEAR(frequency(**clip, 1), 880, 3);
  EXPECT_NEAR(peak(**clip, 0), 0.5f, 0.05f);
  EXPECT_NEAR(peak(**clip, 1), 0.5f, 0.05f);
}

TEST(OggTest, MonoAtAnotherRateIsCopiedAndResampled) {
  auto ogg = encodeOgg(sine(22050, 1, 22050, 300, 300), 1, 22050);
  ASSERT_TRUE(ogg) << ogg.message();
  auto clip = decodeClip(*ogg, "voice");  // told apart by its bytes
  ASSERT_TRUE(clip) << clip.message();
  EXPECT_EQ((*clip)->frames(), 48000u);
  EXPECT_NEAR(frequency(**clip, 0), 300, 3);
  const auto s = (*clip)->samples();
  // Exact equality, because both sides come from the same mono sample. The step of 997 frames
  // checks spots across the whole clip without comparing every frame.
  for (std::size_t f = 0; f < (*clip)->frames(); f += 997) ASSERT_EQ(s[2 * f], s[2 * f + 1]);
}

TEST(OggTest, MalformedStreamsFailOrDecodeWhatIsThereWithoutHarm) {
  auto ogg = encodeOgg(sine(5 * 48000, 2, 48000, 440, 440), 2, 48000);
  ASSERT_TRUE(ogg) << ogg.message();

  // Nothing at all, the bare page marker, the marker followed by junk, and two early cuts of a
  // real stream: each must fail with a message instead of giving an empty clip.
  for (const std::string& bad :
       {std::string(), std::string("OggS"), std::string("OggS") + std::string(200, '\x5a'),
        ogg->substr(0, 60), ogg->substr(0, 1000)}) {
    auto clip = decodeOgg(bad, "broken");
    ASSERT_FALSE(clip) << bad.size() << " bytes";
    EXPECT_NE(clip.message().find("clip broken: "), std::string::npos) << clip.message();
  }

  // Cut in the sound: what is there plays.
  auto half = decodeOgg(ogg->substr(0, ogg->size() / 2), "half");
  ASSERT_TRUE(half) << half.message();
  // Some sound, but less than the full five seconds.
  EXPECT_GT((*half)->frames(), 0u);
  EXPECT_LT((*half)->frames(), 5 * 48000u);

  // Damaged bytes anywhere: an error or some sound, never a crash (run under ASan).
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::string damaged = *ogg;
    for (int i = 0; i < 8; ++i)
      damaged[random() % damaged.size()] = static_cast<char>(random() & 0xFF);
    auto clip = decodeOgg(damaged, "damaged");
    // Both outcomes are accepted, since the damage may hit headers or sound. A clip that does come
    // back may not be longer than the original.
    if (clip) {
      EXPECT_LE((*clip)->frames(), 5 * 48000u);
    }
  }
}

// A second stream chained after the first whose headers break off after its first page: the
// first stream's sound plays or the clip fails, never more. (The decoding library loses a few
// bytes on such a stream; the leak checker is told so by name.)
TEST(OggTest, ChainedStreamThatBreaksOffAfterItsFirstPage) {
  auto ogg = encodeOgg(sine(48000, 2, 48000, 440, 440), 2, 48000);
  ASSERT_TRUE(ogg) << ogg.message();
  // The first page again, as the start of another stream: a new serial number, a new checksum.
  const std::size_t headerSize = 27 + static_cast<unsigned char>((*ogg)[26]);
  std::size_t bodySize = 0;
  for (std::size_t i = 0; i < static_cast<unsigned char>((*ogg)[26]); ++i)
    bodySize += static_cast<unsigned char>((*ogg)[27 + i]);
  std::string page = ogg->substr(0, headerSize + bodySize);
  const std::uint32_t serial = 0x1234;
  // The serial number sits at bytes 14 to 17 of the header.
  std::memcpy(page.data() + 14, &serial, 4);
  ogg_page og{reinterpret_cast<unsigned char*>(page.data()), static_cast<long>(headerSize),
              reinterpret_cast<unsigned char*>(page.data() + headerSize),
              static_cast<long>(bodySize)};
  // Must come after the serial number is changed, because the checksum covers the header; with a
  // stale one the decoder would drop the page as corrupt and never see a second stream. The
  // `ogg_page` points into `page`, so the new checksum is written there in place.
  ogg_page_checksum_set(&og);

  auto clip = decodeOgg(*ogg + page, "chained");
  if (clip) {
    EXPECT_LE((*clip)->frames(), 48000u);
  } else {
    EXPECT_NE(clip.message().find("clip chained: "), std::string::npos) << clip.message();
  }
}

TEST(DecodeClipTest, UnknownBytesAreRefused) {
  auto clip = decodeClip("ID3\x03 an mp3 perhaps", "mystery");
  ASSERT_FALSE(clip);
  EXPECT_NE(clip.message().find("neither WAV nor Ogg"), std::string::npos);
}

TEST(LoadClipTest, NamesTheClipAfterTheFileAndReportsAMissingOne) {
  testing::TempDir dir;
  auto ogg = encodeOgg(sine(4800, 1, 48000, 440, 440), 1, 48000);
  ASSERT_TRUE(ogg);
  {
    // The inner scope closes the stream, so the bytes are on disk before `loadClip` reads the
    // file.
    std::ofstream f(dir.path() / "ANIM_JAB.ogg", std::ios::binary);
    f << *ogg;
  }
  auto clip = loadClip(dir.path() / "ANIM_JAB.ogg");
  ASSERT_TRUE(clip) << clip.message();
  // The clip's name is the file name without folder or extension.
  EXPECT_EQ((*clip)->name(), "ANIM_JAB");
  EXPECT_EQ((*clip)->frames(), 4800u);
  // 4800 frames at 48 kHz.
  EXPECT_DOUBLE_EQ((*clip)->length(), 0.1);

  auto missing = loadClip(dir.path() / "bell9.wav");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("bell9.wav"), std::string::npos);
}

}  // namespace
}  // namespace engine::audio
