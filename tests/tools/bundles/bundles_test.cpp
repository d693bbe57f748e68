// The content bundles of this build (assets/CMakeLists.txt): each opens as a zip archive with a
// well-formed manifest and holds every clip and picture the system asks for by name; the voices
// decode, are audible and fit the moments they are played in; the voice texts exist in every
// language.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/content/anim_info.h"
#include "app/content/enums.h"
#include "app/content/movement_names.h"
#include "app/content/my_constants.h"
#include "app/content/workout.h"
#include "engine/audio/clip.h"
#include "engine/bundle/bundle.h"
#include "engine/core/files.h"
#include "engine/core/json.h"

namespace {

namespace fs = std::filesystem;
using kavro::MyConstants;

// Checks the built content bundles and the localization table against the names the app uses.
// BundleFile reads an archive directly through libzip, AllBundles() tells which file, name and
// version to expect, and VoiceMembers() and SpokenMovements() list the clips a voice bundle must
// hold. The bundle tests compare these lists with the manifests and look into the asset bytes; the
// localization tests look up the same voice and movement names among the terms. The folders come
// in as build definitions and are only read.
const fs::path kPacks = KAVRO_PACKS_DIR;
const fs::path kStorage = KAVRO_STORAGE_DIR;
const fs::path kGenerated = KAVRO_GENERATED_DIR;
const fs::path kResources = KAVRO_SOURCE_RESOURCES_DIR;

std::string ReadResource(const std::string& file) {
  // A failed read is recorded as a test failure but doesn't end the test; the caller goes on with
  // an empty string.
  auto text = engine::files::read(kResources / file);
  EXPECT_TRUE(text) << text.message();
  return text ? text.value() : std::string();
}

struct ManifestAsset {
  std::string name, type, entry;
};

// One bundle file, read as the bundle format defines it.
class BundleFile {
 public:
  // Reads the manifest in steps and stops at the first fault, leaving its description in error_.
  // Fields read up to then keep their values, so the other accessors mean something only when
  // error() is empty.
  explicit BundleFile(const fs::path& path) {
    int err = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (zip_ == nullptr) {
      error_ = "not a readable zip archive (libzip error " + std::to_string(err) + ")";
      return;
    }
    auto text = entry("manifest.json");
    if (!text) {
      error_ = "no manifest.json";
      return;
    }
    auto doc = engine::json::Document::parse(*text);
    if (!doc) {
      error_ = "manifest.json: " + doc.message();
      return;
    }
    const auto root = doc->root();
    auto name = root.member("name");
    auto assets = root.member("assets");
    // The members are optional, so their presence is tested before their type.
    if (!name || !name->isString() || !assets || !assets->isArray()) {
      error_ = "manifest.json lacks name or assets";
      return;
    }
    name_ = name->asString();
    // The version may be left out or null and then stays 0, the value AllBundles() expects of the
    // packs. A negative number is refused before the cast, which would turn it into a large
    // unsigned one.
    if (auto v = root.member("version"); v && !v->isNull()) {
      if (!v->isInteger() || v->asInt() < 0) {
        error_ = "manifest.json: version is not an unsigned number";
        return;
      }
      version_ = static_cast<unsigned>(v->asInt());
    }
    for (std::size_t i = 0; i < assets->size(); ++i) {
      const auto a = assets->at(i);
      auto n = a.member("name"), t = a.member("type"), e = a.member("entry");
      // A single incomplete asset makes the whole bundle faulty, and its index goes into the
      // message.
      if (!n || !t || !e || !n->isString() || !t->isString() || !e->isString()) {
        error_ = "manifest.json: assets[" + std::to_string(i) + "] is incomplete";
        return;
      }
      assets_.push_back({n->asString(), t->asString(), e->asString()});
    }
  }
  ~BundleFile() {
    // zip_discard frees the archive without writing anything back, which suits one that is only
    // read.
    if (zip_ != nullptr) zip_discard(zip_);
  }
  BundleFile(const BundleFile&) = delete;
  BundleFile& operator=(const BundleFile&) = delete;

  /// Empty when the archive and its manifest are sound.
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  unsigned version() const { return version_; }
  const std::vector<ManifestAsset>& assets() const { return assets_; }

