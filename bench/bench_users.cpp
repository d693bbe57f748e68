// The users file at its largest plausible size: 5 profiles with 3,650 trainings each (ten years
// of daily training), about 2.8 MB.
// Targets: reading plus writing the file under 15 ms together; GroupStatsByWeek and
// UpdateAchievements on one profile under 2 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/content/date_time.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/users/achievement_controller.h"
#include "app/users/user_manager.h"
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/scene/runtime.h"

namespace {

using kavro::UserManager;
namespace datetime = kavro::datetime;

constexpr int kProfiles = 5;
constexpr int kTrainings = 3650;

/// Trainings on five days of every seven (so runs of 3 days are reached, of 7 never), boxing
/// workouts only, few punches and kicks: most rules run to the end without being met.
UserManager::UserData BigUsersData() {
  UserManager::UserData data;
  const datetime::Ticks start = datetime::FromParts(2012, 1, 2, 18, 30);
  for (int p = 0; p < kProfiles; ++p) {
    kavro::User u;
    u.id = start + p;
    u.name = "Profile " + std::to_string(p);
    u.birth_year = 1980 + p;
    u.weight = 70.5f + static_cast<float>(p);
    u.weight_unit = "Kg";
    u.timestamp = start + p;
    u.mapsVisited = {"99_BoxingGym"};
    u.favoriteWorkouts = {"b101", "b204"};
    for (int i = 0, day = 0; i < kTrainings; ++day) {
      if (day % 7 >= 5) continue;
      const datetime::Ticks t = datetime::AddDays(start, day);
      const datetime::Parts d = datetime::ToParts(t);
      kavro::Stats s;
      s.id = t;
      s.year = d.year;
      s.month = d.month;
      s.day = d.day;
      s.hour = "18:30";
      s.workout_id = "b" + std::to_string(101 + (i % 6));
      s.rounds = 3 + i % 6;
      s.punches = 3 + i % 5;
      s.kicks = i % 3;
      s.time = 1200.0f + static_cast<float>(i % 600) / 4.0f;
      s.removed = i % 97 == 0;
      u.stats.push_back(std::move(s));
      ++i;
    }
    data.allUsers.push_back(std::move(u));
  }
  data.removedIDs = {1, 2, 3};
  return data;
}

/// A Runtime on a scratch data folder, in-memory preferences, the source tree's resources.
struct BenchRuntime {
  engine::ManualClock clock;
  engine::ManualWallClock wallClock{datetime::FromParts(2026, 1, 7, 9)};
  std::unique_ptr<engine::Runtime> rt;

