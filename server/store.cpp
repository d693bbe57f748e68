// The server's records in SQL both backends understand.
#include "server/store.h"

#include <algorithm>

#include "server/crypto.h"

namespace kavro::cloud {

namespace {

// The order here is a contract with ToAccount, which reads the columns by position. A column added
// in the middle shifts those after it, so a change here needs the matching change there. The
// folded email column is left out because it serves only for lookups.
constexpr const char* kAccountColumns =
    "id, entity_id, email_shown, password_hash, contact_email, language, profile_version, "
    "files_version, created, last_login, deletion_requested";

// Expects a row selected with kAccountColumns, in that order. Position 2 is email_shown, so
// Account::email carries the address as it was typed and not its folded form.
Account ToAccount(const Row& r) {
  Account a;
  a.id = r.text(0);
  a.entityId = r.text(1);
  a.email = r.text(2);
  a.passwordHash = r.text(3);
  a.contactEmail = r.text(4);
  a.language = r.text(5);
  a.profileVersion = r.integer(6);
  a.filesVersion = r.integer(7);
  a.created = r.integer(8);
  a.lastLogin = r.integer(9);
  a.deletionRequested = r.integer(10);
  return a;
}

// E-mail addresses are one account each whatever their case.
std::string Folded(const std::string& email) {
  std::string out = email;
  // Only the ASCII letters A to Z change, so 'Q' becomes 'q' while digits, punctuation and the
  // bytes of non-ASCII characters stay as they are. The result does not depend on the locale.
  // Writing and looking up the email column must both go through this function, or an existing
  // address would not be found.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Stores a missing text as NULL instead of an empty string, so the column itself tells "none" from
// a value.
Value TextOrNull(const std::string& s) {
  if (s.empty()) return nullptr;
  return s;
}

// Reads at most one account. The where text is pasted into the statement, so it must be a fixed
// fragment with ? marks, and the values belong in params. An empty optional means no such row,
// while an error means the query failed. Pass lock only inside a transaction that goes on to write
// what it derives from the row.
engine::Result<std::optional<Account>> OneAccount(Connection& c, const std::string& where,
                                                  const std::vector<Value>& params,
                                                  bool lock = false) {
  // The lock clause comes from the connection because the backends differ in how they lock rows.
  // It has to stand last, after the condition.
  const std::string sql = std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE " +
                          where + (lock ? std::string(c.lockRows()) : std::string());
  auto rows = c.query(sql, params);
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<Account>{};
  return std::optional<Account>(ToAccount(rows->front()));
}

// A new account row; nothing when the e-mail is taken. Ids are random, so a clash is retried.
engine::Result<std::optional<Account>> InsertAccount(Connection& c, const std::string& email,
                                                     const std::string& hash, std::int64_t now) {
  // An account without an address skips this test, so for an empty email the function ends in an
  // account or an error and not in the "taken" answer. LoginDevice relies on that.
  if (!email.empty()) {
    auto taken = c.query("SELECT 1 FROM accounts WHERE email = ?", {Folded(email)});
    if (!taken) return taken.error();
    if (!taken->empty()) return std::optional<Account>{};
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    Account a;
    a.id = RandomId();
    a.entityId = RandomId();
    a.email = email;
    a.passwordHash = hash;
    a.created = now;
    // On a clash the statement inserts nothing and reports zero rows instead of failing, so the
    // loop can go on with new ids. A missing address goes in as NULL because NULLs do not clash in
    // a unique column, while two empty strings would.
    auto n = c.exec(
        "INSERT INTO accounts (id, entity_id, email, email_shown, password_hash, created) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
        {a.id, a.entityId, email.empty() ? Value(nullptr) : Value(Folded(email)), TextOrNull(email),
         TextOrNull(hash), now});
    if (!n) return n.error();
    // The account is returned as built here and not read back, so the fields not set above keep
    // the defaults of Account.
    if (*n == 1) return std::optional<Account>(a);
    if (!email.empty()) {
      // Either an id clashed or someone took the address meanwhile.
      auto again = c.query("SELECT 1 FROM accounts WHERE email = ?", {Folded(email)});
      if (!again) return again.error();
      if (!again->empty()) return std::optional<Account>{};
    }
  }
  // Reached when eight attempts in a row inserted nothing and the address, if there is one, was
  // still free.
  return engine::fail("no free account id");
}

// Builds the inside of an IN list: 3 gives "?, ?, ?", 1 gives "?" and 0 gives an empty string.
std::string Placeholders(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
  return s;
}

}  // namespace

// --- Accounts -----------------------------------------------------------------------------------

engine::Result<std::optional<Account>> Store::CreateAccount(const std::string& email,
                                                            const std::string& passwordHash,
                                                            std::int64_t now) {
  // Looking for the address and inserting the row share one transaction. An empty optional means
  // the address is taken, which the caller must tell apart from an error. The hash is stored as it
  // comes, so hashing is the caller's work.
  return db_.transaction<std::optional<Account>>(
      [&](Connection& c) { return InsertAccount(c, email, passwordHash, now); });
}

engine::Result<std::optional<Account>> Store::AccountByEmail(const std::string& email) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Compares against the folded column, so the case in which the address is typed does not matter.
  return OneAccount(**c, "email = ?", {Folded(email)});
}

engine::Result<std::optional<Account>> Store::AccountById(const std::string& id) {
  auto c = db_.acquire();
  if (!c) return c.error();
  return OneAccount(**c, "id = ?", {id});
}

// An unknown id updates no row and still counts as success. The same goes for SetPassword,
// SetContactEmail and SetDeletionRequested.
engine::Result<void> Store::TouchLogin(const std::string& accountId, std::int64_t now) {
  auto c = db_.acquire();
  if (!c) return c.error();
  auto n = (*c)->exec("UPDATE accounts SET last_login = ? WHERE id = ?", {now, accountId});
  if (!n) return n.error();
  return {};
}

// Replaces the hash and touches nothing else. Sessions are ended by the separate call EndSessions.
engine::Result<void> Store::SetPassword(const std::string& accountId, const std::string& hash) {
  auto c = db_.acquire();
  if (!c) return c.error();
  auto n = (*c)->exec("UPDATE accounts SET password_hash = ? WHERE id = ?", {hash, accountId});
  if (!n) return n.error();
  return {};
}

engine::Result<void> Store::SetContactEmail(const std::string& accountId,
                                            const std::string& email) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Independent of the log-in address: neither email nor email_shown changes, and the contact
  // address is stored unfolded.
  auto n = (*c)->exec("UPDATE accounts SET contact_email = ? WHERE id = ?", {email, accountId});
  if (!n) return n.error();
  return {};
}

