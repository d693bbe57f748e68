// CloudServer: the Service on an HTTP (or HTTPS) listener, with one structured log line per
// request, the periodic sweep, and a clean stop that lets the requests under way finish.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/config.h"
#include "server/service.h"

namespace httplib {
class Server;
}

namespace kavro::cloud {

class CloudServer {
 public:
  /// Opens the database and the file store and binds the port (0: a free one); fails when any
  /// of it is not possible.
  static engine::Result<std::unique_ptr<CloudServer>> Create(ServerConfig config);
  ~CloudServer();

  /// Serves until Stop(); blocks.
  void Run();
  /// Serves on a thread of its own.
  void Start();
  /// Stops taking requests, finishes those under way, ends the sweep. Safe from any thread, and
  /// more than once.
  void Stop();

  int port() const { return port_; }
  /// "http://127.0.0.1:PORT" (or https).
  std::string url() const;
  Service& service() { return *service_; }

 private:
  CloudServer() = default;
  void SweepLoop();

  std::unique_ptr<Service> service_;
  std::unique_ptr<httplib::Server> http_;
  int port_ = 0;
  bool tls_ = false;
  std::thread listener_;
  std::thread sweeper_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace kavro::cloud
