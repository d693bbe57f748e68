// JSON documents and the compact writer. The parser is our own: it parses in place into one
// flat array of values (strings point into the document's copy of the text, unescaped where they
// stand), which is several times faster than a general-purpose DOM for the large users file.
#include "engine/core/json.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/core.h>

namespace engine::json {
namespace {

enum class Kind : std::uint8_t { Null, Bool, Int, Float, BigInt, String, Array, Object };

// One parsed value. Children of an array or object lie contiguously in the document's value
// array, `children` values away from their parent (the parent comes after them). Trivial, so
// that the parser's buffers can grow without initialising them (Parser::newSlot() fills one).
struct Value {
  const char* key;  // member name when this is an object member
  std::uint32_t keySize;
  std::uint32_t count;  // string bytes, or array/object children
  union {
    std::int64_t integer;
    double number;  // Float, and BigInt: an integer beyond int64
    const char* string;
    std::int64_t children;  // relative offset once placed; absolute index while parsing
  };
  Kind kind;
  bool sorted;         // object members sorted by name (large objects)
  std::uint16_t hash;  // of the member name, to tell names apart without comparing them

  std::string_view name() const { return {key, keySize}; }
  const Value* child(std::size_t i) const { return this + children + static_cast<std::int64_t>(i); }
};

constexpr std::size_t kSmallObject = 16;  // members searched in order up to this size
constexpr int kMaxDepth = 512;

const Value& value(const void* p) {
  return *static_cast<const Value*>(p);
}

static_assert(std::is_trivial_v<Value>);

// Whether two names are the same; names are short, so a loop beats a call to memcmp.
inline bool sameName(const char* a, std::size_t aSize, std::string_view b) {
  if (aSize != b.size()) return false;
  for (std::size_t i = 0; i < aSize; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Cheap rather than thorough: it only spares comparing names that differ.
inline std::uint16_t nameHash(const char* p, std::size_t n) {
  if (n == 0) return 0;
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i]));
  };
  std::uint32_t h =
      static_cast<std::uint32_t>(n) ^ (b(0) << 8) ^ (b(n - 1) << 16) ^ (b(n / 2) << 24);
  return static_cast<std::uint16_t>((h * 0x9E3779B1u) >> 16);
}

// Bytes a string holds as they are: printable ASCII other than the quote and the backslash.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[static_cast<std::size_t>(c)] = true;
  table['"'] = table['\\'] = false;
  return table;
}();

// An array of values grown by hand: the parser appends hundreds of thousands of them, and a
// push_back per value (or zeroing memory never used) costs more than the parsing itself.
struct ValueStack {
  std::unique_ptr<Value[]> data;
  std::size_t capacity = 0;
  std::size_t size = 0;

  explicit ValueStack(std::size_t initial)
      : data(std::make_unique_for_overwrite<Value[]>(initial)), capacity(initial) {}

  Value* grow(std::size_t n) {
    if (capacity - size < n) {
      std::size_t bigger = std::max(capacity * 2, size + n + 1024);
      auto moved = std::make_unique_for_overwrite<Value[]>(bigger);
      if (size > 0) std::memcpy(static_cast<void*>(moved.get()), data.get(), size * sizeof(Value));
      data = std::move(moved);
      capacity = bigger;
    }
    Value* p = data.get() + size;
    size += n;
    return p;
  }
  Value* at(std::size_t i) { return data.get() + i; }
};

// Whole floats count as integers only within int64, where the conversion is exact and defined.
bool isWholeInInt64(double v) {
  return std::isfinite(v) && std::trunc(v) == v && v >= -9223372036854775808.0 &&
         v < 9223372036854775808.0;
}

class Parser {
 public:
  // A value takes at least two bytes of text ("1,"); a quarter is a generous first guess, and
  // memory the parse does not touch costs nothing.
  explicit Parser(char* text, std::size_t size, Duplicates duplicates)
      : begin_(text),
        p_(text),
        end_(text + size),
        refuseDuplicates_(duplicates == Duplicates::Refuse),
        scratch_(256),
        out_(size / 4 + 16) {}

