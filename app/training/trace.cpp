// TrainingTrace formatting.
#include "app/training/trace.h"

#include <cmath>

#include "engine/core/json.h"

namespace kavro {

// Reads the fields of a trace event by key and writes an event as one JSON object. The typed
// readers share find, which returns the first match, so a repeated key gives its earliest value.
// In the JSON the name and both times come first, then the fields in their stored order.
const TraceEvent::Value* TraceEvent::find(const std::string& key) const {
  for (const auto& [k, v] : fields)
    if (k == key) return &v;
  return nullptr;
}

std::string TraceEvent::text(const std::string& key) const {
  const Value* v = find(key);
  if (!v) return {};
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  return {};
}

double TraceEvent::number(const std::string& key) const {
  const Value* v = find(key);
  if (!v) return 0;
  // Either numeric alternative will do, so an integer 3 reads as 3.0; a bool is not a number here
  // and gives 0.
  if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(v)) return *d;
  return 0;
}

namespace {
// Times are printed to the millisecond: enough to read, stable across platforms.
double Millis(double t) {
  return std::round(t * 1000.0) / 1000.0;
}
}  // namespace

std::string TraceEventToJson(const TraceEvent& event, double trainingTime, double realTime) {
  engine::json::Writer w;
  w.beginObject();
  w.key("event");
  w.value(event.name);
  w.key("t");
  w.value(Millis(trainingTime));
  w.key("real");
  w.value(Millis(realTime));
  for (const auto& [key, value] : event.fields) {
    w.key(key);
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // A list has to be opened and closed as an array; the other alternatives are single
          // values.
          if constexpr (std::is_same_v<V, std::vector<std::string>>) {
            w.beginArray();
            for (const auto& s : v) w.value(s);
            w.endArray();
          } else {
            w.value(v);
          }
        },
        value);
  }
  w.endObject();
  return w.take();
}

}  // namespace kavro
