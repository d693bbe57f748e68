// The storage interface of the server: SQL statements with bound parameters on a connection from
// a pool, in write transactions. Two backends answer it: SQLite (one file in the data folder, in
// WAL mode: the default) and PostgreSQL (one database shared by several server processes). The
// statements are written once, with "?" for parameters, in the SQL both understand.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/result.h"

namespace kavro::cloud {

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

struct Row {
  std::vector<Value> values;
  bool isNull(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(values.at(i)); }
  std::int64_t integer(std::size_t i) const;  ///< 0 for null
  std::string text(std::size_t i) const;      ///< "" for null
};

using Rows = std::vector<Row>;

class Connection {
 public:
  virtual ~Connection() = default;
  /// Runs one statement; the rows it returns (none for most writes).
  virtual engine::Result<Rows> query(std::string_view sql, const std::vector<Value>& params) = 0;
  /// Runs one statement; the number of rows it changed.
  virtual engine::Result<std::int64_t> exec(std::string_view sql,
                                            const std::vector<Value>& params) = 0;
  /// Starts a transaction that writes: the backends take their write lock at once, so that two
  /// writers never read the same state and both act on it.
  virtual engine::Result<void> begin() = 0;
  virtual engine::Result<void> commit() = 0;
  virtual void rollback() = 0;
  /// Statements run without a transaction, one after the other (the schema).
  virtual engine::Result<void> script(std::string_view sql) = 0;
  /// What follows a SELECT that locks its rows for the rest of the transaction (" FOR UPDATE"),
  /// or "" where the transaction holds the whole database already.
  virtual std::string_view lockRows() const = 0;
};

class Database {
 public:
  /// "sqlite:PATH" (or a plain path ending in ".db"), or a PostgreSQL connection string
  /// ("postgresql://…", "host=… dbname=…").
  static engine::Result<std::unique_ptr<Database>> Open(const std::string& url, int poolSize);
  virtual ~Database();

  /// "sqlite" or "postgresql".
  virtual std::string_view backend() const = 0;

  /// A connection of the pool, returned to it when the lease goes.
  class Lease {
   public:
    Lease(Database& db, std::unique_ptr<Connection> c) : db_(&db), c_(std::move(c)) {}
    Lease(Lease&&) noexcept = default;
    ~Lease();
    Connection* operator->() const { return c_.get(); }
    Connection& operator*() const { return *c_; }

   private:
    Database* db_;
    std::unique_ptr<Connection> c_;
  };
  engine::Result<Lease> acquire();

  /// Runs `work` in a write transaction; commits when it succeeds, rolls back when it fails.
  template <class T>
  engine::Result<T> transaction(const std::function<engine::Result<T>(Connection&)>& work);

  /// Creates the tables when they are missing.
  engine::Result<void> migrate();

 protected:
  explicit Database(int poolSize) : poolSize_(poolSize) {}
  virtual engine::Result<std::unique_ptr<Connection>> connect() = 0;
  /// Serialises schema changes of several processes (PostgreSQL); nothing for SQLite.
  virtual engine::Result<void> lockSchema(Connection&) { return {}; }
  virtual void unlockSchema(Connection&) {}

 private:
  void giveBack(std::unique_ptr<Connection> c);
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int poolSize_;
  int open_ = 0;
};

template <class T>
engine::Result<T> Database::transaction(const std::function<engine::Result<T>(Connection&)>& work) {
  auto lease = acquire();
  if (!lease) return lease.error();
  Connection& c = **lease;
  if (auto b = c.begin(); !b) return b.error();
  engine::Result<T> result = work(c);
  if (!result) {
    c.rollback();
    return result;
  }
  if (auto done = c.commit(); !done) {
    c.rollback();
    return done.error();
  }
  return result;
}

engine::Result<std::unique_ptr<Database>> OpenSqlite(const std::string& path, int poolSize);
engine::Result<std::unique_ptr<Database>> OpenPostgres(const std::string& conninfo, int poolSize);

}  // namespace kavro::cloud
