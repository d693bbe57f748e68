// LoopbackServer on cpp-httplib. One catch-all route per method dispatches to the handlers
// registered here, so that handlers can be added while the server runs.
#include "tests/support/loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace engine::testing {

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string LoopbackServer::Request::header(std::string_view name) const {
  // Headers are compared in the order they were stored, so with a repeated name the first one
  // wins.
  for (const auto& [key, value] : headers)
    if (equalsNoCase(key, name)) return value;
  return {};
}

struct LoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  // Wakes replies that are sitting out their delay, so that a long delay doesn't hold up the
  // destructor.
  std::condition_variable stopped;
  bool stopping = false;
  std::map<std::string, Handler> handlers;  // "METHOD path"
  std::vector<std::pair<std::string, std::filesystem::path>> folders;
  std::vector<Request> received;

  // Called with the mutex held.
  std::optional<Handler> find(const std::string& method, const std::string& path) {
    // An exact handler goes before any folder, so a test can override a single file of a served
    // folder. The handler is returned as a copy, which stays usable when on() replaces it during
    // the call.
    auto it = handlers.find(method + " " + path);
    if (it != handlers.end()) return it->second;
    // HEAD falls back to the GET handler, but only after a handler registered for HEAD itself had
    // its chance.
    if (method == "HEAD") {
      it = handlers.find("GET " + path);
      if (it != handlers.end()) return it->second;
    }
    if (method == "GET" || method == "HEAD") {
      for (const auto& [prefix, folder] : folders) {
        // The slash is part of the match, so prefix "/files" takes "/files/a.bin" but not
        // "/files2/a.bin". Folders are tried in the order they were added.
        if (!path.starts_with(prefix + "/")) continue;
        // For prefix "/files" and path "/files/a.bin" this is substr(7), which gives "a.bin".
        std::string name = path.substr(prefix.size() + 1);
        std::filesystem::path file = folder / name;
        return Handler([name, file](const Request&) {
          Reply r;
          // An empty name would mean the folder itself, and ".." could lead out of it; both get a
          // 404. The file is opened anew for each request, so changes on disk show up in the next
          // reply.
          if (name.empty() || name.find("..") != std::string::npos) return Reply{404, "not found"};
          std::ifstream in(file, std::ios::binary);
          if (!in) return Reply{404, "not found"};
          std::ostringstream bytes;
          bytes << in.rdbuf();
          r.body = bytes.str();
          r.contentType = "application/octet-stream";
          return r;
        });
      }
    }
    return std::nullopt;
  }

  void handle(const httplib::Request& in, httplib::Response& out) {
    Request request;
    request.method = in.method;
    request.path = in.path;
    // The query is taken from the raw target, so it is kept as the client sent it, without
    // decoding.
    if (auto q = in.target.find('?'); q != std::string::npos)
      request.query = in.target.substr(q + 1);
    for (const auto& [key, value] : in.headers) request.headers.emplace_back(key, value);
    request.body = in.body;
    // The handler is chosen as the request is counted: a test that sees the request and then
    // installs another handler knows which one answers it.
    std::optional<Handler> handler;
    {
      std::lock_guard lock(mutex);
      handler = find(request.method, request.path);
      received.push_back(request);
    }
    // The handler runs without the mutex, so it may call on() or requests() itself without a
    // deadlock. Handlers can therefore also run at the same time on several server threads and
    // must guard state they share.
    Reply reply = handler ? (*handler)(request) : Reply{404, "not found"};

    if (reply.delaySeconds > 0) {
      // Waiting on the condition releases the mutex, so other requests are served meanwhile. The
      // predicate ends the wait at once if the server is already stopping.
      std::unique_lock lock(mutex);
      stopped.wait_for(lock, std::chrono::duration<double>(reply.delaySeconds),
                       [this] { return stopping; });
    }

    out.status = reply.status;
    for (const auto& [key, value] : reply.headers) out.set_header(key, value);
    // An endless reply takes precedence when cutAfter is set as well.
    if (reply.endless) {
      // The provider runs after handle() has returned, so the bytes live in a shared pointer it
      // holds. An empty body would send nothing per round, hence the filler block of 65536 bytes.
      auto chunk = std::make_shared<std::string>(reply.body.empty() ? std::string(65536, 'e')
                                                                    : std::move(reply.body));
      out.set_chunked_content_provider(reply.contentType,
                                       [this, chunk](std::size_t, httplib::DataSink& sink) {
                                         {
                                           // Checked before each chunk, so the stream also ends
                                           // when the server stops while the client is still
                                           // reading. The lock is released before the write, which
                                           // may block on a slow client.
                                           std::lock_guard lock(mutex);
                                           if (stopping) return false;
                                         }
                                         return sink.write(chunk->data(), chunk->size());
                                       });
    } else if (reply.cutAfter) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      // Limited to the body's size: with a body of 1000 bytes, a cut of 300 sends 300, while a cut
      // of 5000 sends the whole body.
      const std::size_t cut = std::min(*reply.cutAfter, body->size());
      out.set_content_provider(
          body->size(), reply.contentType,
          [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Sending less than announced, then failing, makes the server drop the connection.
            if (offset < cut) return sink.write(body->data() + offset, cut - offset);
            return false;
          });
    } else {
      out.set_content(reply.body, reply.contentType);
    }
  }

  void start(int wanted) {
    // One request per connection: a connection kept alive would hold the server's stop (and
    // every test that starts one) for the keep-alive time.
    server.set_keep_alive_max_count(1);
    auto route = [this](const httplib::Request& in, httplib::Response& out) { handle(in, out); };
    // cpp-httplib sends HEAD requests through the GET routes too, so HEAD needs no route of its
    // own.
    server.Get(".*", route);
    server.Post(".*", route);
    server.Put(".*", route);
    server.Delete(".*", route);
    server.Patch(".*", route);
    if (wanted > 0) {
      // Binding happens on the caller's thread, so a port that is taken shows as an exception from
      // the constructor, before any thread exists.
      if (!server.bind_to_port("127.0.0.1", wanted))
        throw std::runtime_error("LoopbackServer: can't listen on port " + std::to_string(wanted));
      port = wanted;
    } else {
      port = server.bind_to_any_port("127.0.0.1");
      if (port <= 0) throw std::runtime_error("LoopbackServer: can't listen on a free port");
    }
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() only takes effect once the accept loop runs, so wait for it.
    while (!server.is_running()) std::this_thread::yield();
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      // The flag has to be set before server.stop() and the join: delayed and endless replies end
      // only when they see it, and the join would wait for them.
      stopping = true;
    }
    stopped.notify_all();
    server.stop();
    if (thread.joinable()) thread.join();
  }
};

LoopbackServer::LoopbackServer() : LoopbackServer(0) {}

LoopbackServer::LoopbackServer(int port) : impl_(std::make_unique<Impl>()) {
  impl_->start(port);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
LoopbackServer::~LoopbackServer() = default;

int LoopbackServer::port() const {
  return impl_->port;
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

void LoopbackServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[method + " " + path] = std::move(handler);
}

void LoopbackServer::reply(std::string method, std::string path, Reply reply) {
  on(std::move(method), std::move(path), [reply](const Request&) { return reply; });
}

void LoopbackServer::serveFolder(std::string prefix, std::filesystem::path folder) {
  std::lock_guard lock(impl_->mutex);
  impl_->folders.emplace_back(std::move(prefix), std::move(folder));
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
  // The list is copied under the lock, so the caller can walk it while further requests arrive.
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

std::size_t LoopbackServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received.size();
}

void LoopbackServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->received.clear();
}

}  // namespace engine::testing
