/*
 * Drives an AssetsManager inside a test runtime, with temporary folders for the installed packs
 * and the storage, and a loopback server in front of the storage. A test prepares files, replies
 * and the record of downloaded bundles, then calls start(), which loads a scene with the manager
 * and waits until its start-up work has ended. What happened is read from the opened bundles, the
 * cache, the record, the request count and the log. The record has to be set before start() if the
 * start-up opening is to see it, and downloads move on only while frames run.
 */
#include "app/delivery/assets_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/content/app_settings.h"
#include "app/content/my_constants.h"
#include "app/shell/services/instance_locator.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/scene/runtime.h"
#include "tests/engine/bundle/bundle_maker.h"
#include "tests/engine/core/fixtures.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_runtime.h"

namespace fs = std::filesystem;
namespace tb = engine::testing;
using namespace kavro;
using engine::testing::LoopbackServer;
using engine::testing::TempDir;
using engine::testing::TestRuntime;
using Versions = std::map<std::string, unsigned, std::less<>>;

namespace {

// Encodes a real mono tone, since the tests decode what the manager hands out. At 48000 samples
// per second, 0.05 seconds make 2400 samples.
std::string oggClip(double seconds, float frequency) {
  std::vector<float> pcm(static_cast<std::size_t>(seconds * 48000));
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = 0.3f * std::sin(6.2831853f * frequency * static_cast<float>(i) / 48000.0f);
  return engine::audio::encodeOgg(pcm, 1, 48000).value();
}

// Counts the recent log lines containing the text anywhere, so a caller can leave out a prefix or
// the changing end of a message.
int countLines(const std::string& text) {
  auto lines = engine::log::recentLines();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

}  // namespace

// Prepares the same packs and storage files for each test. Bundles in packs_ stand for installed
// ones that open locally; those in storage_ are reachable through the server alone.
class AssetsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string clip = oggClip(0.05, 440);
    fs::create_directories(storage());
    // The clip added under the name ANIM_JAB joins the two that audioBundle makes by default,
    // which is why HandsOutAssets counts three clips in this bundle.
    tb::TestBundle voices = tb::audioBundle("voices_english", 1, clip);
    voices.assets.push_back({"ANIM_JAB", "audio", "audio/ANIM_JAB.ogg", clip});
    tb::writeBundle(packs_.path() / "voices_english", voices);
    // The music packs have version 0 and the storage copies 1 or 2, so version() tells a test
    // which source an opened bundle came from.
    tb::writeBundle(packs_.path() / "music_edm", tb::audioBundle("music_edm", 0, clip, 3));
    tb::writeBundle(packs_.path() / "music_pop", tb::audioBundle("music_pop", 0, clip, 1));
    // The picture contents are plain markers, not images: pictures are handed out as bytes without
    // decoding, and HandsOutAssets compares them directly.
    tb::writeBundle(packs_.path() / "workoutsimagesbundle",
                    {"workoutsimagesbundle",
                     0,
                     {{"c1w1", "picture", "pictures/c1w1.png", "PNG1"},
                      {"c1w2", "picture", "pictures/c1w2.png", "PNG2"}},
                     {},
                     true,
                     false,
                     {}});
    // Storage files are named by version, bundle name and platform. The same string serves as the
    // entry in the record and as the folder name in the cache. Both versions of music_pop exist,
    // so a test can choose one through the version table.
    tb::writeBundle(storage() / "1-music_pop-android", tb::audioBundle("music_pop", 1, clip, 2));
    tb::writeBundle(storage() / "2-music_pop-android", tb::audioBundle("music_pop", 2, clip, 4));
    tb::writeBundle(storage() / "1-music_rock-android", tb::audioBundle("music_rock", 1, clip, 3));
    server_.serveFolder("/store", storage());
  }

  fs::path storage() const { return storage_.path(); }
  std::string base() const { return server_.url("/store/"); }
  engine::PreferenceStore& secure() { return rt_.rt().securePrefs(); }
  // A record that was never written reads as empty, so tests can compare with "" in both cases.
  std::string record() { return secure().getString(MyConstants::PP_AWS_DOWNLOADED_BUNDLES, ""); }
  void setRecord(std::string_view value) {
    secure().setString(MyConstants::PP_AWS_DOWNLOADED_BUNDLES, value);
  }

  /// Loads a menu scene holding a manager and runs until its start-up opening and verification
  /// are over.
  /// No base URL: the test storage; an empty one: the settings' (none unless a test sets one).
  AssetsManager& start(std::vector<std::string> names = {"voices_english"},
                       Versions versions = {{"music_pop", 1u}, {"music_rock", 1u}},
                       std::optional<std::string> baseUrl = std::nullopt) {
    // An absent base URL is replaced by the test server here, while an empty one is passed on as
    // it is; NoContentStorageMeansNoDownloadButTheCacheServes depends on that difference.
    AssetsManager::Sources sources{packs_.path(), {}, baseUrl.value_or(base()), versions};
    AssetsManager* created = nullptr;
    // The factory refers to locals of start(), so it must not run after start() has returned. A
    // test that loads this scene again registers its own factory first, as
    // SecondManagerRemovesItself does.
    rt_.rt().scenes().registerScene("00_Start", [&](engine::Scene& s) {
      created = &s.createObject("AssetsManager").addComponent<AssetsManager>(names, sources);
    });
    auto op = rt_.rt().scenes().loadSceneAsync("00_Start");
    rt_.runUntil([&] { return op->done; }, 5);
    EXPECT_TRUE(created);
    settle();
    return *created;
  }

  /// Frames until nothing is being loaded and no request is in flight.
  void settle() {
    // Both conditions are needed: a bundle can still be opening after its request has finished,
    // and a request such as a size query belongs to no bundle being loaded.
    auto* m = AssetsManager::Instance();
    run([&] { return m->bundlesBeingLoaded().empty() && m->http().inFlight() == 0; });
  }

  template <class Pred>
  bool run(Pred pred, int frames = 3000) {
    // The condition is checked before the first frame, so one that already holds costs none. The
    // short wait on the network gives the server time to answer; without it the frames could run
    // out before a reply arrives.
    for (int i = 0; i < frames; ++i) {
      if (pred()) return true;
      rt_.frame();
      if (auto* m = AssetsManager::Instance()) m->http().wait(0.002);
    }
    // The last frame may be the one that fulfils the condition, so it is checked once more.
    return pred();
  }

  // Declared first and therefore destroyed last, after the server and the two folders. The data
  // folder with the cache and the secure preferences belong to it.
  TestRuntime rt_;
  // Stands for the installed asset packs, one file per bundle name.
  TempDir packs_;
  // The content storage, served under /store/. Tests change its files while the server is running.
  TempDir storage_;
  LoopbackServer server_;
};

