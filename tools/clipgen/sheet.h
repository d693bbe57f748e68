// Contact sheets for checking poses by eye: stick figures of a clip's frames from the front, the
// side and above, with the floor and the punch bag where the movement is thrown at it.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "engine/anim/clip.h"

namespace clipgen {

/// The fractions a sheet shows: around the hit for a single motion, evenly over a loop.
std::vector<float> sheetFractions(const engine::anim::Clip& clip, std::optional<float> hit);

/// Draws the clip at the given fractions (one column each; rows: front, left side, top), the
/// column at `hit` marked; writes a PNG.
bool writeSheet(const engine::anim::Clip& clip, const std::vector<float>& fractions,
                std::optional<float> hit, const std::filesystem::path& png);

}  // namespace clipgen
