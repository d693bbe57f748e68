// kavro: the app. With a display it opens its window on the menu (a training with --play, the
// component gallery with --gallery); headless it plays trainings in simulated time and prints
// what happens, one JSON object per line, with pictures of the screen at chosen moments.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/catalogue/menu_app.h"
#include "app/coach/pose_render.h"
#include "app/gallery/ui_app.h"
#include "app/training/command_line.h"
#include "app/training/headless_session.h"

namespace {

// Prints the message to stderr and hands back exit status 2, so a caller can report and leave in
// one statement: return Fail(...).
int Fail(const std::string& message) {
  std::fprintf(stderr, "kavro: %s\n", message.c_str());
  return 2;
}

// The raw string starts with a line break, which leaves a blank line after the CommandLineUsage
// text that main prints just before it. RunWindow's option parsing is separate, so a changed
// option must be edited in both places.
constexpr const char* kWindowUsage = R"(
The window (the app's menu, the default with a display and no --play or --headless):
  --script FILE          drive it with a UI script (press, type, key, drag, wait, screenshot,
                         assert-text ...) on simulated time
  --screenshot FILE.png  write a picture of it (offscreen unless a script runs in a window)
  --size WxH             the window's or the offscreen screen's size (default 1280x720)
  --quit-after SECONDS   end a windowed run after that long
  --headless             no window, an offscreen screen
  --gallery              the component gallery instead of the menu, with these too:
  --watch                reload the layout and theme files when they change
  --theme dark|light     --text-scale N     --reduced-motion

)";

// Succeeds only if the whole string is a number: "12a" stops at the a and fails, though out
// already holds 12. Empty input, a leading space or plus sign, and values too large for int fail
// too.
bool ParseInt(std::string_view s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// The account password: from the environment, or typed without echo.
std::string ReadPassword() {
  // A variable that is set but empty counts as unset and falls through to the prompt.
  if (const char* env = std::getenv("KAVRO_PASSWORD"); env && *env) return env;
  termios old{};
  // With piped input tty is false, so the line is read without a prompt and no terminal settings
  // are touched. When true, old holds the settings to put back afterwards.
  const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    std::fputs("Password: ", stderr);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(std::cin, password);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    // The Enter key was not echoed, so the cursor still stands on the prompt's line.
    std::fputs("\n", stderr);
  }
  return password;
}

}  // namespace

// The window's options: the menu, or the gallery with --gallery.
int RunWindow(const std::vector<std::string>& args) {
  // Both window apps are parsed into this one struct; the menu gets the fields it shares copied
  // over at the end.
  kavro::UiAppOptions o;
  bool gallery = false;
  // The last gallery-only option seen. It is judged after the loop because --gallery may come
  // later, as in "--watch --gallery".
  std::string galleryOnly;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and advances i, so the loop does not read the value as an option.
    // Returns false, leaving out untouched, when nothing follows.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--gallery") {
      gallery = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--watch") {
      o.watch = true;
      galleryOnly = a;
    } else if (a == "--reduced-motion") {
      o.host.reducedMotion = true;
      galleryOnly = a;
    } else if (a == "--script" || a == "--screenshot") {
      if (!value(v)) return Fail(a + " needs a file name");
      (a == "--script" ? o.script : o.screenshot) = v;
    } else if (a == "--size") {
      int w = 0, h = 0;
      // A missing value and a value without an x both end up as npos and share one error.
      // "1280x720" gives x = 4, then w = 1280 and h = 720.
      const auto x = value(v) ? v.find('x') : std::string::npos;
      // The npos test is needed: without it "640" would parse as both width and height, since x +
      // 1 wraps round to 0.
      if (x == std::string::npos || !ParseInt(std::string_view(v).substr(0, x), w) ||
          !ParseInt(std::string_view(v).substr(x + 1), h) || w < 64 || h < 64 || w > 8192 ||
          h > 8192)
        return Fail("--size needs WxH, each 64 to 8192");
      o.size = {w, h};
    } else if (a == "--quit-after" || a == "--text-scale") {
      double d = 0;
      if (!value(v)) return Fail(a + " needs a number");
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      if (ec != std::errc() || p != v.data() + v.size() || d < 0)
        return Fail(a + " needs a number");
      if (a == "--quit-after") {
        o.quitAfter = d;
      } else {
        if (d < 0.5 || d > 3) return Fail("--text-scale needs 0.5 to 3");
        o.host.textScale = static_cast<float>(d);
        galleryOnly = a;
      }
    } else if (a == "--theme") {
      galleryOnly = a;
      if (!value(o.host.themeVariant) ||
          (o.host.themeVariant != "dark" && o.host.themeVariant != "light"))
        return Fail("--theme needs dark or light");
    } else if (a == "--resources-dir") {
      if (!value(v)) return Fail(a + " needs a folder");
      o.host.resourcesDir = v;
    } else {
      return Fail("unknown option for the window: " + a);
    }
  }
  if (gallery) return kavro::RunUiApp(o);
  if (!galleryOnly.empty()) return Fail(galleryOnly + " is an option of --gallery");
  kavro::MenuAppOptions menu;
  menu.size = o.size;
  menu.script = o.script;
  menu.screenshot = o.screenshot;
  menu.quitAfter = o.quitAfter;
  menu.headless = o.headless;
  menu.resourcesDir = o.host.resourcesDir;
  return kavro::runMenuApp(menu);
}

