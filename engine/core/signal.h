// Signal<Args...>: a list of listeners, the engine's event for buttons, toggles and controllers.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Signal {
 public:
  using Listener = std::function<void(Args...)>;
  using Id = std::uint64_t;

  Id connect(Listener listener) {
    listeners_.push_back({++lastId_, std::move(listener)});
    return lastId_;
  }
  void disconnect(Id id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
  }
  void disconnectAll() { listeners_.clear(); }
  bool empty() const { return listeners_.empty(); }

  /// Calls every listener in the order of connection. A listener may connect or disconnect
  /// others while the signal is emitted; those changes apply from the next emission.
  void emit(Args... args) const {
    auto copy = listeners_;
    for (auto& e : copy) e.listener(args...);
  }

 private:
  struct Entry {
    Id id;
    Listener listener;
  };
  std::vector<Entry> listeners_;
  Id lastId_ = 0;
};

}  // namespace engine
