// File helpers: whole-file reads and atomic writes (temporary file, flush, rename), so that a
// crash or a full disk never leaves half a file behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace engine::files {

/// The whole file as bytes; fails with a message naming the path when it cannot be read.
Result<std::string> read(const std::filesystem::path& path);

/// Writes `bytes` to a temporary file beside `path`, flushes it to disk, then renames it over
/// `path`. On failure the old file is untouched and the temporary file removed.
Result<void> writeAtomic(const std::filesystem::path& path, std::string_view bytes);

/// Like writeAtomic(), with the permissions the file gets (e.g. owner-only for a secret key).
/// Without them a new file gets the usual permissions (0666 less the umask) and a replaced file
/// keeps its own.
Result<void> writeAtomic(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms permissions);

/// Moves an unreadable file aside as "<name>.broken-YYYYMMDD-HHMMSS" (a counter is appended when
/// that exists) so that it is never overwritten; returns the new path.
Result<std::filesystem::path> moveAside(const std::filesystem::path& path);

}  // namespace engine::files
