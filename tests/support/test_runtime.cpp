// TestRuntime and TempDir.
#include "tests/support/test_runtime.h"

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace engine::testing {

namespace {

// Gives tests a Runtime with manual clocks and temporary folders that clean up after themselves.
// makeTempDir() creates the folder for both TempDir and TestRuntime; TestRuntime builds its
// configuration around it, and frame() and runFor() then move the clock and the Runtime together.
// Folders are removed in the destructors, after the Runtime has been destroyed.
std::filesystem::path makeTempDir() {
  // mkdtemp writes the final name over the X's, so it needs this modifiable string, which is then
  // the path returned.
  std::string pattern = (std::filesystem::temp_directory_path() / "kavro-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("can't create a temporary folder");
  return pattern;
}

}  // namespace

void writeMinimalResources(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / "Localization.json", std::ios::binary);
  out << R"({"languages": [{"name": "English", "code": "en"}, {"name": "German", "code": "de"}],
 "terms": {"HELLO": {"English": "Hello", "German": "Hallo"}}})";
  // Closing flushes the buffer, so the check after it also catches a write that fails only at that
  // point.
  out.close();
  if (!out) throw std::runtime_error("can't write " + (dir / "Localization.json").string());
}

TempDir::TempDir() : path_(makeTempDir()) {}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form doesn't throw on a file system error, which would be fatal in a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

TestRuntime::TestRuntime() : TestRuntime(Edit{}) {}

TestRuntime::TestRuntime(const Edit& edit) : dataDir_(makeTempDir()) {
  Runtime::Config config;
  config.dataDir = dataDir_;
  config.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
  config.clock = &clock_;
  config.wallClock = &wallClock_;
  config.persistentPreferences = false;
  config.logToFile = false;
  config.screen = Screen{1080, 1920, 400.0f};
  config.system = SystemInfo{"Test Device", "Test OS", "English", "en_US"};
  // The edit runs last, so it can override any of the defaults above.
  if (edit) edit(config);
  auto created = Runtime::create(std::move(config));
  if (!created) {
    std::error_code ec;
    // A constructor that throws gets no destructor call, so the folder is removed by hand here.
    std::filesystem::remove_all(dataDir_, ec);
    throw std::runtime_error("TestRuntime: " + created.message());
  }
  runtime_ = std::move(created).value();
}

TestRuntime::~TestRuntime() {
  runtime_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dataDir_, ec);
}

void TestRuntime::frame(double dt) {
  // The clock moves before the frame runs, so the frame already sees the new time.
  clock_.advance(dt);
  runtime_->frame();
}

void TestRuntime::runFor(double seconds, double dt) {
  // Rounded so that 1.0 s at 1/60 s is 60 frames, not 59 or 61 from summing errors.
  const auto frames = static_cast<long>(std::llround(seconds / dt));
  for (long i = 0; i < frames; ++i) frame(dt);
}

}  // namespace engine::testing
