// The connection pool, the schema and the choice of backend.
#include "server/database.h"

#include <fmt/core.h>

namespace kavro::cloud {

namespace {

// Times are microseconds since 1970 (UTC); ids and names are text.
constexpr std::string_view kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  entity_id TEXT NOT NULL UNIQUE,
  email TEXT UNIQUE,
  email_shown TEXT,
  password_hash TEXT,
  contact_email TEXT,
  language TEXT,
  profile_version BIGINT NOT NULL DEFAULT 0,
  files_version BIGINT NOT NULL DEFAULT 0,
  created BIGINT NOT NULL,
  last_login BIGINT,
  deletion_requested BIGINT
);
CREATE TABLE IF NOT EXISTS devices (
  device_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  model TEXT,
  os TEXT,
  linked BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS devices_account ON devices (account_id);
CREATE TABLE IF NOT EXISTS sessions (
  digest TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  account_id TEXT NOT NULL,
  device_id TEXT,
  expires BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_account ON sessions (account_id);
CREATE INDEX IF NOT EXISTS sessions_expires ON sessions (expires);
CREATE TABLE IF NOT EXISTS tags (
  account_id TEXT NOT NULL,
  tag TEXT NOT NULL,
  PRIMARY KEY (account_id, tag)
);
CREATE TABLE IF NOT EXISTS files (
  account_id TEXT NOT NULL,
  name TEXT NOT NULL,
  blob_key TEXT NOT NULL,
  size BIGINT NOT NULL,
  checksum TEXT NOT NULL,
  last_modified BIGINT NOT NULL,
  PRIMARY KEY (account_id, name)
);
CREATE TABLE IF NOT EXISTS uploads (
  account_id TEXT NOT NULL,
  name TEXT NOT NULL,
  blob_key TEXT NOT NULL UNIQUE,
  created BIGINT NOT NULL,
  put_size BIGINT,
  put_checksum TEXT,
  PRIMARY KEY (account_id, name)
);
CREATE INDEX IF NOT EXISTS uploads_created ON uploads (created);
CREATE TABLE IF NOT EXISTS recovery (
  digest TEXT PRIMARY KEY,
  account_id TEXT NOT NULL,
  expires BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS rate_limits (
  bucket TEXT PRIMARY KEY,
  window_start BIGINT NOT NULL,
  count BIGINT NOT NULL
)
)SQL";

// substr clamps to the length of `s`, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Text is parsed too, because a backend may deliver a number as text: PostgreSQL's SUM over BIGINT
// is NUMERIC, which arrives as a string. Text that does not start with a number, or is out of
// range, gives 0. A column index past the end still throws, from at().
std::int64_t Row::integer(std::size_t i) const {
  const Value& v = values.at(i);
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* s = std::get_if<std::string>(&v)) {
    try {
      return std::stoll(*s);
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

std::string Row::text(std::size_t i) const {
  const Value& v = values.at(i);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  return {};
}

// Closes the idle connections. Every lease must be gone by then, since its destructor calls back
// into this object.
Database::~Database() = default;

Database::Lease::~Lease() {
  // A moved-from lease holds no connection, so each connection is given back once.
  if (c_) db_->giveBack(std::move(c_));
}

// Takes an idle connection first, opens a new one while the pool has room, and otherwise blocks
// until one comes back. There is no timeout, so a thread that holds a lease and asks for another
// can wait forever once the pool is used up.
engine::Result<Database::Lease> Database::acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(c));
    }
    if (open_ < poolSize_) {
      // The slot is reserved before the mutex is released, so that threads connecting at the same
      // time cannot exceed poolSize_. Connecting may be slow and must not hold up threads
      // returning connections.
      ++open_;
      lock.unlock();
      auto c = connect();
      if (!c) {
        std::lock_guard again(mutex_);
        // Frees the reserved slot and wakes one waiter, which can then try to connect itself.
        --open_;
        available_.notify_one();
        return c.error();
      }
      return Lease(*this, std::move(c).value());
    }
    available_.wait(lock);
  }
}

// open_ stays unchanged, because it counts idle connections as well as leased ones.
void Database::giveBack(std::unique_ptr<Connection> c) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(c));
  available_.notify_one();
}

engine::Result<void> Database::migrate() {
  auto lease = acquire();
  if (!lease) return lease.error();
  if (auto locked = lockSchema(**lease); !locked) return locked.error();
  auto made = (*lease)->script(kSchema);
  // Runs whether or not the script succeeded, and on the connection that took the lock.
  unlockSchema(**lease);
  return made;
}

engine::Result<std::unique_ptr<Database>> Database::Open(const std::string& url, int poolSize) {
  // With no slots at all, acquire() would wait forever.
  if (poolSize < 1) poolSize = 1;
  std::unique_ptr<Database> db;
  // Tested first, so an SQLite path containing "=" is not taken for a PostgreSQL string.
  // "sqlite:/data/a.db" passes on "/data/a.db".
  if (StartsWith(url, "sqlite:")) {
    auto opened = OpenSqlite(url.substr(7), poolSize);
    if (!opened) return opened.error();
    db = std::move(opened).value();
  } else if (StartsWith(url, "postgresql://") || StartsWith(url, "postgres://") ||
             url.find('=') != std::string::npos) {
    auto opened = OpenPostgres(url, poolSize);
    if (!opened) return opened.error();
    db = std::move(opened).value();
  } else {
    return engine::fail("unknown database \"" + url.substr(0, url.find(':')) +
                        "\": give sqlite:PATH or a PostgreSQL connection string");
  }
  if (auto m = db->migrate(); !m) return engine::fail("database schema: " + m.message());
  return db;
}

}  // namespace kavro::cloud
