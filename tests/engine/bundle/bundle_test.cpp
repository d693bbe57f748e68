/*
 * Checks how bundle archives are opened, read, downloaded into a cache and found among installed
 * packs. The archive tests write a TestBundle into a temporary folder, in some cases damage its
 * bytes, then open it and compare the assets or the error message. The cache tests share a fixture
 * in which a loopback server hands out the files of a storage folder and a polled HTTP client
 * brings them into a separate cache folder. Their results arrive through a callback, so the client
 * is polled until that has run.
 */
#include "engine/bundle/bundle.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/core/files.h"
#include "engine/net/http.h"
#include "tests/engine/bundle/bundle_maker.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_runtime.h"

namespace fs = std::filesystem;
using namespace engine;
using namespace engine::bundle;
namespace tb = engine::testing;
using engine::testing::TempDir;
using engine::testing::TestAsset;
using engine::testing::TestBundle;

namespace {

// Name "1" stands under both types, so a lookup that ignored the type would hand out the wrong
// bytes. ROUND is a run of 5000 equal letters that tests can find in a stored archive, and it must
// stay third because one test replaces `assets[2]`.
TestBundle sample() {
  return TestBundle{"voices_english",
                    3,
                    {{"COMBO_1", "audio", "audio/COMBO_1.ogg", "combo one"},
                     {"1", "picture", "pictures/1.png", "png bytes"},
                     {"ROUND", "audio", "audio/ROUND.ogg", std::string(5000, 'r')},
                     {"1", "audio", "audio/1.ogg", "same name, other type"}},
                    {},
                    true,
                    false,
                    {}};
}

// Overwrites the uncompressed size in the local and central headers of one archive entry.
void patchSize(const fs::path& path, const std::string& entry, std::uint32_t uncompressed) {
  std::string bytes = files::read(path).value();
  // Zip numbers are little-endian: the bytes 0f 00 read as 15. The cast through unsigned char
  // keeps bytes from 0x80 up from turning negative.
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((uncompressed >> (8 * i)) & 0xff);
  };
  int patched = 0;
  // Tries each offset as the start of a header. The bound leaves room for the 46 fixed bytes of a
  // central header, the longer of the two, so the fixed fields read below lie inside the file.
  for (std::size_t i = 0; i + 46 < bytes.size(); ++i) {
    // A local header holds the name length at byte 26, the uncompressed size at 22 and the name
    // from 30 on.
    if (bytes.compare(i, 4, "PK\x03\x04") == 0 && bytes.compare(i + 30, u16(i + 26), entry) == 0 &&
        u16(i + 26) == entry.size())
      put(i + 22), ++patched;
    // The central header keeps them elsewhere: the name length at 28, the size at 24 and the name
    // from 46 on.
    if (bytes.compare(i, 4, "PK\x01\x02") == 0 && bytes.compare(i + 46, u16(i + 28), entry) == 0 &&
        u16(i + 28) == entry.size())
      put(i + 24), ++patched;
  }
  // One local and one central header. Any other count means that the entry was not found or that
  // its bytes matched in more places, and the file is left unwritten.
  ASSERT_EQ(patched, 2);
  ASSERT_TRUE(files::writeAtomic(path, bytes));
}

}  // namespace

TEST(Bundle, OpensAndHandsOutAssetsByNameAndType) {
  TempDir dir;
  fs::path file = dir.path() / "voices_english";
  tb::writeBundle(file, sample());
  auto b = Bundle::open(file);
  ASSERT_TRUE(b) << b.message();
  EXPECT_EQ((*b)->name(), "voices_english");
  EXPECT_EQ((*b)->version(), 3u);
  EXPECT_TRUE((*b)->contains("1", AssetType::Picture));
  EXPECT_TRUE((*b)->contains("1", AssetType::Audio));
  EXPECT_FALSE((*b)->contains("COMBO_1", AssetType::Picture));
  EXPECT_EQ((*b)->loadAsset("1", AssetType::Picture).value(), "png bytes");
  EXPECT_EQ((*b)->loadAsset("1", AssetType::Audio).value(), "same name, other type");
  EXPECT_FALSE((*b)->loadAsset("MISSING", AssetType::Audio));

  auto all = (*b)->loadAllAssets(AssetType::Audio);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].name, "COMBO_1");
  EXPECT_EQ((*all)[1].bytes, std::string(5000, 'r'));
  EXPECT_EQ((*all)[2].name, "1");

  std::string kept = (*b)->loadAsset("COMBO_1", AssetType::Audio).value();
  (*b)->release();
  EXPECT_TRUE((*b)->released());
  EXPECT_FALSE((*b)->loadAsset("COMBO_1", AssetType::Audio));
  EXPECT_EQ(kept, "combo one");
}

