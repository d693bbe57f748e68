// What the server keeps: accounts with their devices, sessions, tags and files, open uploads,
// recovery links and rate-limit counters, as operations on the Database. Each operation that
// reads and then writes runs in one transaction, so that several threads and processes can serve
// the same account at once. Times are microseconds since 1970 (UTC).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/database.h"

namespace kavro::cloud {

struct Account {
  std::string id;        ///< the player id: 16 upper-case hexadecimal digits
  std::string entityId;  ///< the entity the file and profile calls address
  std::string email;     ///< as given (empty for a device-only account)
  std::string passwordHash;
  std::string contactEmail;
  std::string language;
  std::int64_t profileVersion = 0;
  std::int64_t filesVersion = 0;
  std::int64_t created = 0;
  std::int64_t lastLogin = 0;  ///< 0: never
  std::int64_t deletionRequested = 0;
};

struct Session {
  std::string accountId;
  std::string deviceId;
  std::int64_t expires = 0;
};

struct StoredFile {
  std::string name;
  std::string blobKey;
  std::int64_t size = 0;
  std::string checksum;
  std::int64_t lastModified = 0;
};

struct OpenUpload {
  std::string accountId;
  std::string name;
  std::string blobKey;
  std::int64_t created = 0;
  bool put = false;
};

/// The outcome of a file operation that can be refused for one of its names.
struct FileRefusal {
  enum class Why { None, Pending, NotPending, NotPut, NotFound };
  Why why = Why::None;
  std::string name;
  explicit operator bool() const { return why != Why::None; }
};

class Store {
 public:
  explicit Store(Database& db) : db_(db) {}
  Database& db() { return db_; }

  // --- Accounts -------------------------------------------------------------------------------
  /// A new account; nothing when the e-mail is taken. `email` empty: a device-only account.
  engine::Result<std::optional<Account>> CreateAccount(const std::string& email,
                                                       const std::string& passwordHash,
                                                       std::int64_t now);
  engine::Result<std::optional<Account>> AccountByEmail(const std::string& email);
  engine::Result<std::optional<Account>> AccountById(const std::string& id);
  /// Records the time of a log-in.
  engine::Result<void> TouchLogin(const std::string& accountId, std::int64_t now);
  engine::Result<void> SetPassword(const std::string& accountId, const std::string& hash);
  engine::Result<void> SetContactEmail(const std::string& accountId, const std::string& email);
  /// Sets the profile language; `expectedVersion` 0 means no check. Returns the new version, or
  /// nothing when the version did not match.
  engine::Result<std::optional<std::int64_t>> SetLanguage(
      const std::string& accountId, const std::optional<std::string>& language,
      std::int64_t expectedVersion);
  engine::Result<void> SetDeletionRequested(const std::string& accountId, std::int64_t when);

  // --- Devices --------------------------------------------------------------------------------
  struct DeviceLogin {
    Account account;
    bool newlyCreated = false;
  };
  /// The account the device is linked to; with `create`, a new device-only account linked to it
  /// when there is none. Nothing when there is none and `create` is false.
  engine::Result<std::optional<DeviceLogin>> LoginDevice(const std::string& deviceId, bool create,
                                                         const std::string& model,
                                                         const std::string& os, std::int64_t now);
  /// Links the device to the account. False (and nothing changed) when another account holds it
  /// and `force` is false.
  engine::Result<bool> LinkDevice(const std::string& deviceId, const std::string& accountId,
                                  const std::string& model, const std::string& os, bool force,
                                  std::int64_t now);
  /// False when the device is not linked to this account.
  engine::Result<bool> UnlinkDevice(const std::string& deviceId, const std::string& accountId);

  // --- Sessions -------------------------------------------------------------------------------
  engine::Result<void> AddSession(const std::string& digest, const std::string& kind,
                                  const Session& session);
  /// Also a session that has expired (the caller tells expired from unknown).
  engine::Result<std::optional<Session>> FindSession(const std::string& digest,
                                                     const std::string& kind);
  engine::Result<void> EndSessions(const std::string& accountId);

  // --- Tags -----------------------------------------------------------------------------------
  engine::Result<void> AddTag(const std::string& accountId, const std::string& tag);
  engine::Result<void> RemoveTag(const std::string& accountId, const std::string& tag);
  engine::Result<std::vector<std::string>> Tags(const std::string& accountId);

  // --- Files ----------------------------------------------------------------------------------
  engine::Result<std::vector<StoredFile>> Files(const std::string& accountId);
  /// Opens an upload per name with the given blob keys; refused (Pending) when one is open.
  engine::Result<FileRefusal> InitiateUploads(const std::string& accountId,
                                              const std::vector<std::string>& names,
                                              const std::vector<std::string>& blobKeys,
                                              std::int64_t now);
  engine::Result<std::optional<OpenUpload>> UploadByBlob(const std::string& blobKey);
  /// Records that the bytes arrived; false when the upload is no longer open.
  engine::Result<bool> MarkPut(const std::string& blobKey, std::int64_t size,
                               const std::string& checksum);
  struct Finalized {
    FileRefusal refusal;
    std::vector<StoredFile> files;
    std::vector<std::string> replacedBlobs;  ///< to delete now that nothing refers to them
    std::int64_t version = 0;
  };
  engine::Result<Finalized> FinalizeUploads(const std::string& accountId,
                                            const std::vector<std::string>& names,
                                            std::int64_t now);
  struct Removed {
    FileRefusal refusal;
    std::vector<std::string> blobs;
    std::int64_t version = 0;
  };
  engine::Result<Removed> AbortUploads(const std::string& accountId,
                                       const std::vector<std::string>& names);
  engine::Result<Removed> DeleteFiles(const std::string& accountId,
                                      const std::vector<std::string>& names);

  // --- Recovery -------------------------------------------------------------------------------
  engine::Result<void> AddRecovery(const std::string& digest, const std::string& accountId,
                                   std::int64_t expires);
  /// The account of a recovery link that has not expired; `consume` ends the link.
  engine::Result<std::optional<std::string>> Recovery(const std::string& digest, std::int64_t now,
                                                      bool consume);

  // --- Rate limits ----------------------------------------------------------------------------
  /// Counts one more in the bucket's current window (of `windowStart`); the count after it.
  engine::Result<std::int64_t> Hit(const std::string& bucket, std::int64_t windowStart);
  /// The count of the bucket's current window.
  engine::Result<std::int64_t> Count(const std::string& bucket, std::int64_t windowStart);

  // --- Housekeeping ---------------------------------------------------------------------------
  struct Swept {
    std::int64_t accounts = 0;
    std::vector<std::string> blobs;
  };
  /// Deletes accounts whose deletion was asked for before `deleteBefore` (with everything they
  /// have), sessions and links that expired before `expiredBefore`, uploads opened before
  /// `staleUploadsBefore` and counters of windows before `countersBefore`. Returns the blobs that
  /// nothing refers to any more.
  engine::Result<Swept> Sweep(std::int64_t deleteBefore, std::int64_t expiredBefore,
                              std::int64_t staleUploadsBefore, std::int64_t countersBefore);
  engine::Result<void> Ping();

 private:
  Database& db_;
};

}  // namespace kavro::cloud
