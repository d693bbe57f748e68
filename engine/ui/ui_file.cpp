// readUiFile and the small value helpers of types.h.
#include "engine/ui/ui_file.h"

#include <system_error>

#include "engine/core/files.h"
#include "engine/ui/types.h"

namespace engine::ui {

// Loads a UI file as one string and turns hex colour text into a Color. The file checks run before
// the read, so a missing path, a directory or an oversized file ends in an error that starts with
// its path.
Result<std::string> readUiFile(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return fail(file.string() + ": no such file");
  if (!std::filesystem::is_regular_file(status))
    return fail(file.string() + ": not a regular file");
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return fail(file.string() + ": " + ec.message());
  if (size > kMaxUiFileBytes)
    return fail(file.string() + ": too large (" + std::to_string(size) + " bytes)");
  return files::read(file);
}

std::optional<Color> Color::fromHex(std::string_view hex) {
  if (hex.empty() || hex.front() != '#') return std::nullopt;
  hex.remove_prefix(1);
  if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
  // Alpha starts at 1, so six digits give an opaque colour.
  float c[4] = {1, 1, 1, 1};
  for (std::size_t i = 0; i < hex.size() / 2; ++i) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char ch = hex[i * 2 + k];
      int d;
      if (ch >= '0' && ch <= '9')
        d = ch - '0';
      else if (ch >= 'a' && ch <= 'f')
        d = ch - 'a' + 10;
      else if (ch >= 'A' && ch <= 'F')
        d = ch - 'A' + 10;
      else
        return std::nullopt;
      // Each pair reads as one base 16 number: "7A" gives 7 * 16 + 10 = 122, then 122 / 255, about
      // 0.478.
      v = v * 16 + d;
    }
    c[i] = static_cast<float>(v) / 255.0f;
  }
  return Color{c[0], c[1], c[2], c[3]};
}

}  // namespace engine::ui