// Optimistic versioning: the caller names the profile version it last saw, and an empty optional
// tells it that the profile has moved on. On success it gets the new version to use next time.
engine::Result<std::optional<std::int64_t>> Store::SetLanguage(
    const std::string& accountId, const std::optional<std::string>& language,
    std::int64_t expectedVersion) {
  return db_.transaction<std::optional<std::int64_t>>(
      [&](Connection& c) -> engine::Result<std::optional<std::int64_t>> {
        // The row stays locked from this read to the update below. Otherwise two calls could read
        // the same version and both write the same successor.
        auto a = OneAccount(c, "id = ?", {accountId}, true);
        if (!a) return a.error();
        if (!*a) return engine::fail("no such account");
        // Zero means the caller does not care about the version. With a stored version of 4, an
        // expected 4 or 0 leads to version 5, while an expected 3 changes nothing.
        if (expectedVersion != 0 && expectedVersion != (*a)->profileVersion)
          return std::optional<std::int64_t>{};
        const std::int64_t version = (*a)->profileVersion + 1;
        // No language is written as NULL, which clears an earlier choice. The version rises in
        // that case too, and also when the language is the same as before.
        auto n = c.exec("UPDATE accounts SET language = ?, profile_version = ? WHERE id = ?",
                        {language ? Value(*language) : Value(nullptr), version, accountId});
        if (!n) return n.error();
        return std::optional<std::int64_t>(version);
      });
}