TEST_F(AssetsManagerTest, StartUpOpensPacksAndRecordedDownloadsFromTheCache) {
  // Set before start(), because the start-up opening reads the record once the scene is loaded.
  setRecord("1-music_pop-android");
  AssetsManager& m = start({"voices_english", "music_edm"});
  EXPECT_EQ(AssetsManager::Instance(), &m);
  EXPECT_EQ(InstanceLocator::Get<AssetsManager>(), &m);
  // Two packs asked for by name and one bundle that only the record mentions.
  EXPECT_EQ(m.bundles().size(), 3u);
  // The recorded storage copy, not the pack of the same name.
  EXPECT_EQ(m.bundles().at("music_pop")->version(), 1u);
  EXPECT_TRUE(m.bundlesBeingLoaded().empty());
  EXPECT_EQ(record(), "1-music_pop-android");
  // The single request fetches the recorded bundle, which was not cached yet; the packs are opened
  // from disk.
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_TRUE(m.cache().isCached("1-music_pop-android", 1));
}

// A cached download whose record was lost (a kill at the sealed store's rename, a lost key) is
// checked and taken back, or replaced when it no longer opens, instead of being ignored for good.
TEST_F(AssetsManagerTest, CachedBundleWithoutARecordIsAdoptedOrReplaced) {
  const fs::path cache = rt_.dataDir() / "bundles";
  fs::create_directories(cache / "1-music_rock-android");
  fs::copy_file(storage() / "1-music_rock-android", cache / "1-music_rock-android" / "1");
  fs::create_directories(cache / "1-music_jazz-android");
  tb::writeFile(cache / "1-music_jazz-android" / "1", "no longer a bundle");
  // A good copy in the storage, so that the broken one in the cache can be replaced.
  tb::writeBundle(storage() / "1-music_jazz-android",
                  tb::audioBundle("music_jazz", 1, oggClip(0.05, 220), 2));
  // With no names and no record the start-up has nothing to open. Both cached files are still
  // untouched when the checks below begin.
  AssetsManager& m = start({}, {{"music_rock", 1u}, {"music_jazz", 1u}});
  ASSERT_EQ(record(), "");

  // Polled by the scene loader: the good copy loads from the cache, without a download.
  ASSERT_TRUE(run([&] { return m.IsBundleLoaded("music_rock") || m.IsBundleFailed("music_rock"); }))
      << m.lastError("music_rock");
  EXPECT_TRUE(m.bundles().count("music_rock")) << m.lastError("music_rock");
  // No request together with a new record entry shows that the cached file was adopted as it was.
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_EQ(record(), "1-music_rock-android");

  // Asked for by name: the broken copy goes aside and a good one is fetched.
  bool done = false;
  m.startCoroutine(m.AWSDownloadAssetPack(
      "music_jazz", [&] { done = true; },
      [&](std::string e) {
        ADD_FAILURE() << e;
        done = true;
      }));
  ASSERT_TRUE(run([&] { return done; }));
  EXPECT_TRUE(m.bundles().count("music_jazz"));
  // The second bundle is appended after the separator and the entry adopted before it stays.
  EXPECT_EQ(record(), "1-music_rock-android/1-music_jazz-android");
  EXPECT_TRUE(m.cache().isCached("1-music_jazz-android", 1));
  // One entry is the fresh copy, the other the broken file that was set aside instead of being
  // deleted.
  EXPECT_EQ(tb::entries(cache / "1-music_jazz-android").size(), 2u) << "kept aside";
}

