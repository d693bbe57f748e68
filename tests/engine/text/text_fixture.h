// The app's fonts, opened once for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/core/resources.h"
#include "engine/text/fonts.h"

namespace engine::text {

class TextTest : public ::testing::Test {
 public:
  static std::filesystem::path fontsDir() {
    return Fonts::defaultDir(Resources(Resources::defaultRoot()));
  }
  // Loads on the first call and keeps the result for the whole process. A failed load is reported
  // once and leaves the pointer null, so this call and later ones throw instead of dereferencing
  // it.
  static Fonts& fonts() {
    static std::unique_ptr<Fonts> f = [] {
      auto loaded = Fonts::load(fontsDir());
      if (!loaded) ADD_FAILURE() << loaded.message();
      return loaded ? std::move(loaded.value()) : nullptr;
    }();
    if (!f) throw std::runtime_error("no fonts");
    return *f;
  }
};

}  // namespace engine::text