TEST(Bundle, UnversionedManifest) {
  TempDir dir;
  TestBundle b = sample();
  // This text replaces the generated manifest while the sample's entries are still written, so the
  // archive also shows that entries no manifest lists do not stop the open. A missing version
  // reads as 0.
  b.manifest = R"({"name":"music_edm","assets":[]})";
  tb::writeBundle(dir.path() / "music_edm", b);
  auto opened = Bundle::open(dir.path() / "music_edm");
  ASSERT_TRUE(opened) << opened.message();
  EXPECT_EQ((*opened)->version(), 0u);
  EXPECT_TRUE((*opened)->assets().empty());
}

TEST(Bundle, RefusesHostileOrBrokenArchives) {
  struct Case {
    const char* what;
    std::string manifest;  // empty: generated from the assets
    std::vector<TestAsset> assets;
    bool withManifest = true;
  };
  const std::vector<TestAsset> one = {{"A", "audio", "a.ogg", "x"}};
  const std::vector<Case> cases = {
      {"no manifest", "", one, false},
      {"manifest not JSON", "{name:", one},
      {"manifest not an object", "[1,2]", one},
      {"no name", R"({"version":1,"assets":[]})", one},
      {"empty name", R"({"name":"","assets":[]})", one},
      {"negative version", R"({"name":"n","version":-1,"assets":[]})", one},
      {"fractional version", R"({"name":"n","version":1.5,"assets":[]})", one},
      {"text version", R"({"name":"n","version":"1","assets":[]})", one},
      {"assets not a list", R"({"name":"n","assets":{}})", one},
      {"unknown type", R"({"name":"n","assets":[{"name":"A","type":"video","entry":"a.ogg"}]})",
       one},
      {"asset without entry", R"({"name":"n","assets":[{"name":"A","type":"audio"}]})", one},
      {"missing entry", "", {{"A", "audio", "a.ogg", "x"}, {"B", "audio", "b.ogg", "y"}}},
      {"absolute path", "", {{"A", "audio", "/etc/passwd", "x"}}},
      {"parent path", "", {{"A", "audio", "audio/../../a.ogg", "x"}}},
      {"backslash", "", {{"A", "audio", "audio\\a.ogg", "x"}}},
      {"empty segment", "", {{"A", "audio", "audio//a.ogg", "x"}}},
      {"duplicate name", "", {{"A", "audio", "a.ogg", "x"}, {"A", "audio", "b.ogg", "y"}}},
      {"duplicate entry", "", {{"A", "audio", "a.ogg", "x"}, {"B", "audio", "a.ogg", "x"}}},
      {"asset is the manifest", "", {{"A", "audio", "manifest.json", "x"}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    TestBundle b{"n", 1, c.assets, c.manifest, c.withManifest, false, {}};
    fs::path file = dir.path() / "n";
    if (std::string(c.what) == "missing entry") {
      // Listed in the manifest, absent from the archive.
      tb::writeZip(file, {{"manifest.json", tb::manifestOf(b)}, {"a.ogg", "x"}});
    } else if (std::string(c.what) == "duplicate entry" ||
               std::string(c.what) == "asset is the manifest") {
      // writeBundle would add the same entry name twice, and writeZip overwrites on a repeated
      // name: with the asset's entry called manifest.json, its "x" would replace the manifest and
      // the open would fail for another reason.
      tb::writeZip(file, {{"manifest.json", tb::manifestOf(b)}, {"a.ogg", "x"}});
    } else {
      tb::writeBundle(file, b);
    }
    auto opened = Bundle::open(file);
    EXPECT_FALSE(opened) << c.what;
    if (!opened) {
      EXPECT_NE(opened.message().find(file.string()), std::string::npos) << c.what;
    }
  }
}

TEST(Bundle, RefusesFilesThatAreNoArchive) {
  TempDir dir;
  tb::writeBundle(dir.path() / "good", sample());
  std::string good = files::read(dir.path() / "good").value();
  // A zip is found from its end, where the directory and a closing record of at least 22 bytes
  // stand. Cutting 10 bytes breaks that record, and cutting half loses it altogether.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"text", "not a zip at all"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"tail cut", good.substr(0, good.size() - 10)},
  };
  for (const auto& [what, bytes] : cases) {
    ASSERT_TRUE(files::writeAtomic(dir.path() / "b", bytes));
    EXPECT_FALSE(Bundle::open(dir.path() / "b")) << what;
  }
  EXPECT_FALSE(Bundle::open(dir.path() / "absent"));
  // What is not a regular file is refused at once instead of blocking the open.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  for (const fs::path& odd : {dir.path() / "fifo", fs::path("/dev/zero"), dir.path()}) {
    auto opened = Bundle::open(odd);
    ASSERT_FALSE(opened) << odd;
    EXPECT_NE(opened.message().find("not a regular file"), std::string::npos) << opened.message();
  }
}

