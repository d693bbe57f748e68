// The PostgreSQL backend on libpq: "?" parameters become "$n", values travel as text, integer
// columns come back as numbers. Several server processes may share the database: row locks
// serialise the writers of one account, an advisory lock the creation of the schema.
#include <libpq-fe.h>

#include <map>

#include "server/database.h"

namespace kavro::cloud {

namespace {

// Type ids of the integer columns (pg_type).
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23;

// Numbers the parameters from left to right, leaving question marks inside string literals alone:
// "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2". A doubled quote inside a
// literal flips the flag twice and so changes nothing.
std::string Numbered(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  bool quoted = false;
  for (char c : sql) {
    if (c == '\'') quoted = !quoted;
    if (c == '?' && !quoted) {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

// Owns one libpq connection and closes it when destroyed. It does no locking of its own and relies
// on the pool lending it to one lease at a time.
class PgConnection final : public Connection {
 public:
  explicit PgConnection(PGconn* c) : c_(c) {}
  ~PgConnection() override { PQfinish(c_); }

  engine::Result<Rows> query(std::string_view sql, const std::vector<Value>& params) override {
    PGresult* r = run(sql, params);
    // A null result means that libpq could not send the command or ran out of memory, so the
    // message is found on the connection, not on a result.
    if (!r) return engine::fail(error());
    const ExecStatusType status = PQresultStatus(r);
    // A write without RETURNING reports PGRES_COMMAND_OK and has no tuples, which gives empty
    // rows.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      // The message belongs to the result, so it is copied before PQclear frees it.
      std::string message = "postgresql: " + std::string(PQresultErrorMessage(r));
      PQclear(r);
      return engine::fail(trimmed(message));
    }
    Rows rows;
    const int n = PQntuples(r), columns = PQnfields(r);
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      Row row;
      row.values.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        // Must come before reading the value, because PQgetvalue returns an empty string for NULL
        // as well.
        if (PQgetisnull(r, i, c)) {
          row.values.emplace_back(nullptr);
          continue;
        }
        const Oid type = PQftype(r, c);
        const char* text = PQgetvalue(r, i, c);
        // Results arrive as text, and only these three column types become numbers. Everything
        // else stays a string, which Row::integer can still parse.
        if (type == kInt8 || type == kInt4 || type == kInt2)
          row.values.emplace_back(static_cast<std::int64_t>(std::stoll(text)));
        else
          row.values.emplace_back(
              std::string(text, static_cast<std::size_t>(PQgetlength(r, i, c))));
      }
      rows.push_back(std::move(row));
    }
    PQclear(r);
    return rows;
  }

  engine::Result<std::int64_t> exec(std::string_view sql,
                                    const std::vector<Value>& params) override {
    PGresult* r = run(sql, params);
    if (!r) return engine::fail(error());
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::string message = "postgresql: " + std::string(PQresultErrorMessage(r));
      PQclear(r);
      return engine::fail(trimmed(message));
    }
    const char* changed = PQcmdTuples(r);
    // PQcmdTuples gives the count as text, "3" for three changed rows, and an empty string for
    // statements without a count, such as CREATE TABLE. The text lives in the result, so it is
    // parsed before PQclear.
    const std::int64_t n = (changed && *changed) ? std::stoll(changed) : 0;
    PQclear(r);
    return n;
  }

  // BEGIN itself locks no rows. Writers start to wait for each other at a SELECT that ends with
  // lockRows(), or at their first write to the same row.
  engine::Result<void> begin() override { return plain("BEGIN"); }
  engine::Result<void> commit() override { return plain("COMMIT"); }
  void rollback() override { (void)plain("ROLLBACK"); }
  engine::Result<void> script(std::string_view sql) override { return plain(std::string(sql)); }
  std::string_view lockRows() const override { return " FOR UPDATE"; }

