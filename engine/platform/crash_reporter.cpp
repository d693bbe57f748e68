// Crash reports. Everything the signal handler touches is prepared beforehand: the folder path,
// the report text (in one of two buffers, swapped atomically, so that a signal arriving while the
// other is rebuilt still finds a complete text) and the unwinder (loaded by a first backtrace()).
#include "engine/platform/crash_reporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <system_error>

#include "engine/core/log.h"

namespace engine {
namespace {

constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

struct Snapshot {
  std::string text;
};

// State of the main thread.
struct State {
  std::map<std::string, std::string, std::less<>> keys;
  std::deque<std::string> failures;
  Snapshot buffers[2];
  int building = 0;  // the buffer not published
};

State& state() {
  static State s;
  return s;
}

// What the handler reads: plain data behind lock-free atomics.
std::atomic<const char*> gReport{nullptr};
std::atomic<std::size_t> gReportSize{0};
char gFolder[PATH_MAX] = {};  // "<data>/crashes", set by install() before the handlers
std::atomic<bool> gInstalled{false};
struct sigaction gPrevious[kSignals.size()];
stack_t gPreviousStack{};
bool gOwnStack = false;
// Room to run the handler after a stack overflow.
alignas(16) char gAltStack[64 * 1024];

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Control characters would let a value forge lines of the report.
void appendClean(std::string& out, std::string_view text) {
  for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
}

void publish() {
  State& s = state();
  Snapshot& b = s.buffers[s.building];
  b.text.clear();
  b.text += "Keys:\n";
  for (const auto& [k, v] : s.keys) {
    b.text += "  ";
    appendClean(b.text, k);
    b.text += ": ";
    appendClean(b.text, v);
    b.text += '\n';
  }
  b.text += "Handled failures (newest last):\n";
  for (const auto& f : s.failures) {
    b.text += "  ";
    appendClean(b.text, f);
    b.text += '\n';
  }
  b.text += "Recent log lines:\n";
  for (const auto& line : log::recentLines()) {
    b.text += "  ";
    appendClean(b.text, line);
    b.text += '\n';
  }
  // Size first, to zero, so that a handler never pairs a new pointer with an old, longer size.
  gReportSize.store(0);
  gReport.store(b.text.data());
  gReportSize.store(b.text.size());
  s.building = 1 - s.building;
}

// --- async-signal-safe helpers -------------------------------------------------------------

std::size_t length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

void put(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void put(int fd, const char* s) {
  put(fd, s, length(s));
}

// Decimal digits of a non-negative number into `out` (room for 24), null-terminated.
char* formatNumber(char* out, unsigned long long v) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 23);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = '\0';
  return out + n;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
  }
  return "signal";
}

void append(char*& at, char* end, const char* s) {
  while (*s != '\0' && at < end) *at++ = *s++;
  *at = '\0';
}

void onFatalSignal(int sig) {
  const int savedErrno = errno;
  // "<folder>/crash-<unix seconds>-<pid>.txt"
  char path[PATH_MAX + 64];
  char* at = path;
  char* const end = path + sizeof(path) - 1;
  append(at, end, gFolder);
  append(at, end, "/crash-");
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char number[24];
  formatNumber(number, static_cast<unsigned long long>(now.tv_sec));
  append(at, end, number);
  append(at, end, "-");
  formatNumber(number, static_cast<unsigned long long>(::getpid()));
  append(at, end, number);
  append(at, end, ".txt");

  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    CrashReporter::writeReport(fd, sig);
    ::fsync(fd);
    ::close(fd);
  }
  errno = savedErrno;
  // The handler was installed with SA_RESETHAND: the default action (end, core dump) follows.
  ::raise(sig);
}

}  // namespace

void CrashReporter::setKey(std::string_view key, std::string_view value) {
  auto& keys = state().keys;
  auto it = keys.find(key);
  if (it == keys.end())
    keys.emplace(std::string(key), std::string(value));
  else
    it->second.assign(value);
  publish();
}

std::string CrashReporter::key(std::string_view key) {
  const auto& keys = state().keys;
  auto it = keys.find(key);
  return it == keys.end() ? std::string() : it->second;
}

void CrashReporter::recordFailure(std::string_view text) {
  auto& failures = state().failures;
  failures.emplace_back(text);
  while (failures.size() > kMaxFailures) failures.pop_front();
  publish();
}

void CrashReporter::refresh() {
  publish();
}

void CrashReporter::clear() {
  state().keys.clear();
  state().failures.clear();
  publish();
}

Result<void> CrashReporter::install(const std::filesystem::path& dataFolder) {
  const std::filesystem::path folder = dataFolder / kFolder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder))
    return fail("crash reports: cannot create " + folder.string() + ": " + ec.message());
  const std::string text = folder.string();
  if (text.size() >= sizeof(gFolder)) return fail("crash reports: folder path too long");

  // While the path changes, a signal must not find half of it.
  const bool wasInstalled = gInstalled.load();
  if (wasInstalled) uninstall();
  std::memcpy(gFolder, text.c_str(), text.size() + 1);
  publish();

  // The first backtrace() loads the unwinder, which is not safe to do inside a handler.
  void* frames[4];
  (void)::backtrace(frames, 4);

  stack_t stack{};
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof(gAltStack);
  gOwnStack = ::sigaltstack(&stack, &gPreviousStack) == 0;

  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    ::sigaction(kSignals[i], &action, &gPrevious[i]);
  }
  gInstalled.store(true);
  return {};
}

void CrashReporter::uninstall() {
  if (!gInstalled.exchange(false)) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  if (gOwnStack) ::sigaltstack(&gPreviousStack, nullptr);
  gOwnStack = false;
}

bool CrashReporter::installed() {
  return gInstalled.load();
}

void CrashReporter::writeReport(int fd, int sig) {
  char number[24];
  put(fd, "Crash report\nSignal: ");
  put(fd, signalName(sig));
  put(fd, " (");
  formatNumber(number, static_cast<unsigned long long>(sig < 0 ? 0 : sig));
  put(fd, number);
  put(fd, ")\n");
  const std::size_t size = gReportSize.load();
  const char* report = gReport.load();
  if (report != nullptr) put(fd, report, std::min(size, length(report)));
  put(fd, "Backtrace:\n");
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, fd);
}

std::vector<std::filesystem::path> CrashReporter::announcePrevious(
    const std::filesystem::path& dataFolder) {
  std::vector<std::filesystem::path> reports;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dataFolder / kFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name.starts_with("crash-") && name.ends_with(".txt"))
      reports.push_back(it->path());
  }
  // Unix seconds have the same number of digits for centuries, so names sort by time.
  std::sort(reports.begin(), reports.end());
  std::vector<std::filesystem::path> announced;
  for (const auto& report : reports) {
    std::filesystem::path seen = report;
    seen += ".seen";
    std::filesystem::rename(report, seen, ec);
    if (ec) {
      // Announced once more next time rather than lost.
      log::warn("crash report {} cannot be marked as seen: {}", report.string(), ec.message());
      seen = report;
    }
    log::info("Crash report from the last run: {}", seen.string());
    announced.push_back(seen);
  }
  return announced;
}

}  // namespace engine