TEST(Bundle, EntryThatInflatesBeyondItsDeclaredSizeIsRefused) {
  // A bomb declares a small size and inflates to much more: reading stops at the declared size.
  TempDir dir;
  fs::path file = dir.path() / "bomb";
  TestBundle b{"bomb", 1, {{"A", "audio", "a.ogg", std::string(100000, '\0')}}, {}, true,
               false,  {}};
  b.manifest = tb::manifestOf(b);
  tb::writeBundle(file, b);
  patchSize(file, "a.ogg", 10);
  auto opened = Bundle::open(file);
  // A size that is too small passes the open, which does not inflate the assets; the mismatch
  // shows only when loadAsset gets more than 10 bytes.
  ASSERT_TRUE(opened) << opened.message();
  auto bytes = (*opened)->loadAsset("A", AssetType::Audio);
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.message().find("declared"), std::string::npos) << bytes.message();
}

TEST(Bundle, EntryDeclaredLargerThanTheLimitIsRefusedBeforeReading) {
  TempDir dir;
  fs::path file = dir.path() / "big";
  tb::writeBundle(file, sample());
  // The header field has 32 bits, so the limit plus one must fit in them; a larger limit would
  // wrap in the cast and patch in a small size. Here the open itself refuses, since the declared
  // size is known without inflating.
  patchSize(file, "audio/ROUND.ogg", static_cast<std::uint32_t>(kMaxEntryBytes + 1));
  EXPECT_FALSE(Bundle::open(file));
}

