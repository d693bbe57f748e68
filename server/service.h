// The protocol of the game-backend service as far as the app uses it, served from the Store:
// every API call is answered with the success or the error envelope; file contents go through
// signed, expiring URLs of this server; the account recovery page sets a new password. Nothing
// here knows HTTP libraries: a call comes in as method, path, headers and body and goes out as
// status, headers and body.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/json.h"
#include "server/blob_store.h"
#include "server/config.h"
#include "server/crypto.h"
#include "server/mailer.h"
#include "server/store.h"

namespace kavro::cloud {

struct HttpCall {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  /// Header values by lower-case name.
  std::map<std::string, std::string> headers;
  std::string body;
  std::string remoteAddress;
  bool tls = false;

  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  /// Fault of a test: only this many bytes of the body are sent, then the connection closes.
  std::optional<std::size_t> cutAfter;
  /// What the log line of the request names (the error, the account), never a secret.
  std::string logNote;
};

/// Faults a test switches on, to see the client cope: they change nothing else.
struct Faults {
  std::atomic<int> delayMs{0};           ///< every API answer waits this long
  std::atomic<int> failNextCalls{0};     ///< the next API calls answer 503 without an envelope
  std::atomic<int> failNextPuts{0};      ///< the next file uploads answer 500
  std::atomic<int> cutNextDownloads{0};  ///< the next file downloads stop halfway
  std::atomic<int> expireNextLinks{0};   ///< the next file links handed out have expired already
};

class Service {
 public:
  static engine::Result<std::unique_ptr<Service>> Create(ServerConfig config);
  ~Service();

  /// POST /{Client,File,Profile}/{name}.
  HttpReply Api(const std::string& api, const std::string& name, const HttpCall& call);
  HttpReply PutBlob(const std::string& key, const HttpCall& call);
  HttpReply GetBlob(const std::string& key, const HttpCall& call);
  HttpReply Health();
  /// GET and POST /account/reset: the page a recovery e-mail links to.
  HttpReply ResetPassword(const HttpCall& call);

  /// Drops what has expired and the accounts whose deletion is due.
  void Sweep();

  std::int64_t Now() const;
  const ServerConfig& config() const { return config_; }
  Store& store() { return *store_; }
  BlobStore& blobs() { return *blobs_; }
  Mailer& mailer() { return *mailer_; }
  Faults faults;

 private:
  Service() = default;
  struct Context;
  HttpReply Dispatch(const std::string& call, Context& cx);

  HttpReply LoginWithAndroidDeviceID(Context& cx);
  HttpReply LoginWithEmailAddress(Context& cx);
  HttpReply RegisterPlayFabUser(Context& cx);
  HttpReply SendAccountRecoveryEmail(Context& cx);
  HttpReply LinkAndroidDeviceID(Context& cx);
  HttpReply UnlinkAndroidDeviceID(Context& cx);
  HttpReply AddOrUpdateContactEmail(Context& cx);
  HttpReply ExecuteCloudScript(Context& cx);
  HttpReply SetProfileLanguage(Context& cx);
  HttpReply GetFiles(Context& cx);
  HttpReply InitiateFileUploads(Context& cx);
  HttpReply FinalizeFileUploads(Context& cx);
  HttpReply AbortFileUploads(Context& cx);
  HttpReply DeleteFiles(Context& cx);

  /// A refusal when the address made too many sign-in requests this minute.
  std::optional<HttpReply> LimitAddress(const Context& cx);
  /// Log-in answer data with fresh credentials.
  engine::Result<std::string> SignIn(const Account& account, bool newlyCreated,
                                     const std::string& deviceId, const Context& cx, bool withInfo);
  std::optional<HttpReply> NeedTicket(Context& cx);
  std::optional<HttpReply> NeedEntity(Context& cx);
  std::string Origin(const HttpCall& call) const;
  std::string SignedUrl(const HttpCall& call, const std::string& op, const std::string& key,
                        double minutes);
  /// The "Metadata" member: each file with its signed download link.
  void WriteMetadata(engine::json::Writer& w, const HttpCall& call,
                     const std::vector<StoredFile>& files);
  bool ValidUrl(const HttpCall& call, const std::string& op, const std::string& key,
                HttpReply& refusal) const;
  engine::Result<std::string> Hash(std::string_view password);
  void DropBlobs(const std::vector<std::string>& keys);

  ServerConfig config_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<BlobStore> blobs_;
  std::unique_ptr<Mailer> mailer_;
  std::optional<SigningKey> key_;
  std::unique_ptr<std::counting_semaphore<64>> hashing_;
};

}  // namespace kavro::cloud
