// LoopbackServer: an HTTP server on 127.0.0.1 for tests, on its own thread. Handlers are chosen by
// method and exact path; canned replies can answer late, fail with a status, cut their body short
// or serve files from a folder. Every request is recorded. It listens from construction to
// destruction.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::testing {

class LoopbackServer {
 public:
  struct Request {
    std::string method;  ///< "GET", "HEAD", "POST", ...
    std::string path;    ///< without the query
    std::string query;   ///< the raw query text without '?', or empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// The first header of that name (any case), or "" when absent.
    std::string header(std::string_view name) const;
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    /// Seconds to wait before answering (cut short when the server stops).
    double delaySeconds = 0;
    /// When set, the headers announce the whole body but only this many bytes are sent before
    /// the connection is closed.
    std::optional<std::size_t> cutAfter;
    /// When set, the body is sent again and again, chunked (no length announced), until the
    /// client hangs up: an answer without end.
    bool endless = false;
  };

  using Handler = std::function<Reply(const Request&)>;

  /// Listens on a free port. Throws std::runtime_error when it can't.
  LoopbackServer();
  /// Listens on the given port (to bring a "crashed" server back where clients expect it).
  explicit LoopbackServer(int port);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const;
  /// "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;

  /// Answers `method` `path` with the handler (replacing an earlier one). It runs on a server
  /// thread. Unregistered paths get 404.
  void on(std::string method, std::string path, Handler handler);
  /// Answers `method` `path` always with `reply`.
  void reply(std::string method, std::string path, Reply reply);
  /// Serves GET and HEAD of "<prefix>/<name>" from the file `folder`/<name> (404 when missing).
  void serveFolder(std::string prefix, std::filesystem::path folder);

  /// Everything received so far, oldest first.
  std::vector<Request> requests() const;
  std::size_t requestCount() const;
  void clearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::testing