TEST(Bundle, CorruptEntryFailsItsCrcCheck) {
  TempDir dir;
  fs::path file = dir.path() / "crc";
  TestBundle b = sample();
  // Stored entries keep their bytes as they are, so the run of letters can be found in the file
  // and one changed without touching the headers or the recorded CRC.
  b.store = true;
  tb::writeBundle(file, b);
  std::string bytes = files::read(file).value();
  std::size_t at = bytes.find(std::string(5000, 'r'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 100] = 's';
  ASSERT_TRUE(files::writeAtomic(file, bytes));
  auto opened = Bundle::open(file);
  ASSERT_TRUE(opened) << opened.message();
  EXPECT_FALSE((*opened)->loadAsset("ROUND", AssetType::Audio));
  // One damaged entry spoils itself only, but loading all audio fails as a whole and does not hand
  // out the rest.
  EXPECT_TRUE((*opened)->loadAsset("COMBO_1", AssetType::Audio));
  EXPECT_FALSE((*opened)->loadAllAssets(AssetType::Audio));
}

TEST(Bundle, StoredAssetIsReadInPlaceAnywhereAndOutlivesTheRelease) {
  TempDir dir;
  fs::path file = dir.path() / "stored";
  TestBundle b = sample();
  std::string round;
  // 7919 leaves 15 when divided by 26, which has no common factor with 26, so the text runs a, p,
  // e and on through all 26 letters before it repeats. A read that is off by less than 26 bytes
  // therefore gives other letters.
  for (int i = 0; i < 70000; ++i) round += static_cast<char>('a' + (i * 7919) % 26);
  b.assets[2].bytes = round;
  b.store = true;
  tb::writeBundle(file, b);
  auto opened = Bundle::open(file);
  ASSERT_TRUE(opened) << opened.message();
  auto entry = (*opened)->openStoredAsset("ROUND", AssetType::Audio);
  ASSERT_TRUE(entry) << entry.message();
  ByteSourcePtr source = *entry;
  EXPECT_EQ(source->size(), round.size());

  // Backwards, forwards, across the end: every part is the entry's own.
  struct Part {
    std::uint64_t offset;
    std::size_t count;
    std::size_t expected;
  };
  // Of 70000 bytes, a read at 69990 finds 10 left and a read of 69999 from 1 stops exactly at the
  // end. At 70000 or far beyond it the answer is zero bytes and no error.
  const Part parts[] = {{65000, 4000, 4000}, {0, 10, 10},   {69990, 100, 10},
                        {1, 69999, 69999},   {70000, 5, 0}, {1u << 30, 5, 0}};
  // Released and its file removed (a newer version replaced it) while a song plays.
  (*opened)->release();
  // The source needs its own hold on the file: on POSIX systems a removed file keeps its data for
  // as long as somebody has it open.
  fs::remove(file);
  for (const Part& p : parts) {
    std::string got(p.count, '\0');
    auto n = source->read(p.offset, got.data(), got.size());
    ASSERT_TRUE(n) << n.message();
    ASSERT_EQ(*n, p.expected) << "at " << p.offset;
    // substr throws when its start lies past the end, so the offset of 1 << 30 is brought down to
    // the size, where the expected text is empty.
    EXPECT_EQ(got.substr(0, *n), round.substr(std::min<std::size_t>(p.offset, round.size()), *n))
        << "at " << p.offset;
  }

  EXPECT_FALSE((*opened)->openStoredAsset("ROUND", AssetType::Audio));  // released
}

TEST(Bundle, StoredAssetCutOnDiskFailsToReadInsteadOfGivingOtherBytes) {
  TempDir dir;
  fs::path file = dir.path() / "cut";
  TestBundle b = sample();
  b.store = true;
  tb::writeBundle(file, b);
  auto opened = Bundle::open(file);
  ASSERT_TRUE(opened) << opened.message();
  auto entry = (*opened)->openStoredAsset("ROUND", AssetType::Audio);
  ASSERT_TRUE(entry) << entry.message();
  const std::string bytes = files::read(file).value();
  const std::size_t at = bytes.find(std::string(5000, 'r'));
  ASSERT_NE(at, std::string::npos);
  // Leaves the first 1000 of the entry's 5000 bytes, after the source was opened with the old
  // length.
  fs::resize_file(file, at + 1000);

  std::string got(100, '\0');
  auto head = (*entry)->read(0, got.data(), got.size());
  ASSERT_TRUE(head) << head.message();
  EXPECT_EQ(got, std::string(100, 'r'));
  // Bytes 4900 to 4999 are gone. A short count would look like the normal end of the entry, so
  // this has to be an error.
  auto tail = (*entry)->read(4900, got.data(), got.size());
  ASSERT_FALSE(tail);
  EXPECT_NE(tail.message().find("audio/ROUND.ogg"), std::string::npos) << tail.message();
}

TEST(Bundle, OnlyStoredAssetsAreReadInPlace) {
  TempDir dir;
  fs::path file = dir.path() / "deflated";
  tb::writeBundle(file, sample());  // compressed
  auto opened = Bundle::open(file);
  ASSERT_TRUE(opened) << opened.message();
  auto entry = (*opened)->openStoredAsset("ROUND", AssetType::Audio);
  ASSERT_FALSE(entry);
  EXPECT_NE(entry.message().find("not stored uncompressed"), std::string::npos) << entry.message();
  EXPECT_TRUE((*opened)->loadAsset("ROUND", AssetType::Audio));
  EXPECT_FALSE((*opened)->openStoredAsset("ROUND", AssetType::Picture));
  EXPECT_FALSE((*opened)->openStoredAsset("MISSING", AssetType::Audio));
}

TEST(Bundle, StorageFileName) {
  EXPECT_EQ(storageFileName(1, "music_pop", "android"), "1-music_pop-android");
  EXPECT_EQ(storageFileName(12, "voices_english", "android"), "12-voices_english-android");
}

// ---------------------------------------------------------------------------------------------

class BundleCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(storage());
    tb::writeBundle(storage() / "1-music_pop-android", tb::audioBundle("music_pop", 1, "song"));
    server_.serveFolder("/store", storage());
  }
  fs::path storage() const { return dir_.path() / "storage"; }
  fs::path cacheDir() const { return dir_.path() / "data" / "bundles"; }
  std::string url(const std::string& name) const { return server_.url("/store/" + name); }

  // Starts as a failure, so a callback that never comes cannot pass for success; `done` tells the
  // two apart.
  struct Outcome {
    bool done = false;
    Result<BundlePtr> result = fail("not done");
    std::vector<float> progress;
  };

  // Runs the cache's download to its end, polling like the frame loop does.
  Outcome open(const std::string& fileName, std::uint32_t version, const std::string& url,
               std::string_view expected = "music_pop") {
    Outcome out;
    cache_.openCached(
        fileName, version, url, http_, [&](float p) { out.progress.push_back(p); },
        [&](Result<BundlePtr> r) {
          out.done = true;
          out.result = std::move(r);
        },
        expected);
    // At most 1000 rounds, so an answer that never comes ends as `done == false` and not as a
    // hang; if the callback ran inside openCached, no round is needed.
    for (int i = 0; i < 1000 && !out.done; ++i) {
      http_.poll();
      http_.wait(0.01);
    }
    return out;
  }

  // Lists regular files only, so empty folders do not count, as paths relative to the cache and
  // sorted because directory order is unspecified. A cache folder that does not exist yet gives an
  // empty list.
  std::vector<std::string> cacheFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(cacheDir(), ec)) return out;
    for (auto& e : fs::recursive_directory_iterator(cacheDir()))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), cacheDir()).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared first because `cache_` is built from cacheDir(), which reads it, and members are
  // built in this order. They are destroyed in reverse, so the cache goes before the client and
  // the folder last.
  TempDir dir_;
  engine::testing::LoopbackServer server_;
  net::HttpClient http_;
  BundleCache cache_{cacheDir()};
};