// A storage bundle that is neither downloaded nor installed says so, naming where it looked.
TEST_F(AssetsManagerTest, StorageBundleNowhereNamesWhereItWasLookedFor) {
  AssetsManager& m = start({}, {{"music_rock", 1u}});
  // The first call to IsBundleLoaded starts the attempt itself. Waiting for loaded or failed ends
  // the loop on either outcome, so a wrong result shows in the checks and not as a timeout.
  ASSERT_TRUE(
      run([&] { return m.IsBundleLoaded("music_rock") || m.IsBundleFailed("music_rock"); }));
  const std::string error = m.lastError("music_rock");
  EXPECT_NE(error.find("not downloaded"), std::string::npos) << error;
  // The cache folder in the message tells a reader of the log which place was searched.
  EXPECT_NE(error.find((rt_.dataDir() / "bundles").string()), std::string::npos) << error;
}

// One flipped byte passes the open and fails every song's CRC: the cached copy is moved aside and
// fetched again, so the music comes back instead of staying off for good.
TEST_F(AssetsManagerTest, DamagedCachedBundleIsMovedAsideAndFetchedAgain) {
  const std::string clip = oggClip(0.05, 440);
  tb::TestBundle rock = tb::audioBundle("music_rock", 1, clip, 3);
  rock.store = true;  // entries as they are, so that one byte of a song can be changed
  const fs::path cached = rt_.dataDir() / "bundles" / "1-music_rock-android" / "1";
  fs::create_directories(cached.parent_path());
  tb::writeBundle(cached, rock);
  std::string bytes = engine::files::read(cached).value();
  // Finds 64 bytes from inside the clip, which stand unchanged in the file because the entries are
  // stored. Taking them from offset 200 puts the damage into a song's data and not into the
  // bundle's own structure.
  const auto at = bytes.find(clip.substr(200, 64));
  ASSERT_NE(at, std::string::npos);
  // XOR with a value other than 0 is certain to change the byte, whatever it was.
  bytes[at + 10] ^= 0x55;
  ASSERT_TRUE(engine::files::writeAtomic(cached, bytes));
  setRecord("1-music_rock-android");

  AssetsManager& m = start({}, {{"music_rock", 1u}});
  ASSERT_TRUE(m.bundles().count("music_rock")) << "the damage does not show at the open";
  // Reading the songs is what reveals the damage. This call returns nothing and sets off the
  // replacement, which settle() then waits for.
  EXPECT_FALSE(m.LoadAllAssets<engine::audio::ClipPtr>(std::string_view("music_rock")));
  settle();
  ASSERT_TRUE(m.bundles().count("music_rock")) << m.lastError("music_rock");
  auto songs = m.LoadAllAssets<engine::audio::ClipPtr>(std::string_view("music_rock"));
  ASSERT_TRUE(songs);
  EXPECT_EQ(songs->size(), 3u);
  // One request for the fresh copy; the start-up opening had used the cached file and asked for
  // nothing.
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(tb::entries(cached.parent_path()).size(), 2u) << "the damaged copy kept aside";
  EXPECT_EQ(record(), "1-music_rock-android");
}