engine::Result<void> Store::SetDeletionRequested(const std::string& accountId, std::int64_t when) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Zero withdraws the request by writing NULL, which Sweep passes over. Any other value is the
  // time that Sweep compares with its deletion limit.
  auto n = (*c)->exec("UPDATE accounts SET deletion_requested = ? WHERE id = ?",
                      {when ? Value(when) : Value(nullptr), accountId});
  if (!n) return n.error();
  return {};
}

// --- Devices ------------------------------------------------------------------------------------

engine::Result<std::optional<Store::DeviceLogin>> Store::LoginDevice(const std::string& deviceId,
                                                                     bool create,
                                                                     const std::string& model,
                                                                     const std::string& os,
                                                                     std::int64_t now) {
  // Reading first without the write lock: nearly every device log-in finds its account.
  {
    // The braces matter: c is destroyed at the closing one, so this connection is not held while
    // the transaction below runs on its own.
    auto c = db_.acquire();
    if (!c) return c.error();
    // For an unknown device the subquery yields NULL, and "id = NULL" matches no row, so the
    // result is simply empty.
    auto found =
        OneAccount(**c, "id = (SELECT account_id FROM devices WHERE device_id = ?)", {deviceId});
    if (!found) return found.error();
    if (*found) return std::optional<DeviceLogin>(DeviceLogin{**found, false});
  }
  // The caller asked for a log-in without registration, so an unknown device is an empty answer
  // and not an error.
  if (!create) return std::optional<DeviceLogin>{};
  return db_.transaction<std::optional<DeviceLogin>>(
      [&](Connection& c) -> engine::Result<std::optional<DeviceLogin>> {
        // Another request may have created it meanwhile.
        auto found =
            OneAccount(c, "id = (SELECT account_id FROM devices WHERE device_id = ?)", {deviceId});
        if (!found) return found.error();
        if (*found) return std::optional<DeviceLogin>(DeviceLogin{**found, false});
        // Without an address InsertAccount has no "taken" outcome, which is why *made is
        // dereferenced below after the error check alone.
        auto made = InsertAccount(c, "", "", now);
        if (!made) return made.error();
        // Belongs to the same transaction as the new account, so that an account without e-mail
        // does not remain when its device, the one way into it, could not be recorded.
        auto n = c.exec(
            "INSERT INTO devices (device_id, account_id, model, os, linked) VALUES (?, ?, ?, ?, ?)",
            {deviceId, (*made)->id, model, os, now});
        if (!n) return n.error();
        // The flag tells the caller that this request made the account. Both lookups above return
        // it as false.
        return std::optional<DeviceLogin>(DeviceLogin{**made, true});
      });
}

// A device belongs to one account at a time. The result is false when another account holds it and
// force is not set; nothing has been written then.
engine::Result<bool> Store::LinkDevice(const std::string& deviceId, const std::string& accountId,
                                       const std::string& model, const std::string& os, bool force,
                                       std::int64_t now) {
  return db_.transaction<bool>([&](Connection& c) -> engine::Result<bool> {
    auto held = c.query(std::string("SELECT account_id FROM devices WHERE device_id = ?") +
                            std::string(c.lockRows()),
                        {deviceId});
    if (!held) return held.error();
    // A device that this account already holds passes without force, so linking it again is
    // allowed and refreshes its row.
    if (!held->empty() && held->front().text(0) != accountId && !force) return false;
    // One statement covers a new device, a repeated link and a forced move. On a conflict the
    // existing row is rewritten, so a forced link takes the device away from its former account.
    auto n = c.exec(
        "INSERT INTO devices (device_id, account_id, model, os, linked) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT (device_id) DO UPDATE SET account_id = excluded.account_id, "
        "model = excluded.model, os = excluded.os, linked = excluded.linked",
        {deviceId, accountId, model, os, now});
    if (!n) return n.error();
    return true;
  });
}

