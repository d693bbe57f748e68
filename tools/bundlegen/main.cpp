// kavro_bundlegen: packs content bundles (zip archives with a "manifest.json") at build time.
// Needs no display or sound card.
//
//   kavro_bundlegen audio --name NAME [--version N] --dir DIR --out FILE [--stamp FILE]
//       every "*.ogg" of DIR as an audio asset named by its file stem
//   kavro_bundlegen posters --catalogue AllWorkouts.json --pictures DIR --collections FILE
//                           --workouts FILE [--stamp FILE]
//       the picture of each collection (DIR/collections/<id>.png, named by its id) and of each
//       workout (DIR/workouts/c<collection>w<workout>.png), as tools/postergen renders them
//
// Bundles are written under a temporary name and renamed, so a stopped build leaves no half
// bundle; entries carry a fixed time so that the same input gives the same bytes.
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kUsage =
    "usage:\n"
    "  kavro_bundlegen audio --name NAME [--version N] --dir DIR --out FILE [--stamp FILE]\n"
    "  kavro_bundlegen posters --catalogue AllWorkouts.json --pictures DIR --collections FILE\n"
    "                          --workouts FILE [--stamp FILE]\n";

// Returns the exit code 1, so a caller can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kavro_bundlegen: %s\n", message.c_str());
  return 1;
}

// An empty file is a success with empty `out`; callers that need content test for that themselves.
bool ReadFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return !in.bad();
}

// The inner block closes the stream before the rename, so the final name never refers to a file
// that is still being written. An existing file is replaced.
bool WriteFile(const fs::path& path, std::string_view bytes) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// One asset of a bundle. libzip reads `bytes` in place when the archive is closed, so entries must
// stay alive and unchanged until WriteBundle returns.
struct Entry {
  std::string name;  // asset name
  std::string type;  // "audio" or "picture"
  std::string path;  // archive entry
  std::string bytes;
  bool compress = false;
};

// Writes the archive: the manifest first, then the entries in the given order.
bool WriteBundle(const fs::path& file, const std::string& name, unsigned version,
                 const std::vector<Entry>& entries, std::string& error) {
  json manifest = {{"name", name}, {"assets", json::array()}};
  // Version 0 stands for "no version" and leaves the field out of the manifest.
  if (version != 0) manifest["version"] = version;
  for (const Entry& e : entries)
    manifest["assets"].push_back({{"name", e.name}, {"type", e.type}, {"entry", e.path}});
  // A named variable because the archive refers to this text until zip_close.
  const std::string manifestText = manifest.dump(1);

  std::error_code ec;
  // The error is not examined here: if the directory couldn't be made, zip_open fails next and
  // reports the path.
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  const fs::path tmp = file.string() + ".tmp";
  // Clears what a stopped run may have left under the temporary name.
  fs::remove(tmp, ec);
  int zerr = 0;
  zip_t* za = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (za == nullptr) {
    error = "cannot create " + tmp.string();
    return false;
  }
  constexpr time_t kFixedTime = 1704067200;  // 2024-01-01, for reproducible archives
  auto add = [&](const std::string& path, const std::string& bytes, bool compress) {
    // The final 0 leaves ownership with the caller: libzip neither copies nor frees the bytes, it
    // only keeps the pointer.
    zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    if (src == nullptr) return false;
    const zip_int64_t index = zip_file_add(za, path.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it must be freed
      // here.
      zip_source_free(src);
      return false;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // Ogg and PNG are compressed already: storing them keeps reading cheap.
    return zip_set_file_compression(za, i, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) == 0 &&
           zip_file_set_mtime(za, i, kFixedTime, 0) == 0;
  };
  bool ok = add("manifest.json", manifestText, true);
  // After the first failure `ok` stops further calls, so zip_strerror below still describes the
  // call that failed.
  for (const Entry& e : entries) ok = ok && add(e.path, e.bytes, e.compress);
  if (!ok) {
    error = std::string("cannot add to ") + tmp.string() + ": " + zip_strerror(za);
    // Drops the handle without writing anything.
    zip_discard(za);
    return false;
  }
  // The entries are read, compressed and written here, so disk errors show up at this point. A
  // failed close leaves the handle open, hence the discard.
  if (zip_close(za) != 0) {
    error = std::string("cannot write ") + tmp.string() + ": " + zip_strerror(za);
    zip_discard(za);
    return false;
  }
  // Only a completely written archive reaches the final name; until then an earlier bundle stays
  // in place.
  fs::rename(tmp, file, ec);
  if (ec) {
    error = "cannot rename " + tmp.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Starts at 2, as argv[1] is the command. Every option takes a value: "--name voices" becomes
// opt["name"] = "voices", and a repeated option keeps the last one. Names aren't checked here;
// each command looks up those it needs.
bool ParseOptions(int argc, char** argv, std::map<std::string, std::string>& opt,
                  std::string& error) {
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!a.starts_with("--") || i + 1 >= argc) {
      error = "bad argument " + std::string(a);
      return false;
    }
    opt[std::string(a.substr(2))] = argv[++i];
  }
  return true;
}

// Returns an exit code. On success the bundle's path is added to `written`, which main puts into
// the stamp file.
int Audio(std::map<std::string, std::string>& opt, std::string& written) {
  for (const char* k : {"name", "dir", "out"})
    if (!opt.contains(k)) return Fail(std::string("--") + k + " is missing\n" + kUsage);
  unsigned version = 0;
  if (opt.contains("version")) {
    const std::string& v = opt["version"];
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), version);
    // Parsing must end exactly at the end of the text, so "12a" is refused, and so is "-1", as
    // from_chars takes no sign for an unsigned number.
    if (ec != std::errc() || p != v.data() + v.size())
      return Fail("--version must be an unsigned number");
  }
  std::vector<fs::path> files;
  std::error_code ec;
  // Looks at the directory itself, not below it, and the extension must be lower case. If opening
  // fails, the iterator equals the end, the loop is skipped and `ec` is reported after it.
  for (const auto& f : fs::directory_iterator(opt["dir"], ec))
    if (f.is_regular_file() && f.path().extension() == ".ogg") files.push_back(f.path());
  if (ec) return Fail("cannot list " + opt["dir"] + ": " + ec.message());
  if (files.empty()) return Fail("no .ogg file in " + opt["dir"]);
  // Directory order is unspecified; sorting keeps the archive's bytes the same between builds.
  std::sort(files.begin(), files.end());
  std::vector<Entry> entries;
  for (const fs::path& f : files) {
    // "one.ogg" becomes the asset "one" stored as "audio/one.ogg".
    Entry e{f.stem().string(), "audio", "audio/" + f.filename().string(), {}, false};
    if (!ReadFile(f, e.bytes) || e.bytes.empty()) return Fail("cannot read " + f.string());
    entries.push_back(std::move(e));
  }
  std::string error;
  if (!WriteBundle(opt["out"], opt["name"], version, entries, error)) return Fail(error);
  written += opt["out"] + "\n";
  return 0;
}

