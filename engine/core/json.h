// JSON records: one declarative field list per record serves reading and writing.
//
//   struct WorkoutCombo {
//     std::string id;
//     std::string combo;
//     static constexpr auto fields() {
//       return std::tuple{engine::json::field("id", &WorkoutCombo::id),
//                         engine::json::field("combo", &WorkoutCombo::combo)};
//     }
//   };
//   auto combo = engine::json::read<WorkoutCombo>(text);    // Result<WorkoutCombo>
//   std::string text = engine::json::write(combo.value());  // {"id":"0","combo":"JAB,CROSS"}
//
// Reading accepts members in any order, ignores unknown members, keeps the default for missing
// members and for null. A member of the wrong type is an error naming its path ("list[3].rounds").
// Writing is compact, in declared order; floats are written in their shortest round-trip form
// with ".0" for whole numbers (70.0), integers without a fraction.
//
// Supported member types: bool, int, std::int64_t, float, double, std::string, std::vector of a
// supported type, and nested records. The parser stays out of this header; Node is a view into a
// parsed Document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/result.h"

namespace engine::json {

class Document;

/// A read-only view of one value of a parsed Document; valid while the Document lives.
class Node {
 public:
  bool isNull() const;
  bool isBool() const;
  bool isNumber() const;
  bool isInteger() const;
  bool isString() const;
  bool isArray() const;
  bool isObject() const;

  /// The member of an object, or nothing when absent or when this is not an object.
  std::optional<Node> member(std::string_view name) const;
  /// Every member of an object with its name (empty for other kinds), for tables keyed by name.
  std::vector<std::pair<std::string_view, Node>> members() const;
  /// Elements of an array (0 for other kinds).
  std::size_t size() const;
  Node at(std::size_t index) const;

  // Conversions; the caller checks the kind first.
  bool asBool() const;
  std::int64_t asInt() const;  ///< integers; a whole float such as 3.0 converts too
  double asDouble() const;
  std::string asString() const;

 private:
  friend class Document;
  explicit Node(const void* p) : p_(p) {}
  const void* p_;
};

class Document {
 public:
  /// Parses UTF-8 JSON text; the error names the byte offset of the fault.
  static Result<Document> parse(std::string_view text);
  Node root() const;

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// A compact JSON text writer.
class Writer {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void value(bool v);
  void value(int v) { value(static_cast<std::int64_t>(v)); }
  void value(std::int64_t v);
  void value(float v);   ///< shortest form that reads back as the same float; 70.0 when whole
  void value(double v);  ///< shortest form that reads back as the same double; 70.0 when whole
  void value(std::string_view v);
  void value(const std::string& v) { value(std::string_view(v)); }
  void value(const char* v) { value(std::string_view(v)); }

  /// Reserves room for a text of about `bytes`, sparing regrowth when the size is known.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool afterKey_ = false;
};

template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
  return {name, member};
}

template <class T>
concept Record = requires {
  T::fields();
};

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

Error typeError(const std::string& path, std::string_view expected);

template <class T>
Result<void> readValue(const Node& node, T& out, const std::string& path);

template <Record T>
Result<void> readRecord(const Node& node, T& out, const std::string& path) {
  if (!node.isObject()) return typeError(path, "an object");
  Result<void> status;
  std::apply(
      [&](const auto&... f) {
        // Stops at the first failing member; the fold short-circuits on &&.
        (void)(([&] {
          auto m = node.member(f.name);
          if (!m || m->isNull()) return true;
          std::string sub = path.empty() ? std::string(f.name) : path + "." + std::string(f.name);
          status = readValue(*m, out.*(f.member), sub);
          return status.ok();
        }() && ...));
      },
      T::fields());
  return status;
}

template <class T>
Result<void> readValue(const Node& node, T& out, const std::string& path) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!node.isBool()) return typeError(path, "true or false");
    out = node.asBool();
  } else if constexpr (std::is_integral_v<T>) {
    if (!node.isInteger()) return typeError(path, "an integer");
    std::int64_t v = node.asInt();
    // Compared as unsigned only when positive, so that negatives are not read as huge.
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 &&
         static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return typeError(path, "an integer in range");
    out = static_cast<T>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!node.isNumber()) return typeError(path, "a number");
    out = static_cast<T>(node.asDouble());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!node.isString()) return typeError(path, "a string");
    out = node.asString();
  } else if constexpr (IsVector<T>::value) {
    if (!node.isArray()) return typeError(path, "an array");
    T result;
    result.resize(node.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
      auto r = readValue(node.at(i), result[i], path + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    out = std::move(result);
  } else if constexpr (Record<T>) {
    return readRecord(node, out, path);
  } else {
    static_assert(sizeof(T) == 0, "unsupported JSON member type");
  }
  return {};
}

template <class T>
void writeValue(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.value(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.value(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    w.value(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.value(std::string_view(v));
  } else if constexpr (IsVector<T>::value) {
    w.beginArray();
    for (const auto& e : v) writeValue(w, e);
    w.endArray();
  } else if constexpr (Record<T>) {
    w.beginObject();
    std::apply([&](const auto&... f) { ((w.key(f.name), writeValue(w, v.*(f.member))), ...); },
               T::fields());
    w.endObject();
  } else {
    static_assert(sizeof(T) == 0, "unsupported JSON member type");
  }
}

}  // namespace detail

/// Reads a record (or any supported value) from an already parsed node.
template <class T>
Result<T> read(const Node& node) {
  T out{};
  auto r = detail::readValue(node, out, "");
  if (!r) return r.error();
  return out;
}

/// Parses text and reads a record from it.
template <class T>
Result<T> read(std::string_view text) {
  auto doc = Document::parse(text);
  if (!doc) return doc.error();
  return read<T>(doc->root());
}

template <class T>
void write(Writer& w, const T& value) {
  detail::writeValue(w, value);
}

template <class T>
std::string write(const T& value) {
  Writer w;
  detail::writeValue(w, value);
  return w.take();
}

}  // namespace engine::json
