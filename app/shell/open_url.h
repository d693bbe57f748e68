// Opening a web address in the system's browser. Only plain http and https addresses are
// opened, handed to xdg-open as one argument (never through a shell), in a session of its own
// so the browser outlives nothing of ours. Tests put a recorder in place of the system.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace kavro {

/// Whether `url` is an address the app hands to the browser: http or https, a host, no
/// spaces or control characters, at most 2048 bytes.
bool isOpenableUrl(std::string_view url);

/// Opens `url` in the system browser; fails for an address that is not openable or when the
/// system cannot open it.
engine::Result<void> openUrl(const std::string& url);

/// Replaces how addresses are opened (null: the system's xdg-open again).
void setUrlOpener(std::function<engine::Result<void>(const std::string& url)> opener);

}  // namespace kavro