  // PQexec accepts several statements in one string, which PQexecParams does not, so the schema
  // script has to come this way. Outside an explicit transaction the server runs such a string as
  // one, so a failing statement undoes those before it.
  engine::Result<void> plain(const std::string& sql) {
    PGresult* r = PQexec(c_, sql.c_str());
    if (!r) return engine::fail(error());
    const ExecStatusType status = PQresultStatus(r);
    std::string message = PQresultErrorMessage(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      return engine::fail(trimmed("postgresql: " + message));
    return {};
  }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  std::string error() const { return trimmed("postgresql: " + std::string(PQerrorMessage(c_))); }

  PGresult* run(std::string_view sql, const std::vector<Value>& params) {
    const std::string key(sql);
    // Keyed by the statement as written with "?". Entries stay as long as the connection, so
    // values belong in `params`: putting them into the SQL text would add an entry for each value.
    auto it = numbered_.find(key);
    if (it == numbered_.end()) it = numbered_.emplace(key, Numbered(sql)).first;
    // Sized in advance, because growing the vector would move the strings and break the pointers
    // kept in `values`. Text parameters are not copied; their pointers lead into `params`, which
    // outlives the call.
    std::vector<std::string> texts(params.size());
    // Entries left at nullptr are sent as SQL NULL.
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
        texts[i] = std::to_string(*n);
        values[i] = texts[i].c_str();
      } else if (const auto* s = std::get_if<std::string>(&params[i])) {
        values[i] = s->c_str();
      }
    }
    // No parameter types are given, so the server infers them from the statement. The final 0 asks
    // for results as text, which query() depends on.
    return PQexecParams(c_, it->second.c_str(), static_cast<int>(params.size()), nullptr,
                        values.data(), nullptr, nullptr, 0);
  }

  PGconn* c_;
  std::map<std::string, std::string, std::less<>> numbered_;
};

class PgDatabase final : public Database {
 public:
  PgDatabase(std::string conninfo, int poolSize)
      : Database(poolSize), conninfo_(std::move(conninfo)) {}
  std::string_view backend() const override { return "postgresql"; }

 protected:
  engine::Result<std::unique_ptr<Connection>> connect() override {
    PGconn* c = PQconnectdb(conninfo_.c_str());
    if (!c || PQstatus(c) != CONNECTION_OK) {
      // The message may name the host and user, never the password.
      std::string message = c ? PQerrorMessage(c) : "out of memory";
      // libpq returns an object even when connecting fails, and it must be released, after its
      // message has been copied. PQfinish accepts null.
      PQfinish(c);
      while (!message.empty() && message.back() == '\n') message.pop_back();
      return engine::fail("postgresql: " + message);
    }
    // Ownership passes here, so the early return below closes the connection.
    auto conn = std::make_unique<PgConnection>(c);
    // CREATE TABLE IF NOT EXISTS raises a notice for each table already there, and libpq prints
    // notices to stderr by default.
    if (auto r = conn->plain("SET client_min_messages TO warning"); !r) return r.error();
    return std::unique_ptr<Connection>(std::move(conn));
  }
  // The lock belongs to the session, not to a transaction. A second process waits here, then finds
  // the tables already made.
  engine::Result<void> lockSchema(Connection& c) override {
    // Two processes starting together would both create the same tables.
    auto r = c.query("SELECT pg_advisory_lock(7052211)", {});
    if (!r) return r.error();
    return {};
  }
  // Needs the same connection and the same number as lockSchema. Pooled connections stay open, so
  // without this call other processes would keep waiting.
  void unlockSchema(Connection& c) override {
    (void)c.query("SELECT pg_advisory_unlock(7052211)", {});
  }

 private:
  std::string conninfo_;
};

}  // namespace

// Does not connect yet; a wrong host or password shows up at the first acquire(), which
// Database::Open triggers through migrate().
engine::Result<std::unique_ptr<Database>> OpenPostgres(const std::string& conninfo, int poolSize) {
  return std::unique_ptr<Database>(std::make_unique<PgDatabase>(conninfo, poolSize));
}

}  // namespace kavro::cloud