  Result<ValueStack> run() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    newSlot();  // the root, at 0
    skipSpace();
    if (!parseValue(0, 0)) return failure();
    skipSpace();
    if (p_ != end_) {
      error("unexpected text after the value");
      return failure();
    }
    place(scratch_.at(0), 1);
    return std::move(out_);
  }

 private:
  Error failure() const {
    return fail(fmt::format("invalid JSON at byte {}: {}", errorAt_ - begin_, error_));
  }
  bool error(const char* what) { return error(what, p_); }
  bool error(const char* what, const char* at) {
    error_ = what;
    errorAt_ = at;
    return false;
  }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Moves finished values into the output, turning children indexes into offsets.
  void place(const Value* values, std::size_t n) {
    std::size_t at = out_.size;
    Value* dst = out_.grow(n);
    std::memcpy(static_cast<void*>(dst), values, n * sizeof(Value));
    for (std::size_t i = 0; i < n; ++i) {
      if ((dst[i].kind == Kind::Array || dst[i].kind == Kind::Object) && dst[i].count > 0)
        dst[i].children -= static_cast<std::int64_t>(at + i);
    }
  }

  // A value is parsed where it stays until its container closes, a slot of scratch_ named by
  // index (a nested container may move scratch_). Built elsewhere and copied in, its fields
  // would be stored one by one and loaded back whole, which stalls the processor.
  std::size_t newSlot() {
    std::size_t at = scratch_.size;
    Value* v = scratch_.grow(1);
    v->key = nullptr;
    v->keySize = 0;
    v->count = 0;
    v->integer = 0;
    v->kind = Kind::Null;
    v->sorted = false;
    v->hash = 0;
    return at;
  }

  bool parseValue(std::size_t at, int depth) {
    if (p_ == end_) return error("unexpected end of input");
    if (*p_ == '{') return parseObject(at, depth + 1);
    if (*p_ == '[') return parseArray(at, depth + 1);
    Value& v = *scratch_.at(at);
    switch (*p_) {
      case '"':
        v.kind = Kind::String;
        return parseString(v.string, v.count);
      case 't':
        v.kind = Kind::Bool;
        v.integer = 1;
        return literal("true");
      case 'f':
        v.kind = Kind::Bool;
        v.integer = 0;
        return literal("false");
      case 'n':
        v.kind = Kind::Null;
        return literal("null");
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return parseNumber(v);
        return error("unexpected character");
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      return error("invalid literal");
    p_ += word.size();
    return true;
  }

  bool parseNumber(Value& v) {
    const char* start = p_;
    auto digits = [&] {
      const char* from = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ != from;
    };
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* integral = p_;
    std::uint64_t magnitude = 0;  // wraps past 19 digits; used only up to 18
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
        magnitude = magnitude * 10 + static_cast<unsigned>(*p_++ - '0');
      if (p_ == integral) return error("invalid number", start);
    }
    // Integers of up to 18 digits fit int64 whatever they are: no conversion call needed.
    if (p_ - integral <= 18 && (p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E'))) {
      v.integer =
          negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
      v.kind = Kind::Int;
      return true;
    }
    bool fraction = false;
    bool negativeExponent = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return error("invalid number", start);
      fraction = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negativeExponent = *p_++ == '-';
      if (!digits()) return error("invalid number", start);
      fraction = true;
    }
    if (!fraction) {
      auto [ptr, ec] = std::from_chars(start, p_, v.integer);
      if (ec == std::errc()) {
        v.kind = Kind::Int;
        return true;
      }
    }
    auto [ptr, ec] = std::from_chars(start, p_, v.number);
    if (ec == std::errc::result_out_of_range) {
      // Too small to tell from zero is zero; too large for a double is a fault.
      if (!negativeExponent) return error("number out of range", start);
      v.number = *start == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p_) {
      return error("invalid number", start);
    }
    v.kind = fraction ? Kind::Float : Kind::BigInt;
    return true;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(const char* at, unsigned& out) {
    if (end_ - at < 4) return error("invalid \\u escape", at);
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hexDigit(at[i]);
      if (d < 0) return error("invalid \\u escape", at);
      out = out * 16 + static_cast<unsigned>(d);
    }
    return true;
  }

  // Length of the valid UTF-8 sequence starting at p_ (a byte >= 0x80), or 0.
  std::size_t utf8Length() const {
    auto b = [&](std::ptrdiff_t i) {
      return p_ + i < end_ ? static_cast<unsigned char>(p_[i]) : 0u;
    };
    auto cont = [&](std::ptrdiff_t i) { return (b(i) & 0xC0u) == 0x80u; };
    unsigned c = b(0);
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      return b(1) >= lo && b(1) <= hi && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      return b(1) >= lo && b(1) <= hi && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
  }

  static char* putUtf8(char* w, unsigned cp) {
    if (cp < 0x80) {
      *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | (cp >> 6));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (cp >> 12));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | (cp >> 18));
      *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
  }

  // Parses a string at p_ (on its quote); escapes are decoded in place, which always fits
  // because a decoded escape is never longer than its text.
  bool parseString(const char*& text, std::uint32_t& size) {
    ++p_;
    char* start = p_;
    // Most strings have no escape: scan them without writing.
    for (;;) {
      while (p_ != end_ && kPlainByte[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) return error("unterminated string", start - 1);
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        text = start;
        size = static_cast<std::uint32_t>(p_ - start);
        ++p_;
        return true;
      }
      if (c == '\\') break;
      if (c < 0x20) return error("control character in string");
      std::size_t n = utf8Length();
      if (n == 0) return error("invalid UTF-8");
      p_ += n;
    }
    char* w = nullptr;  // write position once an escape was seen
    for (;;) {
      if (p_ == end_) return error("unterminated string", start - 1);
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) return error("control character in string");
      std::size_t n = 1;
      if (c == '\\') {
        if (!w) w = p_;
        if (!unescape(w)) return false;
        continue;
      }
      if (c >= 0x80 && (n = utf8Length()) == 0) return error("invalid UTF-8");
      if (w) {
        std::memmove(w, p_, n);
        w += n;
      }
      p_ += n;
    }
    char* stop = w ? w : p_;
    ++p_;  // the closing quote
    text = start;
    size = static_cast<std::uint32_t>(stop - start);
    return true;
  }

  bool unescape(char*& w) {
    const char* at = p_;
    if (end_ - p_ < 2) return error("unterminated string");
    char e = p_[1];
    p_ += 2;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        *w++ = e;
        return true;
      case 'b':
        *w++ = '\b';
        return true;
      case 'f':
        *w++ = '\f';
        return true;
      case 'n':
        *w++ = '\n';
        return true;
      case 'r':
        *w++ = '\r';
        return true;
      case 't':
        *w++ = '\t';
        return true;
      case 'u':
        break;
      default:
        return error("invalid escape", at);
    }
    unsigned cp = 0;
    if (!hex4(p_, cp)) return false;
    p_ += 4;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return error("unpaired surrogate", at);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      unsigned low = 0;
      if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u' || !hex4(p_ + 2, low) || low < 0xDC00 ||
          low > 0xDFFF)
        return error("unpaired surrogate", at);
      p_ += 6;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    w = putUtf8(w, cp);
    return true;
  }

  bool parseArray(std::size_t at, int depth) {
    if (depth > kMaxDepth) return error("nested too deeply");
    ++p_;
    std::size_t first = scratch_.size;
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        skipSpace();
        if (!parseValue(newSlot(), depth)) return false;
        skipSpace();
        if (p_ == end_) return error("unexpected end of input");
        if (*p_ == ',') {
          ++p_;
          continue;
        }
        if (*p_ == ']') {
          ++p_;
          break;
        }
        return error("expected ',' or ']'");
      }
    }
    close(at, Kind::Array, first);
    return true;
  }

  bool parseObject(std::size_t at, int depth) {
    if (depth > kMaxDepth) return error("nested too deeply");
    ++p_;
    std::size_t first = scratch_.size;
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        skipSpace();
        if (p_ == end_) return error("unexpected end of input");
        if (*p_ != '"') return error("expected a member name");
        const std::size_t slot = newSlot();
        Value& member = *scratch_.at(slot);
        if (!parseString(member.key, member.keySize)) return false;
        member.hash = nameHash(member.key, member.keySize);
        skipSpace();
        if (p_ == end_) return error("unexpected end of input");
        if (*p_ != ':') return error("expected ':'");
        ++p_;
        skipSpace();
        if (!parseValue(slot, depth)) return false;
        skipSpace();
        if (p_ == end_) return error("unexpected end of input");
        if (*p_ == ',') {
          ++p_;
          continue;
        }
        if (*p_ == '}') {
          ++p_;
          break;
        }
        return error("expected ',' or '}'");
      }
      if (!dropDuplicates(first, at)) return false;
    }
    close(at, Kind::Object, first);
    return true;
  }

  // A repeated member name, refused: the error points at its second appearance.
  bool repeatedName(const Value& second) {
    error_ = fmt::format("member \"{}\" appears twice", second.name().substr(0, 80));
    errorAt_ = second.key - 1;  // its opening quote
    return false;
  }

  // Keeps the last of members with the same name, or refuses the object. Large objects are
  // sorted by name so that lookups can search them.
  bool dropDuplicates(std::size_t first, std::size_t at) {
    Value* begin = scratch_.at(first);
    std::size_t n = scratch_.size - first;
    if (n <= kSmallObject) {
      // A name seen before has its hash bit set already; only then compare names.
      std::uint64_t seen = 0;
      const Value* repeated = nullptr;
      for (std::size_t i = 0; i < n && !repeated; ++i) {
        std::uint64_t bit = std::uint64_t{1} << (begin[i].hash & 63u);
        if (seen & bit) {
          for (std::size_t j = 0; j < i && !repeated; ++j)
            if (begin[j].hash == begin[i].hash && begin[j].name() == begin[i].name())
              repeated = begin + i;
        }
        seen |= bit;
      }
      if (!repeated) return true;
      if (refuseDuplicates_) return repeatedName(*repeated);
      std::size_t kept = 0;
      for (std::size_t i = 0; i < n; ++i) {
        bool later = false;
        for (std::size_t j = i + 1; j < n && !later; ++j)
          later = begin[j].name() == begin[i].name();
        if (!later) begin[kept++] = begin[i];
      }
      scratch_.size = first + kept;
      return true;
    }
    std::stable_sort(begin, begin + n,
                     [](const Value& a, const Value& b) { return a.name() < b.name(); });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 1 < n && begin[i + 1].name() == begin[i].name()) {
        // Stable: the later of the two in the text comes second.
        if (refuseDuplicates_) return repeatedName(begin[i + 1]);
        continue;
      }
      begin[kept++] = begin[i];
    }
    scratch_.size = first + kept;
    scratch_.at(at)->sorted = true;
    return true;
  }

  void close(std::size_t at, Kind kind, std::size_t first) {
    Value& v = *scratch_.at(at);
    v.kind = kind;
    v.count = static_cast<std::uint32_t>(scratch_.size - first);
    v.children = static_cast<std::int64_t>(out_.size);
    place(scratch_.at(first), v.count);
    scratch_.size = first;
  }

  char* begin_;
  char* p_;
  char* end_;
  bool refuseDuplicates_;
  ValueStack scratch_;  // children of the containers being parsed
  ValueStack out_;
  std::string error_;
  const char* errorAt_ = nullptr;
};

