// The game-backend service's REST protocol on the engine HTTP client: every call is a POST of a
// JSON body to the service's origin plus the call's path, with the session ticket or the entity
// token of the signed-in account as a header; the answer is an envelope whose "code" tells
// success ("data") from failure (the service's error). File contents travel outside the calls,
// as plain PUTs and GETs of the URLs the service hands out.
//
// Without an origin the client is offline: no request leaves the device and every call fails
// with a connection error from the next poll.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cloud/backend_types.h"
#include "engine/core/json.h"
#include "engine/net/http.h"

namespace kavro {

class BackendApi {
 public:
  enum class Auth { None, SessionTicket, EntityToken };
  /// Runs with the envelope's "data" (valid during the call only).
  using DataHandler = std::function<void(const engine::json::Node& data)>;
  using ErrorHandler = std::function<void(const PlayFabError& error)>;
  using TransferHandler = std::function<void(const engine::net::Response& response)>;

  struct Timeouts {
    double connectSeconds = 10;
    double callSeconds = 30;       ///< a whole API call
    double transferSeconds = 120;  ///< a whole file upload or download
  };
  /// An API answer larger than this is refused (a file listing of a few hundred files is well
  /// below it).
  static constexpr std::int64_t kMaxAnswerBytes = 4 << 20;

  /// The service's origin ("https://host:port", no trailing slash needed); "" means offline.
  void Configure(std::string origin);
  bool IsConfigured() const { return !origin_.empty(); }
  const std::string& origin() const { return origin_; }

  void SetCredentials(std::string sessionTicket, std::string entityToken);
  /// The account's credentials are dropped; calls made before keep theirs.
  void ForgetAllCredentials();
  bool IsClientLoggedIn() const { return !sessionTicket_.empty(); }

  /// POSTs `body` (a JSON object) to origin + `path`; exactly one of the handlers runs from a
  /// later Poll().
  void Call(std::string_view path, std::string body, Auth auth, DataHandler onSuccess,
            ErrorHandler onError);
  /// PUTs raw bytes to an upload URL.
  void Put(const std::string& url, std::string bytes, TransferHandler done);
  /// GETs a download URL into `destination`, replaced only by a whole answer of at most
  /// `maxBytes`.
  void Download(const std::string& url, std::filesystem::path destination, std::int64_t maxBytes,
                TransferHandler done);

  void Poll();
  /// Waits up to `seconds` for network activity (blocking runs only).
  void Wait(double seconds);
  /// Requests not yet answered.
  std::size_t InFlight() const;
  /// Drops every request; none of their handlers run.
  void CancelAll();

  Timeouts timeouts;

  /// The outcome of a call's answer: the data handler or the error handler runs.
  static void Answer(const engine::net::Response& response, const DataHandler& onSuccess,
                     const ErrorHandler& onError);

 private:
  engine::net::HttpClient http_;
  std::string origin_;
  std::string sessionTicket_;
  std::string entityToken_;
  std::vector<std::function<void()>> deferred_;
};

}  // namespace kavro
