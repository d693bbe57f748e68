// Contact sheets for checking poses by eye: stick figures of a clip's frames from the front,
// the side and above, written as a PNG picture.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/anim/clip.h"

namespace clipgen {

/// Draws the clip at the given fractions (one column each; rows: front, left side, top).
bool writeSheet(const engine::anim::Clip& clip, const std::vector<float>& fractions,
                const std::filesystem::path& png);

}  // namespace clipgen
