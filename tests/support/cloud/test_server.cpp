// The in-process server of the cloud tests.
#include "tests/support/cloud/test_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "server/log.h"

namespace kavro::testing {

namespace {

// Starts the cloud server inside the test process, on SQLite or on a PostgreSQL database created
// for it. The TestServer constructor settles the data folder and the database, then fills in the
// configuration and starts the server; an early return leaves server_ empty, which is what
// skipped() reports. Admin() runs one statement over a connection of its own, first to create the
// database and later, from the destructor, to drop it.
bool Admin(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  bool ok = c && PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
    PQclear(r);
  } else {
    ADD_FAILURE() << "postgresql: " << (c ? PQerrorMessage(c) : "no connection");
  }
  PQfinish(c);
  return ok;
}

// Server log lines only when asked for: they would drown the test output.
void Quiet(std::string_view) {}

}  // namespace

const char* BackendName(Backend backend) {
  return backend == Backend::Sqlite ? "sqlite" : "postgresql";
}

std::optional<std::string> PostgresAdminConninfo() {
  const char* dir = std::getenv("KAVRO_TEST_PG_DIR");
  // An unset variable, an empty one, a missing file and an empty first line all count as having no
  // server. Lines after the first are not read.
  if (!dir || !*dir) return std::nullopt;
  std::ifstream in(std::string(dir) + "/conninfo");
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  return line;
}

TestServer::TestServer(Options o)
    : offsetShared_(std::make_shared<std::atomic<std::int64_t>>(0)), offset_(*offsetShared_) {
  if (!std::getenv("KAVRO_TEST_SERVER_LOG")) cloud::SetLogSink(&Quiet);
  if (o.dataDir.empty()) {
    temp_ = std::make_unique<engine::testing::TempDir>();
    dataDir_ = temp_->path() / "cloud";
  } else {
    dataDir_ = o.dataDir;
  }
  database_ = o.database;
  if (database_.empty() && o.backend == Backend::Postgres) {
    auto admin = PostgresAdminConninfo();
    if (!admin) {
      skipReason_ = "no test PostgreSQL server (scripts/test-postgres)";
      return;
    }
    // The process id keeps parallel test processes apart and the counter keeps servers within one
    // process apart, giving names like "kavro_t4321_0_56789".
    static std::atomic<int> counter{0};
    const std::string name =
        "kavro_t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
    if (!Admin(*admin, "CREATE DATABASE " + name)) return;
    // Set only after the database was created, so the destructor never drops one that was passed
    // in through the options.
    dropDatabase_ = name;
    // A keyword given twice takes its last value.
    database_ = *admin + " dbname=" + name;
  }

  cloud::ServerConfig config;
  config.dataDir = dataDir_;
  config.port = o.port;
  config.database = database_;
  config.threads = o.threads;
  config.signingKeyHex = o.signingKeyHex;
  config.passwordCost = {1, 64 * 1024};
  // The clock holds its own share of the offset, so it stays valid however long the server keeps
  // it. The offset is in microseconds like the time it is added to: advance(2.5) adds 2500000.
  auto offset = offsetShared_;
  config.clock = [offset] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() +
           offset->load();
  };
  auto made = cloud::CloudServer::Create(std::move(config));
  if (!made) {
    ADD_FAILURE() << "the server did not start: " << made.message();
    skipReason_ = "the server did not start";
    return;
  }
  server_ = std::move(made).value();
  server_->Start();
}

std::string TestServer::fileContents(const std::string& playFabId, const std::string& name) {
  auto files = service().store().Files(playFabId);
  if (!files) return {};
  for (const auto& f : *files)
    if (f.name == name)
      if (auto bytes = service().blobs().Get(f.blobKey); bytes && *bytes) return **bytes;
  return {};
}

void TestServer::stop() {
  if (server_) server_->Stop();
}

TestServer::~TestServer() {
  // The server must go before its database, or it could still be using it when the DROP runs.
  server_.reset();
  if (!dropDatabase_.empty())
    if (auto admin = PostgresAdminConninfo())
      Admin(*admin, "DROP DATABASE IF EXISTS " + dropDatabase_ + " WITH (FORCE)");
}

}  // namespace kavro::testing
