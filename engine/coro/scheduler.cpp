// Scheduler: keeps started routines and delayed calls in start order and resumes the due ones.
//
// Rules that keep it safe to call from anywhere, routines and callbacks included:
// - a wait that begins in frame N is never over before frame N+1 (EndOfFrame waits excepted,
//   which end at the next endOfFrame() call after they began);
// - stopping a routine or call that is running right now (it stopped itself or its owner) only
//   marks it; its frame is destroyed as soon as control comes back to the scheduler;
// - entries are kept in a vector sorted by id (ids rise with each start) and are erased only
//   when no scheduler call is in progress, so loops over them survive any re-entry.
#include "engine/coro/scheduler.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "engine/coro/time_source.h"

namespace engine {

namespace {

enum class CallKind : std::uint8_t { Routine, Once, Repeating };

struct Entry {
  RoutineId id = 0;
  const void* owner = nullptr;
  CallKind call = CallKind::Routine;
  bool alive = true;  ///< false once stopped or ended; erased later
  bool busy = false;  ///< user code of this entry is on the stack right now
  Task::Handle root;  ///< routines only
  detail::RoutineState state;
  std::function<void()> fn;  ///< delayed calls only
  double interval = 0;
  double due = 0;              ///< scaled or real time at which the wait is over
  std::int64_t waitFrame = 0;  ///< frame in which the current wait began
  std::uint64_t eofEpoch = 0;  ///< endOfFrame() calls seen when an EndOfFrame wait began
};

void logException(std::string_view what) {
  try {
    throw;
  } catch (const std::exception& e) {
    log::error("Scheduler: {} failed: {}", what, e.what());
  } catch (...) {
    log::error("Scheduler: {} failed with an unknown exception", what);
  }
}

}  // namespace

struct Scheduler::Impl {
  explicit Impl(const TimeSource& t) : time(t) {}

  const TimeSource& time;
  std::vector<std::unique_ptr<Entry>> entries;
  RoutineId lastId = 0;
  std::size_t alive = 0;
  std::size_t dead = 0;  ///< entries not yet erased
  int depth = 0;         ///< scheduler calls in progress (re-entry from routines and callbacks)
  bool ticking = false;
  std::uint64_t eofEpoch = 0;

  // Marks a public call in progress; the outermost one erases dead entries on the way out.
  struct Guard {
    Impl& impl;
    explicit Guard(Impl& i) : impl(i) { ++impl.depth; }
    ~Guard() {
      if (--impl.depth == 0 && impl.dead > 0) impl.compact();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
  };

  void compact() {
    std::erase_if(entries, [](const std::unique_ptr<Entry>& e) { return !e->alive; });
    dead = 0;
  }

  Entry* find(RoutineId id) const {
    auto it =
        std::lower_bound(entries.begin(), entries.end(), id,
                         [](const std::unique_ptr<Entry>& e, RoutineId v) { return e->id < v; });
    if (it == entries.end() || (*it)->id != id) return nullptr;
    return it->get();
  }

  Entry& add(const void* owner, CallKind call) {
    auto e = std::make_unique<Entry>();
    e->id = ++lastId;
    e->owner = owner;
    e->call = call;
    e->waitFrame = time.frameCount();
    entries.push_back(std::move(e));
    ++alive;
    return *entries.back();
  }

  // Ends an entry: at once when it is idle, else when its running code returns to us.
  void kill(Entry& e) {
    if (!e.alive) return;
    e.alive = false;
    --alive;
    ++dead;
    if (!e.busy) release(e);
  }

  // Frees what the entry holds. Destroying a frame or a callback runs user destructors, which
  // may call back into the scheduler; the entry is already consistent by then.
  static void release(Entry& e) {
    auto root = std::exchange(e.root, {});
    auto fn = std::move(e.fn);
    auto condition = std::move(e.state.condition);
    e.state.current = {};
    if (root) root.destroy();
  }

  // Records when the wait the routine just began is over.
  void arm(Entry& e) {
    e.waitFrame = time.frameCount();
    switch (e.state.kind) {
      case detail::WaitKind::Seconds:
        e.due = time.time() + e.state.seconds;
        break;
      case detail::WaitKind::SecondsRealtime:
        e.due = time.realTime() + e.state.seconds;
        break;
      case detail::WaitKind::EndOfFrame:
        e.eofEpoch = eofEpoch;
        break;
      case detail::WaitKind::NextFrame:
      case detail::WaitKind::Until:
        break;
      case detail::WaitKind::None:
        assert(false && "Scheduler: a routine suspended without a wait");
        break;
    }
  }

  void resume(Entry& e) {
    e.busy = true;
    e.state.kind = detail::WaitKind::None;
    e.state.condition = nullptr;
    e.state.current.resume();
    e.busy = false;
    if (!e.alive) {
      release(e);
      return;
    }
    if (e.root.done() || e.state.failed) {
      kill(e);
      return;
    }
    arm(e);
  }

