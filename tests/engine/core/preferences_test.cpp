// Preference stores: typed values, the plain and sealed files surviving a reopen, and unreadable
// files set aside instead of overwritten.
#include "engine/core/preferences.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <string>

#include "engine/core/json.h"
#include "tests/engine/core/fixtures.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type bits that stat() puts in the same field, so the result compares
// directly with 0600 or 0700. If stat() fails, the failure is recorded and the zeroed struct gives
// 0.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Files whose names start with "<name>.broken-".
std::vector<std::string> brokenCopies(const fs::path& folder, const std::string& name) {
  std::vector<std::string> out;
  // rfind() with position 0 can match only at the start, which makes it a prefix test. The result
  // holds bare names, so callers join them with the folder.
  for (const auto& e : testing::entries(folder))
    if (e.rfind(name + ".broken-", 0) == 0) out.push_back(e);
  return out;
}

TEST(PreferenceValues, AKeyHoldsOneTypeAndOtherTypesGiveTheDefault) {
  auto store = PreferenceStore::inMemory();
  store->setInt("count", 3);
  store->setFloat("volume", 0.5f);
  store->setString("name", "Ana");

  EXPECT_EQ(store->getInt("count"), 3);
  // The stored 3 is not converted to 3.0: a type mismatch is treated like a missing key and gives
  // the caller's default.
  EXPECT_EQ(store->getFloat("count", 9.5f), 9.5f);
  EXPECT_EQ(store->getString("count", "none"), "none");
  EXPECT_EQ(store->getInt("volume", -1), -1);
  EXPECT_EQ(store->getFloat("volume"), 0.5f);
  EXPECT_EQ(store->getInt("name", 7), 7);
  EXPECT_EQ(store->getString("missing", "fallback"), "fallback");

  store->setString("count", "three");  // replacing changes the type
  EXPECT_EQ(store->getInt("count", -1), -1);
  EXPECT_EQ(store->getString("count"), "three");

  EXPECT_TRUE(store->hasKey("volume"));
  store->deleteKey("volume");
  // Deleting a key that does not exist is allowed and changes nothing.
  store->deleteKey("never-set");
  EXPECT_FALSE(store->hasKey("volume"));
  store->deleteAll();
  EXPECT_FALSE(store->hasKey("name"));
  // An in-memory store has no file to write, yet save() reports success, so code using a store
  // need not know its kind.
  EXPECT_TRUE(store->save());
}

// Both file kinds behave alike; each case opens the same store again.
struct Kind {
  const char* name;
  std::function<Result<std::unique_ptr<PreferenceStore>>(const fs::path& dir)> open;
  // Must name the same file that open uses inside the folder, because the tests overwrite and look
  // for it directly.
  const char* file;
};

// The sealed kind keeps its key in a subfolder that no test creates beforehand, so opening the
// store has to make it.
const Kind kKinds[] = {
    {"Plain", [](const fs::path& d) { return PreferenceStore::openPlain(d / "prefs.json"); },
     "prefs.json"},
    {"Sealed",
     [](const fs::path& d) {
       return PreferenceStore::openSealed(d / "store.bin", d / "keys" / "store.key");
     },
     "store.bin"},
};

class PreferenceFileTest : public testing::TempFolderTest,
                           public ::testing::WithParamInterface<Kind> {
 protected:
  // Builds a new store from the disk on each call, which is how the tests see what was really
  // saved. After a failure it returns an in-memory store, so the test goes on to report instead of
  // dereferencing an error.
  std::unique_ptr<PreferenceStore> open() {
    auto r = GetParam().open(dir());
    EXPECT_TRUE(r) << r.message();
    return r ? std::move(*r) : PreferenceStore::inMemory();
  }
  fs::path file() const { return dir() / GetParam().file; }
};

TEST_P(PreferenceFileTest, ValuesSurviveAReopenWithTheirTypes) {
  {
    auto store = open();
    EXPECT_FALSE(store->hasKey("anything"));  // a missing file is an empty store
    store->setInt("min", std::numeric_limits<int>::min());
    store->setInt("max", std::numeric_limits<int>::max());
    store->setFloat("tenth", 0.1f);
    store->setFloat("whole", 70.0f);
    // 1e-40 is below the smallest normal float, so it checks that subnormal values are neither
    // flushed to zero nor rejected on reading.
    store->setFloat("tiny", 1e-40f);
    store->setString("text", "\"quoted\"\n\\ straße 🥊");
    store->setString("empty", "");
    store->setString("gone", "x");
    store->deleteKey("gone");
    ASSERT_TRUE(store->save());
  }
  auto store = open();
  EXPECT_EQ(store->getInt("min"), std::numeric_limits<int>::min());
  EXPECT_EQ(store->getInt("max"), std::numeric_limits<int>::max());
  EXPECT_EQ(store->getFloat("tenth"), 0.1f);
  EXPECT_EQ(store->getFloat("whole"), 70.0f);
  // 70.0 is a whole number, but it must not turn into an int in the file: the type is saved along
  // with the value.
  EXPECT_EQ(store->getInt("whole", -1), -1);  // still a float
  EXPECT_EQ(store->getFloat("tiny"), 1e-40f);
  EXPECT_EQ(store->getString("text"), "\"quoted\"\n\\ straße 🥊");
  EXPECT_TRUE(store->hasKey("empty"));
  EXPECT_FALSE(store->hasKey("gone"));

  store->deleteAll();
  ASSERT_TRUE(store->save());
  EXPECT_FALSE(open()->hasKey("min"));
}

