// UploadClient: queue on disk, batches, pauses and the service's answers (see the header).
#include "engine/analytics/upload_client.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/net/http.h"

namespace engine::analytics {

namespace {

constexpr std::string_view kPath = "/2/httpapi";
constexpr std::string_view kQueueKind = "kavro-analytics";
constexpr int kQueueVersion = 1;
// The service keeps at most this many characters of any string.
constexpr std::size_t kMaxString = 1024;
// A queue write that failed is tried again after this long, not every frame.
constexpr double kWriteRetrySeconds = 5;
// The service asks for a pause of this long after it throttled a device.
constexpr double kThrottlePauseSeconds = 30;
// Ticks (100 ns) from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000;
constexpr double kOverdue = -std::numeric_limits<double>::infinity();

// Cut to at most kMaxString bytes without splitting a UTF-8 sequence.
std::string_view clip(std::string_view s) {
  if (s.size() <= kMaxString) return s;
  std::size_t end = kMaxString;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

void writeProperties(json::Writer& w, const Properties& properties) {
  w.beginObject();
  for (const auto& [key, value] : properties) {
    w.key(clip(key));
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>)
            w.value(clip(v));
          else
            w.value(v);
        },
        value);
  }
  w.endObject();
}

// Ids the service refuses (and answers 400 for) or silently removes.
bool isUsableId(std::string_view id) {
  static constexpr std::string_view kRefused[] = {"anonymous",
                                                  "nil",
                                                  "none",
                                                  "null",
                                                  "n/a",
                                                  "na",
                                                  "undefined",
                                                  "unknown",
                                                  "{}",
                                                  "0",
                                                  "-1",
                                                  "lmy47d",
                                                  "00000000-0000-0000-0000-000000000000"};
  if (id.size() < 5) return false;
  std::string lowered(id);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(std::begin(kRefused), std::end(kRefused), lowered) == std::end(kRefused);
}

bool isLoopbackHost(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// "<origin>/2/httpapi", or an error naming what is wrong with the origin.
Result<std::string> endpointFor(std::string_view origin) {
  while (origin.ends_with('/')) origin.remove_suffix(1);
  if (origin.find_first_of("?#@ ") != std::string_view::npos)
    return fail("the server origin must be a plain scheme and host");
  bool https = origin.starts_with("https://");
  bool http = origin.starts_with("http://");
  if (!https && !http) return fail("the server origin must start with https://");
  std::string_view rest = origin.substr(https ? 8 : 7);
  std::string_view host = rest.substr(0, rest.find('/'));
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return fail("the server origin has no host");
  // The key travels in the body: plain http only where it never leaves the machine.
  if (http && !isLoopbackHost(host))
    return fail("the server origin must use https (plain http only for a loopback host)");
  return std::string(origin) + std::string(kPath);
}

void sodiumBytes(unsigned char* out, std::size_t n) {
  if (sodium_init() < 0) {
    // Without a working random source, ids would collide; fail loudly rather than silently.
    log::error("analytics: libsodium could not start");
  }
  randombytes_buf(out, n);
}

std::string errorText(const net::Response& r) {
  if (!r.error.empty()) return r.error;
  auto doc = json::Document::parse(r.body);
  if (doc && doc->root().isObject())
    if (auto e = doc->root().member("error"); e && e->isString()) return e->asString();
  return "status " + std::to_string(r.status);
}

}  // namespace

void describeDevice(UploadClient::Config& config, const SystemInfo& system) {
  config.deviceModel = system.deviceModel;
  std::string_view os = system.operatingSystem;
  const std::size_t at = os.rfind("Linux ");
  config.osVersion = at == std::string_view::npos ? std::string() : std::string(os.substr(at + 6));
}

