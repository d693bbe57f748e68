// Ogg Vorbis encoding of a rendered stereo signal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "tools/soundgen/dsp.h"

namespace soundgen {

struct OggOptions {
  float quality = 0.3f;      ///< Vorbis VBR quality, -0.1 … 1.0
  std::uint32_t serial = 1;  ///< stream serial number; fixed so that output is reproducible
  std::string_view title;    ///< written as the TITLE comment when not empty
};

/// The whole Ogg Vorbis file of `signal` (48 kHz stereo).
engine::Result<std::string> EncodeOgg(const Stereo& signal, const OggOptions& options);

}  // namespace soundgen
