// The HTTP side on cpp-httplib.
#include "server/http_server.h"

#include <httplib.h>

#include <chrono>

#include <fmt/core.h>

#include "server/log.h"

namespace kavro::cloud {

namespace {

// What the handler noted for the request's log line; the logger runs on the handler's thread.
thread_local std::string t_logNote;

// Turns the library's request into the form Service works on. Header names are lowercased here
// because lookups such as header("x-forwarded-for") use lowercase names.
HttpCall ToCall(const httplib::Request& req, bool tls, bool trustProxy) {
  HttpCall c;
  c.method = req.method;
  c.path = req.path;
  for (const auto& [k, v] : req.params) c.query.emplace(k, v);
  for (const auto& [k, v] : req.headers) {
    std::string name = k;
    // The cast to unsigned char keeps bytes above 0x7f from reaching tolower as negative numbers,
    // which is undefined behaviour.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    c.headers.emplace(std::move(name), v);
  }
  c.body = req.body;
  c.remoteAddress = req.remote_addr;
  if (trustProxy) {
    // The proxy appends the address it saw; whatever the client put before it is not trusted.
    const std::string forwarded = c.header("x-forwarded-for");
    if (!forwarded.empty()) {
      std::string last = forwarded.substr(forwarded.rfind(',') + 1);
      while (!last.empty() && last.front() == ' ') last.erase(0, 1);
      // A header that ends in a comma leaves nothing here, so the socket's address stays. The
      // result feeds the per-address request limits.
      if (!last.empty()) c.remoteAddress = last;
    }
  }
  c.tls = tls;
  return c;
}

void Send(const HttpReply& r, httplib::Response& res) {
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k, v);
  if (r.cutAfter) {
    // A fault of a test: announce the whole body, send part of it, then drop the connection.
    auto body = std::make_shared<std::string>(r.body);
    const std::size_t cut = *r.cutAfter;
    res.set_content_provider(
        body->size(), r.contentType,
        [body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // With 1000 bytes and a cut of 500, the first call writes min(1000, 500) = 500 bytes.
          // The next one starts at offset 500 and returns false, which makes the library give up
          // the connection short of the announced length.
          if (offset >= cut) return false;
          sink.write(body->data() + offset, std::min(length, cut - offset));
          return true;
        });
    return;
  }
  res.set_content(r.body, r.contentType);
}

}  // namespace

