// kavro_analytics_sink: a loopback stand-in for the product-analytics service. It accepts
// POST /2/httpapi on 127.0.0.1, checks the body the way the service does, answers as the service
// would, and appends every accepted event as one JSON line to a file or stdout. Headless.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/json.h"
#include "engine/platform/clock.h"

namespace {

constexpr const char* kUsage = R"(usage: kavro_analytics_sink [options]
Listens on 127.0.0.1 for event uploads (POST /2/httpapi) and writes each accepted event as one
JSON line.
  --port N          port to listen on (default 8321)
  --out FILE        append events to FILE instead of stdout
  --fail-status N   answer every request with status N (e.g. 503, 429), accepting nothing
  --api-key KEY     accept only this key (default: any 32 hexadecimal characters)
  --help            this text
)";

// A body of exactly 1048576 bytes still passes; one byte more is answered with 413 before any
// parsing.
constexpr std::size_t kMaxBody = 1024 * 1024;
constexpr std::size_t kMaxEvents = 2000;
// Used unless a request brings its own options.min_id_length.
constexpr std::size_t kMinIdLength = 5;
// Clock ticks of 100 ns between the engine clock's zero and 1970-01-01; nowUnixMs subtracts it.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000;

// The defaults double as "not set": an empty `out` means stdout, failStatus 0 means normal
// answers, and an empty apiKey lets any well-formed key through.
struct Options {
  int port = 8321;
  std::string out;
  int failStatus = 0;
  std::string apiKey;
};