TEST_F(AssetsManagerTest, SecondManagerRemovesItself) {
  AssetsManager& first = start();
  // Replaces the factory registered by start(), so loading the scene again creates a second
  // manager next to the first.
  rt_.rt().scenes().registerScene("00_Start", [&](engine::Scene& s) {
    s.createObject("AssetsManager").addComponent<AssetsManager>();
  });
  auto op = rt_.rt().scenes().loadSceneAsync("00_Start");
  rt_.runUntil([&] { return op->done; }, 5);
  rt_.frame();
  // The first manager has outlived the change of scene and keeps both its registration and its
  // opened bundles.
  EXPECT_EQ(AssetsManager::Instance(), &first);
  EXPECT_EQ(InstanceLocator::Get<AssetsManager>(), &first);
  EXPECT_TRUE(first.IsBundleLoaded("voices_english"));
}

TEST_F(AssetsManagerTest, IsBundleLoadedStartsOneLoadAndOthersWaitWithoutCallback) {
  LoopbackServer::Reply slow;
  slow.body = engine::files::read(storage() / "1-music_rock-android").value();
  // The delay keeps the request in flight during the checks below; an immediate answer could end
  // the load before a second caller arrives.
  slow.delaySeconds = 0.3;
  server_.reply("GET", "/slow/1-music_rock-android", slow);
  AssetsManager& m = start({}, {{"music_rock", 1u}}, server_.url("/slow/"));
  // Written after start(), so the start-up opening has passed it by and the load begins with the
  // first IsBundleLoaded below.
  setRecord("1-music_rock-android");
  server_.clearRequests();

  EXPECT_FALSE(m.IsBundleLoaded("music_rock"));
  EXPECT_TRUE(m.IsBundleBeingLoaded("music_rock"));
  int calls = 0;
  // Joining a load that is already running drops the callback: calls is still 0 once the bundle is
  // there. A caller in this position has to poll.
  m.TriggerAssetBundleLoading("music_rock", [&](BundlePtr) { ++calls; });
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(m.IsBundleLoaded("music_rock"));
    rt_.frame();
  }
  ASSERT_TRUE(run([&] { return m.IsBundleLoaded("music_rock"); }));
  // The first poll, the trigger and five more polls together led to a single request.
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(m.IsBundleBeingLoaded("music_rock"));
  // Loaded: the callback runs at once.
  m.TriggerAssetBundleLoading("music_rock", [&](BundlePtr b) { calls += b ? 1 : 100; });
  EXPECT_EQ(calls, 1);
}

TEST_F(AssetsManagerTest, PackOnDemandReportsProgressAndMissingPackFails) {
  AssetsManager& m = start();
  EXPECT_TRUE(m.IsBundleLoaded("workoutsimagesbundle"));  // local: done within the call
  EXPECT_FLOAT_EQ(m.loadAssetBundleProgress, 1.0f);
  // No frame runs between these calls, so a pack that is missing is known to have failed as soon
  // as the first one returns.
  EXPECT_FALSE(m.IsBundleLoaded("collectionsimagesbundle"));
  EXPECT_TRUE(m.IsBundleFailed("collectionsimagesbundle"));
  EXPECT_FALSE(m.lastError("collectionsimagesbundle").empty());
  EXPECT_FALSE(m.IsBundleBeingLoaded("collectionsimagesbundle"));
}

TEST_F(AssetsManagerTest, VerificationWithNewerVersion) {
  setRecord("1-music_rock-android/1-music_pop-android");
  // The start-up opening fetches version 1, then verification finds version 2 in the table.
  AssetsManager& m = start({}, {{"music_pop", 2u}, {"music_rock", 1u}});
  // The entry for version 1 is replaced, not kept next to the new one, and the other bundle's
  // entry is untouched.
  EXPECT_EQ(record(), "1-music_rock-android/2-music_pop-android");
  ASSERT_TRUE(m.bundles().count("music_pop"));
  EXPECT_EQ(m.bundles().at("music_pop")->version(), 2u);
  // The older file has left the cache as well, so an update does not leave two versions on disk.
  EXPECT_FALSE(m.cache().hasAnyVersion("1-music_pop-android"));
  EXPECT_TRUE(m.cache().isCached("2-music_pop-android", 2));
  EXPECT_TRUE(m.bundlesBeingLoaded().empty());
}

