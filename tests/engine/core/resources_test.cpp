// Built-in resources: finding texts and pictures by name, and names that would leave the root.
#include "engine/core/resources.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/core/fixtures.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The root is a subfolder of the temp folder, so files written straight into dir() lie outside it
// but only one ".." away. The base SetUp() runs first because root() is built from dir().
class ResourcesTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    writeFile(root() / "AllWorkouts.json", "{\"workouts\":[]}");
    writeFile(root() / "Notes.txt", "plain notes");
    // Two files share the name "Both", and their contents say which extension must win. CROSS does
    // the same for pictures.
    writeFile(root() / "Both.json", "json wins");
    writeFile(root() / "Both.txt", "txt loses");
    writeFile(root() / "AnimIcons" / "JAB.png", "png");
    writeFile(root() / "AnimIcons" / "HOOK.jpg", "jpg");
    writeFile(root() / "AnimIcons" / "CROSS.png", "png wins");
    writeFile(root() / "AnimIcons" / "CROSS.jpg", "jpg loses");
    fs::create_directories(root() / "Folder.json");  // a folder is not a resource
    // These exist under both a text and a picture extension, so "../secret" must fail because of
    // its form, not because the file is absent.
    writeFile(dir() / "secret.json", "outside the root");
    writeFile(dir() / "secret.png", "outside the root");
  }
  fs::path root() const { return dir() / "resources"; }
};

TEST_F(ResourcesTest, FindsTextsAndPicturesByNameInExtensionOrder) {
  Resources res(root());
  EXPECT_EQ(res.loadText("AllWorkouts").valueOr(""), "{\"workouts\":[]}");
  EXPECT_EQ(res.loadText("Notes").valueOr(""), "plain notes");
  EXPECT_EQ(res.loadText("Both").valueOr(""), "json wins");
  EXPECT_EQ(res.findPicture("AnimIcons/JAB").valueOr({}), root() / "AnimIcons" / "JAB.png");
  // HOOK exists only as .jpg, so this passes only if the search goes on after .png finds nothing.
  EXPECT_EQ(res.findPicture("AnimIcons/HOOK").valueOr({}), root() / "AnimIcons" / "HOOK.jpg");
  EXPECT_EQ(res.findPicture("AnimIcons/CROSS").valueOr({}), root() / "AnimIcons" / "CROSS.png");
  EXPECT_TRUE(res.hasText("Notes"));
  EXPECT_TRUE(res.hasPicture("AnimIcons/JAB"));
}

TEST_F(ResourcesTest, MissingResourcesAreErrorsNamingThem) {
  Resources res(root());
  auto text = res.loadText("Missing");
  ASSERT_FALSE(text);
  EXPECT_NE(text.message().find("Missing"), std::string::npos) << text.message();
  EXPECT_FALSE(res.loadText("Folder"));
  EXPECT_FALSE(res.loadText("AllWorkouts.json"));  // the name has no extension
  // Notes exists only as .txt and JAB only as .png: neither lookup may fall back to the other's
  // extensions.
  EXPECT_FALSE(res.findPicture("Notes"));
  EXPECT_FALSE(res.hasText("AnimIcons/JAB"));
  EXPECT_FALSE(Resources(dir() / "nowhere").hasText("AllWorkouts"));
}

TEST_F(ResourcesTest, RejectsNamesThatCouldLeaveTheRoot) {
  Resources res(root());
  // Several entries, such as "./Notes" and "AnimIcons//JAB", spell paths to files that do exist,
  // so a plain existence check would accept them. The explicit length 10 keeps the NUL inside the
  // string; without it the entry would shrink to "Notes", a valid name.
  const std::string hostile[] = {
      "",
      "../secret",
      "AnimIcons/../../secret",
      "/etc/passwd",
      (dir() / "secret").string(),
      "..\\secret",
      "AnimIcons\\JAB",
      std::string("Notes\0.png", 10),
      "./Notes",
      "AnimIcons//JAB",
      "AnimIcons/",
      "..",
  };
  for (const auto& name : hostile) {
    EXPECT_FALSE(res.loadText(name)) << name;
    EXPECT_FALSE(res.findPicture(name)) << name;
    EXPECT_FALSE(res.hasText(name)) << name;
    EXPECT_FALSE(res.hasPicture(name)) << name;
  }
  EXPECT_NE(res.loadText("../secret").message().find("../secret"), std::string::npos);
}

TEST(ResourcesRoot, EnvironmentComesFirstThenTheSourceTree) {
  {
    testing::ScopedEnv env("KAVRO_RESOURCES", "/opt/kavro/res");
    EXPECT_EQ(Resources::defaultRoot(), fs::path("/opt/kavro/res"));
  }
  testing::ScopedEnv env("KAVRO_RESOURCES", nullptr);
  // The link names the running binary, so the check doesn't depend on the working directory. A
  // folder found there could be chosen ahead of the source tree.
  fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
  if (fs::is_directory(exeDir / "resources") ||
      fs::is_directory(exeDir / ".." / "share" / "kavro" / "resources"))
    GTEST_SKIP() << "an installed resources folder sits beside the test";
  EXPECT_EQ(Resources::defaultRoot(), fs::path(KAVRO_SOURCE_RESOURCES_DIR));
}

}  // namespace
}  // namespace engine
