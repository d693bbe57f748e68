// The SQLite backend: one database file in WAL mode, one connection per pool slot, writers
// serialised by BEGIN IMMEDIATE with a generous busy wait.
#include <sqlite3.h>

#include <map>

#include "server/database.h"

namespace kavro::cloud {

namespace {

// Runs the server's SQL on SQLite, with each pooled connection holding its own handle and its own
// prepared statements. query() and exec() both go through step(), which finds or prepares the
// statement, binds the values and steps it to the end, collecting rows only for query().
// Transactions and scripts go through plain() instead, uncached and without parameters.
// Connections share nothing in memory and meet only at the file's locks.
class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  engine::Result<Rows> query(std::string_view sql, const std::vector<Value>& params) override {
    Rows rows;
    auto run = step(sql, params, &rows);
    if (!run) return run.error();
    return rows;
  }

  engine::Result<std::int64_t> exec(std::string_view sql,
                                    const std::vector<Value>& params) override {
    auto run = step(sql, params, nullptr);
    if (!run) return run.error();
    // Counts the rows of the latest INSERT, UPDATE or DELETE on this connection, so it is read
    // before anything else runs there.
    return static_cast<std::int64_t>(sqlite3_changes(db_));
  }

  // A plain BEGIN would take the write lock only at the first write. Two transactions could then
  // read the same state, and one would fail when it came to write.
  engine::Result<void> begin() override { return plain("BEGIN IMMEDIATE"); }
  engine::Result<void> commit() override { return plain("COMMIT"); }
  void rollback() override { (void)plain("ROLLBACK"); }
  engine::Result<void> script(std::string_view sql) override { return plain(std::string(sql)); }
  // SQLite has no FOR UPDATE clause, and begin() already keeps other writers out.
  std::string_view lockRows() const override { return ""; }

  // sqlite3_exec runs all statements in the text, whereas sqlite3_prepare_v2 compiles only the
  // first. Without a transaction each one commits by itself, so those before a failure remain.
  engine::Result<void> plain(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // SQLite allocated this text, so it is copied and then released with sqlite3_free.
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      return engine::fail("sqlite: " + message);
    }
    return {};
  }

 private:
  engine::Result<void> step(std::string_view sql, const std::vector<Value>& params, Rows* rows) {
    sqlite3_stmt* stmt = nullptr;
    const std::string key(sql);
    if (auto it = cache_.find(key); it != cache_.end()) {
      stmt = it->second;
    } else {
      if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) !=
          SQLITE_OK)
        return engine::fail(std::string("sqlite: ") + sqlite3_errmsg(db_));
      // Reached only after a successful prepare, so a statement that failed to compile is tried
      // afresh next time.
      cache_.emplace(key, stmt);
    }
    // Values cannot be bound to a statement that is still running. A reset keeps the old values,
    // hence the separate clearing: a parameter left out would otherwise reuse the last call's
    // value.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1. Text is bound as a copy, so the cached statement keeps
      // no pointer into `params`.
      const int at = static_cast<int>(i + 1);
      const Value& v = params[i];
      if (const auto* n = std::get_if<std::int64_t>(&v))
        sqlite3_bind_int64(stmt, at, *n);
      else if (const auto* s = std::get_if<std::string>(&v))
        sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(stmt, at);
    }
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(stmt);
        return engine::fail("sqlite: " + message);
      }
      // Without a row list the loop still runs to SQLITE_DONE, so that the statement completes.
      if (!rows) continue;
      Row row;
      const int columns = sqlite3_column_count(stmt);
      row.values.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        // The type is asked for each value, because SQLite types values rather than columns. Those
        // neither null nor integer are read as text, so a real 1.5 becomes "1.5".
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_NULL:
            row.values.emplace_back(nullptr);
            break;
          case SQLITE_INTEGER:
            row.values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
            break;
          default: {
            // Read before sqlite3_column_bytes, since the conversion to text can change the
            // length.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            row.values.emplace_back(std::string(
                text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
          }
        }
      }
      rows->push_back(std::move(row));
    }
    sqlite3_reset(stmt);
    return {};
  }

  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(std::string path, int poolSize) : Database(poolSize), path_(std::move(path)) {}
  std::string_view backend() const override { return "sqlite"; }

 protected:
  engine::Result<std::unique_ptr<Connection>> connect() override {
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's own locking of the connection, which holds only while one thread at a
    // time uses it, as a lease provides.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      std::string message = db ? sqlite3_errmsg(db) : "out of memory";
      // A failed open usually still leaves a handle that must be closed; closing null does
      // nothing.
      sqlite3_close(db);
      return engine::fail("sqlite " + path_ + ": " + message);
    }
    auto c = std::make_unique<SqliteConnection>(db);
    // Writers wait for each other instead of failing; readers never wait for writers.
    sqlite3_busy_timeout(db, 15000);
    // WAL mode is stored in the file, but synchronous applies per connection and has to be set on
    // each. With NORMAL, a power cut may lose the latest commits without corrupting the database.
    if (auto r = c->plain("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"); !r)
      return r.error();
    return std::unique_ptr<Connection>(std::move(c));
  }

 private:
  std::string path_;
};

}  // namespace

engine::Result<std::unique_ptr<Database>> OpenSqlite(const std::string& path, int poolSize) {
  // SQLite would take an empty path as a private temporary database, a different one for each
  // connection, deleted on closing.
  if (path.empty()) return engine::fail("sqlite: no database file given");
  return std::unique_ptr<Database>(std::make_unique<SqliteDatabase>(path, poolSize));
}

}  // namespace kavro::cloud