TEST_F(AssetsManagerTest, VerificationLeavesCurrentAndUnversionedEntries) {
  setRecord("1-music_pop-android/1-music_rock-android");
  AssetsManager& m = start({}, {{"music_pop", 1u}});  // music_rock has no version entry
  EXPECT_EQ(record(), "1-music_pop-android/1-music_rock-android");
  EXPECT_EQ(m.bundles().at("music_pop")->version(), 1u);
  EXPECT_EQ(m.bundles().at("music_rock")->version(), 1u);
  // These are the two first downloads. Verification adds no request when the version matches, nor
  // when the table has no entry to compare with.
  EXPECT_EQ(server_.requestCount(), 2u);
}

TEST_F(AssetsManagerTest, FailedUpdateDropsTheEntryAndFreesTheName) {
  // Version 1 is still good, so the start-up opens it; it is the later update to version 2 that
  // meets this file.
  ASSERT_TRUE(engine::files::writeAtomic(storage() / "2-music_pop-android", "not a bundle"));
  setRecord("1-music_pop-android");
  AssetsManager& m = start({}, {{"music_pop", 2u}});
  // The old entry goes although version 1 had opened without trouble. Both versions are out of the
  // cache too, which leaves the name free for a new load.
  EXPECT_EQ(record(), "");
  EXPECT_FALSE(m.bundles().count("music_pop"));
  EXPECT_FALSE(m.IsBundleBeingLoaded("music_pop"));
  EXPECT_FALSE(m.cache().hasAnyVersion("2-music_pop-android"));
  EXPECT_FALSE(m.cache().hasAnyVersion("1-music_pop-android"));
  EXPECT_EQ(countLines("[AssetsManager] Cannot update bundle music_pop. Error: "), 1);
  // The next request takes it from its asset pack.
  m.TriggerAssetBundleLoading("music_pop", {});
  ASSERT_TRUE(run([&] { return m.IsBundleLoaded("music_pop"); }));
  // Version 0 identifies the installed pack. With no entry in the record, the name leads there and
  // not to the storage.
  EXPECT_EQ(m.bundles().at("music_pop")->version(), 0u);
}

TEST_F(AssetsManagerTest, DownloadRecordsTheBundleOnce) {
  AssetsManager& m = start();
  bool complete = false;
  std::vector<float> progress;
  m.startCoroutine(m.AWSDownloadAssetPack(
      "music_rock", [&] { complete = true; }, [&](std::string e) { ADD_FAILURE() << e; },
      [&](float p) { progress.push_back(p); }));
  ASSERT_TRUE(run([&] { return complete; }));
  EXPECT_TRUE(m.bundles().count("music_rock"));
  EXPECT_EQ(record(), "1-music_rock-android");
  // Checked separately, because all_of below is true for an empty list.
  EXPECT_FALSE(progress.empty());
  EXPECT_TRUE(std::all_of(progress.begin(), progress.end(),
                          [](float p) { return p >= 0.0f && p <= 1.0f; }));

  // Already loaded: only the completion, no download and no progress.
  server_.clearRequests();
  complete = false;
  progress.clear();
  m.startCoroutine(m.AWSDownloadAssetPack(
      "music_rock", [&] { complete = true; }, [&](std::string e) { ADD_FAILURE() << e; },
      [&](float p) { progress.push_back(p); }));
  // No frame has run since the coroutine was started, so for a loaded bundle the completion comes
  // within startCoroutine itself.
  EXPECT_TRUE(complete);
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_EQ(record(), "1-music_rock-android");
  EXPECT_EQ(m.GetDownloadedAWSBundleFileName("music_rock"), "1-music_rock-android");
  // The storage has music_pop, but it was not downloaded, and the lookup covers the record alone.
  EXPECT_EQ(m.GetDownloadedAWSBundleFileName("music_pop"), "");
  // A bundle is available when it has been downloaded or is an installed pack; the French voices
  // are neither.
  EXPECT_TRUE(m.IsAssetBundleAvailable("music_rock"));
  EXPECT_TRUE(m.IsAssetBundleAvailable("voices_english"));
  EXPECT_FALSE(m.IsAssetBundleAvailable("voices_french"));
}