// Builds the server in dependent steps: the HTTP object, the Service, the routes, the bound port
// and last the sweep thread. Requests are not served until Run() or Start().
engine::Result<std::unique_ptr<CloudServer>> CloudServer::Create(ServerConfig config) {
  std::unique_ptr<CloudServer> s(new CloudServer());
  s->tls_ = !config.tlsCert.empty();
  if (s->tls_) {
    auto tls = std::make_unique<httplib::SSLServer>(config.tlsCert.c_str(), config.tlsKey.c_str());
    if (!tls->is_valid()) return engine::fail("TLS: the certificate or the key cannot be used");
    s->http_ = std::move(tls);
  } else {
    s->http_ = std::make_unique<httplib::Server>();
  }
  // These values are copied out now because config is moved into Service::Create below, while the
  // limits, the handlers and the bind still need them.
  const std::string bind = config.bind;
  const int port = config.port;
  const int threads = config.threads;
  const bool trustProxy = config.trustProxy;
  // The margin of 4096 bytes lets a file slightly over the limit reach PutBlob, which answers 413
  // with its own text; larger bodies are cut off by the library.
  const std::size_t maxPayload = static_cast<std::size_t>(config.maxFileBytes) + 4096;

  auto service = Service::Create(std::move(config));
  if (!service) return service.error();
  s->service_ = std::move(service).value();

  httplib::Server& http = *s->http_;
  http.new_task_queue = [threads] {
    return new httplib::ThreadPool(static_cast<std::size_t>(threads));
  };
  http.set_payload_max_length(maxPayload);
  http.set_read_timeout(30);
  http.set_write_timeout(60);
  // Idle keep-alive connections hold a thread; a stop waits for them at most this long.
  http.set_keep_alive_timeout(2);
  http.set_tcp_nodelay(true);
  // The handlers keep a raw pointer. It stays valid because http_ is declared after service_ in
  // the class and is therefore destroyed first.
  Service* svc = s->service_.get();
  const bool tls = s->tls_;

  // Each handler fills the reply; the logger below writes one line per request.
  auto note = [](httplib::Response&, const HttpReply& r) { t_logNote = r.logNote; };
  // The two groups become the api and name arguments. Paths of another shape never reach
  // Service::Api; a well-formed but unknown name does, and gets its JSON error.
  http.Post(R"(/(Client|File|Profile)/([A-Za-z]{1,64}))",
            [svc, tls, trustProxy, note](const httplib::Request& req, httplib::Response& res) {
              HttpReply r = svc->Api(req.matches[1], req.matches[2], ToCall(req, tls, trustProxy));
              note(res, r);
              Send(r, res);
            });
  http.Put(R"(/blob/([A-Za-z0-9_-]{8,100}))",
           [svc, tls, trustProxy, note](const httplib::Request& req, httplib::Response& res) {
             HttpReply r = svc->PutBlob(req.matches[1], ToCall(req, tls, trustProxy));
             note(res, r);
             Send(r, res);
           });
  http.Get(R"(/blob/([A-Za-z0-9_-]{8,100}))",
           [svc, tls, trustProxy, note](const httplib::Request& req, httplib::Response& res) {
             HttpReply r = svc->GetBlob(req.matches[1], ToCall(req, tls, trustProxy));
             note(res, r);
             Send(r, res);
           });
  http.Get("/health",
           [svc](const httplib::Request&, httplib::Response& res) { Send(svc->Health(), res); });
  // One handler serves both verbs: ResetPassword looks at the method to choose between showing the
  // form and taking the new password.
  auto reset = [svc, tls, trustProxy](const httplib::Request& req, httplib::Response& res) {
    Send(svc->ResetPassword(ToCall(req, tls, trustProxy)), res);
  };
  http.Get("/account/reset", reset);
  http.Post("/account/reset", reset);
  http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // Paths only: queries carry signatures and recovery tokens.
    std::vector<LogField> fields = {{"method", req.method},
                                    {"path", req.path},
                                    {"status", static_cast<std::int64_t>(res.status)},
                                    {"addr", req.remote_addr}};
    if (!t_logNote.empty()) fields.push_back({"note", t_logNote});
    // Pool threads serve many requests, and the health and reset handlers set no note. Without
    // this clearing, their lines would show the note of an earlier request on the same thread.
    t_logNote.clear();
    LogInfo("request", std::move(fields));
  });

  if (port == 0) {
    // The system chooses the port, and port_ keeps the actual number for url() and the "listening"
    // line. Zero or a negative result counts as failure.
    s->port_ = http.bind_to_any_port(bind);
    if (s->port_ <= 0) return engine::fail("cannot listen on " + bind);
  } else {
    if (!http.bind_to_port(bind, port))
      return engine::fail(
          fmt::format("cannot listen on {}:{} (in use, or not allowed)", bind, port));
    s->port_ = port;
  }
  // Started after the last step that can fail. The raw pointer remains good when the unique_ptr is
  // returned, since moving it does not move the object on the heap.
  s->sweeper_ = std::thread([raw = s.get()] { raw->SweepLoop(); });
  return s;
}

CloudServer::~CloudServer() {
  Stop();
  // Covers a Stop() that ran on the listener thread: it could not join itself, so the join is left
  // to the destructor.
  if (listener_.joinable()) listener_.join();
}

std::string CloudServer::url() const {
  return fmt::format("{}://127.0.0.1:{}", tls_ ? "https" : "http", port_);
}

void CloudServer::Run() {
  const auto& c = service_->config();
  LogInfo("listening", {{"address", c.bind},
                        {"port", static_cast<std::int64_t>(port_)},
                        {"tls", tls_},
                        {"database", std::string(service_->store().db().backend())}});
  // The port was bound in Create, so this only accepts connections, and it blocks until
  // http_->stop() or a failure of the listener.
  http_->listen_after_bind();
}

// Returns once the listener runs or after 500 waits of 2 ms, about one second. In the second case
// it returns all the same, without reporting an error.
void CloudServer::Start() {
  listener_ = std::thread([this] { Run(); });
  // Requests sent right after Start() must find the listener accepting.
  for (int i = 0; i < 500 && !http_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void CloudServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Set under the mutex so that SweepLoop cannot test the flag, miss the notification and then
    // sleep for an hour. A second caller returns at once and does not wait for the first one to
    // finish.
    stopping_ = true;
  }
  wake_.notify_all();
  http_->stop();
  // A thread cannot join itself, hence the comparison of ids.
  if (listener_.joinable() && listener_.get_id() != std::this_thread::get_id()) listener_.join();
  if (sweeper_.joinable()) sweeper_.join();
  LogInfo("stopped");
}

void CloudServer::SweepLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The sweep runs without the lock; otherwise Stop() could not even set stopping_ until the
    // sweep was over. The first sweep comes right at the start, the next ones an hour after the
    // previous one ended.
    lock.unlock();
    service_->Sweep();
    lock.lock();
    wake_.wait_for(lock, std::chrono::hours(1), [this] { return stopping_; });
  }
}

}  // namespace kavro::cloud