  // Returns a set, so a name listed twice shows up once here; duplicates are caught in the test
  // that walks assets().
  std::set<std::string> names(const std::string& type) const {
    std::set<std::string> out;
    for (const auto& a : assets_)
      if (a.type == type) out.insert(a.name);
    return out;
  }

  std::optional<std::string> entry(const std::string& path) const {
    zip_stat_t st;
    // libzip marks in st.valid which fields it filled in. Without a known size the buffer below
    // can't be made, so that counts as a missing entry too.
    if (zip_stat(zip_, path.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return {};
    zip_file_t* f = zip_fopen(zip_, path.c_str(), 0);
    if (f == nullptr) return {};
    std::string bytes(st.size, '\0');
    const zip_int64_t got = zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    // A short read gives nothing instead of a truncated asset, and so does a read error, which is
    // negative.
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return {};
    return bytes;
  }

  std::optional<std::string> asset(const std::string& name, const std::string& type) const {
    for (const auto& a : assets_)
      if (a.name == name && a.type == type) return entry(a.entry);
    return {};
  }

 private:
  // Null when the archive could not be opened. entry() needs it set, so the tests assert an empty
  // error() before they read any entry.
  zip_t* zip_ = nullptr;
  std::string error_;
  std::string name_;
  unsigned version_ = 0;
  std::vector<ManifestAsset> assets_;
};

struct Expected {
  fs::path file;
  std::string name;
  unsigned version;
};

// Lists each bundle with the place its file should be. Voices and pictures lie in the packs folder
// under their plain name with version 0; music lies there too unless it has an entry in the
// version table.
std::vector<Expected> AllBundles() {
  std::vector<Expected> out;
  for (auto language : {"English", "Spanish", "German", "Italian", "French", "Portuguese"}) {
    const std::string name(MyConstants::GetBundleVoice(language));
    out.push_back({kPacks / name, name, 0});
  }
  for (const auto& [type, bundle] : MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID) {
    const std::string name(bundle);
    auto v = MyConstants::MUSIC_TYPE_ASSET_BUNDLE_VERSIONS.find(name);
    // A music bundle without a version entry is treated as a pack.
    if (v == MyConstants::MUSIC_TYPE_ASSET_BUNDLE_VERSIONS.end()) {
      out.push_back({kPacks / name, name, 0});
    } else {
      // Content storage: flat files "<version>-<name>-<platform>".
      const std::string file =
          std::to_string(v->second) + "-" + name + "-" + std::string(MyConstants::BUNDLE_PLATFORM);
      out.push_back({kStorage / file, name, v->second});
    }
  }
  out.push_back({kPacks / "collectionsimagesbundle", "collectionsimagesbundle", 0});
  out.push_back({kPacks / "workoutsimagesbundle", "workoutsimagesbundle", 0});
  return out;
}

std::vector<std::string> VoiceBundles() {
  std::vector<std::string> out;
  for (auto language : {"English", "Spanish", "German", "Italian", "French", "Portuguese"})
    out.emplace_back(MyConstants::GetBundleVoice(language));
  return out;
}

std::vector<std::string> VoiceMembers() {
  std::vector<std::string> out;
  // There is no count of the voices to loop to: the loop casts rising numbers to the enum and ends
  // at the first one without a name. A gap in the numbering would cut the list short, which is why
  // a test checks its last member.
  for (int i = 0;; ++i) {
    const auto name = kavro::VoiceName(static_cast<kavro::VOICES>(i));
    if (name.empty()) break;
    out.emplace_back(name);
  }
  return out;
}

// Every movement name a training can speak: the movement list and the animation catalogue. A
// rest ("R") and "GUARD" are never spoken but the catalogue's GUARD has its name clip anyway.
std::set<std::string> SpokenMovements() {
  // Both sources feed one set, so a movement found in both is wanted once. The names get the
  // prefix "ANIM_" here, the form used for clips as well as for terms.
  std::set<std::string> out;
  auto movements = kavro::ParseMovementNames(ReadResource("MovementNames.json"));
  EXPECT_TRUE(movements) << movements.message();
  // A list that can't be parsed is recorded as a failure and adds nothing, while the other list is
  // still read.
  if (movements)
    for (const auto& m : movements.value()) out.insert("ANIM_" + m.name);
  auto anims = kavro::AnimInfo::Parse(ReadResource("AnimInfo.json"));
  EXPECT_TRUE(anims) << anims.message();
  if (anims)
    for (const auto& a : anims->list)
      if (a.name != "R") out.insert("ANIM_" + a.name);
  return out;
}

// Reads each bundle twice, with BundleFile and with the app's own Bundle, and expects the same
// name, version and number of assets from both. ASSERT is used where going on makes no sense, so
// the first bundle that can't be read ends the test.
TEST(Bundles, EveryBundleOpensWithItsNameVersionAndSoundEntries) {
  for (const Expected& e : AllBundles()) {
    SCOPED_TRACE(e.file.string());
    ASSERT_TRUE(fs::is_regular_file(e.file));
    BundleFile bundle(e.file);
    ASSERT_EQ(bundle.error(), "");
    EXPECT_EQ(bundle.name(), e.name);
    EXPECT_EQ(bundle.version(), e.version);
    EXPECT_FALSE(bundle.assets().empty());
    // Keyed by type and name together: a clip and a picture may both be called "x", but two clips
    // may not.
    std::set<std::pair<std::string, std::string>> seen;
    // Two assets may not point at the same archive entry, whatever their types.
    std::set<std::string> entries;
    for (const auto& a : bundle.assets()) {
      EXPECT_TRUE(a.type == "audio" || a.type == "picture") << a.name << ": " << a.type;
      EXPECT_TRUE(seen.insert({a.type, a.name}).second) << a.name << " listed twice";
      EXPECT_TRUE(entries.insert(a.entry).second) << a.entry << " used twice";
      // Entries have to be relative paths with forward slashes that stay inside the bundle, so
      // "/a.ogg", "../a.ogg" and "dir\\a.ogg" all fail.
      EXPECT_FALSE(a.entry.empty() || a.entry.front() == '/' ||
                   a.entry.find("..") != std::string::npos ||
                   a.entry.find('\\') != std::string::npos)
          << a.entry;
      auto bytes = bundle.entry(a.entry);
      ASSERT_TRUE(bytes.has_value()) << a.entry << " is missing";
      EXPECT_FALSE(bytes->empty()) << a.entry;
    }
    // And as the app opens it.
    auto opened = engine::bundle::Bundle::open(e.file);
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(opened.value()->name(), e.name);
    EXPECT_EQ(opened.value()->version(), e.version);
    // Equal counts show that the app's reader didn't drop an asset that the manifest lists.
    EXPECT_EQ(opened.value()->assets().size(), bundle.assets().size());
  }
}

TEST(Bundles, TheAppFindsThePacksOfThisBuildAndLoadsTheirAssets) {
  const engine::bundle::AssetPacks packs(kPacks);
  for (const Expected& e : AllBundles()) {
    // Bundles kept in content storage are not packs, so AssetPacks is not asked for them.
    if (e.file.parent_path() != kPacks) continue;
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(packs.isOnDevice(e.name));
    const auto request = packs.retrieve(e.name);
    ASSERT_TRUE(request->result()) << request->result().message();
  }
  auto voices = packs.retrieve(MyConstants::GetBundleVoice("German"))->result();
  ASSERT_TRUE(voices) << voices.message();
  // One clip and one poster stand for the rest here: they show that loading works all the way
  // through AssetPacks, while the tests below go through the full lists.
  auto clip = voices.value()->loadAsset("COMBO_1", engine::bundle::AssetType::Audio);
  ASSERT_TRUE(clip) << clip.message();
  EXPECT_TRUE(engine::audio::decodeClip(clip.value(), "COMBO_1"));
  auto posters = packs.retrieve("workoutsimagesbundle")->result();
  ASSERT_TRUE(posters) << posters.message();
  EXPECT_TRUE(posters.value()->contains("c1w1", engine::bundle::AssetType::Picture));
}

TEST(Bundles, VoiceBundlesHoldEveryVoiceAndMovementName) {
  const auto members = VoiceMembers();
  // The first and last names pin both ends of the list, so a voice without a name in between can't
  // quietly shorten what is checked.
  ASSERT_EQ(members.front(), "WARMUP_0");
  ASSERT_EQ(members.back(), "COOLDOWN_0");
  std::set<std::string> wanted(members.begin(), members.end());
  const auto movements = SpokenMovements();
  ASSERT_FALSE(movements.empty());
  wanted.insert(movements.begin(), movements.end());
  for (const auto& name : VoiceBundles()) {
    SCOPED_TRACE(name);
    BundleFile bundle(kPacks / name);
    ASSERT_EQ(bundle.error(), "");
    const auto clips = bundle.names("audio");
    // Checks in one direction only: extra clips in a bundle are allowed, missing ones are reported
    // one by one with their name.
    for (const auto& w : wanted) EXPECT_TRUE(clips.contains(w)) << w << " is missing";
  }
}

// Each voice is audible and fits its moment: the first combo's name is cut 1.5 s later by the
// stance call, which has 3 s before the combo starts; every other voice is a short cue over the
// music, not a speech.
TEST(Bundles, VoiceClipsDecodeAreAudibleAndFitTheirSlots) {
  // Only voices with a fixed moment are listed, with the longest length in seconds they may have.
  const std::map<std::string, double> slot = {
      {"COMBO_1", 1.5}, {"INIT_ORTHODOX", 3.0}, {"INIT_SOUTHPAW", 3.0}};
  for (const auto& name : VoiceBundles()) {
    SCOPED_TRACE(name);
    BundleFile bundle(kPacks / name);
    ASSERT_EQ(bundle.error(), "");
    for (const auto& a : bundle.assets()) {
      auto bytes = bundle.entry(a.entry);
      ASSERT_TRUE(bytes.has_value()) << a.name;
      auto clip = engine::audio::decodeClip(*bytes, a.name);
      ASSERT_TRUE(clip) << a.name << ": " << clip.message();
      float peak = 0.0f;
      // The peak is the largest absolute sample, so a clip that swings only to the negative side
      // counts as audible too.
      for (float s : clip.value()->samples()) peak = std::max(peak, std::abs(s));
      EXPECT_GT(peak, 0.1f) << a.name << " is silent";
      EXPECT_LE(peak, 1.0f) << a.name << " clips";
      const double length = clip.value()->length();
      // Short callouts ("Jab", said faster) are short indeed, but never a stray fragment.
      EXPECT_GT(length, 0.12) << a.name;
      auto limit = slot.find(a.name);
      // The slot table goes first, then the prefix: "COMBO_1" may last 1.5 s, a name starting with
      // "ANIM_" 2.5 s and any other voice 4 s.
      const double max = limit != slot.end()           ? limit->second
                         : a.name.starts_with("ANIM_") ? 2.5
                                                       : 4.0;
      EXPECT_LE(length, max) << a.name << " is too long for its moment";
    }
  }
}

TEST(Bundles, MusicBundlesHoldEveryGeneratedSongOfTheirStyle) {
  for (const auto& [type, bundle] : MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID) {
    const std::string name(bundle);
    SCOPED_TRACE(name);
    std::set<std::string> songs;
    // The expected songs are the .ogg files in the folder of generated music, named without their
    // extension; other files there are ignored.
    for (const auto& f : fs::directory_iterator(kGenerated / name))
      if (f.path().extension() == ".ogg") songs.insert(f.path().stem().string());
    // Without this, an empty folder and an empty bundle would agree and the test would pass with
    // no music at all.
    ASSERT_FALSE(songs.empty());
    const auto all = AllBundles();
    // The lookup goes by name because the file may lie in the packs or in content storage;
    // AllBundles() knows which.
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const Expected& x) { return x.name == name; });
    ASSERT_NE(it, all.end());
    BundleFile file(it->file);
    ASSERT_EQ(file.error(), "");
    // Comparing whole sets fails on a song that was left out and also on one that is no longer
    // generated.
    EXPECT_EQ(file.names("audio"), songs);
    EXPECT_TRUE(file.names("picture").empty());
    // A clip as the music player gets it.
    auto first = file.asset(*songs.begin(), "audio");
    ASSERT_TRUE(first.has_value());
    // Every Ogg stream starts with these four bytes, so this shows that the entry holds the sound
    // itself in that format.
    EXPECT_EQ(first->substr(0, 4), "OggS");
  }
}

TEST(Bundles, PictureBundlesHoldAPosterPerCollectionAndWorkout) {
  auto catalogue = kavro::AllWorkouts::Parse(ReadResource("AllWorkouts.json"));
  ASSERT_TRUE(catalogue) << catalogue.message();
  std::set<std::string> collections, workouts;
  for (const auto& w : catalogue->list) {
    // Many workouts belong to one collection; the set reduces them to one poster per collection.
    collections.insert(w.collectionID);
    // Collection "1" and workout "1" give "c1w1", the name under which the app test above looks
    // for a poster.
    workouts.insert("c" + w.collectionID + "w" + w.workout);
  }
  // Both bundles get the same checks, each against its own set of names.
  for (const auto& [file, wanted] : {std::pair{"collectionsimagesbundle", collections},
                                     std::pair{"workoutsimagesbundle", workouts}}) {
    SCOPED_TRACE(file);
    BundleFile bundle(kPacks / file);
    ASSERT_EQ(bundle.error(), "");
    // The sets must be equal, so a poster without a workout or collection fails as well as a
    // missing one.
    EXPECT_EQ(bundle.names("picture"), wanted);
    for (const auto& name : wanted) {
      auto png = bundle.asset(name, "picture");
      ASSERT_TRUE(png.has_value()) << name;
      // These eight bytes are the signature at the start of every PNG file.
      EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    }
  }
}

// Faults of the localization table: a term without one of the table's languages, or with an
// empty or non-text translation. Empty when the table is whole.
std::vector<std::string> MissingTranslations(std::string_view text) {
  std::vector<std::string> faults;
  auto doc = engine::json::Document::parse(text);
  // Faults in the table's structure return at once as a single message, because the terms can't be
  // judged without the list of languages.
  if (!doc) return {"not JSON: " + doc.message()};
  auto languages = doc->root().member("languages");
  auto terms = doc->root().member("terms");
  // An empty language list counts as a fault; otherwise the loops below would find nothing to
  // check and report a whole table.
  if (!languages || !languages->isArray() || languages->size() == 0 || !terms || !terms->isObject())
    return {"no languages or terms"};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < languages->size(); ++i) {
    auto n = languages->at(i).member("name");
    if (!n || !n->isString()) return {"languages[" + std::to_string(i) + "] has no name"};
    names.push_back(n->asString());
  }
  for (const auto& [term, node] : terms->members())
    for (const auto& language : names) {
      auto t = node.member(language);
      // Absent, not a string and empty are all reported in the same way, as "TERM: Language". The
      // loop goes on after a fault, so one run lists them all.
      if (!t || !t->isString() || t->asStringView().empty())
        faults.push_back(std::string(term) + ": " + language);
    }
  return faults;
}