TEST_P(PreferenceFileTest, UnsavedChangesAreNotWritten) {
  auto store = open();
  store->setInt("a", 1);
  ASSERT_TRUE(store->save());
  // This change stays in memory. The store is still alive when the file is opened again, so the 1
  // read back is the last saved value.
  store->setInt("a", 2);
  EXPECT_EQ(open()->getInt("a"), 1);
}

TEST_P(PreferenceFileTest, BrokenFileIsSetAsideAndTheStoreStartsEmpty) {
  // Covers an empty file, cut-off text, valid JSON of the wrong shape or with an int out of range,
  // the bare four-byte start of a sealed file, and 43 zero bytes. The last needs its length, since
  // a C string would end at the first zero.
  const std::string brokenContents[] = {
      "",
      "{\"ints\":{\"a\":",
      "KVS1",
      "[1,2,3]",
      "{\"ints\":{\"a\":\"one\"}}",
      "{\"ints\":{\"a\":4294967296}}",
      "{\"strings\":[]}",
      std::string(
          "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
          43),
  };
  {
    auto store = open();  // creates the key of the sealed kind
    // Puts a known key into the good file, so that its absence later shows the store began empty.
    store->setInt("a", 1);
    ASSERT_TRUE(store->save());
  }
  for (const auto& contents : brokenContents) {
    SCOPED_TRACE(contents);
    fs::remove_all(dir() / "aside");
    writeFile(file(), contents);
    auto store = open();
    EXPECT_FALSE(store->hasKey("a"));
    EXPECT_FALSE(fs::exists(file()));
    auto copies = brokenCopies(dir(), GetParam().file);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(dir() / copies[0]), contents);  // kept as it was
    fs::create_directories(dir() / "aside");
    // Moves the copy out of the folder so that the next round again finds exactly one. The aside
    // folder itself is cleared at the start of each round.
    fs::rename(dir() / copies[0], dir() / "aside" / copies[0]);

    // The next save writes a fresh file and leaves the copy alone.
    store->setInt("b", 2);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(open()->getInt("b"), 2);
  }
}

TEST_P(PreferenceFileTest, FailsWhenTheFolderCannotBeUsed) {
  // With a regular file where a folder should be, the path can be neither read nor created. That
  // must be an error, unlike a missing file, which counts as an empty store.
  writeFile(dir() / "blocker", "a file, not a folder");
  auto r = GetParam().name == std::string("Plain")
               ? PreferenceStore::openPlain(dir() / "blocker" / "prefs.json")
               : PreferenceStore::openSealed(dir() / "blocker" / "s.bin", dir() / "k" / "s.key");
  EXPECT_FALSE(r);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PreferenceFileTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

class PlainPreferencesTest : public testing::TempFolderTest {};

TEST_F(PlainPreferencesTest, FileIsJsonByTypeWithExactFloats) {
  auto store = PreferenceStore::openPlain(dir() / "prefs.json");
  ASSERT_TRUE(store);
  (*store)->setInt("rounds", 3);
  (*store)->setFloat("volume", 0.1f);
  (*store)->setString("lang", "German");
  ASSERT_TRUE((*store)->save());
  // Values are grouped by type in a fixed order of sections, which is how 3 stays an int and 0.1 a
  // float after a reopen.
  EXPECT_EQ(readFile(dir() / "prefs.json"),
            R"({"ints":{"rounds":3},"floats":{"volume":0.1},"strings":{"lang":"German"}})");
}

TEST_F(PlainPreferencesTest, SectionsMayBeMissing) {
  // Two sections are missing and an unknown one is present. Neither makes the file broken, so it
  // must stay in place.
  writeFile(dir() / "prefs.json", R"({"strings":{"lang":"German"},"later":{"x":1}})");
  auto store = PreferenceStore::openPlain(dir() / "prefs.json");
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->getString("lang"), "German");
  EXPECT_TRUE(brokenCopies(dir(), "prefs.json").empty());
}