bool isHexKey(std::string_view key) {
  if (key.size() != 32) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Ids the service refuses outright.
bool isRefusedId(std::string id) {
  // Entries must be lower case, because the id is lowered before the lookup.
  static const std::set<std::string> kRefused = {
      "anonymous", "nil", "none", "null", "n/a", "na",     "undefined",
      "unknown",   "",    "{}",   "0",    "-1",  "lmy47d", "00000000-0000-0000-0000-000000000000"};
  // `id` is a by-value copy, so it can be lowered in place: "NULL" and "Null" both match "null".
  // Only ASCII letters change.
  for (char& c : id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return kRefused.count(id) > 0;
}

// The JSON writer adds the quotes and escapes, so request text can be pasted into the hand-built
// answers.
std::string quote(std::string_view s) {
  engine::json::Writer w;
  w.value(s);
  return w.take();
}

// The node as compact JSON text.
std::string toJson(const engine::json::Node& n) {
  if (n.isNull()) return "null";
  if (n.isBool()) return n.asBool() ? "true" : "false";
  // Tested ahead of isNumber so that whole numbers, such as millisecond times, are printed digit
  // for digit and don't go through a double.
  if (n.isInteger()) return std::to_string(n.asInt());
  if (n.isNumber()) {
    engine::json::Writer w;
    w.value(n.asDouble());
    return w.take();
  }
  if (n.isString()) return quote(n.asStringView());
  std::string out;
  if (n.isArray()) {
    out = "[";
    for (std::size_t i = 0; i < n.size(); ++i) out += (i ? "," : "") + toJson(n.at(i));
    return out + "]";
  }
  // Whatever matched no test above is treated as an object. Members keep the order in which
  // members() yields them.
  out = "{";
  bool first = true;
  for (const auto& [name, value] : n.members()) {
    out += (first ? "" : ",") + quote(name) + ":" + toJson(value);
    first = false;
  }
  return out + "}";
}

std::int64_t nowUnixMs() {
  engine::SystemWallClock clock;
  // One minute is 600,000,000 ticks, so an offset of +120 minutes takes off 72,000,000,000. After
  // the epoch is removed, 10,000 ticks make one millisecond.
  const std::int64_t utc =
      clock.nowLocalTicks() - static_cast<std::int64_t>(clock.utcOffsetMinutes()) * 600'000'000;
  return (utc - kUnixEpochTicks) / 10'000;
}

struct Answer {
  int status;
  std::string body;
};

// `extra` is inserted unescaped just before the closing brace, so it must be empty or start with a
// comma and hold valid JSON members, such as ,"missing_field":"events".
Answer error(int status, std::string_view text, std::string_view extra = "") {
  return {status, "{\"code\":" + std::to_string(status) + ",\"error\":" + quote(text) +
                      std::string(extra) + "}"};
}

// One instance serves every request, and the server may run handlers on several threads. options_
// doesn't change after construction; out_ and seen_ are used only under mutex_.
class Sink {
 public:
  Sink(Options options, std::FILE* out) : options_(std::move(options)), out_(out) {}

  // The first failed check decides the answer. Storing starts only after the whole batch has
  // passed, so a refused request leaves neither output nor dedup keys behind.
  Answer handle(const httplib::Request& req) {
    if (options_.failStatus)
      return error(options_.failStatus, options_.failStatus == 429
                                            ? "Too many requests for some devices and users"
                                            : "Simulated failure");
    if (req.body.size() > kMaxBody) return error(413, "Payload too large");
    // A prefix test, so "application/json; charset=utf-8" passes as well.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
      return error(400, "Invalid JSON request body");
    auto doc = engine::json::Document::parse(req.body);
    if (!doc || !doc->root().isObject()) return error(400, "Invalid JSON request body");
    engine::json::Node root = doc->root();

    auto key = root.member("api_key");
    if (!key || !key->isString())
      return error(400, "Request missing required field", R"(,"missing_field":"api_key")");
    // The 32-digit hexadecimal form is required even when a particular key was configured.
    if (!isHexKey(key->asStringView()) ||
        (!options_.apiKey.empty() && key->asStringView() != options_.apiKey))
      return error(400, "Invalid API key");
    auto events = root.member("events");
    if (!events || !events->isArray())
      return error(400, "Request missing required field", R"(,"missing_field":"events")");
    if (events->size() > kMaxEvents) return error(413, "Payload too large");

    std::size_t minId = kMinIdLength;
    // A negative or non-integer value is ignored and leaves the default of 5; 0 turns the length
    // test off.
    if (auto options = root.member("options"); options && options->isObject())
      if (auto m = options->member("min_id_length"); m && m->isInteger() && m->asInt() >= 0)
        minId = static_cast<std::size_t>(m->asInt());

    // Field name to the indexes of the offending events. All events are checked before answering,
    // so one response names every problem found.
    std::map<std::string, std::vector<std::size_t>> missing, invalid;
    for (std::size_t i = 0; i < events->size(); ++i) {
      engine::json::Node e = events->at(i);
      if (!e.isObject()) {
        invalid["event"].push_back(i);
        // A non-object has no members to look up, so it is reported once, under "event".
        continue;
      }
      auto type = e.member("event_type");
      if (!type || !type->isString() || type->asStringView().empty())
        missing["event_type"].push_back(i);
      bool anyId = false, refused = false;
      for (const char* field : {"user_id", "device_id"}) {
        auto id = e.member(field);
        // An id that is absent, not a string or too short counts as not given, not as invalid.
        // With the default minimum, an event whose only id is user_id "ab" is therefore listed as
        // missing device_id.
        if (!id || !id->isString() || id->asStringView().size() < minId) continue;
        if (isRefusedId(id->asString())) {
          refused = true;
          invalid[field].push_back(i);
        } else {
          anyId = true;
        }
      }
      // An event with a refused id is already in `invalid`, so it isn't listed as missing too.
      if (!anyId && !refused) missing["device_id"].push_back(i);
      // The time is optional, but must be an integer when present.
      if (auto t = e.member("time"); t && !t->isInteger()) invalid["time"].push_back(i);
    }
    // One bad event refuses the whole batch, including the good ones.
    if (!missing.empty() || !invalid.empty()) {
      auto list = [](const std::map<std::string, std::vector<std::size_t>>& m) {
        std::string s = "{";
        for (const auto& [field, indexes] : m) {
          // A size above 1 means a field already follows the opening brace, so a comma is due. Bad
          // times in events 0 and 3 give {"time":[0,3]}.
          s += (s.size() > 1 ? "," : "") + quote(field) + ":[";
          for (std::size_t j = 0; j < indexes.size(); ++j)
            s += (j ? "," : "") + std::to_string(indexes[j]);
          s += "]";
        }
        return s + "}";
      };
      return error(400, "Invalid field values on some events",
                   ",\"events_with_invalid_fields\":" + list(invalid) +
                       ",\"events_with_missing_fields\":" + list(missing));
    }

    // Held until the return, so that the duplicate check, the lines and the flush of one request
    // can't interleave with another's.
    std::lock_guard lock(mutex_);
    std::size_t fresh = 0;
    for (std::size_t i = 0; i < events->size(); ++i) {
      engine::json::Node e = events->at(i);
      auto insert = e.member("insert_id");
      auto device = e.member("device_id");
      // An event without a string insert_id can't be recognised again and is written each time it
      // arrives.
      if (insert && insert->isString()) {
        // The newline keeps the two parts apart: device "ab" with insert "c" must not equal device
        // "a" with insert "bc".
        std::string dedupKey =
            (device && device->isString() ? device->asString() : "") + "\n" + insert->asString();
        if (!seen_.insert(std::move(dedupKey)).second) continue;  // a retry of one already stored
      }
      std::string line = toJson(e) + "\n";
      std::fputs(line.c_str(), out_);
      ++fresh;
    }
    // Flushed before the answer goes out, so a reader of the file finds the events once the client
    // has its 200.
    std::fflush(out_);
    std::fprintf(stderr, "kavro_analytics_sink: %zu events, %zu new\n", events->size(), fresh);
    // Duplicates count as ingested: three events with one repeat answer 3, while the log line says
    // 2 new.
    return {200, "{\"code\":200,\"events_ingested\":" + std::to_string(events->size()) +
                     ",\"payload_size_bytes\":" + std::to_string(req.body.size()) +
                     ",\"server_upload_time\":" + std::to_string(nowUnixMs()) + "}"};
  }

 private:
  Options options_;
  std::FILE* out_;
  std::mutex mutex_;
  // Held in memory only, so after a restart a repeated event is written again.
  std::set<std::string> seen_;  // (device id, insert id) pairs already stored
};

// The whole text must be a number: "80x" fails on the leftover character, "" because nothing was
// read. `out` is written only on success, so a default survives a bad value.
bool parseInt(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || end == text || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Takes the following argument and moves `i` past it; null after the last one, which makes the
    // option's condition fail and leads to the usage message.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    // The conditions do the parsing. For --port and --fail-status, parseInt has already stored the
    // value, hence the empty branches.
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--port" && (v = next()) && parseInt(v, 1, 65535, options.port)) {
    } else if (a == "--out" && (v = next())) {
      options.out = v;
    } else if (a == "--fail-status" && (v = next()) && parseInt(v, 100, 599, options.failStatus)) {
    } else if (a == "--api-key" && (v = next()) && isHexKey(v)) {
      options.apiKey = v;
    } else {
      std::fprintf(stderr, "kavro_analytics_sink: bad option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }

  std::FILE* out = stdout;
  if (!options.out.empty()) {
    out = std::fopen(options.out.c_str(), "a");
    if (!out) {
      std::perror(("kavro_analytics_sink: " + options.out).c_str());
      return 1;
    }
  }

  // Signals go to one waiting thread, which stops the server cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Must come before any thread starts: new threads inherit the mask, so no server thread is ended
  // by the signal, and sigwait needs it blocked.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Sink sink(options, out);
  httplib::Server server;
  server.Post("/2/httpapi", [&](const httplib::Request& req, httplib::Response& res) {
    Answer a = sink.handle(req);
    res.status = a.status;
    res.set_content(a.body, "application/json");
  });
  auto wrongPath = [](const httplib::Request&, httplib::Response& res) {
    Answer a = error(400, "Invalid request path");
    res.status = a.status;
    res.set_content(a.body, "application/json");
  };
  // Registered after the real route, because handlers are tried in order and ".*" would otherwise
  // catch /2/httpapi too.
  server.Get(".*", wrongPath);
  server.Post(".*", wrongPath);
  server.Put(".*", wrongPath);

  // Binding apart from listening reports a busy port before the waiter exists; returning with an
  // unjoined std::thread would terminate the process.
  if (!server.bind_to_port("127.0.0.1", options.port)) {
    std::fprintf(stderr, "kavro_analytics_sink: can't listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    server.stop();
  });
  std::fprintf(
      stderr, "kavro_analytics_sink: listening on http://127.0.0.1:%d%s\n", options.port,
      options.failStatus
          ? (" (answering " + std::to_string(options.failStatus) + " to everything)").c_str()
          : "");
  // Blocks until the waiter calls stop() or the listener fails.
  server.listen_after_bind();
  // The listener may end on its own (an error): release the waiter the same way a signal would.
  kill(getpid(), SIGTERM);
  // If a signal had already woken the waiter, the extra SIGTERM stays blocked and pending, so the
  // normal exit code is still returned.
  waiter.join();
  if (out != stdout) std::fclose(out);
  return 0;
}
