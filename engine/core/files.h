// File helpers: whole-file reads and atomic writes (temporary file, flush, rename), so that a
// crash or a full disk never leaves half a file behind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace engine::files {

/// The cap of read() for callers that name none; each kind of file should name its own.
inline constexpr std::size_t kMaxReadBytes = 256u << 20;

/// The whole file as bytes. Only regular files are read (a FIFO or a device is refused at once,
/// without blocking), and at most `maxBytes`: a larger file is refused, not cut. Fails with a
/// message naming the path and the reason.
Result<std::string> read(const std::filesystem::path& path, std::size_t maxBytes = kMaxReadBytes);

/// Writes `bytes` to a temporary file beside `path`, flushes it to disk, then renames it over
/// `path`. On failure the old file is untouched and the temporary file removed.
Result<void> writeAtomic(const std::filesystem::path& path, std::string_view bytes);

/// Like writeAtomic(), with the permissions the file gets (e.g. owner-only for a secret key).
/// Without them a new file gets the usual permissions (0666 less the umask) and a replaced file
/// keeps its own.
Result<void> writeAtomic(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms permissions);

/// Whether `name` is that of a temporary file writeAtomic() makes (".<name>.tmp-<pid>-<n>").
bool isTemporaryName(std::string_view name);

/// Removes the temporary files an interrupted writeAtomic() left in `folder` and its sub-folders
/// (down to `depth` levels). Only safe while no other process writes there. Returns how many
/// were removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& folder, int depth = 3);

/// Moves an unreadable file aside as "<name>.broken-YYYYMMDD-HHMMSS" (a counter is appended when
/// that exists) so that it is never overwritten; returns the new path.
Result<std::filesystem::path> moveAside(const std::filesystem::path& path);

}  // namespace engine::files
