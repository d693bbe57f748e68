// kavro_storage_server: serves a folder of content bundles over HTTP on the loopback interface,
// so that a development run can download the storage bundles without the real content storage.
//
//   kavro_storage_server --root DIR --port N
//
// Plain static files (GET and HEAD, with Content-Length) directly under "/"; only 127.0.0.1 is
// bound, and paths leaving DIR are refused by the server library. Stops on SIGINT or SIGTERM.
#include <httplib.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr const char* kUsage = "usage: kavro_storage_server --root DIR --port N\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kavro_storage_server: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) return Fail(std::string("bad argument ") + argv[i] + "\n" + kUsage);
    const std::string_view v = argv[++i];
    if (a == "--root") {
      root = v;
    } else if (a == "--port") {
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      if (ec != std::errc() || p != v.data() + v.size() || port < 1 || port > 65535)
        return Fail("--port must be a number from 1 to 65535");
    } else {
      return Fail(std::string("unknown option ") + std::string(a) + "\n" + kUsage);
    }
  }
  if (root.empty() || port == 0)
    return Fail(std::string("--root and --port are needed\n") + kUsage);
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return Fail(root + " is not a folder");

  // The signals are taken by sigwait below, never by a handler, so stopping is orderly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  httplib::Server server;
  // The library's default also sets SO_REUSEPORT, which would let a second server (say, of an
  // older build) share the port silently; a busy port must fail instead.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  if (!server.set_mount_point("/", root)) return Fail("cannot serve " + root);
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "kavro_storage_server: %s %s %d\n", req.method.c_str(), req.path.c_str(),
                 res.status);
  });
  if (!server.bind_to_port("127.0.0.1", port))
    return Fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  std::fprintf(stderr, "kavro_storage_server: serving %s at http://127.0.0.1:%d/\n", root.c_str(),
               port);
  std::thread listener([&server] { server.listen_after_bind(); });
  int signal = 0;
  sigwait(&signals, &signal);
  server.stop();
  listener.join();
  return 0;
}
