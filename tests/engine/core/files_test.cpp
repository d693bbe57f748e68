// Whole-file reads, atomic writes that never damage the old file, and moving files aside.
#include "engine/core/files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "tests/engine/core/fixtures.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// These tests drive the functions in files against a real temporary folder: reading, atomic
// writing, clearing stale temporaries and moving files aside. Write tests first put known content
// in place, then make a write succeed or fail, and finally compare both the content and the
// folder's list of names, since a leftover temporary shows only in the latter. Tests that change
// process limits or folder permissions put them back before their first assertion on the result,
// as a failing ASSERT leaves the test at once.
class FilesTest : public testing::TempFolderTest {};

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Drops the file type bits, so a regular file's 0100640 compares as 0640.
  return st.st_mode & 07777;
}

TEST_F(FilesTest, ReadGivesExactBytesAndNamesThePathOnFailure) {
  // The length is given because the literal holds a NUL; the CR, LF and 0xff bytes would show any
  // text conversion.
  std::string bytes("a\0b\r\n\xff", 6);
  writeFile(dir() / "f.bin", bytes);
  auto r = files::read(dir() / "f.bin");
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(*r, bytes);

  writeFile(dir() / "empty", "");
  // The fallback "x" tells a failed read apart from an empty file, which is a success.
  EXPECT_EQ(files::read(dir() / "empty").valueOr("x"), "");

  auto missing = files::read(dir() / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find((dir() / "missing.json").string()), std::string::npos);
  EXPECT_NE(missing.message().find("No such file"), std::string::npos) << missing.message();

  EXPECT_FALSE(files::read(dir()));  // a folder
}

// Whatever stands where a file is expected, the read ends at once with a reason: a FIFO would
// block the open for ever, a device would be read without end.
TEST_F(FilesTest, ReadTakesOnlyRegularFilesWithinTheirCap) {
  ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0600), 0);
  writeFile(dir() / "hundred", std::string(100, 'x'));
  struct Case {
    fs::path path;
    std::size_t cap;
    const char* reason;  // null: read
  };
  // The cap is inclusive: the 100-byte file is refused at 99 and read at 100. The other entries
  // use the largest cap, so their kind is the reason for refusal, not their size.
  const Case cases[] = {
      {dir() / "fifo", files::kMaxReadBytes, "not a regular file but a FIFO"},
      {"/dev/zero", files::kMaxReadBytes, "not a regular file but a character device"},
      {dir(), files::kMaxReadBytes, "not a regular file but a folder"},
      {dir() / "hundred", 99, "larger than the 99 bytes"},
      {dir() / "hundred", 100, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string() + " cap " + std::to_string(c.cap));
    auto r = files::read(c.path, c.cap);
    if (!c.reason) {
      ASSERT_TRUE(r) << r.message();
      EXPECT_EQ(r->size(), 100u);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_NE(r.message().find(c.path.string()), std::string::npos) << r.message();
    EXPECT_NE(r.message().find(c.reason), std::string::npos) << r.message();
  }
}

// Temporaries of interrupted writes hold copies of personal data; only names of our own making
// go, anywhere below the folder, and nothing a link points at.
TEST_F(FilesTest, StaleTemporariesOfOurOwnNamingAreRemoved) {
  // A name of our own has a leading dot, a base name, ".tmp-", a number, a dash and a number. Two
  // of these lie in subfolders to show that the search goes below the top folder.
  const std::vector<std::string> stale = {".Kavro-users.json.tmp-4242-0", "keys/.k.tmp-1-17",
                                          "bundles/1-music_pop-android/.state.tmp-9-9"};
  // Near misses, each failing one part of the rule: "x.tmp-1-2" has no leading dot, ".a.tmp-12-x"
  // ends in a letter, ".a.tmp-12" lacks the second number and ".tmp-1-2" has no base name.
  const std::vector<std::string> kept = {"Kavro-users.json", ".hidden",
                                         "x.tmp-1-2",        ".a.tmp-12-x",
                                         ".a.tmp-12",        "prefs.json.broken-20240101-101010",
                                         ".tmp-1-2"};
  for (const auto& name : stale) writeFile(dir() / name, "private");
  for (const auto& name : kept) writeFile(dir() / name, "keep");
  writeFile(dir() / "outside" / "target", "not ours");
  // The link's own name fits the pattern, so only its being a link spares it; it must not be
  // counted either.
  fs::create_symlink(dir() / "outside" / "target", dir() / ".link.tmp-1-1");

  EXPECT_EQ(files::removeStaleTemporaries(dir()), stale.size());
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir() / name)) << name;
  EXPECT_TRUE(fs::is_symlink(dir() / ".link.tmp-1-1"));
  EXPECT_EQ(readFile(dir() / "outside" / "target"), "not ours");

  // What a write leaves on failure is recognised by the same rule.
  ASSERT_FALSE(files::writeAtomic(dir() / "missing" / "f", "x"));
  EXPECT_TRUE(files::isTemporaryName(".Kavro-users.json.tmp-" + std::to_string(::getpid()) + "-3"));
}

TEST_F(FilesTest, WriteAtomicCreatesAndReplaces) {
  fs::path target = dir() / "users.json";
  ASSERT_TRUE(files::writeAtomic(target, "first"));
  EXPECT_EQ(readFile(target), "first");
  // 3 << 20 is 3 MiB, written over five bytes and then replaced by nothing, so both growing and
  // shrinking are covered.
  std::string large(3 << 20, 'x');
  ASSERT_TRUE(files::writeAtomic(target, large));
  EXPECT_EQ(readFile(target), large);
  ASSERT_TRUE(files::writeAtomic(target, ""));
  EXPECT_EQ(readFile(target), "");
  EXPECT_EQ(entries(dir()), std::vector<std::string>{"users.json"});  // no temporary left
}