class SealedPreferencesTest : public testing::TempFolderTest {
 protected:
  fs::path file() const { return dir() / "store.bin"; }
  fs::path key() const { return dir() / "keys" / "store.key"; }
  std::unique_ptr<PreferenceStore> open() {
    auto r = PreferenceStore::openSealed(file(), key());
    EXPECT_TRUE(r) << r.message();
    return r ? std::move(*r) : PreferenceStore::inMemory();
  }
  // Uses values that are easy to search for in the raw bytes. The ASSERT leaves just this helper,
  // not the calling test.
  void saveSecret() {
    auto store = open();
    store->setString("token", "very-secret-value");
    store->setInt("coins", 12345);
    ASSERT_TRUE(store->save());
  }
};

TEST_F(SealedPreferencesTest, FileHidesValuesAndKeyIsOwnerOnly) {
  saveSecret();
  std::string sealed = readFile(file());
  EXPECT_EQ(sealed.substr(0, 4), "KVS1");
  EXPECT_EQ(sealed.find("very-secret-value"), std::string::npos);
  EXPECT_EQ(sealed.find("token"), std::string::npos);
  EXPECT_EQ(sealed.find("12345"), std::string::npos);
  EXPECT_EQ(fs::file_size(key()), 32u);
  EXPECT_EQ(modeOf(key()), 0600u);
  EXPECT_EQ(modeOf(key().parent_path()), 0700u);

  // A fresh nonce per save: the same values never give the same bytes.
  auto store = open();
  // Nothing was changed since opening, yet save() must still write, and the bytes must differ from
  // the earlier file.
  ASSERT_TRUE(store->save());
  EXPECT_NE(readFile(file()), sealed);
  EXPECT_EQ(open()->getString("token"), "very-secret-value");
}

TEST_F(SealedPreferencesTest, TamperedOrTruncatedFileIsSetAside) {
  saveSecret();
  const std::string good = readFile(file());
  std::vector<std::pair<std::string, std::string>> cases;
  // The positions hit the KVS1 mark at the start, a byte shortly after it, the middle and the last
  // byte. A single changed bit must be enough to refuse the whole file.
  for (std::size_t at : {std::size_t{0}, std::size_t{10}, good.size() / 2, good.size() - 1}) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    cases.emplace_back("byte " + std::to_string(at) + " flipped", flipped);
  }
  cases.emplace_back("truncated", good.substr(0, good.size() - 1));
  cases.emplace_back("extended", good + "x");
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    writeFile(file(), bytes);
    auto store = open();
    EXPECT_FALSE(store->hasKey("token"));
    EXPECT_FALSE(fs::exists(file()));
    for (const auto& copy : brokenCopies(dir(), "store.bin")) fs::remove(dir() / copy);
  }
  // The key is still the original one: the good file opens.
  writeFile(file(), good);
  // Opening damaged files must leave the key alone. Had it been replaced, the good bytes written
  // back here could no longer be opened.
  EXPECT_EQ(open()->getInt("coins"), 12345);
}

TEST_F(SealedPreferencesTest, FileFromAnotherKeyIsSetAside) {
  saveSecret();
  fs::path otherFile = dir() / "other.bin";
  // This file is intact and properly sealed, but under a key of its own. Copied over the first
  // store's file, it must be refused just like a damaged one.
  auto other = PreferenceStore::openSealed(otherFile, dir() / "keys" / "other.key");
  ASSERT_TRUE(other);
  (*other)->setInt("coins", 999999);
  ASSERT_TRUE((*other)->save());
  fs::copy_file(otherFile, file(), fs::copy_options::overwrite_existing);

  EXPECT_FALSE(open()->hasKey("coins"));
  EXPECT_EQ(brokenCopies(dir(), "store.bin").size(), 1u);
}

TEST_F(SealedPreferencesTest, LostOrBrokenKeySetsTheFileAside) {
  saveSecret();
  fs::remove(key());
  // With the key gone the file cannot be opened, so it is set aside and a new 32-byte key is made.
  EXPECT_FALSE(open()->hasKey("token"));
  EXPECT_EQ(brokenCopies(dir(), "store.bin").size(), 1u);
  EXPECT_EQ(fs::file_size(key()), 32u);  // a new key

  // Saves again under the new key, then replaces that key with five bytes. The second copy of the
  // store must not overwrite the first, hence the count of 2, and the bad key is set aside as
  // well.
  saveSecret();
  writeFile(key(), "short");
  EXPECT_FALSE(open()->hasKey("token"));
  EXPECT_EQ(brokenCopies(dir(), "store.bin").size(), 2u);
  EXPECT_EQ(brokenCopies(key().parent_path(), "store.key").size(), 1u);  // never overwritten
  EXPECT_EQ(fs::file_size(key()), 32u);
}

}  // namespace
}  // namespace engine
