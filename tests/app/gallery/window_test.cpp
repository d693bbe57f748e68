// The real window under a virtual X server, driven by real input events from outside the app:
// the app runs the gallery with a script that waits for what the clicks and keys must do.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/gallery/ui_app.h"

extern char** environ;

namespace kavro {
namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process with extra environment entries; killed when it goes out of scope.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> envs(env);
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    std::vector<char*> a, v;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : envs) v.push_back(const_cast<char*>(s.c_str()));
    v.push_back(nullptr);
    if (posix_spawn(&pid_, a[0], nullptr, nullptr, a.data(), v.data()) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  /// The exit code, or -1 when it did not end in time (it is killed then).
  int wait(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(Window, RealClicksAndKeysReachTheGalleryUnderXvfb) {
  if (!OnPath("Xvfb") || !OnPath("xdotool"))
    GTEST_SKIP() << "Xvfb and xdotool come with scripts/bootstrap";
  // A display number nobody uses.
  int display = 0;
  for (int n = 90 + static_cast<int>(getpid() % 200); n < 400; ++n)
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
        !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
      display = n;
      break;
    }
  ASSERT_NE(display, 0);
  const std::string disp = ":" + std::to_string(display);
  Child xvfb({Shell("command -v Xvfb"), disp, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
             {});
  ASSERT_TRUE(xvfb.started());
  for (int i = 0; i < 250 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(display)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists("/tmp/.X11-unix/X" + std::to_string(display))) << "Xvfb did not start";

  // Where the controls are, from the same gallery at the same size without a window.
  engine::platform::NullWindow layoutWindow({1280, 720});
  auto host = UiHost::create(layoutWindow);
  ASSERT_TRUE(host.ok()) << host.message();
  engine::ui::UiDriver probe((*host)->canvas(), [&](double dt) { (*host)->frame(dt); });
  probe.frames(30);
  auto light = probe.centreOf("lightTheme");
  ASSERT_TRUE(light.ok()) << light.message();

  const fs::path script =
      fs::temp_directory_path() / ("kavro-xvfb-" + std::to_string(getpid()) + ".txt");
  std::ofstream(script) << "await-on lightTheme 30\n"
                           "assert-off darkTheme\n"
                           "await-focus darkTheme 30\n"
                           "await-on darkTheme 30\n";
  // The system's D-Bus library, which SDL's X11 start-up loads, keeps a buffer to the end; in
  // a sanitized build the leak checker would fail the app for it.
  const fs::path suppressions =
      fs::temp_directory_path() / ("kavro-lsan-" + std::to_string(getpid()) + ".supp");
  std::ofstream(suppressions) << "leak:libdbus-1.so\n";
  Child app({KAVRO_APP, "--gallery", "--size", "1280x720", "--script", script.string()},
            {"DISPLAY=" + disp, "SDL_AUDIODRIVER=dummy",
             "LSAN_OPTIONS=suppressions=" + suppressions.string()});
  ASSERT_TRUE(app.started());

  const std::string env = "DISPLAY=" + disp + " ";
  const std::string window =
      Shell(env + "timeout 30 xdotool search --sync --onlyvisible --name Kavro | head -1");
  ASSERT_FALSE(window.empty()) << "no window came up";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its first frames
  const int x = static_cast<int>(light->x), y = static_cast<int>(light->y);
  Shell(env + "xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
        std::to_string(y) + " click 1");
  Shell(env + "xdotool windowfocus --sync " + window);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shell(env + "xdotool key Left");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shell(env + "xdotool key Return");
  EXPECT_EQ(app.wait(60), 0) << "the script's awaits did not all come true";
  fs::remove(script);
  fs::remove(suppressions);
}

}  // namespace
}  // namespace kavro