// An answer without end, or one that announces more than a bundle may have, is cut off: the disk
// never fills and nothing enters the cache.
TEST_F(BundleCacheTest, DownloadsAreCappedBySizeAndLeaveNothingBehind) {
  // The limit is 100 * 1024 = 102400 bytes, the number the message must state. This cache shares
  // the fixture's folder, so cacheFiles() sees what it leaves.
  BundleCache small(cacheDir(), 100 * 1024);
  engine::testing::LoopbackServer::Reply endless;
  endless.endless = true;
  server_.reply("GET", "/endless", endless);
  server_.reply("GET", "/announced", {200, std::string(300 * 1024, 'a')});
  for (const char* path : {"/endless", "/announced"}) {
    SCOPED_TRACE(path);
    bool done = false;
    Result<BundlePtr> result = fail("not done");
    small.openCached(
        "1-music_pop-android", 1, server_.url(path), http_, {},
        [&](Result<BundlePtr> r) {
          done = true;
          result = std::move(r);
        },
        "music_pop");
    for (int i = 0; i < 3000 && !done; ++i) {
      http_.poll();
      http_.wait(0.01);
    }
    ASSERT_TRUE(done);
    ASSERT_FALSE(result);
    EXPECT_NE(result.message().find("102400 bytes"), std::string::npos) << result.message();
    EXPECT_TRUE(cacheFiles().empty());
  }
}