// Bytes a JSON string cannot hold as they are: quote, backslash and control characters.
constexpr auto kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

// Writes `v` (shortest round-trip form for floating point) into `out`, which holds 64 bytes.
template <class T>
std::size_t formatNumber(char* out, T v) {
  auto [end, ec] = std::to_chars(out, out + 64, v);
  assert(ec == std::errc() && "number does not fit the buffer");
  std::size_t n = static_cast<std::size_t>(end - out);
  if constexpr (std::is_floating_point_v<T>) {
    // Marked as a fraction when it looks whole, so that it reads back as a floating point kind.
    bool whole = true;
    for (std::size_t i = 0; i < n && whole; ++i) whole = out[i] != '.' && out[i] != 'e';
    if (whole) {
      out[n++] = '.';
      out[n++] = '0';
    }
  }
  return n;
}

template <class T>
std::size_t formatFloating(char* out, T v) {
  // JSON has no NaN or infinity; 0 keeps the document readable and the slip is visible.
  if (!std::isfinite(v)) v = 0;
  return formatNumber(out, v);
}

}  // namespace

// ---- Node ----

bool Node::isNull() const {
  return value(p_).kind == Kind::Null;
}
bool Node::isBool() const {
  return value(p_).kind == Kind::Bool;
}
bool Node::isNumber() const {
  Kind k = value(p_).kind;
  return k == Kind::Int || k == Kind::Float || k == Kind::BigInt;
}
bool Node::isString() const {
  return value(p_).kind == Kind::String;
}
bool Node::isArray() const {
  return value(p_).kind == Kind::Array;
}
bool Node::isObject() const {
  return value(p_).kind == Kind::Object;
}