  bool conditionHolds(Entry& e) {
    e.busy = true;
    bool holds = false;
    try {
      holds = e.state.condition();
    } catch (...) {
      logException("WaitUntil condition");
      e.state.failed = true;
    }
    e.busy = false;
    if (!e.alive) {
      release(e);
      return false;
    }
    if (e.state.failed) {
      kill(e);
      return false;
    }
    return holds;
  }

  void call(Entry& e, double now) {
    e.busy = true;
    bool failed = false;
    try {
      e.fn();
    } catch (...) {
      logException("delayed call");
      failed = true;
    }
    e.busy = false;
    if (!e.alive) {
      release(e);
      return;
    }
    if (failed || e.call == CallKind::Once) {
      kill(e);
      return;
    }
    // Keeps the phase of the cadence; beats missed in a long frame are skipped, not replayed.
    e.due += e.interval;
    if (e.due <= now) e.due += e.interval * std::floor((now - e.due) / e.interval + 1);
    e.waitFrame = time.frameCount();
  }

  bool due(const Entry& e, std::int64_t frame, double now, double real) const {
    if (e.waitFrame >= frame) return false;
    if (e.call != CallKind::Routine) return now >= e.due;
    switch (e.state.kind) {
      case detail::WaitKind::Seconds:
        return now >= e.due;
      case detail::WaitKind::SecondsRealtime:
        return real >= e.due;
      case detail::WaitKind::NextFrame:
      case detail::WaitKind::Until:
        return true;
      case detail::WaitKind::EndOfFrame:
      case detail::WaitKind::None:
        return false;
    }
    return false;
  }

  void tick() {
    assert(!ticking && "Scheduler::tick() called from inside tick()");
    Guard guard(*this);
    ticking = true;
    const auto frame = time.frameCount();
    const double now = time.time();
    const double real = time.realTime();
    // Entries added while ticking (routines started by routines) already ran up to their wait.
    const std::size_t count = entries.size();
    for (std::size_t i = 0; i < count; ++i) {
      Entry& e = *entries[i];
      if (!e.alive || e.busy || !due(e, frame, now, real)) continue;
      if (e.call != CallKind::Routine) {
        call(e, now);
        continue;
      }
      if (e.state.kind == detail::WaitKind::Until && !conditionHolds(e)) continue;
      resume(e);
    }
    ticking = false;
  }

  void endOfFrame() {
    Guard guard(*this);
    const auto epoch = ++eofEpoch;
    const std::size_t count = entries.size();
    for (std::size_t i = 0; i < count; ++i) {
      Entry& e = *entries[i];
      if (!e.alive || e.busy || e.call != CallKind::Routine) continue;
      if (e.state.kind != detail::WaitKind::EndOfFrame || e.eofEpoch >= epoch) continue;
      resume(e);
    }
  }

  void stopWhere(const auto& match) {
    Guard guard(*this);
    // Index loop: stopping runs destructors that may start new routines.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      Entry& e = *entries[i];
      if (e.alive && match(e)) kill(e);
    }
  }
};

Scheduler::Scheduler(const TimeSource& time) : impl_(std::make_unique<Impl>(time)) {}

Scheduler::~Scheduler() {
  // Destructors of routine locals may start or stop others; repeat until nothing is left.
  while (impl_->alive > 0) stopEverything();
}

RoutineId Scheduler::start(Task task, const void* owner) {
  auto h = task.release();
  if (!h) return 0;
  Impl::Guard guard(*impl_);
  Entry& e = impl_->add(owner, CallKind::Routine);
  e.root = h;
  e.state.current = h;
  h.promise().state = &e.state;
  impl_->resume(e);
  return e.alive ? e.id : 0;
}

void Scheduler::stop(RoutineId id) {
  Impl::Guard guard(*impl_);
  if (auto* e = impl_->find(id)) impl_->kill(*e);
}

void Scheduler::stopAll(const void* owner) {
  impl_->stopWhere([owner](const Entry& e) { return e.owner == owner; });
}

void Scheduler::stopEverything() {
  impl_->stopWhere([](const Entry&) { return true; });
}

bool Scheduler::isRunning(RoutineId id) const {
  const auto* e = impl_->find(id);
  return e && e->alive;
}

std::size_t Scheduler::runningCount() const {
  return impl_->alive;
}

RoutineId Scheduler::invoke(std::function<void()> fn, double delay, const void* owner) {
  assert(fn && "Scheduler::invoke() needs a function");
  Entry& e = impl_->add(owner, CallKind::Once);
  e.fn = std::move(fn);
  e.due = impl_->time.time() + delay;
  return e.id;
}

RoutineId Scheduler::invokeRepeating(std::function<void()> fn, double delay, double interval,
                                     const void* owner) {
  assert(fn && "Scheduler::invokeRepeating() needs a function");
  assert(interval > 0 && "Scheduler::invokeRepeating() needs a positive interval");
  Entry& e = impl_->add(owner, CallKind::Repeating);
  e.fn = std::move(fn);
  e.interval = interval;
  e.due = impl_->time.time() + delay;
  return e.id;
}

void Scheduler::tick() {
  impl_->tick();
}

void Scheduler::endOfFrame() {
  impl_->endOfFrame();
}

}  // namespace engine