engine::Result<bool> Store::UnlinkDevice(const std::string& deviceId,
                                         const std::string& accountId) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // The account is part of the condition, so a device linked to another account stays linked and
  // the result is false, just as for an unknown device.
  auto n = (*c)->exec("DELETE FROM devices WHERE device_id = ? AND account_id = ?",
                      {deviceId, accountId});
  if (!n) return n.error();
  return *n > 0;
}

// --- Sessions -----------------------------------------------------------------------------------

engine::Result<void> Store::AddSession(const std::string& digest, const std::string& kind,
                                       const Session& s) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // The caller passes the digest under which the session will be looked up. The kind is stored
  // beside it and must be given again to FindSession.
  auto n = (*c)->exec(
      "INSERT INTO sessions (digest, kind, account_id, device_id, expires) VALUES (?, ?, ?, ?, ?)",
      {digest, kind, s.accountId, TextOrNull(s.deviceId), s.expires});
  if (!n) return n.error();
  return {};
}

engine::Result<std::optional<Session>> Store::FindSession(const std::string& digest,
                                                          const std::string& kind) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Expiry is not tested here: a row past its time is returned until Sweep removes it, and the
  // caller has to compare expires with the clock. A digest stored under one kind is not found
  // under another.
  auto rows = (*c)->query(
      "SELECT account_id, device_id, expires FROM sessions WHERE digest = ? AND kind = ?",
      {digest, kind});
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<Session>{};
  const Row& r = rows->front();
  return std::optional<Session>(Session{r.text(0), r.text(1), r.integer(2)});
}

engine::Result<void> Store::EndSessions(const std::string& accountId) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Ends the account's sessions of whatever kind and on whatever device. Having none is no error.
  auto n = (*c)->exec("DELETE FROM sessions WHERE account_id = ?", {accountId});
  if (!n) return n.error();
  return {};
}

// --- Tags ---------------------------------------------------------------------------------------

engine::Result<void> Store::AddTag(const std::string& accountId, const std::string& tag) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Adding a tag the account already has does nothing and succeeds, so callers need not look
  // first.
  auto n = (*c)->exec("INSERT INTO tags (account_id, tag) VALUES (?, ?) ON CONFLICT DO NOTHING",
                      {accountId, tag});
  if (!n) return n.error();
  return {};
}

engine::Result<void> Store::RemoveTag(const std::string& accountId, const std::string& tag) {
  auto c = db_.acquire();
  if (!c) return c.error();
  auto n = (*c)->exec("DELETE FROM tags WHERE account_id = ? AND tag = ?", {accountId, tag});
  if (!n) return n.error();
  return {};
}

engine::Result<std::vector<std::string>> Store::Tags(const std::string& accountId) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Sorted so that the same set of tags comes back in the same order on repeated calls.
  auto rows = (*c)->query("SELECT tag FROM tags WHERE account_id = ? ORDER BY tag", {accountId});
  if (!rows) return rows.error();
  std::vector<std::string> tags;
  for (const Row& r : *rows) tags.push_back(r.text(0));
  return tags;
}

// --- Files --------------------------------------------------------------------------------------

engine::Result<std::vector<StoredFile>> Store::Files(const std::string& accountId) {
  auto c = db_.acquire();
  if (!c) return c.error();
  auto rows = (*c)->query(
      "SELECT name, blob_key, size, checksum, last_modified FROM files WHERE account_id = ? "
      "ORDER BY name",
      {accountId});
  if (!rows) return rows.error();
  std::vector<StoredFile> files;
  for (const Row& r : *rows)
    files.push_back({r.text(0), r.text(1), r.integer(2), r.text(3), r.integer(4)});
  return files;
}

