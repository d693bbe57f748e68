// Ogg Vorbis encoding in memory with libvorbisenc (variable bit rate).
#include <vorbis/vorbisenc.h>

#include <fmt/core.h>
#include <algorithm>

#include "engine/audio/clip.h"

namespace engine::audio {

// Turns interleaved mono or stereo floats into a complete Ogg Vorbis stream held in a string. The
// three header packets come first, then the samples go in by chunks; after each chunk
// drainBlocks() moves every finished block through analysis and bitrate management into packets,
// and full pages are appended to the output. A zero-length write ends the stream, and a last flush
// emits the page still being filled. The libvorbis objects depend on one another, so they are
// cleared in the reverse order of their setup.
Result<std::string> encodeOgg(std::span<const float> interleaved, int channels, int sampleRate,
                              float quality) {
  if (channels != 1 && channels != 2)
    return fail(fmt::format("cannot encode {} channels", channels));

  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, sampleRate, quality) != 0) {
    // Nothing else has been set up at this point, so this is all there is to release.
    vorbis_info_clear(&info);
    return fail(fmt::format("cannot encode at {} Hz, quality {}", sampleRate, quality));
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);  // a fixed serial number keeps the output reproducible

  std::string out;
  auto appendPage = [&](const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header),
               static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
  };

  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  // Flushing, unlike ogg_stream_pageout(), emits a page that is not yet full: the headers leave
  // now and the audio starts on a fresh page, as Vorbis in Ogg requires.
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);

  auto drainBlocks = [&] {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) appendPage(page);
      }
    }
  };

  // The division drops an incomplete last frame: 5 stereo samples make 2 frames.
  const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  constexpr std::size_t kChunk = 1024;
  for (std::size_t at = 0; at < frames; at += kChunk) {
    // 2500 frames go in as 1024, 1024 and 452.
    const std::size_t n = std::min(kChunk, frames - at);
    float** planes = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) planes[c][i] = interleaved[(at + i) * channels + c];
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    drainBlocks();
  }
  vorbis_analysis_wrote(&dsp, 0);  // end of stream
  drainBlocks();
  while (ogg_stream_flush(&stream, &page) != 0) appendPage(page);

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

}  // namespace engine::audio