bool Node::isInteger() const {
  const Value& v = value(p_);
  if (v.kind == Kind::Int) return true;
  // BigInt does not fit asInt().
  return v.kind == Kind::Float && isWholeInInt64(v.number);
}

std::optional<Node> Node::member(std::string_view name) const {
  std::size_t hint = 0;
  return member(name, hint);
}

namespace {

const Value* findMember(const Value& v, std::string_view name, std::size_t& hint) {
  if (v.kind != Kind::Object || v.count == 0) return nullptr;
  const Value* first = v.child(0);
  if (v.sorted) {
    const Value* last = first + v.count;
    const Value* it = std::lower_bound(
        first, last, name, [](const Value& m, std::string_view n) { return m.name() < n; });
    return it != last && it->name() == name ? it : nullptr;
  }
  // Written records list their members in the order they are read; try the next one first.
  if (hint < v.count && sameName(first[hint].key, first[hint].keySize, name)) return first + hint++;
  for (std::size_t i = 0; i < v.count; ++i) {
    if (sameName(first[i].key, first[i].keySize, name)) {
      hint = i + 1;
      return first + i;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<Node> Node::member(std::string_view name, std::size_t& hint) const {
  const Value* m = findMember(value(p_), name, hint);
  if (!m) return std::nullopt;
  return Node(m);
}

Node Node::memberOrNull(std::string_view name, std::size_t& hint) const {
  static constexpr Value kNull{};  // Kind::Null
  const Value* m = findMember(value(p_), name, hint);
  return Node(m ? m : &kNull);
}

std::vector<std::pair<std::string_view, Node>> Node::members() const {
  std::vector<std::pair<std::string_view, Node>> out;
  const Value& v = value(p_);
  if (v.kind != Kind::Object) return out;
  out.reserve(v.count);
  for (std::size_t i = 0; i < v.count; ++i) out.emplace_back(v.child(i)->name(), Node(v.child(i)));
  return out;
}

std::size_t Node::size() const {
  const Value& v = value(p_);
  return v.kind == Kind::Array ? v.count : 0;
}

Node Node::at(std::size_t index) const {
  assert(isArray() && index < size() && "Node::at out of range");
  return Node(value(p_).child(index));
}

bool Node::asBool() const {
  assert(isBool() && "Node::asBool on a non-boolean");
  return value(p_).integer != 0;
}

std::int64_t Node::asInt() const {
  assert(isInteger() && "Node::asInt on a non-integer");
  const Value& v = value(p_);
  if (v.kind == Kind::Int) return v.integer;
  if (v.kind == Kind::Float) return static_cast<std::int64_t>(v.number);
  return 0;
}

double Node::asDouble() const {
  assert(isNumber() && "Node::asDouble on a non-number");
  const Value& v = value(p_);
  return v.kind == Kind::Int ? static_cast<double>(v.integer) : v.number;
}

std::string Node::asString() const {
  return std::string(asStringView());
}

std::string_view Node::asStringView() const {
  assert(isString() && "Node::asString on a non-string");
  const Value& v = value(p_);
  return {v.string, v.count};
}

// ---- Document ----

struct Document::Impl {
  std::string text;  // strings point into it
  ValueStack values{0};
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::parse(std::string_view text, Duplicates duplicates) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    return fail("invalid JSON: the text is too large");
  auto impl = std::make_unique<Impl>();
  impl->text.assign(text);
  auto values = Parser(impl->text.data(), impl->text.size(), duplicates).run();
  if (!values) return values.error();
  impl->values = std::move(*values);
  return Document(std::move(impl));
}

Node Document::root() const {
  assert(impl_ && "Document used after move");
  return Node(impl_->values.at(impl_->values.size - 1));
}

// ---- Writer ----

void Writer::grow(std::size_t n) {
  out_.resize(std::max(out_.size() * 2, size_ + n + 256));
}

void Writer::putString(std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = v.data();
  const char* end = p + v.size();
  // Room for the common case, no escapes, and a ':' or ',' after it; each escape asks for more.
  char* w = room(v.size() + 3);
  *w++ = '"';
  // Copied byte by byte while checking: the strings are short, a second pass costs more.
  while (p != end && !kNeedsEscape[static_cast<unsigned char>(*p)]) *w++ = *p++;
  while (p != end) {
    const char* run = p;
    while (p != end && !kNeedsEscape[static_cast<unsigned char>(*p)]) ++p;
    std::memcpy(w, run, static_cast<std::size_t>(p - run));
    w += p - run;
    if (p == end) break;
    size_ = static_cast<std::size_t>(w - out_.data());
    w = room(static_cast<std::size_t>(end - p) + 7);
    auto c = static_cast<unsigned char>(*p++);
    *w++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *w++ = static_cast<char>(c);
        break;
      case '\b':
        *w++ = 'b';
        break;
      case '\f':
        *w++ = 'f';
        break;
      case '\n':
        *w++ = 'n';
        break;
      case '\r':
        *w++ = 'r';
        break;
      case '\t':
        *w++ = 't';
        break;
      default:
        *w++ = 'u';
        *w++ = '0';
        *w++ = '0';
        *w++ = kHex[c >> 4];
        *w++ = kHex[c & 0xF];
    }
  }
  *w++ = '"';
  size_ = static_cast<std::size_t>(w - out_.data());
}

void Writer::beginObject() {
  separate();
  put('{');
  ++depth_;
  comma_ = afterKey_ = false;
}

void Writer::endObject() {
  assert(depth_ > 0 && !afterKey_ && "endObject without an open object");
  put('}');
  --depth_;
  comma_ = true;
}

void Writer::beginArray() {
  separate();
  put('[');
  ++depth_;
  comma_ = afterKey_ = false;
}

void Writer::endArray() {
  assert(depth_ > 0 && !afterKey_ && "endArray without an open array");
  put(']');
  --depth_;
  comma_ = true;
}

void Writer::key(std::string_view name) {
  assert(depth_ > 0 && !afterKey_ && "a key outside an object or two keys in a row");
  separate();
  putString(name);
  out_[size_++] = ':';  // putString() left room for it
  comma_ = false;
  afterKey_ = true;
}

void Writer::value(bool v) {
  separate();
  std::string_view text = v ? "true" : "false";
  std::memcpy(room(text.size()), text.data(), text.size());
  size_ += text.size();
  comma_ = true;
  afterKey_ = false;
}

void Writer::value(std::int64_t v) {
  separate();
  size_ += formatNumber(room(64), v);
  comma_ = true;
  afterKey_ = false;
}

void Writer::value(float v) {
  separate();
  size_ += formatFloating(room(64), v);
  comma_ = true;
  afterKey_ = false;
}

void Writer::value(double v) {
  separate();
  size_ += formatFloating(room(64), v);
  comma_ = true;
  afterKey_ = false;
}

void Writer::value(std::string_view v) {
  separate();
  putString(v);
  comma_ = true;
  afterKey_ = false;
}

namespace detail {

std::string Path::str() const {
  std::vector<const Path*> steps;
  for (const Path* p = this; p && p->parent; p = p->parent) steps.push_back(p);
  std::string out;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if ((*it)->isIndex) {
      out += '[';
      out += std::to_string((*it)->index);
      out += ']';
    } else {
      if (!out.empty()) out += '.';
      out += (*it)->name;
    }
  }
  return out;
}

Error typeError(const std::string& path, std::string_view expected) {
  return fail(fmt::format("{}: expected {}", path.empty() ? "value" : path, expected));
}

Error typeError(const Path& path, std::string_view expected) {
  return typeError(path.str(), expected);
}

}  // namespace detail

}  // namespace engine::json
