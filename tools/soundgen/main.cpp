// kavro_soundgen: synthesises the training's music and fixed sounds as Ogg Vorbis files at build
// time. Needs no display or sound card.
//
//   kavro_soundgen songs --out DIR --style edm|pop|rock --tempos 80,85,... [--first 1]
//                        [--count 4] [--seconds 180] [--quality 0.3] [--stamp FILE]
//   kavro_soundgen sounds --out DIR [--quality 0.3] [--stamp FILE]
//
// The stamp file, written last, lists the files written; a build takes it as the job being done.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/soundgen/generate.h"

namespace {

namespace fs = std::filesystem;

// Turns the command line into one generation run and reports the result through the exit code. The
// first argument picks songs or sounds, and the rest are read as option and value pairs into the
// output path, the stamp path and a song job. Values are checked as they are read, required
// options after the loop, so a bad command line ends before anything is generated. The generator
// returns the names it wrote, which go to the stamp and the closing count.
constexpr const char* kUsage =
    "usage:\n"
    "  kavro_soundgen songs --out DIR --style edm|pop|rock --tempos 80,85,...\n"
    "                       [--first 1] [--count 4] [--seconds 180] [--quality 0.3] [--stamp "
    "FILE]\n"
    "  kavro_soundgen sounds --out DIR [--quality 0.3] [--stamp FILE]\n";

// Accepts the text only if the number uses all of it: "90x" stops at the x and is refused, as are
// an empty text and a leading space.
template <class T>
bool ParseNumber(std::string_view text, T& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Appends to `out`, so tempos from a repeated option add up. "80,85," gives 80 and 85, because
// nothing is left after the last comma, while "80,,85" fails on the empty piece.
bool ParseTempos(std::string_view text, std::vector<int>& out) {
  while (!text.empty()) {
    const auto comma = text.find(',');
    int bpm = 0;
    if (!ParseNumber(text.substr(0, comma), bpm)) return false;
    out.push_back(bpm);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kavro_soundgen: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail(std::string("nothing to do\n") + kUsage);
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command != "songs" && command != "sounds")
    return Fail("unknown command\n" + std::string(kUsage));

  fs::path out, stamp;
  soundgen::SongJob job;
  bool haveStyle = false, haveTempos = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return Fail(std::string(option) + " needs a value");
    // Every option takes a value, so this steps past it and the loop's own increment lands on the
    // next option.
    const std::string_view value = argv[++i];
    bool ok = true;
    if (option == "--out")
      out = fs::path(value);
    else if (option == "--stamp")
      stamp = fs::path(value);
    else if (option == "--style")
      ok = haveStyle = soundgen::ParseStyle(value, job.style);
    else if (option == "--tempos")
      ok = haveTempos = ParseTempos(value, job.tempos);
    else if (option == "--first")
      ok = ParseNumber(value, job.first) && job.first >= 1;
    else if (option == "--count")
      ok = ParseNumber(value, job.count) && job.count >= 1;
    else if (option == "--seconds")
      ok = ParseNumber(value, job.minSeconds) && job.minSeconds > 0 && job.minSeconds <= 3600;
    else if (option == "--quality")
      ok = ParseNumber(value, job.quality) && job.quality >= -0.1f && job.quality <= 1.0f;
    else
      return Fail("unknown option " + std::string(option));
    if (!ok) return Fail("bad value for " + std::string(option) + ": " + std::string(value));
  }
  if (out.empty()) return Fail("--out is required");

  // Starts as an empty success only to have a value; both branches below replace it.
  engine::Result<std::vector<std::string>> written = std::vector<std::string>{};
  if (command == "songs") {
    if (!haveStyle) return Fail("songs need --style");
    if (!haveTempos) return Fail("songs need --tempos");
    written = soundgen::GenerateSongs(out, job);
  } else {
    // Of the job's fields only the quality matters here; song options given with this command are
    // parsed but have no effect.
    written = soundgen::GenerateSounds(out, job.quality);
  }
  if (!written) return Fail(written.message());

  // Reached only once generation has succeeded, so a failed run writes no stamp.
  if (!stamp.empty()) {
    std::string list;
    for (const auto& file : *written) list += file + "\n";
    std::error_code ec;
    // A bare file name has no parent to create. With `ec` passed, a failure here does not throw,
    // and the write below decides the outcome.
    if (stamp.has_parent_path()) fs::create_directories(stamp.parent_path(), ec);
    if (auto w = soundgen::WriteFileAtomically(stamp, list); !w) return Fail(w.message());
  }
  std::printf("kavro_soundgen: wrote %zu files into %s\n", written->size(), out.string().c_str());
  return 0;
}
