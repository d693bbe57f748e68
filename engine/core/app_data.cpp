// The app data folder and the checks that keep names from outside inside it.
#include "engine/core/app_data.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "engine/core/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNameBytes = 255;  // NAME_MAX on the file systems we run on

// Refuses a bad name instead of repairing it. A name that passes is a single path component, so
// appending it to a folder gives an entry directly in that folder. Messages quote at most the
// first 64 bytes.
Result<void> checkName(std::string_view name) {
  auto quoted = [&] { return "\"" + std::string(name.substr(0, 64)) + "\""; };
  if (name.empty()) return fail("file name is empty");
  if (name.size() > kMaxNameBytes) return fail("file name is too long: " + quoted());
  // System calls stop at the first NUL, so "a\0b" would reach the disk as "a".
  if (name.find('\0') != std::string_view::npos) return fail("file name contains NUL");
  if (name == "." || name == "..") return fail("not a file name: " + quoted());
  // A leading slash matters most: joining root_ with an absolute path drops root_ altogether.
  if (name.find_first_of("/\\") != std::string_view::npos)
    return fail("file name contains a separator: " + quoted());
  return {};
}

}  // namespace

AppDataFolder::AppDataFolder(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path AppDataFolder::defaultRoot() {
  // A relative XDG_DATA_HOME is ignored and HOME decides; "/data" gives "/data/kavro".
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "kavro";
  const char* home = std::getenv("HOME");
  // Without a home there is nowhere sensible; the working folder at least stays visible.
  fs::path base = home && *home ? fs::path(home) : fs::path(".");
  return base / ".local" / "share" / "kavro";
}

Result<void> AppDataFolder::ensureExists() const {
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (ec) return fail("cannot create data folder " + root_.string() + ": " + ec.message());
  if (!fs::is_directory(root_, ec))
    return fail("data folder " + root_.string() + " is not a folder");
  return {};
}

FolderLock::~FolderLock() {
  // Closing the descriptor releases the lock; the file stays, since removing it would let two
  // processes lock two different files of the same name.
  ::close(fd_);
}

namespace {

// The holder's process id, which it writes into the lock file, for the message.
std::string holderOf(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  std::string pid(text, static_cast<std::size_t>(n));
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  // Anything but digits yields an empty string, and the caller then says "another process".
  return pid.find_first_not_of("0123456789") == std::string::npos ? pid : std::string();
}

}  // namespace

// Tries without blocking first, so that a busy folder can be reported with its holder before
// failing or waiting. The root folder must already exist, since only the file is created here.
// flock belongs to the open descriptor, so a second call in the same process conflicts with the
// first as well.
Result<std::unique_ptr<FolderLock>> AppDataFolder::lock(bool wait) const {
  const fs::path file = root_ / std::string(kLockFileName);
  // O_TRUNC is left out because it would erase the holder's id before the lock is won. O_CLOEXEC
  // keeps an exec'd child from inheriting the descriptor and holding the lock on.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    return fail("cannot open the lock file " + file.string() + ": " + std::strerror(errno));
  // Callers build the message from errno before close() runs and can change it.
  auto failWith = [&](std::string message) {
    ::close(fd);
    return fail(std::move(message));
  };
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK)
      return failWith("cannot lock " + file.string() + ": " + std::strerror(errno));
    const std::string holder = holderOf(fd);
    const std::string who = holder.empty() ? "another process" : "process " + holder;
    if (!wait)
      return failWith("already running: the data folder " + root_.string() + " is in use by " +
                      who);
    log::info("the data folder {} is in use by {}; waiting until it ends", root_.string(), who);
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR)
        return failWith("cannot lock " + file.string() + ": " + std::strerror(errno));
    }
    break;
  }
  // Truncating first matters when ids differ in length: "77\n" over "12345\n" would leave
  // "77\n45\n", which holderOf rejects. A failure only warns, as the lock is held either way.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0)
    log::warn("cannot note this process in {}: {}", file.string(), std::strerror(errno));
  return std::unique_ptr<FolderLock>(new FolderLock(fd, file));
}

Result<std::filesystem::path> AppDataFolder::resolve(std::string_view fileName) const {
  if (auto r = checkName(fileName); !r) return r.error();
  return root_ / fs::path(std::string(fileName));
}

// Each part is checked alone, so the result lies exactly one folder below the root; the sub-folder
// is not created here.
Result<std::filesystem::path> AppDataFolder::resolveIn(std::string_view subFolder,
                                                       std::string_view fileName) const {
  if (auto r = checkName(subFolder); !r) return fail("sub-folder: " + r.message());
  if (auto r = checkName(fileName); !r) return r.error();
  return root_ / fs::path(std::string(subFolder)) / fs::path(std::string(fileName));
}

}  // namespace engine