// First step of an upload: it reserves the names, then MarkPut records the received content, and
// FinalizeUploads turns the reservation into a file. AbortUploads gives it up instead. blobKeys
// runs parallel to names and must be at least as long.
engine::Result<FileRefusal> Store::InitiateUploads(const std::string& accountId,
                                                   const std::vector<std::string>& names,
                                                   const std::vector<std::string>& blobKeys,
                                                   std::int64_t now) {
  return db_.transaction<FileRefusal>([&](Connection& c) -> engine::Result<FileRefusal> {
    // The account's row lock keeps two initiations of one name from both finding it free.
    auto account = OneAccount(c, "id = ?", {accountId}, true);
    if (!account) return account.error();
    if (!*account) return engine::fail("no such account");
    // All names are checked before the first insert, so a refusal leaves no reservation behind.
    // With names A and B where B is pending, A is not reserved either and the refusal names B.
    for (const std::string& name : names) {
      auto open =
          c.query("SELECT 1 FROM uploads WHERE account_id = ? AND name = ?", {accountId, name});
      if (!open) return open.error();
      if (!open->empty()) return FileRefusal{FileRefusal::Why::Pending, name};
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      // put_size is left out, so it stays NULL until MarkPut. That NULL is how the later steps
      // know that no content has arrived.
      auto n =
          c.exec("INSERT INTO uploads (account_id, name, blob_key, created) VALUES (?, ?, ?, ?)",
                 {accountId, names[i], blobKeys[i], now});
      if (!n) return n.error();
    }
    // A default FileRefusal stands for "nothing refused".
    return FileRefusal{};
  });
}

engine::Result<std::optional<OpenUpload>> Store::UploadByBlob(const std::string& blobKey) {
  auto c = db_.acquire();
  if (!c) return c.error();
  auto rows = (*c)->query(
      "SELECT account_id, name, blob_key, created, put_size FROM uploads WHERE blob_key = ?",
      {blobKey});
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<OpenUpload>{};
  const Row& r = rows->front();
  // Whether content has arrived is read from NULL and not from zero, so an empty file of size 0
  // still counts as put.
  return std::optional<OpenUpload>(
      OpenUpload{r.text(0), r.text(1), r.text(2), r.integer(3), !r.isNull(4)});
}

// Records what was received for an open upload. A second put to the same key overwrites size and
// checksum. False means that no upload with this key is open, for instance because it was
// finalized or aborted meanwhile.
engine::Result<bool> Store::MarkPut(const std::string& blobKey, std::int64_t size,
                                    const std::string& checksum) {
  auto c = db_.acquire();
  if (!c) return c.error();
  auto n = (*c)->exec("UPDATE uploads SET put_size = ?, put_checksum = ? WHERE blob_key = ?",
                      {size, checksum, blobKey});
  if (!n) return n.error();
  return *n > 0;
}

