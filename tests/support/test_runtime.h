// TestRuntime: a Runtime for tests, driven by a manual clock, with in-memory preferences, a fixed
// device (a portrait phone) and its own temporary data folder, removed afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/platform/clock.h"
#include "engine/scene/runtime.h"

namespace engine::testing {

class TestRuntime {
 public:
  /// Edits the configuration before the Runtime is created (another resources folder, ...).
  using Edit = std::function<void(Runtime::Config&)>;

  TestRuntime();
  /// Throws std::runtime_error when the Runtime can't be created, which fails the test.
  explicit TestRuntime(const Edit& edit);
  ~TestRuntime();
  TestRuntime(const TestRuntime&) = delete;
  TestRuntime& operator=(const TestRuntime&) = delete;

  Runtime& rt() { return *runtime_; }
  ManualClock& clock() { return clock_; }
  ManualWallClock& wallClock() { return wallClock_; }
  /// The Runtime's data folder (the temporary one unless the edit chose another).
  const std::filesystem::path& dataDir() const { return runtime_->dataFolder().root(); }

  /// Advances the clock by `dt` and runs one frame. The first frame only sets the time origin.
  void frame(double dt = 1.0 / 60);
  /// Runs frames of `dt` until `seconds` of clock time have passed.
  void runFor(double seconds, double dt = 1.0 / 60);
  /// Runs frames until `pred()` holds (checked before each frame) or `maxSeconds` of clock time
  /// have passed; returns whether it held.
  template <class Pred>
  bool runUntil(Pred pred, double maxSeconds, double dt = 1.0 / 60) {
    for (double t = 0; t < maxSeconds; t += dt) {
      if (pred()) return true;
      frame(dt);
    }
    return static_cast<bool>(pred());
  }

 private:
  std::filesystem::path dataDir_;
  ManualClock clock_;
  ManualWallClock wallClock_;
  std::unique_ptr<Runtime> runtime_;
};

/// A fresh, empty temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Writes the least a Runtime needs into `dir`: a localization table of English ("en") and
/// German ("de") with the term "HELLO". For tests that must not depend on the real resources.
void writeMinimalResources(const std::filesystem::path& dir);

}  // namespace engine::testing
