// TrainingTrace: a stream of what a training does (lines, titles, bells, voices, ...), for the
// headless runner's output and for tests that follow a training from the outside.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kavro {

struct TraceEvent {
  using Value = std::variant<std::int64_t, double, bool, std::string, std::vector<std::string>>;
  std::string name;
  std::vector<std::pair<std::string, Value>> fields;

  /// The field's value, or null when absent.
  const Value* find(const std::string& key) const;
  std::string text(const std::string& key) const;  ///< "" unless a string field
  double number(const std::string& key) const;     ///< 0 unless a numeric field
};

class TrainingTrace {
 public:
  using Sink = std::function<void(const TraceEvent&)>;

  void setSink(Sink sink) { sink_ = std::move(sink); }
  bool active() const { return static_cast<bool>(sink_); }
  void emit(TraceEvent event) const {
    if (sink_) sink_(event);
  }

 private:
  Sink sink_;
};

/// One JSON object on one line: {"event":…,"t":…,"real":…, fields…}.
std::string TraceEventToJson(const TraceEvent& event, double trainingTime, double realTime);

}  // namespace kavro
