// The lock-free ring between the main thread and the audio callback.
#include "engine/audio/spsc_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace engine::audio {
namespace {

TEST(SpscQueueTest, KeepsOrderRefusesWhenFullAndWrapsAround) {
  SpscQueue<int, 4> q;
  EXPECT_EQ(q.front(), nullptr);
  for (int round = 0; round < 3; ++round) {  // several laps over the same slots
    for (int i = 0; i < 4; ++i) {
      int v = round * 10 + i;
      ASSERT_TRUE(q.push(std::move(v)));
    }
    int extra = 99;
    EXPECT_FALSE(q.push(std::move(extra)));
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(q.front(), nullptr);
      EXPECT_EQ(*q.front(), round * 10 + i);
      q.pop();
    }
    EXPECT_EQ(q.front(), nullptr);
  }
}

TEST(SpscQueueTest, RefusedValueIsLeftWithTheCallerAndLeftoversDieOnTheProducerSide) {
  SpscQueue<std::shared_ptr<int>, 2> q;
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(2);
  auto c = std::make_shared<int>(3);
  std::weak_ptr<int> wa = a;
  ASSERT_TRUE(q.push(std::move(a)));
  ASSERT_TRUE(q.push(std::shared_ptr<int>(b)));
  EXPECT_FALSE(q.push(std::move(c)));
  ASSERT_NE(c, nullptr);  // not taken

  // The consumer reads without moving out: the reference stays in the slot until the producer
  // overwrites it.
  q.pop();
  q.pop();
  EXPECT_FALSE(wa.expired());
  ASSERT_TRUE(q.push(std::move(c)));
  EXPECT_TRUE(wa.expired());
}

TEST(SpscQueueTest, TwoThreadsPassEveryValueInOrder) {
  constexpr int kCount = 200000;
  SpscQueue<int, 64> q;
  std::thread producer([&] {
    for (int i = 0; i < kCount;) {
      int v = i;
      if (q.push(std::move(v))) ++i;
    }
  });
  int expected = 0;
  bool inOrder = true;
  while (expected < kCount) {
    if (int* v = q.front()) {
      inOrder = inOrder && *v == expected;
      ++expected;
      q.pop();
    }
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(q.front(), nullptr);
}

}  // namespace
}  // namespace engine::audio
