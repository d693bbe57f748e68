// kavro: the app. Until the window exists it plays trainings headless and prints what happens,
// one JSON object per line.
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
  auto parsed = kavro::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) return Fail(parsed.message() + " (see --help)");
  const kavro::CommandLine& line = parsed.value();
  if (line.help) {
    std::fputs(kavro::CommandLineUsage(), stdout);
    return 0;
  }
  if (line.picture) {
    if (auto done = kavro::RunPoseJob(*line.picture); !done) return Fail(done.message());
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
