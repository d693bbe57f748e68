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
// parsed Document. Parsing is strict RFC 8259 JSON in UTF-8 (a leading byte order mark is
// skipped); numbers too large for a double and nesting deeper than 512 levels are errors. A
// member name that appears twice in an object keeps its last value, unless the parse is asked to
// refuse repeats (Duplicates::Refuse), as for files where dropping one would lose data. A number
// beyond the range of a float member is a type error, never infinity.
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

/// What a parse does with a member name that appears twice in one object.
enum class Duplicates { KeepLast, Refuse };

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
  /// Like member(); `hint` carries the position after the previous match, so that members looked
  /// up in the order they were written are found without a search. Start it at 0.
  std::optional<Node> member(std::string_view name, std::size_t& hint) const;
  /// Like member(name, hint), with an absent member given as null, for readers that treat the
  /// two alike; a plain Node comes back in a register where an optional goes through memory.
  Node memberOrNull(std::string_view name, std::size_t& hint) const;
  /// Every member of an object with its name (empty for other kinds), for tables keyed by name;
  /// in no particular order. A name that appears twice counts once, with its last value.
  std::vector<std::pair<std::string_view, Node>> members() const;
  /// Elements of an array (0 for other kinds).
  std::size_t size() const;
  Node at(std::size_t index) const;

  // Conversions; the caller checks the kind first.
  bool asBool() const;
  std::int64_t asInt() const;  ///< integers; a whole float such as 3.0 converts too
  double asDouble() const;
  std::string asString() const;
  std::string_view asStringView() const;  ///< valid while the Document lives

 private:
  friend class Document;
  explicit Node(const void* p) : p_(p) {}
  const void* p_;
};

class Document {
 public:
  /// Parses UTF-8 JSON text; the error names the byte offset of the fault.
  static Result<Document> parse(std::string_view text,
                                Duplicates duplicates = Duplicates::KeepLast);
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
  void reserve(std::size_t bytes) {
    if (out_.size() < bytes) out_.resize(bytes);
  }

  const std::string& text() const {
    out_.resize(size_);
    return out_;
  }
  std::string take() {
    out_.resize(size_);
    std::string text = std::move(out_);
    out_.clear();
    size_ = 0;
    return text;
  }

 private:
  // Room for `n` more bytes at the end; the caller writes them and moves size_ on.
  char* room(std::size_t n) {
    if (out_.size() - size_ < n) grow(n);
    return out_.data() + size_;
  }
  void grow(std::size_t n);
  void put(char c) { *room(1) = c, ++size_; }
  void putString(std::string_view v);
  void separate() {
    if (comma_) put(',');
  }
  // The text is out_[0, size_); the rest of out_ is room to grow, so that appending is a copy
  // instead of a string call per piece. text() trims it, hence mutable.
  mutable std::string out_;
  std::size_t size_ = 0;
  int depth_ = 0;          // open containers, for the balance checks
  bool comma_ = false;     // the next element needs a ',' before it
  bool afterKey_ = false;  // a key waits for its value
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

/// Where a value sits in the document ("list[3].rounds"), built as a chain on the stack and
/// spelled out only for an error, so that reading a good document allocates no paths.
struct Path {
  const Path* parent = nullptr;
  std::string_view name;  ///< member name; unused for an element
  std::size_t index = 0;  ///< element index when isIndex
  bool isIndex = false;

  Path member(std::string_view n) const { return {this, n, 0, false}; }
  Path element(std::size_t i) const { return {this, {}, i, true}; }
  /// "" for the document root.
  std::string str() const;
};

/// "list[3].rounds: expected an integer"; the root ("") is called "value".
Error typeError(const std::string& path, std::string_view expected);
Error typeError(const Path& path, std::string_view expected);

template <class T>
Result<void> readValue(const Node& node, T& out, const Path& path);

template <class T>
constexpr bool kPlain = std::is_arithmetic_v<T> || std::is_same_v<T, std::string>;

/// Reads a bool, number or string; false when the node is of another kind or out of range. No
/// Result on the way: records are mostly such members, and a Result per member costs more than
/// reading it.
template <class T>
bool readPlain(const Node& node, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!node.isBool()) return false;
    out = node.asBool();
  } else if constexpr (std::is_integral_v<T>) {
    if (!node.isInteger()) return false;
    std::int64_t v = node.asInt();
    // Compared as unsigned only when positive, so that negatives are not read as huge.
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 &&
         static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return false;
    out = static_cast<T>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!node.isNumber()) return false;
    const double v = node.asDouble();
    // A double is always finite here; a float may not hold it (1e39 would become infinity).
    // Below 2^128 - 2^103 a double still rounds to the largest float.
    if constexpr (std::is_same_v<T, float>)
      if (!(v > -0x1.ffffffp+127 && v < 0x1.ffffffp+127)) return false;
    out = static_cast<T>(v);
  } else {
    if (!node.isString()) return false;
    out.assign(node.asStringView());
  }
  return true;
}

/// Why readPlain() refused the node.
template <class T>
Error plainError(const Node& node, const Path& path) {
  if constexpr (std::is_same_v<T, bool>) {
    return typeError(path, "true or false");
  } else if constexpr (std::is_integral_v<T>) {
    return typeError(path, node.isInteger() ? "an integer in range" : "an integer");
  } else if constexpr (std::is_floating_point_v<T>) {
    return typeError(path, node.isNumber() ? "a number in range" : "a number");
  } else {
    return typeError(path, "a string");
  }
}

template <Record T>
Result<void> readRecord(const Node& node, T& out, const Path& path) {
  if (!node.isObject()) return typeError(path, "an object");
  Result<void> status;
  std::size_t hint = 0;
  std::apply(
      [&](const auto&... f) {
        // Stops at the first failing member; the fold short-circuits on &&.
        (void)(([&] {
          Node m = node.memberOrNull(f.name, hint);
          if (m.isNull()) return true;
          auto& target = out.*(f.member);
          using M = std::remove_reference_t<decltype(target)>;
          if constexpr (kPlain<M>) {
            if (readPlain(m, target)) return true;
            status = plainError<M>(m, path.member(f.name));
            return false;
          } else {
            status = readValue(m, target, path.member(f.name));
            return status.ok();
          }
        }() && ...));
      },
      T::fields());
  return status;
}

template <class T>
Result<void> readValue(const Node& node, T& out, const Path& path) {
  if constexpr (kPlain<T>) {
    if (!readPlain(node, out)) return plainError<T>(node, path);
  } else if constexpr (IsVector<T>::value) {
    if (!node.isArray()) return typeError(path, "an array");
    T result;
    result.resize(node.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
      if constexpr (kPlain<typename T::value_type>) {
        if (!readPlain(node.at(i), result[i]))
          return plainError<typename T::value_type>(node.at(i), path.element(i));
      } else {
        auto r = readValue(node.at(i), result[i], path.element(i));
        if (!r) return r;
      }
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
  auto r = detail::readValue(node, out, detail::Path{});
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