// Downloads that an interrupted run left half-written are removed when the cache starts tidying;
// finished versions and copies kept aside stay.
TEST_F(BundleCacheTest, StaleDownloadsAreRemoved) {
  auto first = open("1-music_pop-android", 1, url("1-music_pop-android"));
  ASSERT_TRUE(first.result) << first.result.message();
  const fs::path folder = cacheDir() / "1-music_pop-android";
  for (const char* name : {"2.download", "2.download.7.part", "1.broken-20240101-101010"})
    std::ofstream(folder / name) << "partial";
  // Only the two names with `.download` in them count as stale; the copy set aside as `1.broken-`
  // and the finished `1` remain.
  EXPECT_EQ(cache_.removeStaleDownloads(), 2u);
  EXPECT_EQ(cacheFiles(),
            (std::vector<std::string>{"1-music_pop-android/1",
                                      "1-music_pop-android/1.broken-20240101-101010"}));
}

TEST_F(BundleCacheTest, DownloadsOnceThenAnswersFromTheCache) {
  auto first = open("1-music_pop-android", 1, url("1-music_pop-android"));
  ASSERT_TRUE(first.result) << first.result.message();
  EXPECT_EQ((*first.result)->name(), "music_pop");
  ASSERT_FALSE(first.progress.empty());
  EXPECT_FLOAT_EQ(first.progress.back(), 1.0f);
  EXPECT_TRUE(cache_.isCached("1-music_pop-android", 1));
  EXPECT_TRUE(cache_.hasAnyVersion("1-music_pop-android"));
  EXPECT_FALSE(cache_.isCached("1-music_pop-android", 2));
  // The cache keeps a folder for each file name and in it a file named by the version, here 1.
  EXPECT_EQ(cacheFiles(), std::vector<std::string>{"1-music_pop-android/1"});

  server_.clearRequests();
  auto second = open("1-music_pop-android", 1, url("1-music_pop-android"));
  ASSERT_TRUE(second.result);
  EXPECT_EQ((*second.result)->loadAsset("CLIP_0", AssetType::Audio).value(), "song");
  EXPECT_EQ(server_.requestCount(), 0u);

  cache_.clearCachedVersions("1-music_pop-android");
  EXPECT_FALSE(cache_.hasAnyVersion("1-music_pop-android"));
  EXPECT_TRUE(cacheFiles().empty());
  // A bundle that was open stays usable.
  EXPECT_TRUE((*second.result)->loadAsset("CLIP_1", AssetType::Audio));
}

TEST_F(BundleCacheTest, BadDownloadsNeverEnterTheCache) {
  std::string good = files::read(storage() / "1-music_pop-android").value();
  struct Case {
    const char* what;
    engine::testing::LoopbackServer::Reply reply;
    std::string expected = "music_pop";
  };
  std::vector<Case> cases;
  {
    engine::testing::LoopbackServer::Reply cut;
    cut.body = good;
    cut.cutAfter = good.size() / 2;
    cases.push_back({"truncated", cut});
  }
  cases.push_back({"corrupt", {200, std::string(good.size(), 'x')}});
  cases.push_back({"not found", {404, "no such key"}});
  cases.push_back({"server error", {500, "boom"}});
  // The archive is intact; only the name in its manifest, music_pop, differs from the one asked
  // for.
  cases.push_back({"other bundle", {200, good}, "music_rock"});
  {
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x55;
    cases.push_back({"flipped byte", {200, flipped}});
  }
  for (auto& c : cases) {
    server_.reply("GET", "/bad", c.reply);
    auto out = open("1-music_pop-android", 1, server_.url("/bad"), c.expected);
    // `done` must be set, since the placeholder result is a failure too and would satisfy the
    // check below without any answer.
    ASSERT_TRUE(out.done) << c.what;
    // A flip inside an entry still opens; the download is checked whole before it is kept.
    EXPECT_FALSE(out.result) << c.what;
    EXPECT_FALSE(cache_.isCached("1-music_pop-android", 1)) << c.what;
    EXPECT_TRUE(cacheFiles().empty()) << c.what;
  }
}

