// A class-wide event: listeners add a handler and keep its id to remove it again. Raising calls
// the handlers registered at that moment, in the order added; a handler may add or remove
// handlers (itself included) while it runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kavro {

template <class... Args>
class CloudEvent {
 public:
  using Handler = std::function<void(Args...)>;
  using Id = std::uint64_t;

  Id Add(Handler handler) {
    const Id id = nextId_++;
    handlers_.push_back({id, std::make_shared<Handler>(std::move(handler))});
    return id;
  }
  void Remove(Id id) {
    std::erase_if(handlers_, [id](const Entry& e) { return e.id == id; });
  }
  void Clear() { handlers_.clear(); }
  std::size_t Count() const { return handlers_.size(); }

  void Raise(Args... args) const {
    // A snapshot, so that handlers may change the list; one removed meanwhile is skipped.
    const std::vector<Entry> snapshot = handlers_;
    for (const Entry& e : snapshot) {
      const bool stillThere = std::any_of(handlers_.begin(), handlers_.end(),
                                          [&](const Entry& h) { return h.id == e.id; });
      if (stillThere) (*e.handler)(args...);
    }
  }

 private:
  struct Entry {
    Id id;
    std::shared_ptr<Handler> handler;
  };
  std::vector<Entry> handlers_;
  Id nextId_ = 1;
};

}  // namespace kavro
