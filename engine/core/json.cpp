// JSON documents on nlohmann::json (kept out of the header so the backend can change) and the
// compact writer.
#include "engine/core/json.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace engine::json {
namespace {

using Json = nlohmann::json;

const Json& value(const void* p) {
  return *static_cast<const Json*>(p);
}

// Whole floats count as integers only within int64, where the conversion is exact and defined.
bool isWholeInInt64(double v) {
  return std::isfinite(v) && std::trunc(v) == v && v >= -9223372036854775808.0 &&
         v < 9223372036854775808.0;
}

// Keeps the useful part of nlohmann's message ("syntax error while parsing value - ...").
std::string parseDetail(const char* what) {
  std::string_view text(what);
  if (auto column = text.find("column "); column != std::string_view::npos) {
    if (auto colon = text.find(": ", column); colon != std::string_view::npos)
      return std::string(text.substr(colon + 2));
  }
  if (auto bracket = text.find("] "); bracket != std::string_view::npos)
    return std::string(text.substr(bracket + 2));
  return std::string(text);
}

template <class T>
void appendNumber(std::string& out, T v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  assert(ec == std::errc() && "number does not fit the buffer");
  out.append(buffer, end);
}

// Shortest round-trip text of a float or double, marked as a fraction when it looks whole.
template <class T>
void appendFloating(std::string& out, T v) {
  // JSON has no NaN or infinity; 0 keeps the document readable and the slip is visible.
  if (!std::isfinite(v)) {
    out += "0.0";
    return;
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  assert(ec == std::errc() && "number does not fit the buffer");
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void appendString(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(v.data() + runStart, i - runStart);
    runStart = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(v.data() + runStart, v.size() - runStart);
  out += '"';
}

}  // namespace

// ---- Node ----

bool Node::isNull() const {
  return value(p_).is_null();
}
bool Node::isBool() const {
  return value(p_).is_boolean();
}
bool Node::isNumber() const {
  return value(p_).is_number();
}
bool Node::isString() const {
  return value(p_).is_string();
}
bool Node::isArray() const {
  return value(p_).is_array();
}
bool Node::isObject() const {
  return value(p_).is_object();
}

bool Node::isInteger() const {
  const Json& j = value(p_);
  switch (j.type()) {
    case Json::value_t::number_integer:
      return true;
    case Json::value_t::number_unsigned:
      // Beyond int64 asInt() cannot represent it.
      return j.get_ref<const Json::number_unsigned_t&>() <=
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    case Json::value_t::number_float:
      return isWholeInInt64(j.get_ref<const Json::number_float_t&>());
    default:
      return false;
  }
}

std::optional<Node> Node::member(std::string_view name) const {
  const Json& j = value(p_);
  if (!j.is_object()) return std::nullopt;
  const auto& object = j.get_ref<const Json::object_t&>();
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  return Node(&it->second);
}

std::vector<std::pair<std::string_view, Node>> Node::members() const {
  std::vector<std::pair<std::string_view, Node>> out;
  const Json& j = value(p_);
  if (!j.is_object()) return out;
  const auto& object = j.get_ref<const Json::object_t&>();
  out.reserve(object.size());
  for (const auto& [name, member] : object) out.emplace_back(name, Node(&member));
  return out;
}

std::size_t Node::size() const {
  const Json& j = value(p_);
  return j.is_array() ? j.get_ref<const Json::array_t&>().size() : 0;
}

Node Node::at(std::size_t index) const {
  assert(isArray() && index < size() && "Node::at out of range");
  return Node(&value(p_).get_ref<const Json::array_t&>()[index]);
}

bool Node::asBool() const {
  assert(isBool() && "Node::asBool on a non-boolean");
  return value(p_).get_ref<const Json::boolean_t&>();
}

std::int64_t Node::asInt() const {
  assert(isInteger() && "Node::asInt on a non-integer");
  const Json& j = value(p_);
  switch (j.type()) {
    case Json::value_t::number_integer:
      return j.get_ref<const Json::number_integer_t&>();
    case Json::value_t::number_unsigned:
      return static_cast<std::int64_t>(j.get_ref<const Json::number_unsigned_t&>());
    case Json::value_t::number_float:
      return static_cast<std::int64_t>(j.get_ref<const Json::number_float_t&>());
    default:
      return 0;
  }
}

double Node::asDouble() const {
  assert(isNumber() && "Node::asDouble on a non-number");
  return value(p_).get<double>();
}

std::string Node::asString() const {
  assert(isString() && "Node::asString on a non-string");
  return value(p_).get_ref<const Json::string_t&>();
}

// ---- Document ----

struct Document::Impl {
  Json value;
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::parse(std::string_view text) {
  auto impl = std::make_unique<Impl>();
  try {
    impl->value = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    return fail(fmt::format("invalid JSON at byte {}: {}", e.byte, parseDetail(e.what())));
  } catch (const Json::exception& e) {
    return fail(fmt::format("invalid JSON: {}", parseDetail(e.what())));
  }
  return Document(std::move(impl));
}

Node Document::root() const {
  assert(impl_ && "Document used after move");
  return Node(&impl_->value);
}

// ---- Writer ----

void Writer::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (first_.back()) {
    first_.back() = false;
  } else {
    out_ += ',';
  }
}

void Writer::beginObject() {
  separate();
  out_ += '{';
  first_.push_back(true);
}

void Writer::endObject() {
  assert(!first_.empty() && !afterKey_ && "endObject without an open object");
  first_.pop_back();
  out_ += '}';
}

void Writer::beginArray() {
  separate();
  out_ += '[';
  first_.push_back(true);
}

void Writer::endArray() {
  assert(!first_.empty() && !afterKey_ && "endArray without an open array");
  first_.pop_back();
  out_ += ']';
}

void Writer::key(std::string_view name) {
  assert(!afterKey_ && "two keys in a row");
  separate();
  appendString(out_, name);
  out_ += ':';
  afterKey_ = true;
}

void Writer::value(bool v) {
  separate();
  out_ += v ? "true" : "false";
}

void Writer::value(std::int64_t v) {
  separate();
  appendNumber(out_, v);
}

void Writer::value(float v) {
  separate();
  appendFloating(out_, v);
}

void Writer::value(double v) {
  separate();
  appendFloating(out_, v);
}

void Writer::value(std::string_view v) {
  separate();
  appendString(out_, v);
}

namespace detail {

Error typeError(const std::string& path, std::string_view expected) {
  return fail(fmt::format("{}: expected {}", path.empty() ? "value" : path, expected));
}

}  // namespace detail

}  // namespace engine::json
