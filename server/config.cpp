// Settings from the file, the command line and the environment.
#include "server/config.h"

#include <charconv>
#include <cstdlib>
#include <tuple>

#include <fmt/core.h>

#include "engine/core/files.h"
#include "engine/core/json.h"

namespace kavro::cloud {

namespace {

// The settings file's members, flat; read over the settings in force, so absent ones stay.
struct SettingsFile {
  // The zeros and empty strings here are not the defaults: From overwrites every member with the
  // settings in force before any JSON is read.
  std::string dataDir, bind, database, publicUrl, titleId, signingKey, tlsCert, tlsKey;
  int port = 0;
  std::string s3Endpoint, s3Bucket, s3Region, s3AccessKey, s3SecretKey, s3Prefix;
  std::string smtpUrl, smtpUser, smtpPassword, mailFrom;
  int threads = 0;
  double ticketHours = 0, entityTokenHours = 0, uploadUrlMinutes = 0, downloadUrlMinutes = 0;
  double recoveryHours = 0, deletionGraceDays = 0, staleUploadHours = 0;
  std::int64_t maxFileBytes = 0;
  int maxFilesPerAccount = 0;
  // Memory is counted in KiB here but in bytes in ServerConfig; From and Into convert.
  std::int64_t passwordOpsLimit = 0, passwordMemLimitKiB = 0;
  int hashConcurrency = 0;
  int requestsPerAddressPerMinute = 0, failedLoginsPerAccount = 0;
  int recoveryMailsPerAccountPerHour = 0;
  bool trustProxy = false;