// Turns finished uploads into the account's current files, all of them or none. The blobs of
// overwritten files are only reported in replacedBlobs, and removing them from the blob store is
// left to the caller.
engine::Result<Store::Finalized> Store::FinalizeUploads(const std::string& accountId,
                                                        const std::vector<std::string>& names,
                                                        std::int64_t now) {
  return db_.transaction<Finalized>([&](Connection& c) -> engine::Result<Finalized> {
    Finalized out;
    auto account = OneAccount(c, "id = ?", {accountId}, true);
    if (!account) return account.error();
    if (!*account) return engine::fail("no such account");
    // The first pass only checks, so a refusal for a later name comes before any file has changed.
    // It tells a name without an open upload (NotPending) from one whose content has not arrived
    // (NotPut).
    for (const std::string& name : names) {
      auto up = c.query(
          "SELECT blob_key, put_size, put_checksum FROM uploads WHERE account_id = ? AND name = ?",
          {accountId, name});
      if (!up) return up.error();
      if (up->empty()) return Finalized{{FileRefusal::Why::NotPending, name}, {}, {}, 0};
      if (up->front().isNull(1)) return Finalized{{FileRefusal::Why::NotPut, name}, {}, {}, 0};
    }
    for (const std::string& name : names) {
      auto up = c.query(
          "SELECT blob_key, put_size, put_checksum FROM uploads WHERE account_id = ? AND name = ?",
          {accountId, name});
      if (!up) return up.error();
      const Row& u = up->front();
      auto old =
          c.query("SELECT blob_key, last_modified FROM files WHERE account_id = ? AND name = ?",
                  {accountId, name});
      if (!old) return old.error();
      // Each version of a file is later than the one before, even within one clock tick.
      std::int64_t modified = now;
      if (!old->empty()) {
        out.replacedBlobs.push_back(old->front().text(0));
        // With now at 1000, an old time of 990 gives 1000, an old time of 1000 gives 1001, and an
        // old time of 1005, left by a clock that ran ahead, gives 1006.
        modified = std::max(now, old->front().integer(1) + 1);
      }
      // Replaces the row of an existing name, so an account has one current version of a file. The
      // blob key moves over from the upload unchanged, and the content itself is not copied.
      auto n = c.exec(
          "INSERT INTO files (account_id, name, blob_key, size, checksum, last_modified) "
          "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (account_id, name) DO UPDATE SET "
          "blob_key = excluded.blob_key, size = excluded.size, checksum = excluded.checksum, "
          "last_modified = excluded.last_modified",
          {accountId, name, u.text(0), u.integer(1), u.text(2), modified});
      if (!n) return n.error();
      // Frees the name for the next InitiateUploads. It also keeps Sweep from listing the blob as
      // a stale upload now that a file uses it.
      auto gone =
          c.exec("DELETE FROM uploads WHERE account_id = ? AND name = ?", {accountId, name});
      if (!gone) return gone.error();
      out.files.push_back({name, u.text(0), u.integer(1), u.text(2), modified});
    }
    // The version counts changes to the set and not files: finalizing three files at version 7
    // gives 8.
    out.version = (*account)->filesVersion + 1;
    auto v = c.exec("UPDATE accounts SET files_version = ? WHERE id = ?", {out.version, accountId});
    if (!v) return v.error();
    return out;
  });
}

// Gives up open uploads and reports their blobs for the caller to remove. One name without an open
// upload refuses the whole call, before anything is deleted.
engine::Result<Store::Removed> Store::AbortUploads(const std::string& accountId,
                                                   const std::vector<std::string>& names) {
  return db_.transaction<Removed>([&](Connection& c) -> engine::Result<Removed> {
    Removed out;
    for (const std::string& name : names) {
      auto up = c.query("SELECT blob_key FROM uploads WHERE account_id = ? AND name = ?",
                        {accountId, name});
      if (!up) return up.error();
      if (up->empty()) return Removed{{FileRefusal::Why::NotPending, name}, {}, 0};
      out.blobs.push_back(up->front().text(0));
    }
    // The parameters must follow the order of the marks: the account first, then the names. Two
    // names give "IN (?, ?)" and three values in all.
    auto gone = c.exec(
        "DELETE FROM uploads WHERE account_id = ? AND name IN (" + Placeholders(names.size()) + ")",
        [&] {
          std::vector<Value> p{accountId};
          for (const auto& n : names) p.emplace_back(n);
          return p;
        }());
    if (!gone) return gone.error();
    auto account = OneAccount(c, "id = ?", {accountId});
    if (!account) return account.error();
    // The current files have not changed, so the version is reported as it stands and not raised.
    // A missing account gives 0.
    out.version = *account ? (*account)->filesVersion : 0;
    return out;
  });
}

