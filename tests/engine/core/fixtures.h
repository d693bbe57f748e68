// Test fixtures of the core services: a fresh temporary folder per test (removed with
// everything in it afterwards) and scoped environment variables.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace engine::testing {

// Helpers for tests that touch the disk or the environment. TempFolderTest makes a uniquely named
// folder in SetUp, hands it out through dir() and deletes it in TearDown; its static members
// forward to the free functions, so test bodies can call them unqualified. Writing creates missing
// parent folders and replaces old content. ScopedEnv changes a variable for the whole process, so
// nested objects must end in reverse order, as local variables do.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened also gives an empty string, so check existence separately where
  // that matters.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Names of the entries of a folder, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared by all tests of the process; the process number in the name keeps parallel test
    // processes apart.
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string suite = info->test_suite_name();
    std::replace(suite.begin(), suite.end(), '/', '_');  // parameterised suites have a '/'
    dir_ = std::filesystem::temp_directory_path() /
           ("kavro-" + suite + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A process number can be reused, so a folder left by a run that was cut short may have this
    // name.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overloads keep cleanup from throwing.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Done while visiting a folder, before the iterator steps into it, so its content can then
      // be listed and removed.
      if (it->is_directory(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(dir_, ec);
  }

  const std::filesystem::path& dir() const { return dir_; }

  static void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    testing::writeFile(path, bytes);
  }
  static std::string readFile(const std::filesystem::path& path) { return testing::readFile(path); }
  static std::vector<std::string> entries(const std::filesystem::path& folder) {
    return testing::entries(folder);
  }

 private:
  std::filesystem::path dir_;
};

// Sets an environment variable for one scope, restoring the old value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied, because the pointer from getenv may become invalid once the variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty optional means the variable was unset, which differs from being set to an empty
    // string.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace engine::testing