TEST_F(BundleCacheTest, UnreachableStorageReportsAFailure) {
  int port;
  {
    // Starting and destroying a server yields a port number that was just free and that nothing in
    // this test listens on any more.
    engine::testing::LoopbackServer gone;
    port = gone.port();
  }
  auto out = open("1-music_pop-android", 1,
                  "http://127.0.0.1:" + std::to_string(port) + "/1-music_pop-android");
  ASSERT_TRUE(out.done);
  EXPECT_FALSE(out.result);
}

TEST_F(BundleCacheTest, BrokenCachedCopyIsMovedAsideAndFetchedAgain) {
  fs::create_directories(cacheDir() / "1-music_pop-android");
  ASSERT_TRUE(files::writeAtomic(cacheDir() / "1-music_pop-android" / "1", "garbage"));
  auto out = open("1-music_pop-android", 1, url("1-music_pop-android"));
  ASSERT_TRUE(out.result) << out.result.message();
  EXPECT_EQ(server_.requestCount(), 1u);
  auto files = cacheFiles();
  ASSERT_EQ(files.size(), 2u);
  // The list is sorted and `1` is a prefix of `1.broken-`, so the fresh copy comes first.
  EXPECT_EQ(files[0], "1-music_pop-android/1");
  EXPECT_NE(files[1].find("1.broken-"), std::string::npos);
}

TEST_F(BundleCacheTest, NamesThatLeaveTheCacheFolderFail) {
  for (std::string name : {"../escape", "a/b", "..", ""}) {
    auto out = open(name, 1, url("1-music_pop-android"));
    // A refused name must still reach the callback, or a caller would wait forever.
    EXPECT_TRUE(out.done) << name;
    EXPECT_FALSE(out.result) << name;
  }
  EXPECT_EQ(server_.requestCount(), 0u);
  // From data/bundles the name ../escape would lead to data/escape.
  EXPECT_FALSE(fs::exists(dir_.path() / "data" / "escape"));
}

// ---------------------------------------------------------------------------------------------

TEST(AssetPacks, RetrievesInstalledPacksByName) {
  TempDir dir;
  tb::writeBundle(dir.path() / "voices_english", sample());
  tb::writeBundle(dir.path() / "voices_german", sample());  // holds voices_english
  AssetPacks packs(dir.path());
  EXPECT_TRUE(packs.isOnDevice("voices_english"));
  EXPECT_FALSE(packs.isOnDevice("voices_french"));
  EXPECT_FALSE(packs.isOnDevice("../voices_english"));

  auto ok = packs.retrieve("voices_english");
  EXPECT_TRUE(ok->isDone());
  EXPECT_FLOAT_EQ(ok->progress(), 1.0f);
  ASSERT_TRUE(ok->result()) << ok->result().message();
  EXPECT_EQ((*ok->result())->name(), "voices_english");

  EXPECT_FALSE(packs.retrieve("voices_french")->result());
  // The file is there, but its manifest says voices_english, so the name asked for does not match.
  EXPECT_FALSE(packs.retrieve("voices_german")->result());
  EXPECT_FALSE(packs.retrieve("../x")->result());
}

TEST(AssetPacks, DefaultFolderFollowsTheEnvironment) {
  ::setenv("KAVRO_PACKS", "/some/where", 1);
  EXPECT_EQ(AssetPacks::defaultFolder(), fs::path("/some/where"));
  ::unsetenv("KAVRO_PACKS");
  // Only that there is a fallback is checked, not which one. Unsetting the variable also keeps it
  // from later tests in this process.
  EXPECT_FALSE(AssetPacks::defaultFolder().empty());
}
