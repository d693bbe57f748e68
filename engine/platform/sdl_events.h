// How SDL's events and key codes read as the platform's own. Kept apart from the window so that
// tests can feed it SDL events they make, without a display.
#pragma once

#include <SDL.h>

#include <optional>
#include <string_view>

#include "engine/platform/input.h"

namespace engine::platform::sdl {

Key keyFromSdl(SDL_Keycode code);
int modifiersFromSdl(Uint16 mod);
/// The byte offset of the `chars`-th code point of UTF-8 `text` (its size when there are fewer).
int utf8Offset(std::string_view text, int chars);
/// The display scale for a display of `dpi` dots per inch whose window units are its pixels:
/// 1 below 120 dpi, else dpi / 96 in quarter steps (displays report their size too roughly for
/// finer steps).
float scaleFromDpi(float dpi);

/// The platform event for an SDL input event; none for the events the app does not see (window
/// events, which need the window's state, are the window's own business). `windowSize` turns
/// touch positions, which SDL gives as fractions, into window coordinates.
std::optional<Event> translate(const SDL_Event& event, Size windowSize);

}  // namespace engine::platform::sdl
