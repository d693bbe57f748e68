// kavro: the app. Until the window exists it plays trainings headless and prints what happens,
// one JSON object per line.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/coach/pose_render.h"
#include "app/training/command_line.h"
#include "app/training/headless_session.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "kavro: %s\n", message.c_str());
  return 2;
}

// The account password: from the environment, or typed without echo.
std::string ReadPassword() {
  if (const char* env = std::getenv("KAVRO_PASSWORD"); env && *env) return env;
  termios old{};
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
    std::fputs("\n", stderr);
  }
  return password;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = kavro::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) return Fail(parsed.message() + " (see --help)");
  kavro::CommandLine& line = parsed.value();
  if (line.help) {
    std::fputs(kavro::CommandLineUsage(), stdout);
    return 0;
  }
  if (line.picture) {
    if (auto done = kavro::RunPoseJob(*line.picture); !done) return Fail(done.message());
    return 0;
  }
  if (line.account) {
    if (line.account->kind == kavro::CloudCommand::Kind::SignIn)
      line.account->password = ReadPassword();
    auto done = kavro::RunCloudCommand(std::move(*line.account), [](const std::string& text) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc('\n', stdout);
    });
    std::fflush(stdout);
    if (!done) {
      std::fprintf(stderr, "kavro: %s\n", done.message().c_str());
      return 1;
    }
    return 0;
  }
  if (line.training.workoutId.empty()) {
    std::fputs("kavro: no window yet; playing a demo training headless (see --help)\n", stderr);
  }

  auto result = kavro::RunHeadlessTraining(
      line.training, [](const kavro::TraceEvent& e, double t, double real) {
        const std::string text = kavro::TraceEventToJson(e, t, real);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
      });
  std::fflush(stdout);
  if (!result) return Fail(result.message());
  // The finish was printed, but a training that is not on disk must not look like a success.
  if (result->finished && !result->saved)
    return Fail("the training was not saved: " + result->saveError);
  return 0;
}