TEST_F(AssetsManagerTest, TheRecordIsLookedUpByTheWholeBundleName) {
  AssetsManager& m = start();
  const std::string sep(1, MyConstants::PP_AWS_DOWNLOADED_BUNDLES_SEPARATOR);
  // The longer name comes first on purpose: a search for the text "music_pop" would stop at this
  // entry and return the wrong file.
  setRecord("1-music_pop_live-android" + sep + "2-music_pop-android");
  struct Case {
    const char* name;
    const char* entry;
  };
  // Besides the two full names, the cases try a cut-off name, the end of a name and the platform
  // suffix. These occur in the record as text but are no bundle names, so they find nothing.
  const Case cases[] = {{"music_pop", "2-music_pop-android"},
                        {"music_pop_live", "1-music_pop_live-android"},
                        {"music_po", ""},
                        {"pop", ""},
                        {"android", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(m.GetDownloadedAWSBundleFileName(c.name), c.entry) << c.name;
}

TEST_F(AssetsManagerTest, BadDownloadsNeverEnterTheCacheOrTheRecord) {
  std::string good = engine::files::read(storage() / "1-music_rock-android").value();
  LoopbackServer::Reply cut;
  cut.body = good;
  // The server breaks off after a third of the body, which leaves a partial file.
  cut.cutAfter = good.size() / 3;
  // The corrupt body has the same length as the good one, so a check of the size alone would let
  // it through. The missing one fails by its status code.
  const std::vector<std::pair<const char*, LoopbackServer::Reply>> cases = {
      {"truncated", cut},
      {"corrupt", {200, std::string(good.size(), 'z')}},
      {"missing", {404, "no such key"}},
  };
  // The path /bad/ lies outside the served folder, so it answers with whatever reply the loop sets
  // for the current case.
  AssetsManager& m = start({}, {{"music_rock", 1u}}, server_.url("/bad/"));
  for (const auto& [what, reply] : cases) {
    SCOPED_TRACE(what);
    server_.reply("GET", "/bad/1-music_rock-android", reply);
    std::string failure;
    bool done = false;
    m.startCoroutine(m.AWSDownloadAssetPack(
        "music_rock", [&] { done = true; },
        [&](std::string e) {
          failure = e;
          done = true;
        },
        {}));
    ASSERT_TRUE(run([&] { return done; }));
    // The completion callback also sets done, so an empty text here would mean that the bad
    // download was reported as a success.
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(record(), "");
    EXPECT_FALSE(m.bundles().count("music_rock"));
    EXPECT_FALSE(m.IsBundleBeingLoaded("music_rock"));
    EXPECT_FALSE(m.cache().hasAnyVersion("1-music_rock-android"));
    EXPECT_FALSE(m.IsAssetBundleAvailable("music_rock"));
  }
  // One line for each of the three cases.
  EXPECT_EQ(countLines("[AssetsManager] Cannot download music_rock. Error: "), 3);
}

TEST_F(AssetsManagerTest, StorageDownReportsTheFailureInsteadOfWaiting) {
  int port;
  {
    // Starts a server just to obtain a port and closes it again, so that a connection to this port
    // is refused.
    LoopbackServer gone;
    port = gone.port();
  }
  const std::string down = "http://127.0.0.1:" + std::to_string(port) + "/";
  // Recorded but not cached, so the start-up has to go to the network for it.
  setRecord("1-music_rock-android");
  // The start-up opening gives up on it and goes on.
  AssetsManager& m = start({"voices_english"}, {{"music_rock", 1u}}, down);
  EXPECT_TRUE(m.IsBundleFailed("music_rock"));
  EXPECT_FALSE(m.IsBundleBeingLoaded("music_rock"));
  EXPECT_TRUE(m.bundles().count("voices_english"));

  // An explicit request tries again and reports the failure through its callback.
  BundlePtr got;
  bool called = false;
  // Unlike polling, a trigger clears the earlier failure at once and starts a new attempt. This
  // time the callback is kept, and it runs with a null bundle when the attempt fails.
  m.TriggerAssetBundleLoading("music_rock", [&](BundlePtr b) {
    called = true;
    got = b;
  });
  EXPECT_FALSE(m.IsBundleFailed("music_rock"));
  ASSERT_TRUE(run([&] { return m.IsBundleFailed("music_rock"); }));
  EXPECT_TRUE(called);
  EXPECT_FALSE(got);
  EXPECT_FALSE(m.IsBundleBeingLoaded("music_rock"));
  // Polling does not retry on its own.
  std::size_t before = m.http().inFlight();
  EXPECT_FALSE(m.IsBundleLoaded("music_rock"));
  EXPECT_EQ(m.http().inFlight(), before);
  EXPECT_FALSE(m.IsBundleBeingLoaded("music_rock"));
  // A failure to fetch leaves the entry in place, so a later run can try again. A failed update
  // behaves differently and removes it.
  EXPECT_EQ(record(), "1-music_rock-android");
}

// Without a content storage nothing is fetched (an empty base would make a bundle's file name a
// host name to look up) and the reason is plain; what is cached still loads.
TEST_F(AssetsManagerTest, NoContentStorageMeansNoDownloadButTheCacheServes) {
  // An empty base URL falls back to the settings, so they must hold none either.
  AppSettings::reset();
  const fs::path cached = rt_.dataDir() / "bundles" / "1-music_rock-android" / "1";
  fs::create_directories(cached.parent_path());
  fs::copy_file(storage() / "1-music_rock-android", cached);
  setRecord("1-music_rock-android");
  AssetsManager& m = start({"voices_english"}, {{"music_extra", 1u}, {"music_rock", 1u}}, "");
  EXPECT_EQ(countLines("[AssetsManager] no content storage is configured"), 1);
  EXPECT_TRUE(m.bundles().count("music_rock")) << m.lastError("music_rock");

  std::string failure;
  bool done = false;
  m.startCoroutine(m.AWSDownloadAssetPack(
      "music_extra", [&] { done = true; },
      [&](std::string e) {
        failure = e;
        done = true;
      },
      {}));
  // Checked before a frame runs, so a request that was started and then dropped would be seen.
  EXPECT_EQ(m.http().inFlight(), 0u);
  // Three frames are enough, because the refusal must come at once and not after some time limit.
  ASSERT_TRUE(run([&] { return done; }, 3));
  EXPECT_NE(failure.find("no content storage is configured"), std::string::npos)
      << "[" << failure << "]";
  std::string sizeError;
  m.startCoroutine(m.GetAWSDownloadSize(
      "music_extra", [](std::int64_t) {}, [&](std::string e) { sizeError = e; }));
  ASSERT_TRUE(run([&] { return !sizeError.empty(); }, 3));
  EXPECT_NE(sizeError.find("no content storage is configured"), std::string::npos) << sizeError;
  // Opening music_rock from the cache did not touch the server either.
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(AssetsManagerTest, DownloadSize) {
  // The log may already hold such lines, so the test compares the count at the end with this one.
  const int linesBefore = countLines("Error While Getting Length: ");
  AssetsManager& m = start();
  std::int64_t bytes = -1;
  std::string error;
  m.startCoroutine(m.GetAWSDownloadSize(
      "music_pop", [&](std::int64_t b) { bytes = b; }, [&](std::string e) { error = e; }));
  ASSERT_TRUE(run([&] { return bytes >= 0 || !error.empty(); }));
  // The version table says 1, so the size is that of 1-music_pop-android, although version 2 is in
  // the storage as well.
  EXPECT_EQ(bytes, static_cast<std::int64_t>(fs::file_size(storage() / "1-music_pop-android")));
  ASSERT_EQ(server_.requests().size(), 1u);
  // HEAD asks for the headers alone, so the size is known without fetching the bundle.
  EXPECT_EQ(server_.requests()[0].method, "HEAD");

  // The server reads the folder at each request, so the same query now meets a missing file.
  fs::remove(storage() / "1-music_pop-android");
  bytes = -1;
  m.startCoroutine(m.GetAWSDownloadSize(
      "music_pop", [&](std::int64_t b) { bytes = b; }, [&](std::string e) { error = e; }));
  ASSERT_TRUE(run([&] { return bytes >= 0 || !error.empty(); }));
  // Still at the value set before the call, which shows that the size callback did not run along
  // with the error callback.
  EXPECT_EQ(bytes, -1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(countLines("Error While Getting Length: "), linesBefore + 1);
}

TEST_F(AssetsManagerTest, HandsOutAssets) {
  AssetsManager& m = start({"voices_english", "workoutsimagesbundle"});
  auto jab = m.LoadAsset<engine::audio::ClipPtr>("ANIM_JAB", "voices_english");
  ASSERT_TRUE(jab);
  EXPECT_EQ(jab->name(), "ANIM_JAB");
  EXPECT_GT(jab->frames(), 0u);
  // No bundle name: whichever loaded bundle holds it.
  auto picture = m.LoadAsset<PicturePtr>("c1w2");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->bytes, "PNG2");

  EXPECT_FALSE(m.LoadAsset<engine::audio::ClipPtr>("NOPE"));
  EXPECT_FALSE(m.LoadAsset<engine::audio::ClipPtr>("ANIM_JAB", "voices_french"));
  EXPECT_FALSE(m.LoadAsset<engine::audio::ClipPtr>("NOPE", "voices_english"));
  // The name exists in this bundle, but as a picture; asking for it as a clip yields nothing.
  EXPECT_FALSE(m.LoadAsset<engine::audio::ClipPtr>("c1w1", "workoutsimagesbundle"));
  EXPECT_EQ(countLines("Asset NOPE is not part of any of the loaded asset bundles."), 1);
  EXPECT_EQ(countLines("Cannot load asset with name ANIM_JAB, bundle voices_french is not "
                       "available."),
            1);
  EXPECT_EQ(countLines("Cannot load asset with name NOPE, it is not available in bundle "
                       "voices_english."),
            1);

  // A bundle that is not loaded is logged and passed over, and the clips of the others are still
  // returned: none from music_rock, three from the voices.
  auto clips = m.LoadAllAssets<engine::audio::ClipPtr>(
      std::vector<std::string>{"music_rock", "voices_english"});
  EXPECT_EQ(clips.size(), 3u);
  EXPECT_EQ(countLines("[AssetsManager] Cannot load all assets from bundle music_rock, it is not "
                       "available."),
            1);
  // The form for a single bundle returns no list at all when the bundle is not loaded, so a caller
  // can tell that from an empty bundle.
  EXPECT_FALSE(m.LoadAllAssets<PicturePtr>(std::string_view("music_rock")));
  auto pictures = m.LoadAllAssets<PicturePtr>(std::string_view("workoutsimagesbundle"));
  ASSERT_TRUE(pictures);
  ASSERT_EQ(pictures->size(), 2u);
  // The pictures arrive in the order in which they were put into the bundle.
  EXPECT_EQ((*pictures)[0]->name, "c1w1");
}

// A stored song is read from the bundle's file as it plays; a compressed one is loaded whole.
// Either sounds as its clip.
TEST_F(AssetsManagerTest, SongsAreReadInPlaceWhenStored) {
  const std::string song = oggClip(1.5, 330);
  tb::TestBundle stored = tb::audioBundle("music_stored", 0, song, 1);
  // Writes the song uncompressed, so its bytes lie in the file in one piece and can be decoded
  // from there.
  stored.store = true;
  tb::writeBundle(packs_.path() / "music_stored", stored);
  tb::writeBundle(packs_.path() / "music_deflated", tb::audioBundle("music_deflated", 0, song, 1));
  AssetsManager& m = start({"music_stored", "music_deflated"});
  // Decoded directly from the same bytes, as the reference for both sources.
  const auto clip = engine::audio::decodeClip(song, "CLIP_0").value();

  for (const char* bundle : {"music_stored", "music_deflated"}) {
    SCOPED_TRACE(bundle);
    auto source = m.LoadAsset<engine::audio::StreamSourcePtr>("CLIP_0", bundle);
    ASSERT_TRUE(source);
    // The bytes held in memory: none for the stored song, the whole encoded file for the
    // compressed one. Converting to std::string makes this compare the characters and not the two
    // pointers.
    EXPECT_EQ(source->bytes(), bundle == std::string("music_stored") ? 0u : song.size());
    ASSERT_EQ(source->frames(), static_cast<std::int64_t>(clip->frames()));
    auto decoder = source->open();
    ASSERT_TRUE(decoder) << decoder.message();
    // The song is mono, so its samples and frames are equal in number and one read fills the
    // buffer.
    std::vector<float> pcm(clip->samples().size());
    EXPECT_EQ((*decoder)->read(pcm.data(), static_cast<int>(source->frames())), source->frames());
    // An exact comparison is possible because the same decoder works on the same bytes, wherever
    // they are read from.
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), clip->samples().begin()));
  }
  EXPECT_FALSE(m.LoadAsset<engine::audio::StreamSourcePtr>("CLIP_1", "music_stored"));
}

TEST(RecordEntries, NameAndVersion) {
  EXPECT_EQ(RecordEntryBundleName("1-music_pop-android"), "music_pop");
  EXPECT_EQ(RecordEntryVersion("1-music_pop-android"), 1u);
  // The number runs up to the first dash, so it may have more than one digit.
  EXPECT_EQ(RecordEntryVersion("12-music_pop-android"), 12u);
  // Text without the version and platform parts comes back unchanged as the name, and its version
  // reads as 0.
  EXPECT_EQ(RecordEntryBundleName("music_pop"), "music_pop");
  EXPECT_EQ(RecordEntryVersion("music_pop"), 0u);
}
