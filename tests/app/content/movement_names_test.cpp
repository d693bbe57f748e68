// The movement name list: parsing, failures, and the built-in list's consistency.
#include "app/content/movement_names.h"

#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/content/my_constants.h"
#include "engine/core/resources.h"

namespace kavro {
namespace {

using ::testing::HasSubstr;

// Parses short movement lists, checks that bad ones are refused with the position of the fault,
// and then checks the built-in list for duplicates and unknown types. ParseMovementNames works on
// text, while LoadMovementNames takes the text from a resources folder.
TEST(MovementNamesParse, ReadsNamesWithTheirTypes) {
  auto names = ParseMovementNames(
      R"({"names": [{"name": "JAB", "type": "Punches"}, {"name": "FRONT_KICK", "type": "Kicks"}]})");
  ASSERT_TRUE(names.ok()) << names.message();
  ASSERT_EQ(names->size(), 2u);
  EXPECT_EQ((*names)[1].name, "FRONT_KICK");
  EXPECT_EQ((*names)[1].type, "Kicks");
}

TEST(MovementNamesParse, FailsOnMalformedTextOrANamelessEntry) {
  EXPECT_FALSE(ParseMovementNames(R"({"names": [{"name": "JAB")").ok());
  auto wrongType = ParseMovementNames(R"({"names": [{"name": 3}]})");
  ASSERT_FALSE(wrongType.ok());
  EXPECT_THAT(wrongType.message(), HasSubstr("names[0].name"));
  // An entry without a name fails the whole list, although the one before it is good; the index
  // counts from 0.
  auto nameless = ParseMovementNames(R"({"names": [{"name": "JAB"}, {"type": "Kicks"}]})");
  ASSERT_FALSE(nameless.ok());
  EXPECT_THAT(nameless.message(), HasSubstr("names[1]"));

  const engine::Resources empty("/nonexistent-kavro-resources");
  auto missing = LoadMovementNames(empty);
  ASSERT_FALSE(missing.ok());
  // The message names the resource that could not be read.
  EXPECT_THAT(missing.message(), HasSubstr("MovementNames"));
}

TEST(BuiltInMovementNames, AreUniqueAndOfKnownTypes) {
  auto names = LoadMovementNames(engine::Resources(KAVRO_SOURCE_RESOURCES_DIR));
  ASSERT_TRUE(names.ok()) << names.message();
  ASSERT_FALSE(names->empty());
  // Matched exactly, so a type that differs only in case is reported as unknown.
  const std::set<std::string_view> types = {
      MyConstants::ANIM_TYPE_PUNCHES, MyConstants::ANIM_TYPE_KICKS,   MyConstants::ANIM_TYPE_DODGES,
      MyConstants::ANIM_TYPE_MOVES,   MyConstants::ANIM_TYPE_FITNESS, MyConstants::ANIM_TYPE_WARMUP,
      MyConstants::ANIM_TYPE_STRETCH};
  std::set<std::string> seen;
  for (const auto& n : *names) {
    // insert reports false in second when the name is already there, so each repeat is reported.
    EXPECT_TRUE(seen.insert(n.name).second) << "duplicate " << n.name;
    EXPECT_TRUE(types.count(n.type)) << n.name << " has type \"" << n.type << "\"";
  }
}

}  // namespace
}  // namespace kavro
