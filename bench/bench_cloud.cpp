// The cloud: merging the downloaded users data into the local one, and the server's throughput.
// Targets: the merge of two 3,650-record files (each with records the other lacks) under 20 ms,
// in memory and as the users manager does it (read and parse the copy, merge, write the file).
// Server: device log-ins, e-mail log-ins (argon2id at its default cost) and whole file round
// trips (initiate, PUT, finalize, list, GET of a 100 kB users file) per second, the server on one
// request thread, with SQLite and with PostgreSQL (a throw-away one, started by
// scripts/test-postgres; skipped without PostgreSQL).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "app/content/date_time.h"
#include "app/users/user_manager.h"
#include "app/users/user_merge.h"
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/platform/clock.h"
#include "engine/scene/runtime.h"
#include "server/http_server.h"
#include "server/log.h"

namespace {

using kavro::UserManager;
namespace datetime = kavro::datetime;
namespace fs = std::filesystem;

// Records on each side: 3,000 shared ones and 650 of its own.
constexpr int kRecords = 3650;

// One profile with ten years of daily trainings as two devices hold it: each has the first
// 3,000 days and 650 of its own, and the cloud's copy changed later.
std::pair<UserManager::UserData, UserManager::UserData> TwoDevices() {
  const datetime::Ticks start = datetime::FromParts(2014, 1, 1, 18, 0);
  UserManager::UserData local, cloud;
  kavro::User u;
  u.id = start;
  u.name = "Ana";
  u.weight_unit = "Kg";
  u.goal = 3;
  u.mapsVisited = {"99_BoxingGym"};
  local.allUsers.push_back(u);
  cloud.allUsers.push_back(u);
  cloud.allUsers[0].timestamp = start + 1;
  // Runs over 4,300 days, the union of both sides, so a complete merge has 4,300 distinct record
  // ids to keep.
  for (int i = 0; i < kRecords + 650; ++i) {
    const datetime::Ticks t = datetime::AddDays(start, i);
    const datetime::Parts d = datetime::ToParts(t);
    kavro::Stats s;
    s.id = t;
    s.year = d.year;
    s.month = d.month;
    s.day = d.day;
    s.hour = "18:00";
    // The fields cycle with the day, so neighbouring records differ: day 7 gets workout b102, 4
    // rounds and 27 punches.
    s.workout_id = "b" + std::to_string(101 + i % 6);
    s.rounds = 3 + i % 6;
    s.punches = 20 + i % 50;
    s.time = 1200.0f;
    // Days 0 to 2,999 go to both sides. From there the even days go to the local copy and the odd
    // ones to the cloud's, 650 each, so the records unique to each side interleave by date instead
    // of forming one block at the end.
    if (i < 3000 || i % 2 == 0) local.allUsers[0].stats.push_back(s);
    if (i < 3000 || i % 2 == 1) cloud.allUsers[0].stats.push_back(s);
  }
  return {local, cloud};
}

void BM_MergeUserData(benchmark::State& state) {
  const auto [local, cloud] = TwoDevices();
  for (auto _ : state) {
    state.PauseTiming();
    // Copied afresh while the timer is paused, so the copy is not counted and no pass starts from
    // the result of an earlier merge.
    UserManager::UserData mine = local;
    state.ResumeTiming();
    auto outcome = kavro::MergeUserData(mine, cloud);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_MergeUserData)->Unit(benchmark::kMillisecond);

// Owns the runtime together with the two clocks its configuration points to. The clocks are
// declared before rt and so are destroyed after it; moving rt above them would leave the runtime
// with dangling pointers while it shuts down.
struct BenchRuntime {
  engine::ManualClock clock;
  engine::ManualWallClock wallClock{datetime::FromParts(2026, 1, 7, 9)};
  std::unique_ptr<engine::Runtime> rt;
  BenchRuntime() {
    engine::log::setLevel(engine::log::Level::Warn);
    engine::Runtime::Config c;
    c.dataDir = fs::temp_directory_path() / "kavro-bench-cloud";
    // Another run of this benchmark (another worktree) may be using the folder: take turns.
    c.waitForDataFolder = true;
    c.resourcesDir = KAVRO_SOURCE_RESOURCES_DIR;
    c.clock = &clock;
    c.wallClock = &wallClock;
    c.persistentPreferences = false;
    c.logToFile = false;
    // On failure rt stays null, which the benchmark checks before it goes on.
    if (auto r = engine::Runtime::create(c)) rt = std::move(r.value());
  }
};

/// The users manager's merge: the downloaded copy read and parsed, merged, the file written.
void BM_MergeCloudData(benchmark::State& state) {
  // Static, so repeated calls of this function by the library share one runtime.
  static BenchRuntime bench;
  if (!bench.rt) return state.SkipWithError("no runtime");
  const auto [local, cloud] = TwoDevices();
  // Serialised once; each pass writes the same text to the file again.
  const std::string copy = UserManager::UsersFileText(cloud);
  // Nothing to send it to: the uploads go nowhere.
  struct Nowhere final : kavro::ICloudFiles {
    int GetGlobalFileLock() const override { return 0; }
    void UploadFile(const std::string&, const std::string&) override {}
    void UploadPhoto(const std::string&, const std::vector<std::uint8_t>&) override {}
    void RemovePhoto(const std::string&) override {}
  } nowhere;
  // Declared after nowhere, so the manager, which is given a pointer to it, is destroyed first.
  UserManager m;
  m.SetCloudFiles(&nowhere);
  m.Init();
  for (auto _ : state) {
    state.PauseTiming();
    // Puts back both inputs, the data in memory and the copy on disk, with the timer paused. Every
    // pass then merges the same two sides, whatever the one before did to them.
    m.userData = local;
    (void)engine::files::writeAtomic(m.cloudFilePath, copy);
    state.ResumeTiming();
    m.MergeCloudData(false);
  }
  state.SetLabel(fmt::format("{} kB copy", copy.size() / 1024));
}
BENCHMARK(BM_MergeCloudData)->Unit(benchmark::kMillisecond);

// --- The server ----------------------------------------------------------------------------

// The throw-away PostgreSQL server, started once for the benchmarks that need it.
struct Postgres {
  fs::path state = fs::temp_directory_path() / "kavro-bench-postgres";
  // Stays empty when the script fails or leaves no connection line; Served takes that as having no
  // PostgreSQL.
  std::optional<std::string> admin;
  std::string db;
  Postgres() {
    const std::string script = std::string(KAVRO_SOURCE_DIR) + "/scripts/test-postgres";
    if (std::system((script + " start " + state.string() + " >/dev/null").c_str()) != 0) return;
    // The start script leaves the connection string in the first line of this file.
    std::ifstream in(state / "conninfo");
    std::string line;
    if (!std::getline(in, line) || line.empty()) return;
    admin = line;
    db = "kavro_bench";
    // FORCE ends sessions still connected to the database, which would otherwise make the DROP
    // fail. The two statements go in separate calls because PostgreSQL refuses to create or drop a
    // database inside a transaction, and several statements in one PQexec run as one.
    exec("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
    exec("CREATE DATABASE " + db);
  }
  // The only instance is a static in Served's constructor, so this runs when the program exits.
  ~Postgres() {
    const std::string script = std::string(KAVRO_SOURCE_DIR) + "/scripts/test-postgres";
    (void)std::system((script + " stop " + state.string()).c_str());
  }
  // Opens a connection of its own for one statement and closes it again. admin must be set.
  void exec(const std::string& sql) {
    PGconn* c = PQconnectdb(admin->c_str());
    // libpq prints notices to stderr by default, such as the one DROP ... IF EXISTS gives for a
    // database that is not there; the empty handler drops them.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(c, sql.c_str()));
    PQfinish(c);
  }
};

// A server with one request thread and one client connected to it.
struct Served {
  fs::path data;
  std::unique_ptr<kavro::cloud::CloudServer> server;
  std::unique_ptr<httplib::Client> http;
  std::string error;

  Served(bool postgres, bool defaultPasswordCost) {
    kavro::cloud::SetLogLevel(kavro::cloud::LogLevel::Warn);
    data = fs::temp_directory_path() / (postgres ? "kavro-bench-srv-pg" : "kavro-bench-srv-sqlite");
    std::error_code ec;
    // Leftovers of an earlier run are removed, so each server starts with an empty data folder.
    fs::remove_all(data, ec);
    kavro::cloud::ServerConfig c;
    c.dataDir = data;
    // Port 0 asks the system for a free port, which is why the client below takes the number from
    // server->port().
    c.port = 0;
    c.threads = 1;
    // Both limits are raised to 1,073,741,824, since all requests come from one address and the
    // log-ins repeat one account; ordinary limits could refuse them in the middle of a run.
    c.requestsPerAddressPerMinute = 1 << 30;
    c.failedLoginsPerAccount = 1 << 30;
    // Only BM_EmailLogIn asks for the default cost, as it is what that benchmark measures.
    if (!defaultPasswordCost) c.passwordCost = {1, 64 * 1024};
    if (postgres) {
      // Constructed the first time a PostgreSQL run gets here and shared by later ones; runs with
      // SQLite do not start it.
      static Postgres pg;
      if (!pg.admin) {
        // An early return leaves server and http null and the reason in error, so callers test
        // server before they post.
        error = "no PostgreSQL";
        return;
      }
      // A new database for each Served, the counterpart of clearing the data folder above.
      pg.exec("DROP DATABASE IF EXISTS " + pg.db + " WITH (FORCE)");
      pg.exec("CREATE DATABASE " + pg.db);
      // The database name is appended as one more key=value pair, so the connection line has to be
      // in that form and not a URI.
      c.database = *pg.admin + " dbname=" + pg.db;
    }
    auto made = kavro::cloud::CloudServer::Create(c);
    if (!made) {
      error = made.message();
      return;
    }
    server = std::move(made).value();
    server->Start();
    http = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    // One connection is kept for all requests, so connecting is not part of each round trip.
    // Turning Nagle's algorithm off keeps small requests from waiting to be sent.
    http->set_keep_alive(true);
    http->set_tcp_nodelay(true);
  }
  ~Served() {
    // The client goes first, which closes its kept connection before the server is stopped. The
    // server is null if the constructor gave up.
    http.reset();
    if (server) server->Stop();
  }
  // Posts JSON and returns the parsed reply, or nothing if the request fails, the reply is not
  // JSON or it has no "data" member. The HTTP status is not looked at: a missing "data" is what
  // counts as a refusal. Requires http, so the constructor must have succeeded.
  std::optional<engine::json::Document> post(const std::string& path, const std::string& body,
                                             const httplib::Headers& h = {}) {
    auto r = http->Post(path, h, body, "application/json");
    if (!r) return std::nullopt;
    auto doc = engine::json::Document::parse(r->body);
    if (!doc || !doc->root().member("data")) return std::nullopt;
    return std::move(doc).value();
  }
};

// Follows the member names down from n and returns the string found there. A missing step or a
// value that is not a string gives an empty string, so callers cannot tell these from a string
// that is empty.
std::string Text(const engine::json::Node& n, std::initializer_list<const char*> path) {
  engine::json::Node at = n;
  for (const char* p : path) {
    auto m = at.member(p);
    if (!m) return {};
    at = *m;
  }
  return at.isString() ? at.asString() : std::string();
}

void BM_DeviceLogIn(benchmark::State& state) {
  // Argument 0 runs on SQLite and 1 on PostgreSQL. Starting the server comes before the loop and
  // is not timed.
  Served s(state.range(0) == 1, false);
  if (!s.server) return state.SkipWithError(s.error.c_str());
  const std::string body =
      R"({"TitleId":"K4VR0","AndroidDeviceId":"bench-device","CreateAccount":true,)"
      R"("InfoRequestParameters":{"GetUserAccountInfo":true}})";
  for (auto _ : state)
    if (!s.post("/Client/LoginWithAndroidDeviceID", body)) return state.SkipWithError("refused");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 1 ? "postgresql" : "sqlite");
}
// The server works on a thread of its own, which the default CPU time of the calling thread would
// leave out; real time includes it.
BENCHMARK(BM_DeviceLogIn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmailLogIn(benchmark::State& state) {
  Served s(state.range(0) == 1, true);
  if (!s.server) return state.SkipWithError(s.error.c_str());
  // The account has to be registered first, because Served starts with an empty store and the
  // log-in body below does not ask for one to be created.
  if (!s.post("/Client/RegisterPlayFabUser",
              R"({"TitleId":"K4VR0","Email":"bench@example.org","Password":"bench-password",)"
              R"("RequireBothUsernameAndEmail":false})"))
    return state.SkipWithError("no account");
  const std::string body =
      R"({"TitleId":"K4VR0","Email":"bench@example.org","Password":"bench-password"})";
  for (auto _ : state)
    if (!s.post("/Client/LoginWithEmailAddress", body)) return state.SkipWithError("refused");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 1 ? "postgresql, argon2id 64 MiB" : "sqlite, argon2id 64 MiB");
}
BENCHMARK(BM_EmailLogIn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileRoundTrip(benchmark::State& state) {
  Served s(state.range(0) == 1, false);
  if (!s.server) return state.SkipWithError(s.error.c_str());
  auto login = s.post("/Client/LoginWithAndroidDeviceID",
                      R"({"TitleId":"K4VR0","AndroidDeviceId":"bench","CreateAccount":true})");
  if (!login) return state.SkipWithError("no sign-in");
  const auto data = *login->root().member("data");
  // The reply nests the token in an object of the same name, hence the repeated step.
  const httplib::Headers token{{"X-EntityToken", Text(data, {"EntityToken", "EntityToken"})}};
  // A fragment without outer braces, so it can be joined with other members in the bodies below.
  // The doubled braces are fmt's escape for single ones.
  const std::string entity = fmt::format(R"("Entity":{{"Id":"{}","Type":"title_player_account"}})",
                                         Text(data, {"EntityToken", "Entity", "Id"}));
  const std::string names = "{" + entity + R"(,"FileNames":["Kavro-users-cloud.json"]})";
  const std::string bytes(100 * 1024, 'u');
  auto path = [](const std::string& url) { return url.substr(url.find('/', url.find("//") + 2)); };
  for (auto _ : state) {
    auto init = s.post("/File/InitiateFileUploads", names, token);
    if (!init) return state.SkipWithError("initiate refused");
    const std::string url =
        init->root().member("data")->member("UploadDetails")->at(0).member("UploadUrl")->asString();
    auto put = s.http->Put(path(url), bytes, "application/octet-stream");
    // The result is only false when no response arrived, so an HTTP error has to be caught by its
    // status.
    if (!put || put->status != 200) return state.SkipWithError("PUT refused");
    if (!s.post("/File/FinalizeFileUploads", names, token))
      return state.SkipWithError("finalize refused");
    auto list = s.post("/File/GetFiles", "{" + entity + "}", token);
    if (!list) return state.SkipWithError("listing refused");
    const std::string get =
        Text(*list->root().member("data"), {"Metadata", "Kavro-users-cloud.json", "DownloadUrl"});
    auto got = s.http->Get(path(get));
    // Compares sizes, not contents: 102,400 bytes must come back.
    if (!got || got->body.size() != bytes.size()) return state.SkipWithError("GET failed");
  }
  state.SetItemsProcessed(state.iterations());
  // Each pass moves the file twice, up and down: 204,800 bytes.
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(bytes.size()));
  state.SetLabel(state.range(0) == 1 ? "postgresql" : "sqlite");
}
BENCHMARK(BM_FileRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
