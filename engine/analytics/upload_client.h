// UploadClient: the analytics Client that sends events to the product-analytics service's HTTP
// upload endpoint ("<origin>/2/httpapi"). Every event goes to a queue file first and leaves it
// only once the service accepted it, so nothing is lost offline or across restarts; retries keep
// each event's insert id, which the service uses to drop duplicates.
//
// The queue file is JSON lines, rewritten atomically (at most once per poll()): a header line
// {"queue":"kavro-analytics","version":1,"device_id":"..."} and one event object per line, exactly
// as it is sent. The device id lives there too, so it survives restarts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analytics/analytics.h"
#include "engine/platform/clock.h"
#include "engine/platform/system_info.h"

namespace engine::net {
class HttpClient;
struct Response;
}  // namespace engine::net

namespace engine::analytics {

class UploadClient final : public Client {
 public:
  struct Config {
    /// Scheme and host of the service, e.g. "https://analytics.example.com"; the path
    /// "/2/httpapi" is appended. Plain http is accepted only for a loopback host.
    std::string serverOrigin;
    /// The project key: 32 hexadecimal characters. Sent in the request body, never logged.
    std::string apiKey;
    /// The queue file, in the app data folder.
    std::filesystem::path queueFile;

    std::string userId;  ///< empty until a user signed in
    std::string appVersion;
    std::string platform = "Linux";
    std::string osName = "linux";
    std::string osVersion;
    std::string deviceModel;
    std::string language;

    std::size_t maxBatchEvents = 50;     ///< events per request at most
    std::size_t flushQueueSize = 30;     ///< send as soon as this many wait...
    double flushIntervalSeconds = 30;    ///< ...or the oldest has waited this long
    double retryBaseSeconds = 30;        ///< first pause after a failure, doubled each time
    double retryMaxSeconds = 600;        ///< the longest pause
    std::size_t maxQueuedEvents = 1000;  ///< beyond this the oldest events are dropped
    double requestTimeoutSeconds = 30;
    /// Fills a buffer with random bytes for insert and device ids; libsodium's when empty.
    std::function<void(unsigned char*, std::size_t)> randomBytes;
  };

  /// `clock` paces batches and retries, `wallClock` stamps event times; both must outlive the
  /// client. A configuration that can't be sent to (bad key or origin) is logged once; events are
  /// still queued on disk for a later run with a good one.
  UploadClient(Config config, const Clock& clock, const WallClock& wallClock);
  /// Writes the queue; a request still in flight is dropped, its events stay queued.
  ~UploadClient() override;
  UploadClient(const UploadClient&) = delete;
  UploadClient& operator=(const UploadClient&) = delete;

  void setUserId(std::string userId) override;
  void logEvent(std::string eventType, Properties eventProperties = {}) override;
  /// A "$identify" event that sets the properties ("$set").
  void setUserProperties(Properties userProperties) override;

  /// The language stamped on later events.
  void setLanguage(std::string language);
  /// For a log-out: no user id and a new device id, so later events count for nobody before.
  void resetIdentity();

  /// Once per frame: moves the upload along, writes the queue when it changed, starts a batch
  /// when one is due. Never blocks.
  void poll();
  /// Writes the queue and sends everything waiting now, ignoring the interval and any pause.
  void flushNow();
  /// For the end of a run: flushNow(), then waits (blocking) until the queue is empty, a send
  /// failed, or `maxSeconds` passed. Returns whether everything was accepted.
  bool drain(double maxSeconds);

  std::size_t queued() const { return queue_.size(); }
  bool sending() const { return request_.has_value(); }
  /// Whether the configuration allows sending at all.
  bool canSend() const { return sendable_ && !keyRejected_; }
  const std::string& deviceId() const { return deviceId_; }
  /// The session id stamped on events: when this client started, in ms since the Unix epoch.
  std::int64_t sessionId() const { return sessionId_; }

  /// 32 hexadecimal characters.
  static bool isValidApiKey(std::string_view key);

 private:
  struct Queued {
    std::string json;  ///< the event object as sent
    std::string insertId;
    std::string deviceId;
    std::string type;
    double since = 0;  ///< clock time it started waiting; loaded events are overdue
  };

  void load();
  void save();
  void enqueue(std::string eventType, const Properties* eventProperties,
               const Properties* userProperties);
  void sendBatch();
  void onResponse(const net::Response& response);
  void handleBadRequest(const net::Response& response);
  void removeInFlight(const std::vector<std::size_t>& indexes);
  void backOff(double atLeast);
  void trimToBound();
  std::string newUuid();
  std::int64_t nowUnixMs() const;

  Config config_;
  const Clock& clock_;
  const WallClock& wallClock_;
  std::string endpoint_;
  bool sendable_ = false;
  bool keyRejected_ = false;

  std::string deviceId_;
  std::int64_t sessionId_ = 0;
  std::deque<Queued> queue_;
  std::vector<std::string> inFlight_;  ///< insert ids of the batch being sent, in batch order
  std::optional<std::uint64_t> request_;
  std::size_t batchLimit_ = 0;
  int failures_ = 0;
  double pausedUntil_ = 0;
  bool flushRequested_ = false;
  bool dirty_ = false;
  double nextWriteAt_ = 0;
  bool writeFailing_ = false;
  bool overflowLogged_ = false;

  std::unique_ptr<net::HttpClient> http_;  // last: destroyed (and cancelled) first
};

/// Fills the device model and the OS version (the kernel release, e.g. "6.1.0" from
/// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0") from what the platform detected.
void describeDevice(UploadClient::Config& config, const SystemInfo& system);

}  // namespace engine::analytics