  // Ties each JSON name to its member. A new setting needs a member, an entry here and a line in
  // both From and Into; if From left it out, Into would overwrite the value in force with the zero
  // or empty string above.
  static constexpr auto fields() {
    using S = SettingsFile;
    using engine::json::field;
    return std::tuple{field("dataDir", &S::dataDir),
                      field("bind", &S::bind),
                      field("port", &S::port),
                      field("database", &S::database),
                      field("publicUrl", &S::publicUrl),
                      field("titleId", &S::titleId),
                      field("signingKey", &S::signingKey),
                      field("tlsCert", &S::tlsCert),
                      field("tlsKey", &S::tlsKey),
                      field("s3Endpoint", &S::s3Endpoint),
                      field("s3Bucket", &S::s3Bucket),
                      field("s3Region", &S::s3Region),
                      field("s3AccessKey", &S::s3AccessKey),
                      field("s3SecretKey", &S::s3SecretKey),
                      field("s3Prefix", &S::s3Prefix),
                      field("smtpUrl", &S::smtpUrl),
                      field("smtpUser", &S::smtpUser),
                      field("smtpPassword", &S::smtpPassword),
                      field("mailFrom", &S::mailFrom),
                      field("threads", &S::threads),
                      field("ticketHours", &S::ticketHours),
                      field("entityTokenHours", &S::entityTokenHours),
                      field("uploadUrlMinutes", &S::uploadUrlMinutes),
                      field("downloadUrlMinutes", &S::downloadUrlMinutes),
                      field("recoveryHours", &S::recoveryHours),
                      field("deletionGraceDays", &S::deletionGraceDays),
                      field("staleUploadHours", &S::staleUploadHours),
                      field("maxFileBytes", &S::maxFileBytes),
                      field("maxFilesPerAccount", &S::maxFilesPerAccount),
                      field("passwordOpsLimit", &S::passwordOpsLimit),
                      field("passwordMemLimitKiB", &S::passwordMemLimitKiB),
                      field("hashConcurrency", &S::hashConcurrency),
                      field("requestsPerAddressPerMinute", &S::requestsPerAddressPerMinute),
                      field("failedLoginsPerAccount", &S::failedLoginsPerAccount),
                      field("recoveryMailsPerAccountPerHour", &S::recoveryMailsPerAccountPerHour),
                      field("trustProxy", &S::trustProxy)};
  }
};

// Fills the flat form from the current settings, so that a member absent from the JSON goes back
// through Into with the value it already had.
SettingsFile From(const ServerConfig& c) {
  SettingsFile f;
  f.dataDir = c.dataDir.string();
  f.bind = c.bind;
  f.port = c.port;
  f.database = c.database;
  f.publicUrl = c.publicUrl;
  f.titleId = c.titleId;
  f.signingKey = c.signingKeyHex;
  f.tlsCert = c.tlsCert;
  f.tlsKey = c.tlsKey;
  f.s3Endpoint = c.s3.endpoint;
  f.s3Bucket = c.s3.bucket;
  f.s3Region = c.s3.region;
  f.s3AccessKey = c.s3.accessKey;
  f.s3SecretKey = c.s3.secretKey;
  f.s3Prefix = c.s3.prefix;
  f.smtpUrl = c.smtp.url;
  f.smtpUser = c.smtp.user;
  f.smtpPassword = c.smtp.password;
  f.mailFrom = c.smtp.from;
  f.threads = c.threads;
  f.ticketHours = c.ticketHours;
  f.entityTokenHours = c.entityTokenHours;
  f.uploadUrlMinutes = c.uploadUrlMinutes;
  f.downloadUrlMinutes = c.downloadUrlMinutes;
  f.recoveryHours = c.recoveryHours;
  f.deletionGraceDays = c.deletionGraceDays;
  f.staleUploadHours = c.staleUploadHours;
  f.maxFileBytes = c.maxFileBytes;
  f.maxFilesPerAccount = c.maxFilesPerAccount;
  f.passwordOpsLimit = static_cast<std::int64_t>(c.passwordCost.opsLimit);
  // Whole KiB only: 67108864 bytes gives 65536 and comes back unchanged, while 10000 bytes gives 9
  // and comes back as 9216.
  f.passwordMemLimitKiB = static_cast<std::int64_t>(c.passwordCost.memLimitBytes / 1024);
  f.hashConcurrency = c.hashConcurrency;
  f.requestsPerAddressPerMinute = c.requestsPerAddressPerMinute;
  f.failedLoginsPerAccount = c.failedLoginsPerAccount;
  f.recoveryMailsPerAccountPerHour = c.recoveryMailsPerAccountPerHour;
  f.trustProxy = c.trustProxy;
  return f;
}

// Makes all its checks before the first assignment, so a refused file leaves the configuration as
// it was. The checks cover the merged values, not just those the file named.
engine::Result<void> Into(const SettingsFile& f, ServerConfig& c) {
  // 0 is allowed and, as the usage text says, asks for a free port.
  if (f.port < 0 || f.port > 65535) return engine::fail("port must be 0 … 65535");
  if (f.threads < 1 || f.threads > 256) return engine::fail("threads must be 1 … 256");
  // The lower bounds also keep negative numbers out of the unsigned casts below, where they would
  // turn into huge costs.
  if (f.passwordOpsLimit < 1 || f.passwordMemLimitKiB < 8)
    return engine::fail("the password hashing cost is too low");
  // Written as !(v > 0) so that NaN fails along with zero and negatives; v <= 0 would let NaN
  // through.
  for (double v : {f.ticketHours, f.entityTokenHours, f.uploadUrlMinutes, f.downloadUrlMinutes,
                   f.recoveryHours, f.staleUploadHours})
    if (!(v > 0)) return engine::fail("lifetimes must be positive");
  // The grace period may be 0 days, which is why it is missing from the lifetimes above; the
  // counts must be at least 1.
  if (f.deletionGraceDays < 0 || f.maxFileBytes < 1 || f.maxFilesPerAccount < 1 ||
      f.hashConcurrency < 1 || f.requestsPerAddressPerMinute < 1 || f.failedLoginsPerAccount < 1 ||
      f.recoveryMailsPerAccountPerHour < 1)
    return engine::fail("limits must be positive");
  c.dataDir = f.dataDir;
  c.bind = f.bind;
  c.port = f.port;
  c.database = f.database;
  c.publicUrl = f.publicUrl;
  c.titleId = f.titleId;
  c.signingKeyHex = f.signingKey;
  c.tlsCert = f.tlsCert;
  c.tlsKey = f.tlsKey;
  c.s3.endpoint = f.s3Endpoint;
  c.s3.bucket = f.s3Bucket;
  c.s3.region = f.s3Region;
  c.s3.accessKey = f.s3AccessKey;
  c.s3.secretKey = f.s3SecretKey;
  c.s3.prefix = f.s3Prefix;
  c.smtp.url = f.smtpUrl;
  c.smtp.user = f.smtpUser;
  c.smtp.password = f.smtpPassword;
  c.smtp.from = f.mailFrom;
  c.threads = f.threads;
  c.ticketHours = f.ticketHours;
  c.entityTokenHours = f.entityTokenHours;
  c.uploadUrlMinutes = f.uploadUrlMinutes;
  c.downloadUrlMinutes = f.downloadUrlMinutes;
  c.recoveryHours = f.recoveryHours;
  c.deletionGraceDays = f.deletionGraceDays;
  c.staleUploadHours = f.staleUploadHours;
  c.maxFileBytes = f.maxFileBytes;
  c.maxFilesPerAccount = f.maxFilesPerAccount;
  c.passwordCost.opsLimit = static_cast<unsigned long long>(f.passwordOpsLimit);
  // Reverses the division in From: 65536 KiB becomes 67108864 bytes.
  c.passwordCost.memLimitBytes = static_cast<std::size_t>(f.passwordMemLimitKiB) * 1024;
  c.hashConcurrency = f.hashConcurrency;
  c.requestsPerAddressPerMinute = f.requestsPerAddressPerMinute;
  c.failedLoginsPerAccount = f.failedLoginsPerAccount;
  c.recoveryMailsPerAccountPerHour = f.recoveryMailsPerAccountPerHour;
  c.trustProxy = f.trustProxy;
  return {};
}

// Succeeds only when the whole text is a number in range: "80x" stops at the x and fails, as do an
// empty string and "70000". In that last case out already holds 70000, so callers must not use it
// after a false result.
bool ParsePort(std::string_view s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= 0 && out <= 65535;
}

// Turns an unset variable into an empty string, since building a std::string from null is
// undefined; callers therefore cannot tell unset from empty.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// Worked out on each call, so the default follows dataDir: a data folder of "data" gives "sqlite:"
// and the path of kavro-cloud.db inside it.
std::string ServerConfig::databaseUrl() const {
  if (!database.empty()) return database;
  return "sqlite:" + (dataDir / "kavro-cloud.db").string();
}

// One raw string literal, so line breaks and columns print as typed and the caller frees nothing.
// The defaults quoted in it are plain text and must be kept in step by hand.
const char* Usage() {
  return R"(usage: kavro-cloud --data DIR [--port N] [options]

The account and file server of the Kavro app.

  --data DIR          where the server keeps its database, files, keys and outgoing mail
  --port N            TCP port (default 8788; 0 picks a free one)
  --bind ADDRESS      address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)
  --config FILE       JSON settings file read first (see docs/cloud.md)
  --database URL      sqlite:PATH (default: DIR/kavro-cloud.db) or a PostgreSQL connection
                      string (postgresql://user@host/db); KAVRO_CLOUD_DATABASE also sets it
  --public-url URL    the origin clients reach the server at, for the file links it hands out
  --title-id ID       the app title served (default K4VR0; "" serves any)
  --tls-cert FILE     serve HTTPS with this certificate chain (PEM) ...
  --tls-key FILE      ... and this private key (PEM)
  --threads N         request threads (default 8)
  --help              this text

Secrets come from the settings file or the environment, never the command line:
KAVRO_CLOUD_SIGNING_KEY, KAVRO_CLOUD_S3_SECRET_KEY, KAVRO_CLOUD_SMTP_PASSWORD.
)";
}

// Lays one JSON text over the settings in force: {"port": 9000} changes the port and keeps the
// rest. Reading goes into a copy, and config is written only once Into has accepted it, so a
// parse, type or range error changes nothing.
engine::Result<void> ApplySettingsText(ServerConfig& config, std::string_view text) {
  auto doc = engine::json::Document::parse(text);
  if (!doc) return engine::fail("settings: " + doc.message());
  SettingsFile f = From(config);
  if (auto r = engine::json::detail::readValue(doc->root(), f, engine::json::detail::Path{}); !r)
    return engine::fail("settings: " + r.message());
  if (auto r = Into(f, config); !r) return engine::fail("settings: " + r.message());
  return {};
}

// Builds the settings in layers: defaults, then settings files, then the other options, then the
// environment. Files are read in a pass of their own, so an option wins over a file wherever
// --config stands on the line. With several --config options the files apply in order, and a later
// one overrides an earlier one.
engine::Result<ServerConfig> ParseArguments(const std::vector<std::string>& args) {
  ServerConfig c;
  // Comparing i + 1 keeps args[i + 1] in range and copes with an empty list; a --config at the
  // very end is skipped here and reported by the second pass as lacking its value.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--config") continue;
    auto text = engine::files::read(args[i + 1]);
    if (!text) return engine::fail("settings file: " + text.message());
    if (auto r = ApplySettingsText(c, *text); !r) return r.error();
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i onto the value it returns, so the loop's own step lands on the next option: for
    // "--port 9000 --bind ADDRESS" i goes from 0 to 1 here, then to 2.
    auto value = [&]() -> engine::Result<std::string> {
      if (i + 1 >= args.size()) return engine::fail(a + " needs a value");
      return args[++i];
    };
    // Comes before value() because help takes no value. It travels as an error with the text
    // "help", so the caller has to tell it from real failures.
    if (a == "--help" || a == "-h") return engine::fail("help");
    auto v = value();
    if (!v) return v.error();
    // The first pass has already applied the file; the empty branch consumes the name and keeps
    // the option from being reported as unknown.
    if (a == "--config") {
    } else if (a == "--data") {
      c.dataDir = *v;
    } else if (a == "--port") {
      // Writes straight into c, which is harmless on failure because c is dropped with the error
      // return.
      if (!ParsePort(*v, c.port)) return engine::fail("--port needs a port number");
    } else if (a == "--bind") {
      c.bind = *v;
    } else if (a == "--database") {
      c.database = *v;
    } else if (a == "--public-url") {
      c.publicUrl = *v;
    } else if (a == "--title-id") {
      c.titleId = *v;
    } else if (a == "--tls-cert") {
      c.tlsCert = *v;
    } else if (a == "--tls-key") {
      c.tlsKey = *v;
    } else if (a == "--threads") {
      int n = 0;
      // Borrows ParsePort for its strict whole-number parsing; the narrower range is checked on n
      // before threads is set.
      if (!ParsePort(*v, n) || n < 1 || n > 256) return engine::fail("--threads needs 1 … 256");
      c.threads = n;
    } else {
      return engine::fail("unknown option " + a);
    }
  }
  // For the three secrets the environment wins over the file. An empty variable counts as unset,
  // so it cannot clear a value.
  if (auto s = Env("KAVRO_CLOUD_SIGNING_KEY"); !s.empty()) c.signingKeyHex = s;
  // Unlike the secrets, this only fills a gap: a database named in a file or by --database stays.
  if (auto s = Env("KAVRO_CLOUD_DATABASE"); !s.empty() && c.database.empty()) c.database = s;
  if (auto s = Env("KAVRO_CLOUD_S3_SECRET_KEY"); !s.empty()) c.s3.secretKey = s;
  if (auto s = Env("KAVRO_CLOUD_SMTP_PASSWORD"); !s.empty()) c.smtp.password = s;
  // Checked last because the data folder may come from a settings file instead of --data.
  if (c.dataDir.empty()) return engine::fail("--data DIR is needed");
  // True when exactly one of the two is set. It waits until here because one may come from a file
  // and the other from the command line.
  if (c.tlsCert.empty() != c.tlsKey.empty())
    return engine::fail("--tls-cert and --tls-key go together");
  return c;
}

}  // namespace kavro::cloud