// Decides who parses the arguments: true sends them to RunWindow, false to ParseCommandLine. The
// order of the tests matters, as --gallery outranks --play, and --play outranks the shared options
// such as --size.
bool WantsWindow(const std::vector<std::string>& args) {
  // A training opens its own window, and a scenery picture needs none (--size and --quit-after
  // are their options then).
  const bool gallery = std::find(args.begin(), args.end(), "--gallery") != args.end();
  for (const char* own : {"--play", "--scenery-shot"})
    if (!gallery && std::find(args.begin(), args.end(), own) != args.end()) return false;
  // --headless is not in this list, so alone it goes to the training parser, while "--headless
  // --script FILE" reaches RunWindow.
  for (const auto& a : args)
    if (a == "--gallery" || a == "--script" || a == "--screenshot" || a == "--quit-after" ||
        a == "--watch" || a == "--size" || a == "--theme" || a == "--text-scale" ||
        a == "--reduced-motion")
      return true;
  // With a display and nothing asked of the headless runner, the window opens.
  if (!args.empty()) return false;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wl && *wl);
}

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (WantsWindow(args)) return RunWindow(args);
  auto parsed = kavro::ParseCommandLine(args);
  if (!parsed) return Fail(parsed.message() + " (see --help)");
  // A reference into parsed, so the password and the screen kind set below change the options that
  // are then run.
  kavro::CommandLine& line = parsed.value();
  if (line.help) {
    std::fputs(kavro::CommandLineUsage(), stdout);
    std::fputs(kWindowUsage, stdout);
    return 0;
  }
  if (line.picture) {
    if (auto done = kavro::RunPoseJob(*line.picture); !done) return Fail(done.message());
    return 0;
  }
  if (line.scenery) {
    if (auto done = kavro::RunSceneryShot(line.scenery->options, line.scenery->out); !done)
      return Fail(done.message());
    return 0;
  }
  if (line.account) {
    // Has to come before the command is moved into RunCloudCommand; line.account must not be used
    // after that.
    if (line.account->kind == kavro::CloudCommand::Kind::SignIn)
      line.account->password = ReadPassword();
    auto done = kavro::RunCloudCommand(std::move(*line.account), [](const std::string& text) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc('\n', stdout);
    });
    std::fflush(stdout);
    if (!done) {
      std::fprintf(stderr, "kavro: %s\n", done.message().c_str());
      // Status 1 sets a failed account command apart from the 2 that Fail returns.
      return 1;
    }
    return 0;
  }
  if (line.training.workoutId.empty())
    std::fputs("kavro: playing a demo training (see --help)\n", stderr);

  // Events go to stdout one per line, while notices go to stderr, so the output can be piped as
  // JSON.
  const auto print = [](const kavro::TraceEvent& e, double t, double real) {
    const std::string text = kavro::TraceEventToJson(e, t, real);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  };
  auto& screen = line.training.screen;
  // The retry below depends on the error text starting with "no window" (rfind at position 0 is a
  // prefix test), so rewording that message would turn the fallback off.
  auto result = kavro::RunHeadlessTraining(line.training, print);
  // Without a display the training still plays, headless.
  if (!result && screen.kind == kavro::ScreenOptions::Kind::Window &&
      result.message().rfind("no window", 0) == 0) {
    std::fprintf(stderr, "kavro: %s; playing headless instead\n", result.message().c_str());
    // Requested screenshots still need a screen to be drawn on; without them none is created.
    screen.kind = screen.screenshots.empty() ? kavro::ScreenOptions::Kind::None
                                             : kavro::ScreenOptions::Kind::Offscreen;
    result = kavro::RunHeadlessTraining(line.training, print);
  }
  std::fflush(stdout);
  if (!result) return Fail(result.message());
  // The finish was printed, but a training that is not on disk must not look like a success.
  if (result->finished && !result->saved)
    return Fail("the training was not saved: " + result->saveError);
  // A training that stopped before its finish also ends here with status 0; the save check applies
  // only to finished ones.
  return 0;
}
