// The audio callback's promise: render() never allocates, frees or takes a lock, whatever the
// main thread does meanwhile (plays, one-shots, streams it decodes, fades, buses, ducking, the
// limiter, pauses).
// Allocations are counted through the sanitizer's allocator hooks (or the C library's own entry
// points in plain builds), locks by standing in front of the pthread lock functions; both count
// only on the thread that renders.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/audio/mixer.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook (GCC ships no header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

thread_local bool tWatched = false;
std::atomic<int> gAllocations{0};
std::atomic<int> gLocks{0};

void countAllocation() {
  if (tWatched) gAllocations.fetch_add(1, std::memory_order_relaxed);
}

#if defined(__SANITIZE_ADDRESS__)
void OnMalloc(const volatile void*, std::size_t) {
  countAllocation();
}
void OnFree(const volatile void* p) {
  if (p) countAllocation();
}
#endif

using LockFn = int (*)(pthread_mutex_t*);
using RwFn = int (*)(pthread_rwlock_t*);
// Looked up on first use: libraries lock while they start, before this file's globals exist.
template <class F>
F real(const char* name, std::atomic<F>& cache) {
  F f = cache.load(std::memory_order_acquire);
  if (!f) {
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    cache.store(f, std::memory_order_release);
  }
  return f;
}
std::atomic<LockFn> gLock{nullptr}, gTryLock{nullptr};
std::atomic<RwFn> gRdLock{nullptr}, gWrLock{nullptr};

}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
  if (tWatched) gLocks.fetch_add(1, std::memory_order_relaxed);
  return real("pthread_mutex_lock", gLock)(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  if (tWatched) gLocks.fetch_add(1, std::memory_order_relaxed);
  return real("pthread_mutex_trylock", gTryLock)(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  if (tWatched) gLocks.fetch_add(1, std::memory_order_relaxed);
  return real("pthread_rwlock_rdlock", gRdLock)(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  if (tWatched) gLocks.fetch_add(1, std::memory_order_relaxed);
  return real("pthread_rwlock_wrlock", gWrLock)(l);
}

#if !defined(__SANITIZE_ADDRESS__)
// Plain builds: the C library's allocator behind every malloc and operator new.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* malloc(std::size_t n) {
  countAllocation();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  countAllocation();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  countAllocation();
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p) countAllocation();
  __libc_free(p);
}
#endif
}

namespace engine::audio {
namespace {

ClipPtr tone(int frames, float level) {
  std::vector<float> s(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i)
    s[2 * static_cast<std::size_t>(i)] = (i % 50 < 25) ? level : -level;
  return std::make_shared<const Clip>("tone", std::move(s));
}

class MixerRealtimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
#endif
    gAllocations = 0;
    gLocks = 0;
  }
};

TEST_F(MixerRealtimeTest, TheCountersSeeWhatTheWatchedThreadDoes) {
  std::thread t([] {
    tWatched = true;
    auto* p = new std::vector<int>(100);
    delete p;
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
    tWatched = false;
  });
  t.join();
  EXPECT_GE(gAllocations.load(), 2);
  EXPECT_EQ(gLocks.load(), 1);
}

TEST_F(MixerRealtimeTest, RenderNeitherAllocatesNorLocksWhileTheMainThreadChangesEverything) {
  Mixer mixer;
  mixer.setLimiter(true, {0.8f, 0.05});
  Mixer::Ducking duck;
  duck.keys = 1u << 2;
  duck.ducked = 1u << 1;
  duck.depth = 0.3f;
  mixer.setDucking(duck);
  std::vector<ClipPtr> clips;
  std::vector<StreamSourcePtr> streams;
  for (int i = 0; i < 16; ++i) {
    clips.push_back(tone(200 + 97 * i, 0.3f + 0.1f * (i % 8)));
    streams.push_back(streamClip(tone(3000 + 997 * i, 0.2f)));
  }
  std::vector<SourceId> sources;
  for (int i = 0; i < 12; ++i) {
    sources.push_back(mixer.createSource());
    mixer.setBus(sources.back(), i % 4);
  }

  std::atomic<bool> running{true};
  std::atomic<long> blocks{0};
  std::thread callback([&] {
    std::vector<float> buffer(300 * 2);  // made before the watch starts
    tWatched = true;
    while (running.load(std::memory_order_relaxed)) {
      mixer.render(buffer.data(), 300);
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
    tWatched = false;
  });

  for (int i = 0; i < 4000; ++i) {
    SourceId s = sources[static_cast<std::size_t>(i) % sources.size()];
    const ClipPtr& clip = clips[static_cast<std::size_t>(i) % clips.size()];
    // Every third play is streamed: the callback reads a ring the main thread fills meanwhile.
    if (i % 3 == 0)
      mixer.setStream(s, streams[static_cast<std::size_t>(i) % streams.size()]);
    else
      mixer.setClip(s, clip);
    switch (i % 9) {
      case 0:
        mixer.playScheduled(s, mixer.dspTime() + 0.002);
        break;
      case 1:
        mixer.playOneShot(s, clip, 0.7f);
        break;
      case 2:
        mixer.setVolume(s, 0.2f, 0.01);
        break;
      case 3:
        mixer.stop(s);
        break;
      case 4:
        mixer.setBusGain(i % 4, 0.5f + 0.1f * (i % 5));
        break;
      case 5:
        mixer.setPaused(i % 2 == 0);
        break;
      case 6:
        mixer.setBus(s, (i / 9) % 4);
        break;
      case 7:
        mixer.destroySource(s);
        sources[static_cast<std::size_t>(i) % sources.size()] = mixer.createSource();
        break;
      default:
        mixer.play(s);
        mixer.setScheduledEndTime(s, mixer.dspTime() + 0.001);
    }
    mixer.feedStreams(512);
  }
  mixer.setPaused(false);
  while (blocks.load() < 200) std::this_thread::yield();
  running = false;
  callback.join();

  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_EQ(gLocks.load(), 0);
}

}  // namespace
}  // namespace engine::audio