TEST_F(FilesTest, WriteAtomicKeepsOrSetsPermissions) {
  fs::path target = dir() / "private";
  writeFile(target, "old");
  ::chmod(target.c_str(), 0640);
  // With no permissions passed, the replacement takes over the mode of the file it replaces.
  ASSERT_TRUE(files::writeAtomic(target, "new"));
  EXPECT_EQ(modeOf(target), 0640u);

  fs::path key = dir() / "key";
  // The key does not exist yet, so its mode can come only from the argument.
  ASSERT_TRUE(files::writeAtomic(key, "secret", fs::perms::owner_read | fs::perms::owner_write));
  EXPECT_EQ(modeOf(key), 0600u);
}

// Each case breaks the write in a different step; the old file and the folder must be as before.
TEST_F(FilesTest, FailedWriteLeavesOldFileAndNoTemporary) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& folder)> prepare;  // returns the target
  };
  const Case cases[] = {
      {"target is a folder",
       [](const fs::path& folder) {
         fs::create_directories(folder / "target" / "inside");
         return folder / "target";
       }},
      {"folder missing", [](const fs::path& folder) { return folder / "missing" / "target"; }},
      {"folder is a file",
       [](const fs::path& folder) {
         writeFile(folder / "plain", "old");
         return folder / "plain" / "target";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works in a folder of its own, named after it, so one case's files cannot affect
    // another's listing.
    fs::path folder = dir() / c.name;
    fs::create_directories(folder);
    writeFile(folder / "keep.json", "old");
    fs::path target = c.prepare(folder);
    // Taken after prepare, which may itself add entries to the folder.
    auto before = entries(folder);
    auto r = files::writeAtomic(target, "new");
    ASSERT_FALSE(r);
    EXPECT_NE(r.message().find(target.string()), std::string::npos) << r.message();
    EXPECT_EQ(entries(folder), before);
    EXPECT_EQ(readFile(folder / "keep.json"), "old");
  }
}

TEST_F(FilesTest, DiskFullMidWriteLeavesOldFile) {
  // A file size limit makes write() fail part way, like a full disk does.
  fs::path target = dir() / "users.json";
  writeFile(target, "old");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process; once it is ignored, write() returns an error
  // instead.
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, because an unprivileged process may raise that again up to the
  // hard one. Of the 10000 bytes at most 4096 fit, so the failure comes after part of the data is
  // written.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = files::writeAtomic(target, std::string(10000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(r);
  EXPECT_NE(r.message().find(target.string()), std::string::npos) << r.message();
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(entries(dir()), std::vector<std::string>{"users.json"});
}

TEST_F(FilesTest, UnwritableFolderLeavesOldFile) {
  // Permission bits do not stop root, so the write would succeed and the test would fail for no
  // good reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::path target = dir() / "ro" / "users.json";
  writeFile(target, "old");
  ::chmod(target.parent_path().c_str(), 0500);
  // Mode 0500 lets the folder be listed and entered, but no entry can be created in it or renamed.
  auto r = files::writeAtomic(target, "new");
  ::chmod(target.parent_path().c_str(), 0700);
  ASSERT_FALSE(r);
  EXPECT_NE(r.message().find("Permission denied"), std::string::npos) << r.message();
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(entries(target.parent_path()), std::vector<std::string>{"users.json"});
}

// "prefs.json.broken-YYYYMMDD-HHMMSS", optionally followed by "-2" or "-3".
bool isBrokenName(const std::string& name) {
  const std::string prefix = "prefs.json.broken-";
  if (name.rfind(prefix, 0) != 0) return false;
  std::string rest = name.substr(prefix.size());
  // The stamp is 8 digits, a dash and 6 digits, 15 characters in all; a counter such as "-2" makes
  // it 17. For "20240101-101010-2" the loop checks the first 15, with the dash at index 8, and the
  // last line checks "-2".
  if (rest.size() != 15 && rest.size() != 17) return false;
  for (std::size_t i = 0; i < 15; ++i) {
    // The cast matters because isdigit is undefined for negative values, which a plain char may
    // hold.
    bool ok = i == 8 ? rest[i] == '-' : std::isdigit(static_cast<unsigned char>(rest[i])) != 0;
    if (!ok) return false;
  }
  return rest.size() == 15 || rest.substr(15) == "-2" || rest.substr(15) == "-3";
}

TEST_F(FilesTest, MoveAsideNeverOverwritesEarlierCopies) {
  fs::path target = dir() / "prefs.json";
  std::vector<fs::path> moved;
  // Three moves in quick succession usually fall within one second and so force the counter; three
  // copies need no suffix beyond "-3", the highest isBrokenName accepts.
  for (int i = 0; i < 3; ++i) {
    writeFile(target, "copy" + std::to_string(i));
    auto r = files::moveAside(target);
    ASSERT_TRUE(r) << r.message();
    moved.push_back(*r);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(readFile(*r), "copy" + std::to_string(i));
  }
  for (const auto& p : moved) {
    EXPECT_EQ(p.parent_path(), dir());
    EXPECT_TRUE(isBrokenName(p.filename().string())) << p;
  }
  // Within one second the names differ only by the counter; across seconds they differ anyway.
  EXPECT_NE(moved[0], moved[1]);
  EXPECT_NE(moved[1], moved[2]);
  EXPECT_NE(moved[0], moved[2]);

  auto missing = files::moveAside(dir() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace engine
