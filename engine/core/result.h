// Result<T>: a value or an error, returned at every boundary that can fail (files, parsing, I/O).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace engine {

struct Error {
  std::string message;
};

/// Shorthand for returning a failure: `return engine::fail("users file: truncated");`
inline Error fail(std::string message) {
  return Error{std::move(message)};
}

// Holds exactly one of the two at a time: index 0 is the value, index 1 the error.
template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit on purpose of use: a function can return a plain value or
  // fail(...) directly.
  Result(T value) : m_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok() && "Result::value() called on an error");
    // The assert vanishes in builds with NDEBUG; std::get then throws std::bad_variant_access on
    // an error.
    return std::get<0>(m_);
  }
  const T& value() const& {
    assert(ok() && "Result::value() called on an error");
    return std::get<0>(m_);
  }
  T&& value() && {
    assert(ok() && "Result::value() called on an error");
    // Chosen for temporaries, so the value can be moved out instead of copied.
    return std::get<0>(std::move(m_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok() && "Result::error() called on a value");
    return std::get<1>(m_);
  }
  const std::string& message() const { return error().message; }

  // Copies the held value, leaving this result intact, so T must be copyable.
  T valueOr(T fallback) const& { return ok() ? std::get<0>(m_) : std::move(fallback); }

 private:
  std::variant<T, Error> m_;
};

// A variant cannot hold void, so success is a flag here.
template <>
class [[nodiscard]] Result<void> {
 public:
  // Default construction means success, which is what "return {};" relies on.
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const {
    assert(!ok_ && "Result::error() called on a success");
    return error_;
  }
  const std::string& message() const { return error().message; }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace engine
