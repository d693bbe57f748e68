// HTTP requests on the main thread: send() starts a request, poll() (once per frame) moves every
// transfer along without blocking and runs the callbacks. Bodies arrive in memory or stream into a
// file that appears only when the whole download succeeded. TLS peers are always verified.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::net {

enum class Method { Get, Head, Put, Post };

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  /// The HTTP status; 0 when no response came (connection refused, time-out, cancelled body).
  long status = 0;
  /// Response headers in the order received (of the last response, after redirects).
  Headers headers;
  /// The body, unless it streamed into Request::destination. For a download that got a non-2xx
  /// status the (error) body is kept here instead, up to 64 KiB.
  std::string body;
  /// Empty when the exchange completed; otherwise why not (time-out, cut-short body, DNS...).
  std::string error;

  /// The exchange completed with a 2xx status (and a download reached its file).
  bool ok() const { return error.empty() && status >= 200 && status < 300; }
  /// The first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  /// Sent with PUT and POST.
  std::string body;
  /// When set, a 2xx body streams into a temporary file beside this path, renamed over it only
  /// when the transfer completed; otherwise no file is left and an old one stays as it was.
  std::filesystem::path destination;
  double connectTimeoutSeconds = 10;
  /// The whole exchange; raise it for large downloads.
  double timeoutSeconds = 60;
  /// A body longer than this ends the exchange with an error (and a download leaves no
  /// file); 0: no limit. For bodies from outside that are read whole afterwards.
  std::int64_t maxBodyBytes = 0;
  /// Download progress on the main thread: bytes so far, and the total or -1 when not known.
  std::function<void(std::int64_t received, std::int64_t total)> onProgress;

  /// A POST or PUT with a JSON body and "Content-Type: application/json".
  static Request json(Method method, std::string url, std::string jsonBody);
};

using RequestId = std::uint64_t;
using Callback = std::function<void(const Response&)>;

class HttpClient {
 public:
  HttpClient();
  /// Cancels every request still running; none of their callbacks run.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// Starts a request; `done` runs on the main thread from a later poll(). A request that cannot
  /// even start (bad URL, unsupported scheme) also reports through `done`, from the next poll().
  RequestId send(Request request, Callback done);
  /// Stops a request; its callback never runs and a download leaves no file. Unknown ids are
  /// ignored (the request may have finished already).
  void cancel(RequestId id);
  void cancelAll();

  /// Moves transfers along and runs the callbacks of finished ones. Never blocks; nearly free
  /// when nothing is in flight. Callbacks may send or cancel requests, but must not destroy the
  /// client.
  void poll();
  /// Waits up to `seconds` for network activity (for a blocking flush at the end of a run); the
  /// per-frame path never calls it. Returns at once when nothing is in flight.
  void wait(double seconds);

  /// Requests started and not yet reported or cancelled.
  std::size_t inFlight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// "GET", "HEAD", "PUT", "POST".
std::string_view methodName(Method method);
/// The URL without its query, fragment and user credentials, for log lines.
std::string redactUrl(std::string_view url);

}  // namespace engine::net
