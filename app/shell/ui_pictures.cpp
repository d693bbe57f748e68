// Pictures of the panels beyond the built-in resources.
#include "app/shell/ui_pictures.h"

#include <map>

#include "engine/core/log.h"

namespace kavro {

namespace {

// Keeps a process-wide map from names to picture sizes, with pixels held only until a renderer
// takes them. Encoded bytes pass a header check and the decoder before they are stored, and
// upload() later empties the pixels. The g_screen flag decides whether pixels are kept at all, so
// a screen must be attached before the pictures it is to draw are put.
struct Entry {
  engine::ui::Vec2 size;
  std::optional<engine::render::Image> pixels;  // until handed to the renderer
};

bool g_screen = false;

std::map<std::string, Entry, std::less<>>& Pictures() {
  static std::map<std::string, Entry, std::less<>> pictures;
  return pictures;
}

// The side lengths a PNG or JPEG header gives, read before any decoding so that a hostile file
// never makes the decoder allocate a huge picture.
std::optional<std::pair<int, int>> HeaderSize(std::string_view b) {
  // Goes through unsigned char, since a signed char would turn 0xFF into a negative number and the
  // marker tests would fail.
  auto u = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  if (b.size() >= 24 && b.substr(1, 3) == "PNG") {
    const auto be32 = [&](std::size_t i) {
      return (u(i) << 24) | (u(i + 1) << 16) | (u(i + 2) << 8) | u(i + 3);
    };
    // Width and height are big-endian at bytes 16 and 20: 00 00 02 80 gives 640. The mask clears
    // the top bit, so the int is never negative.
    return std::pair<int, int>(static_cast<int>(be32(16) & 0x7fffffff),
                               static_cast<int>(be32(20) & 0x7fffffff));
  }
  if (b.size() >= 4 && u(0) == 0xFF && u(1) == 0xD8) {
    std::size_t i = 2;
    // The furthest byte read below is i + 8, so this bound keeps every read inside the data.
    while (i + 9 < b.size()) {
      if (u(i) != 0xFF) return std::nullopt;
      const unsigned marker = u(i + 1);
      const std::size_t length = (u(i + 2) << 8) | u(i + 3);
      // Start-of-frame markers carry the size.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        return std::pair<int, int>(static_cast<int>((u(i + 7) << 8) | u(i + 8)),
                                   static_cast<int>((u(i + 5) << 8) | u(i + 6)));
      if (length < 2) return std::nullopt;
      // The length counts its own two bytes but not the marker's two: a segment at 2 with length
      // 16 puts the next at 20.
      i += 2 + length;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<engine::ui::Vec2> UiPictures::putEncoded(const std::string& name,
                                                       std::string_view bytes) {
  const auto header = HeaderSize(bytes);
  if (!header) {
    engine::log::warn("[UI] picture {}: not a PNG or JPEG file", name);
    return std::nullopt;
  }
  if (header->first <= 0 || header->second <= 0 || header->first > kMaxSide ||
      header->second > kMaxSide) {
    engine::log::warn("[UI] picture {}: {}x{} is too large", name, header->first, header->second);
    return std::nullopt;
  }
  auto image = engine::render::decodePng(bytes);
  if (!image) {
    engine::log::warn("[UI] picture {}: {}", name, image.message());
    return std::nullopt;
  }
  return put(name, std::move(image).value());
}

engine::ui::Vec2 UiPictures::put(const std::string& name, engine::render::Image image) {
  // Taken before the pixels are moved away below.
  const engine::ui::Vec2 size{static_cast<float>(image.width), static_cast<float>(image.height)};
  auto& e = Pictures()[name];
  e.size = size;
  if (g_screen)
    e.pixels = std::move(image);
  else
    e.pixels.reset();
  return size;
}

std::optional<engine::ui::Vec2> UiPictures::sizeOf(std::string_view name) {
  auto& pictures = Pictures();
  auto it = pictures.find(name);
  if (it == pictures.end()) return std::nullopt;
  return it->second.size;
}

void UiPictures::upload(
    const std::function<void(const std::string&, const engine::render::Image&)>& upload) {
  for (auto& [name, e] : Pictures()) {
    if (!e.pixels) continue;
    upload(name, *e.pixels);
    // The entry stays for sizeOf(), and the next call skips it.
    e.pixels.reset();
  }
}

void UiPictures::detachScreen() {
  g_screen = false;
}

void UiPictures::attachScreen() {
  g_screen = true;
  // Entries without pixels were handed to an earlier renderer or kept as sizes only. Dropping them
  // makes sizeOf() return none, which tells a caller to put the picture again.
  auto& pictures = Pictures();
  for (auto it = pictures.begin(); it != pictures.end();)
    it = it->second.pixels ? std::next(it) : pictures.erase(it);
}

}  // namespace kavro
