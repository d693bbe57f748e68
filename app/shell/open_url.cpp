// Opening web addresses with the system.
#include "app/shell/open_url.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/core/log.h"

// Opens a web address after checking its form, either with an opener set by setUrlOpener or by
// starting xdg-open through setsid. Failures are logged and also returned, so callers may ignore
// the result.
extern char** environ;

namespace kavro {

namespace {

// Empty until setUrlOpener fills it, which means the system's own way is used.
std::function<engine::Result<void>(const std::string&)>& Opener() {
  static std::function<engine::Result<void>(const std::string&)> opener;
  return opener;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// An executable of that name on the PATH.
bool OnPath(const char* name) {
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to the usual directories.
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    // For "/a:/b" the first pass takes "/a" and leaves "/b"; with no colon left, substr takes the
    // whole rest and the loop ends after it.
    const std::string dir(dirs.substr(0, colon));
    // An empty entry conventionally means the current directory; it is not searched here.
    if (!dir.empty()) {
      const std::string file = dir + "/" + name;
      if (::access(file.c_str(), X_OK) == 0) return true;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return false;
}

engine::Result<void> systemopen(const std::string& url) {
  // Checked beforehand because setsid -f returns success once it has forked, so a missing xdg-open
  // would go unnoticed below.
  if (!OnPath("xdg-open")) return engine::fail("xdg-open is not installed");
  if (!OnPath("setsid")) return engine::fail("setsid is not installed");
  // setsid -f forks the opener into a session of its own and returns at once, so the only
  // child of ours to wait for is short-lived; nothing of the address reaches a shell.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv needs writable char pointers, so the arguments are strings that live until the spawn call
  // has returned.
  std::string arg0 = "setsid", arg1 = "-f", arg2 = "xdg-open", arg3 = url;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "setsid", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not read.
  if (rc != 0) return engine::fail(std::string("cannot start xdg-open: ") + std::strerror(rc));
  int status = 0;
  // Waits again when a signal interrupts, and reaps the child so that no zombie is left.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // This is the exit status of setsid: zero means the opener was handed over, not that a page was
  // shown.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return engine::fail("xdg-open could not be started");
  return {};
}

}  // namespace

bool isOpenableUrl(std::string_view url) {
  if (url.empty() || url.size() > 2048) return false;
  std::string_view rest;
  if (StartsWithNoCase(url, "https://"))
    rest = url.substr(8);
  else if (StartsWithNoCase(url, "http://"))
    rest = url.substr(7);
  else
    return false;
  for (const char c : url) {
    // Where char is signed, bytes above 0x7f would be negative and be refused as control
    // characters; unsigned, they pass.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  // A host must follow the scheme.
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  const auto at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host.front() != ':';
}

engine::Result<void> openUrl(const std::string& url) {
  // Applies to a replacement opener too, which therefore gets only addresses that pass.
  if (!isOpenableUrl(url)) return engine::fail("not a web address the app opens");
  auto& opener = Opener();
  auto done = opener ? opener(url) : systemopen(url);
  if (!done) engine::log::warn("[Shell] cannot open {}: {}", url, done.message());
  return done;
}

// Passing an empty function brings the system opener back.
void setUrlOpener(std::function<engine::Result<void>(const std::string& url)> opener) {
  Opener() = std::move(opener);
}

}  // namespace kavro