bool UploadClient::isValidApiKey(std::string_view key) {
  return key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

UploadClient::UploadClient(Config config, const Clock& clock, const WallClock& wallClock)
    : config_(std::move(config)),
      clock_(clock),
      wallClock_(wallClock),
      http_(std::make_unique<net::HttpClient>()) {
  if (!config_.randomBytes) config_.randomBytes = sodiumBytes;
  config_.maxBatchEvents = std::max<std::size_t>(1, config_.maxBatchEvents);
  config_.maxQueuedEvents = std::max<std::size_t>(1, config_.maxQueuedEvents);
  batchLimit_ = config_.maxBatchEvents;
  sessionId_ = nowUnixMs();

  auto endpoint = endpointFor(config_.serverOrigin);
  if (config_.apiKey.empty()) {
    log::warn("analytics: no API key is configured; events are kept, not sent");
  } else if (!isValidApiKey(config_.apiKey)) {
    log::warn("analytics: the API key is not 32 hexadecimal characters; events are kept, not sent");
  } else if (!endpoint) {
    log::warn("analytics: {}; events are kept, not sent", endpoint.message());
  } else {
    endpoint_ = endpoint.value();
    sendable_ = true;
  }
  if (!config_.userId.empty() && !isUsableId(config_.userId)) {
    log::warn("analytics: user id refused by the service; events go without it");
    config_.userId.clear();
  }
  load();
}

UploadClient::~UploadClient() {
  http_.reset();
  if (dirty_) save();
}

// ---- the queue file ----

void UploadClient::load() {
  const auto& path = config_.queueFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    deviceId_ = newUuid() + "R";
    dirty_ = true;
    return;
  }
  // The queue's bound in events times the longest event the service keeps, with room to spare.
  auto text = files::read(path, 64u << 20);
  if (!text) {
    auto aside = files::moveAside(path);
    log::warn("analytics: can't read the queue ({}); starting a new one{}", text.message(),
              aside ? " (old one kept as " + aside->filename().string() + ")" : "");
    deviceId_ = newUuid() + "R";
    dirty_ = true;
    return;
  }

  std::size_t bad = 0;
  bool first = true;
  std::string_view rest = text.value();
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty()) continue;
    auto doc = json::Document::parse(line);
    if (!doc || !doc->root().isObject()) {
      ++bad;
      first = false;
      continue;
    }
    json::Node root = doc->root();
    if (first) {
      first = false;
      auto kind = root.member("queue");
      auto version = root.member("version");
      auto device = root.member("device_id");
      if (kind && kind->isString() && kind->asStringView() == kQueueKind && version &&
          version->isInteger() && version->asInt() == kQueueVersion && device &&
          device->isString() && isUsableId(device->asStringView())) {
        deviceId_ = device->asString();
        continue;
      }
      if (kind) {  // a header, but not one this version understands
        ++bad;
        continue;
      }
    }
    auto insertId = root.member("insert_id");
    auto type = root.member("event_type");
    if (!insertId || !insertId->isString() || !type || !type->isString()) {
      ++bad;
      continue;
    }
    Queued q;
    q.json = std::string(line);
    q.insertId = insertId->asString();
    q.type = type->asString();
    if (auto device = root.member("device_id"); device && device->isString())
      q.deviceId = device->asString();
    q.since = kOverdue;
    queue_.push_back(std::move(q));
  }

  if (deviceId_.empty()) {
    deviceId_ = newUuid() + "R";
    dirty_ = true;
  }
  if (bad > 0) {
    // Keep the original for inspection; the next write starts a clean file.
    auto aside = files::moveAside(path);
    log::warn("analytics: {} unreadable lines in the queue; kept {} events{}", bad, queue_.size(),
              aside ? " (original kept as " + aside->filename().string() + ")" : "");
    dirty_ = true;
  }
  trimToBound();
  if (!queue_.empty()) log::info("analytics: {} events waiting from an earlier run", queue_.size());
}

