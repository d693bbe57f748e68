// Ogg Vorbis encoding with libvorbisenc, into memory.
#include "tools/soundgen/ogg.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace soundgen {

namespace {

// Feeds a stereo signal through libvorbis and libogg and collects the finished pages in a string.
// Samples go into the analysis buffer, come out as blocks, become packets, and are gathered into
// pages that are appended in order. One Encoder holds the library state for the whole run. The
// headers must go in before audio, and the end of the stream must be marked before the last drain.
void AppendPage(std::string& out, const ogg_page& page) {
  out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
  out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

// Owns the libvorbis and libogg state of one encoding, released on every path.
struct Encoder {
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  ogg_stream_state os;
  // Set once the matching state is initialised, so that the destructor clears only what was set
  // up, even after an early return.
  bool dsp = false, stream = false;

  Encoder() {
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
  }
  // Clears in reverse order of setup, since the block refers to the analysis state and that state
  // refers to `vi`.
  ~Encoder() {
    if (stream) ogg_stream_clear(&os);
    if (dsp) {
      vorbis_block_clear(&vb);
      vorbis_dsp_clear(&vd);
    }
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
  }
  // A copy would clear the same library memory twice.
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Moves every finished block into pages; `flush` forces out the last, partial page.
  void Drain(std::string& out, bool flush) {
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      // No packet is taken here, as the bitrate layer hands the packets out below.
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) AppendPage(out, page);
      }
    }
    if (flush)
      while (ogg_stream_flush(&os, &page)) AppendPage(out, page);
  }
};

}  // namespace

engine::Result<std::string> EncodeOgg(const Stereo& signal, const OggOptions& options) {
  Encoder e;
  if (vorbis_encode_init_vbr(&e.vi, 2, kRate, options.quality) != 0)
    return engine::fail("vorbis: the encoder does not take quality " +
                        std::to_string(options.quality));
  if (!options.title.empty()) {
    // The library needs a terminated C string, which a string_view does not promise.
    const std::string title(options.title);
    vorbis_comment_add_tag(&e.vc, "TITLE", title.c_str());
  }
  if (vorbis_analysis_init(&e.vd, &e.vi) != 0 || vorbis_block_init(&e.vd, &e.vb) != 0)
    return engine::fail("vorbis: the encoder could not start");
  e.dsp = true;
  if (ogg_stream_init(&e.os, static_cast<int>(options.serial)) != 0)
    return engine::fail("ogg: the stream could not start");
  e.stream = true;

  std::string out;
  {
    ogg_packet header, comments, codebooks;
    // Vorbis fixes the order of these three packets, and a decoder needs them before any audio.
    vorbis_analysis_headerout(&e.vd, &e.vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&e.os, &header);
    ogg_stream_packetin(&e.os, &comments);
    ogg_stream_packetin(&e.os, &codebooks);
    // The headers get pages of their own, so that audio starts on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&e.os, &page)) AppendPage(out, page);
  }

  // Feeding in pieces keeps the analysis buffer small: 10000 samples go in as 4096, 4096 and 1808.
  constexpr std::size_t kChunk = 4096;
  const std::size_t n = signal.size();
  for (std::size_t at = 0; at < n; at += kChunk) {
    const std::size_t count = std::min(kChunk, n - at);
    float** buffer = vorbis_analysis_buffer(&e.vd, static_cast<int>(count));
    std::copy_n(signal.l.data() + at, count, buffer[0]);
    std::copy_n(signal.r.data() + at, count, buffer[1]);
    // Reports how many samples were really filled in; only then can blocks be drawn from them.
    vorbis_analysis_wrote(&e.vd, static_cast<int>(count));
    e.Drain(out, false);
  }
  vorbis_analysis_wrote(&e.vd, 0);  // end of stream
  e.Drain(out, true);
  return out;
}

}  // namespace soundgen
