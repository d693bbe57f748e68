// TestServer: the real kavro-cloud server in the test's own process on a free loopback port, on
// SQLite in a temporary folder or on a fresh database of the test PostgreSQL server, with a clock
// the test can move forward and a cheap password hashing cost.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/http_server.h"
#include "tests/support/test_runtime.h"

namespace kavro::testing {

enum class Backend { Sqlite, Postgres };
const char* BackendName(Backend backend);
/// Names the cases of tests run on each backend ("…/sqlite", "…/postgresql").
struct BackendParamName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return BackendName(info.param);
  }
};

/// The connection string of the test PostgreSQL server (KAVRO_TEST_PG_DIR/conninfo, written by
/// scripts/test-postgres), or nothing when there is none.
std::optional<std::string> PostgresAdminConninfo();

class TestServer {
 public:
  struct Options {
    Backend backend = Backend::Sqlite;
    /// Another server's database to share (several processes behind one load balancer).
    std::string database;
    std::string signingKeyHex;
    int threads = 4;
    /// A fixed port, to bring a stopped server back where the clients expect it.
    int port = 0;
    std::string dataDir;  ///< "" a temporary folder of its own
  };
  /// When PostgreSQL is asked for and not there, no server starts: the test skips (see
  /// KAVRO_NEED_SERVER).
  explicit TestServer(Options options);
  TestServer() : TestServer(Options{}) {}
  ~TestServer();

  bool skipped() const { return !server_; }
  const std::string& skipReason() const { return skipReason_; }
  cloud::CloudServer& server() { return *server_; }
  cloud::Service& service() { return server_->service(); }
  cloud::Faults& faults() { return server_->service().faults; }
  std::string url() const { return server_->url(); }
  int port() const { return server_->port(); }
  const std::string& database() const { return database_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  /// The contents of an account's file, as the server keeps them ("" when there is none).
  std::string fileContents(const std::string& playFabId, const std::string& name);
  /// Moves the server's clock on.
  void advance(double seconds) { offset_ += static_cast<std::int64_t>(seconds * 1e6); }
  /// Stops it (requests under way finish).
  void stop();

  static constexpr const char* kSigningKey =
      "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

 private:
  std::unique_ptr<engine::testing::TempDir> temp_;
  std::filesystem::path dataDir_;
  std::string database_;
  std::string dropDatabase_;
  std::string skipReason_;  ///< the PostgreSQL database made for this server
  std::shared_ptr<std::atomic<std::int64_t>> offsetShared_;
  std::atomic<std::int64_t>& offset_;
  std::unique_ptr<cloud::CloudServer> server_;
};

}  // namespace kavro::testing

/// Skips the test when its server could not be had.
#define KAVRO_NEED_SERVER(s) \
  if ((s).skipped()) GTEST_SKIP() << (s).skipReason()