void UploadClient::save() {
  json::Writer header;
  header.beginObject();
  header.key("queue");
  header.value(kQueueKind);
  header.key("version");
  header.value(kQueueVersion);
  header.key("device_id");
  header.value(deviceId_);
  header.endObject();
  std::string text = header.take();
  text += '\n';
  for (const Queued& q : queue_) {
    text += q.json;
    text += '\n';
  }
  auto written = files::writeAtomic(config_.queueFile, text);
  if (!written) {
    if (!writeFailing_) log::warn("analytics: can't write the queue: {}", written.message());
    writeFailing_ = true;
    nextWriteAt_ = clock_.seconds() + kWriteRetrySeconds;
    return;
  }
  if (writeFailing_) log::info("analytics: the queue is written again");
  writeFailing_ = false;
  dirty_ = false;
}

void UploadClient::trimToBound() {
  if (queue_.size() <= config_.maxQueuedEvents) return;
  const std::size_t drop = queue_.size() - config_.maxQueuedEvents;
  if (!overflowLogged_)
    log::warn("analytics: more than {} events waiting; dropping the oldest",
              config_.maxQueuedEvents);
  overflowLogged_ = true;
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(drop));
  dirty_ = true;
}

// ---- events ----

std::string UploadClient::newUuid() {
  unsigned char b[16];
  config_.randomBytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

std::int64_t UploadClient::nowUnixMs() const {
  const std::int64_t utcTicks =
      wallClock_.nowLocalTicks() -
      static_cast<std::int64_t>(wallClock_.utcOffsetMinutes()) * 600'000'000;
  return (utcTicks - kUnixEpochTicks) / 10'000;
}

void UploadClient::setUserId(std::string userId) {
  if (!userId.empty() && !isUsableId(userId)) {
    log::warn("analytics: user id refused by the service; events go without it");
    userId.clear();
  }
  config_.userId = std::move(userId);
}

void UploadClient::setLanguage(std::string language) {
  config_.language = std::move(language);
}

void UploadClient::resetIdentity() {
  config_.userId.clear();
  deviceId_ = newUuid() + "R";
  dirty_ = true;
}

void UploadClient::logEvent(std::string eventType, Properties eventProperties) {
  enqueue(std::move(eventType), eventProperties.empty() ? nullptr : &eventProperties, nullptr);
}

void UploadClient::setUserProperties(Properties userProperties) {
  if (userProperties.empty()) return;
  enqueue("$identify", nullptr, &userProperties);
}

void UploadClient::enqueue(std::string eventType, const Properties* eventProperties,
                           const Properties* userProperties) {
  if (eventType.empty()) {
    log::warn("analytics: an event without a name is dropped");
    return;
  }
  Queued q;
  q.insertId = newUuid();
  q.deviceId = deviceId_;
  q.type = std::string(clip(eventType));
  q.since = clock_.seconds();

  json::Writer w;
  w.beginObject();
  w.key("event_type");
  w.value(q.type);
  if (!config_.userId.empty()) {
    w.key("user_id");
    w.value(clip(config_.userId));
  }
  w.key("device_id");
  w.value(q.deviceId);
  w.key("time");
  w.value(nowUnixMs());
  w.key("insert_id");
  w.value(q.insertId);
  w.key("session_id");
  w.value(sessionId_);
  auto text = [&](std::string_view key, const std::string& value) {
    if (value.empty()) return;
    w.key(key);
    w.value(clip(value));
  };
  text("platform", config_.platform);
  text("os_name", config_.osName);
  text("os_version", config_.osVersion);
  text("app_version", config_.appVersion);
  text("device_model", config_.deviceModel);
  text("language", config_.language);
  if (eventProperties) {
    w.key("event_properties");
    writeProperties(w, *eventProperties);
  }
  if (userProperties) {
    // Plain values may not sit beside operators, so they all go inside "$set".
    w.key("user_properties");
    w.beginObject();
    w.key("$set");
    writeProperties(w, *userProperties);
    w.endObject();
  }
  w.endObject();
  q.json = w.take();

  queue_.push_back(std::move(q));
  dirty_ = true;
  trimToBound();
}

// ---- sending ----

void UploadClient::poll() {
  http_->poll();
  const double now = clock_.seconds();
  if (dirty_ && now >= nextWriteAt_) save();
  if (!canSend() || request_ || queue_.empty()) {
    if (queue_.empty()) flushRequested_ = false;
    return;
  }
  if (!flushRequested_) {
    if (now < pausedUntil_) return;
    const bool full = queue_.size() >= config_.flushQueueSize;
    const bool waitedLongEnough = now - queue_.front().since >= config_.flushIntervalSeconds;
    if (!full && !waitedLongEnough) return;
  }
  sendBatch();
}

void UploadClient::flushNow() {
  if (dirty_) save();
  flushRequested_ = true;
  if (canSend() && !request_ && !queue_.empty()) sendBatch();
}

bool UploadClient::drain(double maxSeconds) {
  flushNow();
  const int startFailures = failures_;
  constexpr double kStep = 0.05;
  const double end = clock_.seconds() + maxSeconds;
  // Bounded in steps too, so that a clock that does not move (simulated time) still ends it.
  const auto steps = static_cast<long>(std::ceil(std::max(0.0, maxSeconds) / kStep)) + 1;
  for (long i = 0; i < steps && !queue_.empty() && canSend(); ++i) {
    if (!request_ && failures_ != startFailures) break;
    if (clock_.seconds() > end) break;
    http_->wait(kStep);
    poll();
  }
  if (dirty_) save();
  return queue_.empty();
}

void UploadClient::sendBatch() {
  const std::size_t n = std::min(batchLimit_, queue_.size());
  inFlight_.clear();
  std::string events;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) events += ',';
    events += queue_[i].json;
    inFlight_.push_back(queue_[i].insertId);
  }
  json::Writer key;
  key.value(config_.apiKey);
  net::Request request;
  request.method = net::Method::Post;
  request.url = endpoint_;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = "{\"api_key\":" + key.take() + ",\"events\":[" + events + "]}";
  request.timeoutSeconds = config_.requestTimeoutSeconds;
  request_ = http_->send(std::move(request), [this](const net::Response& r) { onResponse(r); });
}