engine::Result<Store::Removed> Store::DeleteFiles(const std::string& accountId,
                                                  const std::vector<std::string>& names) {
  return db_.transaction<Removed>([&](Connection& c) -> engine::Result<Removed> {
    Removed out;
    auto account = OneAccount(c, "id = ?", {accountId}, true);
    if (!account) return account.error();
    if (!*account) return engine::fail("no such account");
    for (const std::string& name : names) {
      // A name with an open upload is refused as Pending, even when a finished file of that name
      // exists. The upload has to be finalized or aborted first.
      auto up =
          c.query("SELECT 1 FROM uploads WHERE account_id = ? AND name = ?", {accountId, name});
      if (!up) return up.error();
      if (!up->empty()) return Removed{{FileRefusal::Why::Pending, name}, {}, 0};
      auto f = c.query("SELECT blob_key FROM files WHERE account_id = ? AND name = ?",
                       {accountId, name});
      if (!f) return f.error();
      if (f->empty()) return Removed{{FileRefusal::Why::NotFound, name}, {}, 0};
      // The key must be read before the row goes, since the row is where this method finds it. The
      // caller needs it to remove the content.
      out.blobs.push_back(f->front().text(0));
      auto gone = c.exec("DELETE FROM files WHERE account_id = ? AND name = ?", {accountId, name});
      if (!gone) return gone.error();
    }
    // One step for the whole call, as in FinalizeUploads, computed from the row locked at the
    // start.
    out.version = (*account)->filesVersion + 1;
    auto v = c.exec("UPDATE accounts SET files_version = ? WHERE id = ?", {out.version, accountId});
    if (!v) return v.error();
    return out;
  });
}

// --- Recovery -----------------------------------------------------------------------------------

engine::Result<void> Store::AddRecovery(const std::string& digest, const std::string& accountId,
                                        std::int64_t expires) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Several links may be open for one account, as each call adds a row. The lookup later goes by
  // digest, so the caller must derive it from the link in the same way both times.
  auto n = (*c)->exec("INSERT INTO recovery (digest, account_id, expires) VALUES (?, ?, ?)",
                      {digest, accountId, expires});
  if (!n) return n.error();
  return {};
}

// Gives the account a recovery link belongs to. With consume false the link stays usable, which
// suits a check before the password is set; with consume true it is used up.
engine::Result<std::optional<std::string>> Store::Recovery(const std::string& digest,
                                                           std::int64_t now, bool consume) {
  return db_.transaction<std::optional<std::string>>(
      [&](Connection& c) -> engine::Result<std::optional<std::string>> {
        auto rows = c.query("SELECT account_id, expires FROM recovery WHERE digest = ?", {digest});
        if (!rows) return rows.error();
        // The end is exclusive: a link with expires 500 works at 499 and no longer at 500. Unknown
        // and expired links give the same empty answer.
        if (rows->empty() || rows->front().integer(1) <= now) return std::optional<std::string>{};
        if (consume) {
          // One password per link; the account's other links end with it.
          auto n = c.exec("DELETE FROM recovery WHERE account_id = ?", {rows->front().text(0)});
          if (!n) return n.error();
        }
        return std::optional<std::string>(rows->front().text(0));
      });
}

// --- Rate limits --------------------------------------------------------------------------------

engine::Result<std::int64_t> Store::Hit(const std::string& bucket, std::int64_t windowStart) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Counting happens in one statement, so simultaneous hits are not lost between a read and a
  // write. A bucket keeps one row: at window 60 with count 3, a hit in window 60 returns 4, and a
  // hit in window 120 starts over at 1. The right-hand sides see the row as it was, so the
  // comparison still uses the old window.
  auto rows = (*c)->query(
      "INSERT INTO rate_limits (bucket, window_start, count) VALUES (?, ?, 1) "
      "ON CONFLICT (bucket) DO UPDATE SET "
      "count = CASE WHEN rate_limits.window_start = excluded.window_start "
      "THEN rate_limits.count + 1 ELSE 1 END, window_start = excluded.window_start "
      "RETURNING count",
      {bucket, windowStart});
  if (!rows) return rows.error();
  return rows->empty() ? 1 : rows->front().integer(0);
}

