// What the app may know about the device: screen, model, operating system, system language.
#pragma once

#include <string>

namespace engine {

struct Screen {
  int width = 1920;   ///< pixels
  int height = 1080;  ///< pixels
  float dpi = 96.0f;  ///< dots per inch
};

struct SystemInfo {
  std::string deviceModel;      ///< e.g. "LENOVO 20XW" from DMI, else the machine name
  std::string operatingSystem;  ///< e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0"
  std::string systemLanguage;   ///< English name of the system language, e.g. "German"
  std::string systemLocale;     ///< ICU locale id, e.g. "de_DE"

  /// Reads them from the running system (DMI, os-release, uname, ICU's default locale).
  static SystemInfo detect();
};

}  // namespace engine
