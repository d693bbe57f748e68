// The server's settings: where it keeps its data and listens, the database and the file store,
// mail, TLS, lifetimes of tickets, tokens and links, limits and the password hashing cost. They
// come from a settings file (--config), then the command line, then the environment for secrets,
// so that none needs to be on a command line where other users of the machine could read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/result.h"
#include "server/blob_store.h"
#include "server/crypto.h"
#include "server/mailer.h"

namespace kavro::cloud {

struct ServerConfig {
  std::filesystem::path dataDir;
  std::string bind = "127.0.0.1";
  int port = 8788;
  /// "" means the SQLite file "kavro-cloud.db" in the data folder.
  std::string database;
  /// The origin clients reach this server at ("https://cloud.example.org"), for the file URLs it
  /// hands out; "" takes the scheme and the Host header of each request.
  std::string publicUrl;
  /// The title whose requests are served; "" serves any.
  std::string titleId = "K4VR0";
  /// 64 hexadecimal digits; "" uses (or makes) "signing.key" in the data folder. Several
  /// processes sharing one database need the same key.
  std::string signingKeyHex;
  std::string tlsCert;
  std::string tlsKey;
  /// The endpoint set: file contents go to that bucket instead of the data folder.
  S3Settings s3;
  SmtpSettings smtp;
  int threads = 8;

  double ticketHours = 24;
  double entityTokenHours = 24;
  double uploadUrlMinutes = 5;
  double downloadUrlMinutes = 60;
  double recoveryHours = 1;
  /// How long an account stays after its owner asked for its deletion.
  double deletionGraceDays = 14;
  /// Open uploads older than this are dropped by the hourly sweep.
  double staleUploadHours = 24;

  std::int64_t maxFileBytes = 16 << 20;
  int maxFilesPerAccount = 100;
  PasswordCost passwordCost;
  /// Password hashes computed at once (each takes the hashing memory).
  int hashConcurrency = 4;

  int requestsPerAddressPerMinute = 120;  ///< sign-in, registration and recovery requests
  int failedLoginsPerAccount = 10;        ///< per quarter of an hour
  int recoveryMailsPerAccountPerHour = 3;
  /// Behind a reverse proxy: the client's address is the last of X-Forwarded-For.
  bool trustProxy = false;

  /// Microseconds since 1970; tests move it. Empty: the system clock.
  std::function<std::int64_t()> clock;

  /// The database URL in force.
  std::string databaseUrl() const;
};

/// Reads "--data DIR --port N" and the other options (see Usage()); `--config FILE` first loads
/// a JSON settings file. Secrets also come from the environment: KAVRO_CLOUD_SIGNING_KEY,
/// KAVRO_CLOUD_DATABASE, KAVRO_CLOUD_S3_SECRET_KEY, KAVRO_CLOUD_SMTP_PASSWORD.
engine::Result<ServerConfig> ParseArguments(const std::vector<std::string>& args);
/// Applies a settings file's JSON text over `config`.
engine::Result<void> ApplySettingsText(ServerConfig& config, std::string_view text);
const char* Usage();

}  // namespace kavro::cloud
