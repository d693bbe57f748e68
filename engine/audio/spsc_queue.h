// A lock-free ring of fixed capacity between exactly one producer thread and one consumer thread:
// how the main thread hands commands to the audio callback and gets finished clips back, without
// locks, waits or allocation on either side.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace engine::audio {

template <class T, std::size_t Capacity>
class SpscQueue {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                "the capacity must be a power of two");

 public:
  static constexpr std::size_t capacity() { return Capacity; }

  /// Producer side. Moves `value` into the ring; false (and `value` untouched) when it is full.
  /// The slot's previous occupant is replaced here, so whatever the consumer left in a slot is
  /// destroyed on the producer's thread.
  bool push(T&& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - headSeen_ == Capacity) {
      headSeen_ = head_.load(std::memory_order_acquire);
      if (tail - headSeen_ == Capacity) return false;
    }
    slots_[tail & kMask] = std::move(value);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  /// Consumer side: the oldest value, or nullptr when the ring is empty. The consumer may read it
  /// and move from it until pop().
  T* front() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tailSeen_) {
      tailSeen_ = tail_.load(std::memory_order_acquire);
      if (head == tailSeen_) return nullptr;
    }
    return &slots_[head & kMask];
  }

  /// Consumer side: releases the slot front() returned.
  void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  static constexpr std::size_t kMask = Capacity - 1;

  // Each side caches the other's index so that it touches the shared line only when it must.
  alignas(64) std::atomic<std::size_t> head_{0};
  std::size_t tailSeen_ = 0;  // consumer's copy
  alignas(64) std::atomic<std::size_t> tail_{0};
  std::size_t headSeen_ = 0;  // producer's copy
  alignas(64) std::array<T, Capacity> slots_{};
};

}  // namespace engine::audio