engine::Result<std::int64_t> Store::Count(const std::string& bucket, std::int64_t windowStart) {
  auto c = db_.acquire();
  if (!c) return c.error();
  // Reads without counting a hit. A row left from another window does not match and gives 0, the
  // same as a bucket not seen before.
  auto rows = (*c)->query("SELECT count FROM rate_limits WHERE bucket = ? AND window_start = ?",
                          {bucket, windowStart});
  if (!rows) return rows.error();
  return rows->empty() ? 0 : rows->front().integer(0);
}

// --- Housekeeping -------------------------------------------------------------------------------

engine::Result<Store::Swept> Store::Sweep(std::int64_t deleteBefore, std::int64_t expiredBefore,
                                          std::int64_t staleUploadsBefore,
                                          std::int64_t countersBefore) {
  // The records go in one transaction, and the blob keys they held are handed back in out.blobs.
  // The caller has to remove the contents, as nothing here touches the blob store.
  return db_.transaction<Swept>([&](Connection& c) -> engine::Result<Swept> {
    Swept out;
    auto doomed = c.query(
        "SELECT id FROM accounts WHERE deletion_requested IS NOT NULL AND deletion_requested < ?",
        {deleteBefore});
    if (!doomed) return doomed.error();
    for (const Row& r : *doomed) {
      const std::string id = r.text(0);
      // Both tables hold blob keys, for finished files and for open uploads. They are collected
      // before the deletes below, after which the keys could no longer be found. The table names
      // are fixed words here because a ? mark cannot stand for a table.
      for (const char* table : {"files", "uploads"}) {
        auto blobs =
            c.query(std::string("SELECT blob_key FROM ") + table + " WHERE account_id = ?", {id});
        if (!blobs) return blobs.error();
        for (const Row& b : *blobs) out.blobs.push_back(b.text(0));
      }
      // Rows that refer to the account go before the account itself. A new table with an
      // account_id column needs its place in this list, or its rows would outlive the account.
      for (const char* table : {"files", "uploads", "devices", "sessions", "tags", "recovery"}) {
        auto n = c.exec(std::string("DELETE FROM ") + table + " WHERE account_id = ?", {id});
        if (!n) return n.error();
      }
      auto n = c.exec("DELETE FROM accounts WHERE id = ?", {id});
      if (!n) return n.error();
      ++out.accounts;
    }
    // Runs after the loop above, so uploads of deleted accounts are already gone and their blobs
    // are not listed twice.
    auto stale = c.query("SELECT blob_key FROM uploads WHERE created < ?", {staleUploadsBefore});
    if (!stale) return stale.error();
    for (const Row& b : *stale) out.blobs.push_back(b.text(0));
    struct Cut {
      const char* sql;
      std::int64_t before;
    };
    // The first cut uses the same condition and limit as the query above, so the rows deleted are
    // those whose blobs were listed. The limits are exclusive: a row exactly at its limit stays
    // until a later sweep.
    for (const Cut& cut : {Cut{"DELETE FROM uploads WHERE created < ?", staleUploadsBefore},
                           Cut{"DELETE FROM sessions WHERE expires < ?", expiredBefore},
                           Cut{"DELETE FROM recovery WHERE expires < ?", expiredBefore},
                           Cut{"DELETE FROM rate_limits WHERE window_start < ?", countersBefore}}) {
      auto n = c.exec(cut.sql, {cut.before});
      if (!n) return n.error();
    }
    return out;
  });
}

// Shows that a connection can be had and answers a query. It reads no table, so it says nothing
// about the schema.
engine::Result<void> Store::Ping() {
  auto c = db_.acquire();
  if (!c) return c.error();
  auto r = (*c)->query("SELECT 1", {});
  if (!r) return r.error();
  return {};
}

}  // namespace kavro::cloud