TEST(Localization, FindsATermWithoutALanguage) {
  // Leaves the terms object open: each case supplies its members, and the test closes both objects
  // with "}}".
  const std::string head =
      R"({"languages":[{"name":"English","code":"en"},{"name":"German","code":"de"}],"terms":{)";
  const struct {
    const char* terms;
    std::vector<std::string> faults;
  } cases[] = {
      {R"("A":{"English":"a","German":"a"})", {}},
      {R"("A":{"English":"a"})", {"A: German"}},
      {R"("A":{"English":"a","German":""})", {"A: German"}},
      {R"("A":{"English":1,"German":"a"},"B":{"German":"b"})", {"A: English", "B: English"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terms);
    EXPECT_EQ(MissingTranslations(head + c.terms + "}}"), c.faults);
  }
}

TEST(Localization, EveryTermHasEveryLanguageAndEveryVoiceHasItsText) {
  const std::string text = ReadResource("Localization.json");
  // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
  // faults.
  EXPECT_EQ(MissingTranslations(text), std::vector<std::string>{});
  auto doc = engine::json::Document::parse(text);
  ASSERT_TRUE(doc) << doc.message();
  auto terms = doc->root().member("terms");
  ASSERT_TRUE(terms);
  // Each voice has its text under its own name with "VOICE_" in front, so "WARMUP_0" needs the
  // term "VOICE_WARMUP_0".
  for (const auto& v : VoiceMembers())
    EXPECT_TRUE(terms->member("VOICE_" + v).has_value()) << "VOICE_" << v << " is missing";
  // Movement names already carry "ANIM_" and are looked up as they are.
  for (const auto& m : SpokenMovements())
    EXPECT_TRUE(terms->member(m).has_value()) << m << " is missing";
  // MissingTranslations() only checks the languages the table lists, so a language dropped from
  // the list would go unnoticed without this count.
  ASSERT_EQ(doc->root().member("languages")->size(), 6u);
}

}  // namespace
