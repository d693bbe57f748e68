/*
 * Checks the avatar controller against man and woman models built in code: reading colours,
 * choosing and tinting parts, gloves, mirroring, visibility and posing. The fixture builds both
 * models from one Assets, so a tint has to live in a renderer's property block, where it cannot
 * spread through a shared material; the gloves are the exception and colour their material. Setup
 * applies a stored user and a stance, and the later Set and Change calls start from that state.
 * Results are read back mainly from the nodes, materials and animator, not from the controller.
 * The last test uses a hand-made node tree to pin down how materials are matched by name.
 */
#include "app/coach/avatar_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "app/content/my_constants.h"
#include "engine/core/log.h"
#include "engine/render/mesh_builder.h"

namespace kavro {
namespace {

using engine::render::Assets;
using engine::render::Color;
using engine::render::Material;
using engine::render::Node;

// The tolerance is smaller than one step of an 8-bit channel, 1/255 or about 0.0039, so
// neighbouring colour values still count as different.
bool near(Color a, Color b) {
  auto close = [](float x, float y) { return std::abs(x - y) < 1e-3f; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && close(a.a, b.a);
}

TEST(AvatarColors, TryParseHexAndHexToColor) {
  struct Case {
    const char* hex;
    bool ok;
    Color parsed;  // what TryParseHex gives (white on failure)
  };
  // Three digits are doubled, so "#0f0" reads as 00FF00, and eight digits carry alpha, 0x80 / 255
  // or about 0.50. Five digits fail, and so does "red", which has a valid length once the "#" is
  // added but holds a letter that is no hex digit.
  const Case cases[] = {
      {"#FF0000", true, {1, 0, 0, 1}},
      {"FF0000", true, {1, 0, 0, 1}},  // the "#" is added
      {"#16468c", true, {0x16 / 255.f, 0x46 / 255.f, 0x8c / 255.f, 1}},
      {"#0f0", true, {0, 1, 0, 1}},
      {"#00FF0080", true, {0, 1, 0, 0x80 / 255.f}},
      {"", false, {1, 1, 1, 1}},
      {"#", false, {1, 1, 1, 1}},
      {"#GG0000", false, {1, 1, 1, 1}},
      {"#12345", false, {1, 1, 1, 1}},
      {"red", false, {1, 1, 1, 1}},
      {"##FF0000", false, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    // Starts as half-transparent grey, so a failed parse has to write white itself; leaving the
    // argument untouched would not pass.
    Color got{0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(AvatarController::TryParseHex(c.hex, got), c.ok) << c.hex;
    EXPECT_TRUE(near(got, c.parsed)) << c.hex;
    // HexToColor: alpha always 1, black when unreadable.
    Color h = AvatarController::HexToColor(c.hex);
    // Alpha is dropped here: "#00FF0080" parses to alpha 0.50, but HexToColor must return 1.
    Color want = c.ok ? Color{c.parsed.r, c.parsed.g, c.parsed.b, 1} : Color{0, 0, 0, 1};
    EXPECT_TRUE(near(h, want)) << c.hex;
  }
}

class Avatar : public ::testing::Test {
 protected:
  Avatar()
      : man(assets, BuildCoachModel(assets, root, AVATAR_MAN)),
        woman(assets, BuildCoachModel(assets, root, AVATAR_WOMAN)) {
    // Each part gets a colour index of its own, so no two parts are expected to show the same
    // palette entry and a mixed-up field can be noticed.
    user.stance = MyConstants::STANCE_ORTHODOX;
    user.skin_color = 2;
    user.hairType = 1;
    user.hair_color = 4;
    user.shirtType = 1;
    user.shirt_color = 3;
    user.pantType = 2;
    user.pant_color = 5;
    user.shoesType = 0;
    user.shoes_color = 6;
    user.glovesType = 1;
    user.gloves_color = 12;
    user.glassesType = 2;
    user.glasses_color = 7;
    user.beardType = 3;
    user.beard_color = 8;
  }

  static Color palette(int i) {
    return AvatarController::HexToColor(MyConstants::colors[static_cast<std::size_t>(i)]);
  }
  // The colour override of `property` on the node's renderer slot, if any.
  static std::optional<Color> block(const Node* n, const char* property, std::size_t slot = 0) {
    const auto* r = n->renderer();
    // A missing renderer and a missing block both give nullopt, so comparing with a palette colour
    // fails the check instead of dereferencing null.
    if (!r || !r->propertyBlock(slot)) return std::nullopt;
    return r->propertyBlock(slot)->color(property);
  }

  // The order of these members matters: the initialisers of `man` and `woman` build their models
  // in `assets` and under `root`, so both must be constructed earlier and destroyed later.
  Assets assets;
  Node root{"root"};
  AvatarController man;
  AvatarController woman;
  User user;
};

// The valid range depends on the model: shirts run from 0 to 2 on the man and from 0 to 3 on the
// woman, who has no beards at all.
TEST_F(Avatar, CountsAreTheEditorsChoiceRanges) {
  EXPECT_EQ(man.GetHairsCount(), 5);
  EXPECT_EQ(man.GetShirtsCount(), 3);
  EXPECT_EQ(man.GetPantsCount(), 4);
  EXPECT_EQ(man.GetShoesCount(), 2);
  EXPECT_EQ(man.GetGlovesCount(), 2);
  EXPECT_EQ(man.GetGlassesCount(), 4);
  EXPECT_EQ(man.GetBeardCount(), 4);
  EXPECT_EQ(woman.GetHairsCount(), 5);
  EXPECT_EQ(woman.GetShirtsCount(), 4);
  EXPECT_EQ(woman.GetPantsCount(), 4);
  EXPECT_EQ(woman.GetBeardCount(), 0);
}

TEST_F(Avatar, StanceSetsBothMirrorParameters) {
  struct Case {
    int userStance, stance;
    bool mirror;
  };
  // A stance of -1 means the user's own, while 0 or 1 overrides it: user stance 1 with 0 gives no
  // mirroring, user stance 0 with 1 gives mirroring.
  const Case cases[] = {{1, -1, true}, {0, -1, false}, {1, 0, false}, {0, 1, true}};
  for (const auto& c : cases) {
    user.stance = c.userStance;
    man.Setup(user, c.stance);
    auto& a = man.avatarAnimator();
    EXPECT_EQ(a.getBool("Mirror"), c.mirror) << c.userStance << " " << c.stance;
    EXPECT_EQ(a.getBool("MirrorSwitch"), c.mirror) << c.userStance << " " << c.stance;
  }
}

// A southpaw coach is mirrored in every movement; after a stance switch "Mirror" flips and the
// movements play orthodox, while the switch itself stays on the side it started from.
TEST_F(Avatar, SouthpawMirrorsAndAStanceSwitchKeepsItsSide) {
  // Clips with a name and no content are enough, since only the mirroring of their states is
  // looked at.
  engine::anim::ClipFolder clips;
  for (const char* name : {"JAB", "SWITCH_STANCES"}) {
    auto clip = std::make_shared<engine::anim::Clip>();
    clip->name = name;
    clips.clips.emplace(name, clip);
  }
  man.AddMovementStates(clips);
  auto& a = man.avatarAnimator();
  man.ChangeStance(MyConstants::STANCE_SOUTHPAW);
  for (const char* name : {"JAB", "SWITCH_STANCES"}) {
    ASSERT_TRUE(a.play(name));
    EXPECT_TRUE(a.mirrored()) << name;
  }
  // Only "Mirror" is cleared and "MirrorSwitch" stays true. The switch state follows the second
  // and JAB the first, which is why the two differ below.
  a.setBool("Mirror", false);  // what the synchroniser does after the switch
  ASSERT_TRUE(a.play("SWITCH_STANCES"));
  EXPECT_TRUE(a.mirrored());
  ASSERT_TRUE(a.play("JAB"));
  EXPECT_FALSE(a.mirrored());
}

TEST_F(Avatar, SetupShowsOnePartPerKindInTheUsersColours) {
  man.Setup(user, -1);
  const CoachModel& m = man.model();
  // Gives the index when exactly one part is shown, otherwise a value that can never be an index
  // and tells the count: -100 for none, -102 for two.
  auto shownIndex = [](const std::vector<Node*>& list) {
    int shown = -1, count = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i]->activeSelf()) shown = static_cast<int>(i), ++count;
    return count == 1 ? shown : -100 - count;
  };
  EXPECT_EQ(shownIndex(m.hairsType), 1);
  EXPECT_EQ(shownIndex(m.shirtsType), 1);
  EXPECT_EQ(shownIndex(m.pantsType), 2);
  EXPECT_EQ(shownIndex(m.shoesType), 0);
  EXPECT_EQ(shownIndex(m.glovesType), 1);
  EXPECT_EQ(shownIndex(m.glassesType), 2);
  EXPECT_EQ(shownIndex(m.beardType), 3);

  EXPECT_EQ(block(m.hairsType[1], "_DyedColor"), palette(4));
  for (const char* p : {"_BlendColor01", "_BlendColor02", "_BlendColor03"}) {
    EXPECT_EQ(block(m.shirtsType[1], p), palette(3)) << p;
    EXPECT_EQ(block(m.pantsType[2], p), palette(5)) << p;
    EXPECT_EQ(block(m.shoesType[0], p), palette(6)) << p;
  }
  EXPECT_EQ(block(m.glassesType[2], "_BlendColor01"), palette(7));
  for (const char* p : {"_DyedColor", "_TipColor", "_RootColor"})
    EXPECT_EQ(block(m.beardType[3], p), palette(8)) << p;
  // The gloves' material itself takes the colour.
  EXPECT_EQ(assets.material(m.glovesMaterial).color(), palette(12));
  // Skin: every skin object, the hidden bare hands too; never the eyes' slot of the head.
  Color skin = AvatarController::HexToColor(MyConstants::skinColors[2]);
  for (Node* n : m.skin2Color) EXPECT_EQ(block(n, "_BaseColorMul"), skin) << n->name();
  // Entry 0 of the gloves is the bare hands. They are tinted while hidden, so they already have
  // the right skin when the gloves come off.
  EXPECT_FALSE(m.glovesType[0]->activeSelf());
  EXPECT_EQ(m.skin2Color[0]->renderer()->propertyBlock(1), nullptr);
}

TEST_F(Avatar, TintReachesOnlyTheShownShirtAndFollowsASwitch) {
  man.Setup(user, -1);
  const CoachModel& m = man.model();
  // A hidden shirt gets no override, so its colour has to be applied at the moment it is shown, as
  // SetShirt does below.
  EXPECT_FALSE(block(m.shirtsType[0], "_BlendColor01").has_value());
  EXPECT_FALSE(block(m.shirtsType[2], "_BlendColor01").has_value());
  man.ChangeShirtColor(MyConstants::colors[9]);
  EXPECT_EQ(block(m.shirtsType[1], "_BlendColor01"), palette(9));
  EXPECT_FALSE(block(m.shirtsType[2], "_BlendColor01").has_value());
  // Switching the type applies the user's stored colour (3), not the last one set (9).
  man.SetShirt(2);
  EXPECT_EQ(block(m.shirtsType[2], "_BlendColor02"), palette(3));
  // The shared material never changes, so the other model is not affected.
  const auto* r = m.shirtsType[2]->renderer();
  // Still white after all the tints above, which went to property blocks only.
  EXPECT_EQ(assets.material(r->materials[0]).propertyColor("_BlendColor01"), (Color{1, 1, 1, 1}));
}

TEST_F(Avatar, GlovesOnAndOff) {
  man.Setup(user, -1);
  man.SetGloves(0);
  EXPECT_FALSE(man.model().glovesType[1]->activeSelf());
  EXPECT_TRUE(man.model().glovesType[0]->activeSelf());
  EXPECT_FALSE(man.GetGloves());
  man.SetGloves(1);
  EXPECT_TRUE(man.GetGloves());
  // Name lookup starts at the interface here, so these bool calls reach its SetGloves and not an
  // overload declared only in AvatarController. They must agree with the index form, where 0 is
  // bare hands and 1 is gloves.
  IAvatarController& training = man;
  training.SetGloves(false);
  EXPECT_FALSE(man.GetGloves());
  training.SetGloves(true);
  EXPECT_TRUE(man.GetGloves());
}

TEST_F(Avatar, UnreadableColoursAndTypesOutOfRange) {
  man.Setup(user, -1);
  const CoachModel& m = man.model();
  man.ChangeShirtColor("not a colour");
  EXPECT_EQ(block(m.shirtsType[1], "_BlendColor01"), palette(3)) << "nothing tinted";
  // Gloves differ from tinted parts on bad input: the shirt keeps its last colour, while the
  // gloves take the black that HexToColor returns.
  man.ChangeGlovesColor("#XYZ");
  EXPECT_EQ(assets.material(m.glovesMaterial).color(), (Color{0, 0, 0, 1})) << "black gloves";

  // A hand-edited users file: a type past the end shows none, a colour past the end tints
  // nothing; neither fails.
  user.shirtType = 7;
  user.hair_color = 40;
  // Covers the low end of the range, which a signed comparison with the table size alone would let
  // through.
  user.skin_color = -3;
  man.Setup(user, -1);
  for (Node* n : m.shirtsType) EXPECT_FALSE(n->activeSelf());
  EXPECT_EQ(block(m.hairsType[1], "_DyedColor"), palette(4)) << "kept from before";

  // The woman has no beard objects: setting one does nothing.
  woman.Setup(user, -1);
  woman.SetBeard(2);
  EXPECT_EQ(woman.GetBeardCount(), 0);
}

TEST_F(Avatar, SetVisibleHidesTheWholeModel) {
  man.SetVisible(false);
  EXPECT_FALSE(man.model().root->activeSelf());
  // The shirt is hidden through its ancestor, so hiding the model does not depend on the parts'
  // own flags, which hold the choice made by Setup.
  EXPECT_FALSE(man.model().shirtsType[0]->activeInHierarchy());
  man.SetVisible(true);
  EXPECT_TRUE(man.model().root->activeSelf());
}

TEST_F(Avatar, PoseMovesBonesWithTheModel) {
  engine::anim::Pose pose;
  pose[engine::anim::Bone::upper_arm_L] = engine::anim::fromEulerYXZ(0, -90, 0);  // arm forward
  man.ApplyPose(pose);
  // Puts the model's parent at the origin, so that world positions can be compared with fixed
  // numbers and with the skin matrix, which does not include that offset.
  man.model().root->parent()->position = {0, 0, 0};
  auto hand = man.BoneWorldPosition(engine::anim::Bone::hand_L);
  // A turn about Y moves the arm's reach into z, 0.02 + 0.56 = 0.58, and leaves the height at
  // 1.46.
  EXPECT_NEAR(hand.z, 0.02f + 0.56f, 0.01f);
  EXPECT_NEAR(hand.y, 1.46f, 0.01f);
  // The skin matrices follow: the hand bone's matrix carries its bind position to the new one.
  const auto& m = (*man.model().root->skin)[engine::anim::index(engine::anim::Bone::hand_L)];
  auto bindHand = engine::anim::bindPositions()[engine::anim::index(engine::anim::Bone::hand_L)];
  auto moved = engine::render::transformPoint(m, bindHand);
  // The hand is found by two routes, the bone's world position and the skin matrix applied to its
  // bind position; if they disagreed, the mesh would drift away from the skeleton.
  EXPECT_NEAR(moved.z, hand.z, 1e-4f);
}

// A small fixture that shows the material matching and the warning.
TEST(AvatarTint, MatchesNamesAndCopiesWarnsOnMissingProperty) {
  // Three materials, one per case: a matching name with an " (Instance)" suffix, a matching name
  // without the property, and a longer name that merely begins the same way.
  Assets assets;
  Node root("root");
  Material withProp("MI_Hairs (Instance)");
  withProp.setColor("_DyedColor", {1, 1, 1, 1});
  withProp.setColor("_TipColor", {1, 1, 1, 1});
  Material without("MI_Hairs");
  Material other("MI_HairsLong");
  other.setColor("_DyedColor", {1, 1, 1, 1});
  auto a = assets.addMaterial(withProp), b = assets.addMaterial(without),
       c = assets.addMaterial(other);
  engine::render::MeshBuilder mb;
  mb.ellipsoid({0, 0, 0}, {1, 1, 1}, 4, 6);
  auto mesh = assets.addMesh(mb.take("m"));
  Node& hair = root.addChild("Hair");
  Node& child = hair.addChild("HairNode");
  child.setActive(false);  // hidden children are tinted too
  auto& r = child.addRenderer();
  r.mesh = mesh;
  // The position in this list is the slot number used by propertyBlock below: `a` is 0, `b` is 1
  // and `c` is 2.
  r.materials = {a, b, c};

  AvatarController ac(assets, CoachModel{&root});
  constexpr std::string_view names[] = {"MI_Hairs"};
  ac.ApplyColorToObject(&hair, "#FF0000", "_DyedColor", names);
  ASSERT_NE(r.propertyBlock(0), nullptr);
  EXPECT_EQ(r.propertyBlock(0)->color("_DyedColor"), (Color{1, 0, 0, 1}));
  // Slot 1 matches by name but lacks "_DyedColor", so it gets the warning checked below and no
  // block.
  EXPECT_EQ(r.propertyBlock(1), nullptr);
  EXPECT_EQ(r.propertyBlock(2), nullptr) << "MI_HairsLong is another material";
  bool warned = false;
  for (const auto& line : engine::log::recentLines())
    if (line.find("Material 'MI_Hairs' with no property '_DyedColor' in 'HairNode'.") !=
        std::string::npos)
      warned = true;
  EXPECT_TRUE(warned);

  // A second tint keeps other overrides of the slot.
  ac.ApplyColorToObject(&hair, "#00FF00", "_TipColor", names);
  // Without "#" and with three digits, "00F" becomes 0000FF. Blue replaces the red in
  // "_DyedColor", while the green just written to "_TipColor" in the same block must survive.
  ac.ApplyColorToObject(&hair, "00F", "_DyedColor", names);
  EXPECT_EQ(r.propertyBlock(0)->color("_DyedColor"), (Color{0, 0, 1, 1}));
  EXPECT_EQ(r.propertyBlock(0)->color("_TipColor"), (Color{0, 1, 0, 1}));
  // An unreadable colour leaves everything as it was.
  ac.ApplyColorToObject(&hair, "#nope", "_DyedColor", names);
  // Still blue: an unreadable colour is refused before any slot is written, unlike with the
  // gloves, which turn black.
  EXPECT_EQ(r.propertyBlock(0)->color("_DyedColor"), (Color{0, 0, 1, 1}));
}

}  // namespace
}  // namespace kavro
