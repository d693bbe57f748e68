// Reading the UI's own files (layouts, the theme): regular files only, within a size cap, with
// errors that name the file.
#pragma once

#include <filesystem>
#include <string>

#include "engine/core/result.h"

namespace engine::ui {

/// Larger than any real layout or theme; a bigger file is a mistake or hostile.
constexpr std::uintmax_t kMaxUiFileBytes = 4u << 20;

Result<std::string> readUiFile(const std::filesystem::path& file);

}  // namespace engine::ui