void UploadClient::removeInFlight(const std::vector<std::size_t>& indexes) {
  std::set<std::string_view> ids;
  for (std::size_t i : indexes)
    if (i < inFlight_.size()) ids.insert(inFlight_[i]);
  std::erase_if(queue_, [&](const Queued& q) { return ids.count(q.insertId) > 0; });
  dirty_ = true;
}

void UploadClient::backOff(double atLeast) {
  ++failures_;
  double pause = config_.retryBaseSeconds * std::pow(2.0, std::min(failures_ - 1, 30));
  pause = std::max(atLeast, std::min(pause, config_.retryMaxSeconds));
  pausedUntil_ = clock_.seconds() + pause;
  flushRequested_ = false;
}

void UploadClient::onResponse(const net::Response& r) {
  request_.reset();
  const std::size_t n = inFlight_.size();
  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;

  if (r.ok()) {
    removeInFlight(all);
    failures_ = 0;
    pausedUntil_ = 0;
    batchLimit_ = std::min(config_.maxBatchEvents, batchLimit_ * 2);
    log::debug("analytics: {} events accepted", n);
  } else if (r.status == 400) {
    handleBadRequest(r);
  } else if (r.status == 413) {
    // Too large: halve the batch; a single event too large can never go.
    if (n <= 1) {
      removeInFlight(all);
      log::warn("analytics: event too large for the service, dropped");
    } else {
      batchLimit_ = std::max<std::size_t>(1, n / 2);
    }
  } else if (r.status == 429) {
    backOff(kThrottlePauseSeconds);
    log::info("analytics: throttled by the service; next try in {:.0f} s",
              pausedUntil_ - clock_.seconds());
  } else if (r.status == 0 || r.status == 408 || r.status >= 500) {
    backOff(0);
    log::info("analytics: upload failed ({}); next try in {:.0f} s", errorText(r),
              pausedUntil_ - clock_.seconds());
  } else {
    // Anything else (403, 404, ...) is no reason to lose the events: keep them, retry rarely.
    ++failures_;
    pausedUntil_ = clock_.seconds() + config_.retryMaxSeconds;
    flushRequested_ = false;
    log::warn("analytics: upload refused ({}); next try in {:.0f} s", errorText(r),
              config_.retryMaxSeconds);
  }
  inFlight_.clear();
}

