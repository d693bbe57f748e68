// Product analytics: events with properties and user properties, as the app reports them. The
// upload client (events queued on disk, sent in batches) implements Client; tests use a
// RecordingClient.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace engine::analytics {

using Value = std::variant<bool, std::int64_t, double, std::string>;
using Properties = std::vector<std::pair<std::string, Value>>;

class Client {
 public:
  virtual ~Client() = default;
  /// The id of the signed-in user; empty until there is one (the device id identifies events).
  virtual void setUserId(std::string userId) = 0;
  virtual void logEvent(std::string eventType, Properties eventProperties = {}) = 0;
  /// Sets user properties (an identify event).
  virtual void setUserProperties(Properties userProperties) = 0;
};

/// Keeps everything it is told, for tests.
class RecordingClient final : public Client {
 public:
  struct Event {
    std::string type;
    Properties properties;
  };
  void setUserId(std::string userId) override { this->userId = std::move(userId); }
  void logEvent(std::string eventType, Properties eventProperties = {}) override {
    events.push_back({std::move(eventType), std::move(eventProperties)});
  }
  void setUserProperties(Properties userProperties) override {
    identifies.push_back(std::move(userProperties));
  }
  std::string userId;
  std::vector<Event> events;
  std::vector<Properties> identifies;
};

}  // namespace engine::analytics
