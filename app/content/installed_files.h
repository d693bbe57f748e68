// Where the app finds its built-in files that are not looked up by resource name: the fixed
// sounds (bells, hit sounds, the bag's thump, the tick) and the coach's movement clips. Both sit
// beside the resources folder of an installed app, so a copy of the app's folder alone has them;
// a build run from its own tree falls back to what the build generated.
#pragma once

#include <filesystem>

#include "engine/core/resources.h"

namespace kavro {

/// "sounds" inside the resources folder; else $KAVRO_GENERATED/sounds or the build's own.
std::filesystem::path fixedSoundsFolder(const engine::Resources& resources);
/// "clips" beside the resources folder.
std::filesystem::path movementClipsFolder(const engine::Resources& resources);

}  // namespace kavro