// Loads every picture before writing either bundle, so a missing or empty one leaves both existing
// bundles untouched.
int Posters(std::map<std::string, std::string>& opt, std::string& written) {
  for (const char* k : {"catalogue", "pictures", "collections", "workouts"})
    if (!opt.contains(k)) return Fail(std::string("--") + k + " is missing\n" + kUsage);
  std::vector<Entry> collections, workouts;
  // Malformed JSON, a missing member and a value that isn't a string all throw, and end up as one
  // message naming the catalogue.
  try {
    std::string text;
    if (!ReadFile(opt["catalogue"], text)) return Fail("cannot read " + opt["catalogue"]);
    std::set<std::string> seenCollections, seenWorkouts;
    const json catalogue = json::parse(text);
    for (const json& w : catalogue.at("list")) {
      const std::string collection = w.at("collectionID").get<std::string>();
      const std::string workout = w.at("workout").get<std::string>();
      const fs::path dir = opt["pictures"];
      // Many workouts share a collection: insert() reports true only the first time, so its
      // picture is loaded once and collections keep the order of first appearance.
      if (seenCollections.insert(collection).second) {
        Entry e{collection, "picture", "pictures/" + collection + ".png", {}, false};
        if (!ReadFile(dir / "collections" / (collection + ".png"), e.bytes))
          return Fail("no picture of the collection " + collection + " in " + dir.string());
        collections.push_back(std::move(e));
      }
      // Collection "3" and workout "12" give "c3w12", which serves as asset name, archive entry
      // and picture file name, so it must be unique.
      const std::string id = "c" + collection + "w" + workout;
      if (!seenWorkouts.insert(id).second) return Fail("the catalogue lists " + id + " twice");
      Entry e{id, "picture", "pictures/" + id + ".png", {}, false};
      if (!ReadFile(dir / "workouts" / (id + ".png"), e.bytes))
        return Fail("no picture of the workout " + id + " in " + dir.string());
      workouts.push_back(std::move(e));
    }
  } catch (const std::exception& e) {
    return Fail(opt["catalogue"] + ": " + e.what());
  }
  // ReadFile accepts empty files, so they are caught here.
  for (const auto* list : {&collections, &workouts})
    for (const Entry& e : *list)
      if (e.bytes.empty()) return Fail("the picture " + e.name + " is empty");
  std::string error;
  // Written in this order: if the second bundle fails, the first is already in place, but the
  // command fails and no stamp is written.
  if (!WriteBundle(opt["collections"], "collectionsimagesbundle", 0, collections, error) ||
      !WriteBundle(opt["workouts"], "workoutsimagesbundle", 0, workouts, error))
    return Fail(error);
  written += opt["collections"] + "\n" + opt["workouts"] + "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail(std::string("nothing to do\n") + kUsage);
  const std::string_view command = argv[1];
  // Handled before ParseOptions, which treats everything from the next argument on as option
  // pairs.
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::map<std::string, std::string> opt;
  std::string error;
  if (!ParseOptions(argc, argv, opt, error)) return Fail(error + "\n" + kUsage);
  std::string written;
  int rc = 0;
  if (command == "audio") {
    rc = Audio(opt, written);
  } else if (command == "posters") {
    rc = Posters(opt, written);
  } else {
    return Fail("unknown command " + std::string(command) + "\n" + kUsage);
  }
  // The stamp holds the paths of the written bundles, one per line. It is touched only after
  // success, so a failed run doesn't make it newer.
  if (rc == 0 && opt.contains("stamp") && !WriteFile(opt["stamp"], written))
    return Fail("cannot write " + opt["stamp"]);
  return rc;
}
