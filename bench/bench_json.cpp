// The JSON layer alone, on records shaped like the users file's trainings (5 lists of 3,650
// records, about 2.5 MB): parsing, reading records from a parsed document, writing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/json.h"

namespace {

namespace json = engine::json;

// fields() pairs each JSON key with the member it fills, so a member left out of the tuple takes
// no part in the mapping.
struct Training {
  std::int64_t id = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  std::string hour;
  std::string workout_id;
  int rounds = 0;
  int punches = 0;
  int kicks = 0;
  float time = 0;
  bool removed = false;
  static constexpr auto fields() {
    return std::tuple{
        json::field("id", &Training::id),          json::field("year", &Training::year),
        json::field("month", &Training::month),    json::field("day", &Training::day),
        json::field("hour", &Training::hour),      json::field("workout_id", &Training::workout_id),
        json::field("rounds", &Training::rounds),  json::field("punches", &Training::punches),
        json::field("kicks", &Training::kicks),    json::field("time", &Training::time),
        json::field("removed", &Training::removed)};
  }
};

// The records nest through these tuples: a File lists its profiles, and a Profile its trainings
// under "stats".
struct Profile {
  std::int64_t id = 0;
  std::string name;
  float weight = 0;
  std::vector<Training> stats;
  static constexpr auto fields() {
    return std::tuple{json::field("id", &Profile::id), json::field("name", &Profile::name),
                      json::field("weight", &Profile::weight),
                      json::field("stats", &Profile::stats)};
  }
};

struct File {
  std::vector<Profile> allUsers;
  static constexpr auto fields() { return std::tuple{json::field("allUsers", &File::allUsers)}; }
};

File bigFile() {
  File f;
  const std::int64_t start = 634611978000000000;
  for (int p = 0; p < 5; ++p) {
    Profile u;
    u.id = start + p;
    u.name = "Profile " + std::to_string(p);
    u.weight = 70.5f + static_cast<float>(p);
    for (int i = 0; i < 3650; ++i) {
      Training s;
      s.id = start + std::int64_t{864000000000} * i;
      // Integer division gives 365 records a year: i = 364 is still 2012, i = 365 is 2013, and the
      // last, i = 3649, is 2021.
      s.year = 2012 + i / 365;
      // Month and day both step with every record, so the dates are not in calendar order: i = 30
      // gives month 7, day 3. Days stay within 1 to 28, which exist in every month.
      s.month = 1 + i % 12;
      s.day = 1 + i % 28;
      s.hour = "18:30";
      s.workout_id = "b" + std::to_string(101 + i % 6);
      s.rounds = 3 + i % 6;
      s.punches = 3 + i % 5;
      s.kicks = i % 3;
      // Quarter steps from 1200 to 1349.75, all exact in a float, put both whole and fractional
      // numbers in the text.
      s.time = 1200.0f + static_cast<float>(i % 600) / 4.0f;
      // True at i = 0, 97, 194 and so on up to 3589, which is 38 records of each list.
      s.removed = i % 97 == 0;
      u.stats.push_back(std::move(s));
    }
    f.allUsers.push_back(std::move(u));
  }
  return f;
}

const std::string& bigText() {
  // Built on the first call and kept until the process ends, so the returned reference stays valid
  // and later calls cost almost nothing.
  static const std::string text = json::write(bigFile());
  return text;
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& text = bigText();
  for (auto _ : state) {
    // The document is also destroyed in each pass, so the time includes freeing it.
    auto doc = json::Document::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

/// Filling the records from a document parsed once.
void BM_JsonReadRecords(benchmark::State& state) {
  auto doc = json::Document::parse(bigText());
  if (!doc) {
    state.SkipWithError("parse failed");
    return;
  }
  for (auto _ : state) {
    auto f = json::read<File>(doc->root());
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_JsonReadRecords)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state) {
  const File f = bigFile();
  for (auto _ : state) {
    // A fresh writer each pass keeps one pass's output from adding to the next.
    json::Writer w;
    w.reserve(bigText().size() + 4096);
    json::write(w, f);
    benchmark::DoNotOptimize(w.text());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bigText().size()));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

}  // namespace