void UploadClient::handleBadRequest(const net::Response& r) {
  const std::size_t n = inFlight_.size();
  std::string error;
  std::set<std::size_t> rejected;
  auto doc = json::Document::parse(r.body);
  if (doc && doc->root().isObject()) {
    json::Node root = doc->root();
    if (auto e = root.member("error"); e && e->isString()) error = e->asString();
    auto addIndexes = [&](json::Node list) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        json::Node v = list.at(i);
        if (v.isInteger() && v.asInt() >= 0 && static_cast<std::size_t>(v.asInt()) < n)
          rejected.insert(static_cast<std::size_t>(v.asInt()));
      }
    };
    for (const char* field : {"events_with_invalid_fields", "events_with_missing_fields"})
      if (auto m = root.member(field); m && m->isObject())
        for (const auto& [name, list] : m->members())
          if (list.isArray()) addIndexes(list);
    if (auto s = root.member("silenced_events"); s && s->isArray()) addIndexes(*s);
    if (auto s = root.member("silenced_devices"); s && s->isArray()) {
      std::set<std::string> devices;
      for (std::size_t i = 0; i < s->size(); ++i)
        if (s->at(i).isString()) devices.insert(s->at(i).asString());
      for (std::size_t i = 0; i < n; ++i) {
        auto it = std::find_if(queue_.begin(), queue_.end(),
                               [&](const Queued& q) { return q.insertId == inFlight_[i]; });
        if (it != queue_.end() && devices.count(it->deviceId)) rejected.insert(i);
      }
    }
  }
  if (error.empty()) error = "status 400";

  if (error.find("Invalid API key") != std::string::npos) {
    // No batch can succeed with this key; keep the events for a run with a good one.
    keyRejected_ = true;
    log::error("analytics: the service refused the API key; sending stops, events are kept");
    return;
  }
  // Only the service's own word that events are bad drops any; a plain 400 (a proxy, a request
  // the service could not read) says nothing about them.
  const bool eventsRefused = error == "Invalid event JSON" ||
                             error == "Invalid field values on some events" ||
                             error == "Events silenced for device_id";
  if (rejected.empty() && !eventsRefused) {
    backOff(0);
    log::warn("analytics: upload refused (400: {}); the events are kept, next try in {:.0f} s",
              error, pausedUntil_ - clock_.seconds());
    return;
  }
  if (n == 1) rejected.insert(0);
  if (rejected.empty()) {
    // The service did not say which events: halve the batch until the bad one stands alone.
    batchLimit_ = std::max<std::size_t>(1, n / 2);
    log::warn("analytics: batch of {} refused ({}); resending in smaller batches", n, error);
    return;
  }
  std::string names;
  for (std::size_t i : rejected) {
    auto it = std::find_if(queue_.begin(), queue_.end(),
                           [&](const Queued& q) { return q.insertId == inFlight_[i]; });
    if (it == queue_.end()) continue;
    if (!names.empty()) names += ", ";
    names += it->type;
  }
  removeInFlight(std::vector<std::size_t>(rejected.begin(), rejected.end()));
  log::warn("analytics: the service refused {} of {} events ({}), dropped: {}", rejected.size(), n,
            error, names);
}

}  // namespace engine::analytics
