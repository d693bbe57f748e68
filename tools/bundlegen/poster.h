// Generated catalogue posters: a colour gradient with the collection or workout number, as PNG.
#pragma once

#include <string>
#include <string_view>

namespace bundlegen {

inline constexpr int kPosterWidth = 384;
inline constexpr int kPosterHeight = 216;

/// The PNG of collection `id`: its number large on the collection's colours; "" on failure.
std::string CollectionPoster(std::string_view id);
/// The PNG of a workout: its number large, the collection number small, on the collection's
/// colours, lighter with every workout; "" on failure.
std::string WorkoutPoster(std::string_view collection, std::string_view workout);

}  // namespace bundlegen