  BenchRuntime() {
    engine::log::setLevel(engine::log::Level::Warn);
    engine::Runtime::Config c;
    c.dataDir = std::filesystem::temp_directory_path() / "kavro-bench-users";
    // Another run of this benchmark (another worktree) may be using the folder: take turns.
    c.waitForDataFolder = true;
    c.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
    c.clock = &clock;
    c.wallClock = &wallClock;
    c.persistentPreferences = false;
    c.logToFile = false;
    auto r = engine::Runtime::create(c);
    if (r) rt = std::move(r.value());
  }
};

BenchRuntime& Bench() {
  static BenchRuntime b;
  return b;
}

// The runtime the users manager needs; a benchmark without one is skipped.
bool RuntimeReady(benchmark::State& state) {
  if (Bench().rt) return true;
  state.SkipWithError("no runtime");
  return false;
}

// A manager holding the five big profiles (not yet written).
void InitWithBigData(UserManager& m) {
  m.Init();
  m.userData = BigUsersData();
}

const std::string& BigText() {
  static const std::string text = UserManager::UsersFileText(BigUsersData());
  return text;
}

void BM_ParseUsersFile(benchmark::State& state) {
  const std::string& text = BigText();
  for (auto _ : state) {
    auto data = UserManager::ParseUsersFile(text);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseUsersFile)->Unit(benchmark::kMillisecond);

/// The parser alone (the users file's text into a Document), to split BM_ParseUsersFile.
void BM_ParseDocumentOnly(benchmark::State& state) {
  const std::string& text = BigText();
  for (auto _ : state) {
    auto doc = engine::json::Document::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDocumentOnly)->Unit(benchmark::kMillisecond);

void BM_UsersFileText(benchmark::State& state) {
  const auto data = BigUsersData();
  std::size_t size = 0;
  for (auto _ : state) {
    std::string text = UserManager::UsersFileText(data);
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_UsersFileText)->Unit(benchmark::kMillisecond);

/// What the manager does on disk: ReadData (read, parse, InitUserVariables) and WriteData
/// (text, temporary file, flush to disk, rename), together.
void BM_ReadDataAndWriteData(benchmark::State& state) {
  if (!RuntimeReady(state)) return;
  UserManager m;
  InitWithBigData(m);
  m.WriteData(false);
  for (auto _ : state) {
    m.ReadData();
    m.WriteData(false);
  }
  if (!m.lastWriteError().empty() || m.userData.allUsers.size() != kProfiles)
    state.SkipWithError("the users file did not round-trip");
}
BENCHMARK(BM_ReadDataAndWriteData)->Unit(benchmark::kMillisecond);

/// The same without the disk write: ReadData and the text WriteData would write, so that the
/// CPU part of the pair is measured apart from the temporary file, its flush and the rename.
void BM_ReadDataAndUsersFileText(benchmark::State& state) {
  if (!RuntimeReady(state)) return;
  UserManager m;
  InitWithBigData(m);
  m.WriteData(false);
  for (auto _ : state) {
    m.ReadData();
    std::string text = UserManager::UsersFileText(m.userData);
    benchmark::DoNotOptimize(text);
  }
  if (m.userData.allUsers.size() != kProfiles) state.SkipWithError("the users file did not read");
}
BENCHMARK(BM_ReadDataAndUsersFileText)->Unit(benchmark::kMillisecond);

void BM_ReadData(benchmark::State& state) {
  if (!RuntimeReady(state)) return;
  UserManager m;
  InitWithBigData(m);
  m.WriteData(false);
  for (auto _ : state) m.ReadData();
}
BENCHMARK(BM_ReadData)->Unit(benchmark::kMillisecond);

void BM_WriteData(benchmark::State& state) {
  if (!RuntimeReady(state)) return;
  UserManager m;
  InitWithBigData(m);
  for (auto _ : state) m.WriteData(false);
}
BENCHMARK(BM_WriteData)->Unit(benchmark::kMillisecond);

void BM_GroupStatsByWeek(benchmark::State& state) {
  const auto data = BigUsersData();
  const kavro::User& u = data.allUsers[0];
  const datetime::Ticks today = datetime::FromParts(2026, 1, 7, 9);
  for (auto _ : state) {
    auto weeks = u.GroupStatsByWeek(today, datetime::Monday);
    benchmark::DoNotOptimize(weeks);
  }
}
BENCHMARK(BM_GroupStatsByWeek)->Unit(benchmark::kMicrosecond);

/// The same with today from the wall clock and the week start from the system culture.
void BM_GroupStatsByWeekFromSystem(benchmark::State& state) {
  if (!RuntimeReady(state)) return;
  const auto data = BigUsersData();
  const kavro::User& u = data.allUsers[0];
  for (auto _ : state) {
    auto weeks = u.GroupStatsByWeek();
    benchmark::DoNotOptimize(weeks);
  }
}
BENCHMARK(BM_GroupStatsByWeekFromSystem)->Unit(benchmark::kMicrosecond);

/// The pass at the end of a training once the reachable achievements are earned: every rule not
/// yet met runs over the whole history and awards nothing.
void BM_UpdateAchievementsNothingNew(benchmark::State& state) {
  if (!RuntimeReady(state)) return;
  kavro::GameData::allWorkouts = {};
  UserManager m;
  InitWithBigData(m);
  kavro::AchievementController c;
  c.userManager = &m;
  c.LoadAchievements();
  kavro::User& u = m.userData.allUsers[0];
  c.UpdateAchievements(u, nullptr);  // earns what can be earned, once
  const std::size_t earned = u.achievements.size();
  for (auto _ : state) c.UpdateAchievements(u, nullptr);
  state.counters["earned"] = static_cast<double>(earned);
  state.counters["evaluated"] = static_cast<double>(c.achievements.list.size() - earned);
}
BENCHMARK(BM_UpdateAchievementsNothingNew)->Unit(benchmark::kMicrosecond);

/// A first pass over the whole history that earns everything reachable, with its one write of
/// the users file.
void BM_UpdateAchievementsFirstPass(benchmark::State& state) {
  if (!RuntimeReady(state)) return;
  UserManager m;
  InitWithBigData(m);
  kavro::AchievementController c;
  c.userManager = &m;
  c.LoadAchievements();
  kavro::User& u = m.userData.allUsers[0];
  for (auto _ : state) {
    state.PauseTiming();
    u.achievements.clear();
    state.ResumeTiming();
    c.UpdateAchievements(u, nullptr);
  }
  state.counters["earned"] = static_cast<double>(u.achievements.size());
}
BENCHMARK(BM_UpdateAchievementsFirstPass)->Unit(benchmark::kMillisecond);

/// The profile panel's 28 badges: every progress value.
void BM_AllPercentages(benchmark::State& state) {
  if (!RuntimeReady(state)) return;
  const auto data = BigUsersData();
  const kavro::User& u = data.allUsers[0];
  kavro::AchievementController c;
  c.LoadAchievements();
  for (auto _ : state) {
    float sum = 0;
    for (const auto& a : c.achievements.list)
      sum += kavro::AchievementController::GetPercentage(u, a.id);
    const auto pro = kavro::AchievementController::ProBoxerPercentage(u);
    benchmark::DoNotOptimize(sum + pro[0]);
  }
}
BENCHMARK(BM_AllPercentages)->Unit(benchmark::kMicrosecond);

}  // namespace
