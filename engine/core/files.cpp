// Whole-file reads, atomic writes and moving unreadable files aside, on POSIX calls so that every
// failure carries the OS error.
#include "engine/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include <fmt/core.h>

#include "engine/core/log.h"

namespace engine::files {
namespace {

namespace fs = std::filesystem;

std::string osError(int err) {
  return std::strerror(err);
}

Error failure(std::string_view what, const fs::path& path, int err) {
  return fail(fmt::format("{} {}: {}", what, path.string(), osError(err)));
}

// Closes a descriptor on every exit path.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now; close() can report a write error the kernel deferred.
  int close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

Result<void> writeAll(int fd, std::string_view bytes, const fs::path& path) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("cannot write", path, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

// Creates a temporary file beside `target` that no other writer (thread or process) can share.
Result<std::pair<int, fs::path>> createTemp(const fs::path& target, mode_t mode) {
  static std::atomic<unsigned> counter{0};
  fs::path dir = target.parent_path();
  std::string base = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temp = dir / (base + std::to_string(counter.fetch_add(1)));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{fd, temp};
    if (errno != EEXIST) return failure("cannot create a temporary file for", target, errno);
  }
  return fail("cannot create a temporary file for " + target.string() + ": all names taken");
}

void syncFolder(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems cannot sync a folder (EINVAL); the rename has happened either way.
  if (::fsync(fd) != 0 && errno != EINVAL)
    log::warn("cannot sync folder {}: {}", dir.string(), osError(errno));
  ::close(fd);
}

Result<void> writeAtomicImpl(const fs::path& path, std::string_view bytes,
                             std::optional<fs::perms> permissions) {
  if (path.filename().empty()) return fail("cannot write " + path.string() + ": not a file name");

  // A replaced file keeps its permissions unless told otherwise, so a private file stays private.
  std::optional<mode_t> mode;
  if (permissions) {
    mode = static_cast<mode_t>(*permissions) & 07777;
  } else {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  }

  // The kernel applies the umask to this mode; an explicit one is enforced below.
  auto temp = createTemp(path, mode.value_or(0666));
  if (!temp) return temp.error();
  Fd fd(temp->first);
  const fs::path& tempPath = temp->second;

  auto cleanUp = [&](Error e) {
    ::unlink(tempPath.c_str());
    return e;
  };

  if (mode && ::fchmod(fd.get(), *mode) != 0)
    return cleanUp(failure("cannot set permissions of", tempPath, errno));
  if (auto r = writeAll(fd.get(), bytes, path); !r) return cleanUp(r.error());
  if (::fsync(fd.get()) != 0) return cleanUp(failure("cannot flush", path, errno));
  if (fd.close() != 0) return cleanUp(failure("cannot write", path, errno));
  if (::rename(tempPath.c_str(), path.c_str()) != 0)
    return cleanUp(failure("cannot replace", path, errno));
  syncFolder(path.parent_path());
  return {};
}

std::string sizeText(std::uint64_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

Error notRegular(const fs::path& path, mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "something else";
  return fail(fmt::format("cannot read {}: not a regular file but {}", path.string(), kind));
}

Error tooLarge(const fs::path& path, std::uint64_t maxBytes) {
  return fail(fmt::format("cannot read {}: larger than the {} such a file may have", path.string(),
                          sizeText(maxBytes)));
}

// ".<name>.tmp-<pid>-<counter>", the name createTemp() gives.
constexpr std::string_view kTempMark = ".tmp-";

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string timeLabel() {
  // Only a label for the user to tell broken copies apart, so the system clock is read directly
  // here rather than threading a WallClock through every caller.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!::localtime_r(&now, &local)) return "00000000-000000";
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

Result<std::string> read(const std::filesystem::path& path, std::size_t maxBytes) {
  // Checked before opening too: opening some devices has effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failure("cannot open", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular(path, st.st_mode);
  // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) return failure("cannot open", path, errno);
  Fd fd(raw);
  if (::fstat(fd.get(), &st) != 0) return failure("cannot read", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular(path, st.st_mode);
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge(path, maxBytes);

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("cannot read", path, errno);
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) return tooLarge(path, maxBytes);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<void> writeAtomic(const std::filesystem::path& path, std::string_view bytes) {
  return writeAtomicImpl(path, bytes, std::nullopt);
}

Result<void> writeAtomic(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms permissions) {
  return writeAtomicImpl(path, bytes, permissions);
}

bool isTemporaryName(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return false;
  const std::size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark < 2) return false;
  std::string_view tail = name.substr(mark + kTempMark.size());
  const std::size_t dash = tail.find('-');
  return dash != std::string_view::npos && allDigits(tail.substr(0, dash)) &&
         allDigits(tail.substr(dash + 1));
}

std::size_t removeStaleTemporaries(const std::filesystem::path& folder, int depth) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Symbolic links are never followed nor removed: they are not ours.
    if (it->is_symlink(ec)) continue;
    if (it->is_directory(ec)) {
      if (depth > 0) removed += removeStaleTemporaries(it->path(), depth - 1);
      continue;
    }
    if (!it->is_regular_file(ec) || !isTemporaryName(name)) continue;
    std::error_code gone;
    if (fs::remove(it->path(), gone)) {
      ++removed;
      log::info("removed {}, left by an interrupted write", it->path().string());
    } else if (gone) {
      log::warn("cannot remove {}: {}", it->path().string(), gone.message());
    }
  }
  return removed;
}

Result<std::filesystem::path> moveAside(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failure("cannot move aside", path, errno);

  std::string base = path.filename().string() + ".broken-" + timeLabel();
  for (int counter = 1; counter < 1000; ++counter) {
    fs::path target =
        path.parent_path() / (counter == 1 ? base : base + "-" + std::to_string(counter));
    // RENAME_NOREPLACE makes "is the name free" and the move one step, so nothing is overwritten.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return target;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return failure("cannot move aside", path, errno);
    // The file system lacks RENAME_NOREPLACE: check, then rename.
    struct stat taken {};
    if (::lstat(target.c_str(), &taken) == 0) continue;
    if (::rename(path.c_str(), target.c_str()) != 0)
      return failure("cannot move aside", path, errno);
    return target;
  }
  return fail("cannot move aside " + path.string() + ": all names taken");
}

}  // namespace engine::files
