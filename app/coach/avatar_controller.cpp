/*
 * Dresses a coach figure from a user's stored choices and, frame by frame, poses it and steps it
 * to the right distance from the bag. Setup stores the user and then runs the part setters, which
 * show one node of each kind and tint it through per-renderer override blocks; the gloves take
 * their colour on their material instead. AddMovementStates has to fill the animator before
 * movements can play, and also records when each clip hits. From then on Advance moves the
 * animator, plans a step when the movement changes, bends the legs to that step, applies the pose
 * and reports a pending hit. The steps of a frame share bones_, standOffset_ and step_, so their
 * order matters.
 */
#include "app/coach/avatar_controller.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "app/coach/bag_work.h"
#include "app/content/my_constants.h"
#include "engine/anim/ik.h"
#include "engine/core/log.h"
#include "engine/render/math.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

using namespace std::string_view_literals;

constexpr std::array kSkinMaterials = {"MI_MHead"sv, "MI_MBody"sv, "MI_Head"sv, "MI_Body"sv};
constexpr std::array kHairMaterials = {"MI_Hairs"sv};
constexpr std::array kShirtMaterials = {"MI_MShirt01"sv, "MI_MShirt02"sv, "MI_MShirt03"sv,
                                        "MI_Shirts01"sv, "MI_Shirt03"sv,  "MI_Shirt04"sv,
                                        "MI_Shirt05"sv};
constexpr std::array kPantMaterials = {"MI_MPant01"sv, "MI_MPant02"sv, "MI_MPant03"sv,
                                       "MI_MPant04"sv, "MI_Pants01"sv, "MI_Pant02"sv,
                                       "MI_Pant03"sv,  "MI_Pant04"sv};
constexpr std::array kShoesMaterials = {"MI_Shoes"sv};
constexpr std::array kGlassesMaterials = {"MI_Glasses"sv};
constexpr std::array kBeardMaterials = {"MI_Bear"sv};

// ApplyColorToObject warns about each listed property that a matching material lacks, so a
// property list has to suit all the materials it is paired with.
constexpr std::array kSkinProperties = {"_BaseColorMul"sv};
constexpr std::array kDyedProperties = {"_DyedColor"sv};
constexpr std::array kBlend3Properties = {"_BlendColor01"sv, "_BlendColor02"sv, "_BlendColor03"sv};
constexpr std::array kBlend1Properties = {"_BlendColor01"sv};
constexpr std::array kBeardProperties = {"_DyedColor"sv, "_TipColor"sv, "_RootColor"sv};

// A material matches a name when it is that name, or that name followed by " (" (a copy).
bool matches(std::string_view material, std::span<const std::string_view> names) {
  for (std::string_view n : names) {
    if (material == n) return true;
    // At least one character must follow the " (", so "MI_Hairs (1)" matches "MI_Hairs" while
    // "MI_Hairs2" and a bare "MI_Hairs (" do not.
    if (material.size() > n.size() + 2 && material.substr(0, n.size()) == n &&
        material.substr(n.size(), 2) == " (")
      return true;
  }
  return false;
}

// The palette entry, or "" (which tints nothing) for an index outside it.
template <std::size_t N>
std::string_view paletteAt(const std::array<std::string_view, N>& palette, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= N) return {};
  return palette[static_cast<std::size_t>(index)];
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

AvatarController::AvatarController(engine::render::Assets& assets, CoachModel model)
    : assets_(assets), model_(std::move(model)) {
  // Starts from the bind pose so that BoneWorldPosition has real bone positions to answer with
  // before the first ApplyPose.
  engine::anim::modelTransforms(engine::anim::Pose::bind(), bones_);
}

void AvatarController::Setup(const User& currentUser, int stance) {
  // Stored before anything else because the part setters below take their colours from
  // currentUser_, not from the argument.
  currentUser_ = currentUser;
  // A stance of -1 means the user's own; any other value overrides it for the figure without
  // changing the stored user.
  ChangeStance(stance == -1 ? currentUser.stance : stance);
  ChangeSkinColor(paletteAt(MyConstants::skinColors, currentUser.skin_color));
  SetHair(currentUser.hairType);
  SetShirt(currentUser.shirtType);
  SetPant(currentUser.pantType);
  SetShoes(currentUser.shoesType);
  SetGloves(currentUser.glovesType);
  ChangeGlovesColor(paletteAt(MyConstants::colors, currentUser.gloves_color));
  SetGlasses(currentUser.glassesType);
  SetBeard(currentUser.beardType);
}

void AvatarController::ChangeStance(int applyMirror) {
  // Only 1 mirrors. Both parameters get the same value, so a stance switch, which mirrors by its
  // own parameter, starts from the side the other movements are on.
  bool mirror = applyMirror == 1;
  animator_.setBool(MyConstants::ANIM_PARAM_MIRROR, mirror);
  animator_.setBool(MyConstants::ANIM_PARAM_MIRROR_SWITCH, mirror);
}

void AvatarController::AddMovementStates(const engine::anim::ClipFolder& clips) {
  for (const auto& [name, clip] : clips.clips) {
    animator_.addState(name, clip);
    if (name == "SWITCH_STANCES" || name == "SWITCH_STANCES_BACK")
      animator_.setMirrorParameter(name, std::string(MyConstants::ANIM_PARAM_MIRROR_SWITCH));
  }
  // The hit time is a fraction of the clip, and if a clip has several "hit" events the last one is
  // kept. Clips without one get no entry, which beginState takes as the sign to time the step by
  // its length.
  for (const auto& [name, clip] : clips.clips)
    for (const auto& e : clip->events)
      if (e.name == "hit") hitFractions_[name] = e.t;
  // The bag answers the hit frame once the frame's pose is applied.
  animator_.setEventHandler("hit", [this] {
    // Only a flag here, since bones_ still holds the previous pose; Advance turns it into a strike
    // later. onHitFrame, by contrast, runs at once, before the new pose is applied.
    hitPending_ = true;
    if (onHitFrame) onHitFrame();
  });
}

void AvatarController::SetVisible(bool visible) {
  if (model_.root) model_.root->setActive(visible);
}

void AvatarController::showOnly(std::vector<Node*>& objects, int index, const char* what) {
  // Everything is hidden first, so at most one part of a kind is left showing. With three parts,
  // index 2 shows the last, while 3 or -1 shows none and logs; an empty list is passed over
  // silently.
  for (Node* n : objects) n->setActive(false);
  if (index >= 0 && static_cast<std::size_t>(index) < objects.size()) {
    objects[static_cast<std::size_t>(index)]->setActive(true);
  } else if (!objects.empty()) {
    // A hand-edited or foreign users file can hold any number; show none rather than fail.
    engine::log::warn("AvatarController: no {} of type {} (there are {})", what, index,
                      objects.size());
  }
}

void AvatarController::SetHair(int hairType) {
  showOnly(model_.hairsType, hairType, "hair");
  // Tinted after showing, because tintShown skips hidden nodes. The colour comes from currentUser_
  // again, so one given straight to ChangeHairColor lasts only until the next SetHair; the other
  // coloured parts work the same way.
  ChangeHairColor(paletteAt(MyConstants::colors, currentUser_.hair_color));
}

void AvatarController::SetShirt(int shirtType) {
  showOnly(model_.shirtsType, shirtType, "shirt");
  ChangeShirtColor(paletteAt(MyConstants::colors, currentUser_.shirt_color));
}

void AvatarController::SetPant(int pantType) {
  showOnly(model_.pantsType, pantType, "trousers");
  ChangePantsColor(paletteAt(MyConstants::colors, currentUser_.pant_color));
}

void AvatarController::SetShoes(int shoesType) {
  showOnly(model_.shoesType, shoesType, "shoes");
  ChangeShoesColor(paletteAt(MyConstants::colors, currentUser_.shoes_color));
}

void AvatarController::SetGloves(int gloveType) {
  // No tint here: the glove colour sits on the material and does not depend on which node is
  // showing.
  showOnly(model_.glovesType, gloveType, "gloves");
}

void AvatarController::SetGlasses(int glassesType) {
  showOnly(model_.glassesType, glassesType, "glasses");
  ChangeGlassesColor(paletteAt(MyConstants::colors, currentUser_.glasses_color));
}

void AvatarController::SetBeard(int beardType) {
  if (model_.beardType.empty()) return;
  showOnly(model_.beardType, beardType, "beard");
  ChangeBeardColor(paletteAt(MyConstants::colors, currentUser_.beard_color));
}

bool AvatarController::GetGloves() const {
  return model_.glovesType.size() > 1 && model_.glovesType[1]->activeSelf();
}

void AvatarController::tintShown(const std::vector<Node*>& objects, std::string_view color,
                                 std::span<const std::string_view> properties,
                                 std::span<const std::string_view> materialNames) {
  for (Node* n : objects) {
    if (!n->activeSelf()) continue;
    for (std::string_view p : properties) ApplyColorToObject(n, color, p, materialNames);
  }
}

void AvatarController::ChangeSkinColor(std::string_view skinColor) {
  // Unlike the other parts, skin is tinted whether or not its node is active.
  for (Node* n : model_.skin2Color)
    for (std::string_view p : kSkinProperties) ApplyColorToObject(n, skinColor, p, kSkinMaterials);
}

void AvatarController::ChangeHairColor(std::string_view hairColor) {
  tintShown(model_.hairsType, hairColor, kDyedProperties, kHairMaterials);
}

void AvatarController::ChangeShirtColor(std::string_view shirtColor) {
  tintShown(model_.shirtsType, shirtColor, kBlend3Properties, kShirtMaterials);
}

void AvatarController::ChangePantsColor(std::string_view pantsColor) {
  tintShown(model_.pantsType, pantsColor, kBlend3Properties, kPantMaterials);
}

void AvatarController::ChangeShoesColor(std::string_view shoesColor) {
  tintShown(model_.shoesType, shoesColor, kBlend3Properties, kShoesMaterials);
}

void AvatarController::ChangeGlassesColor(std::string_view glassesColor) {
  tintShown(model_.glassesType, glassesColor, kBlend1Properties, kGlassesMaterials);
}

void AvatarController::ChangeBeardColor(std::string_view beardColor) {
  tintShown(model_.beardType, beardColor, kBeardProperties, kBeardMaterials);
}

void AvatarController::ChangeGlovesColor(std::string_view glovesColor) {
  if (!assets_.contains(model_.glovesMaterial)) return;
  // This changes the material itself, not a renderer's override, so whatever draws with that
  // material is affected.
  assets_.material(model_.glovesMaterial).setColor(HexToColor(glovesColor));
}

AvatarController::Color AvatarController::HexToColor(std::string_view hex) {
  Color c;
  // TryParseHex leaves white behind on failure, so black is returned explicitly.
  if (!TryParseHex(hex, c)) return {0, 0, 0, 1};
  c.a = 1;
  return c;
}

bool AvatarController::TryParseHex(std::string_view hex, Color& color) {
  std::string text(hex);
  if (text.empty() || text[0] != '#') text.insert(text.begin(), '#');
  // This views into text, which must not be changed from here on.
  std::string_view digits = std::string_view(text).substr(1);
  std::array<int, 8> v{};
  // The length is checked first, and the loop runs only while ok holds, so a longer text never
  // writes past the eight entries of v.
  bool ok = digits.size() == 3 || digits.size() == 4 || digits.size() == 6 || digits.size() == 8;
  for (std::size_t i = 0; ok && i < digits.size(); ++i) {
    v[i] = hexDigit(digits[i]);
    ok = v[i] >= 0;
  }
  if (!ok) {
    color = {1, 1, 1, 1};
    return false;
  }
  // Alpha stays 1 when the text has only three or six digits.
  float channel[4] = {1, 1, 1, 1};
  bool shortForm = digits.size() <= 4;
  std::size_t channels = shortForm ? digits.size() : digits.size() / 2;
  for (std::size_t c = 0; c < channels; ++c) {
    // Multiplying by 17 doubles a short digit: "8" becomes 0x88, 8 * 17 = 136. In the long form
    // "80" gives 8 * 16 + 0 = 128, about 0.5 after the division.
    int value = shortForm ? v[c] * 17 : v[c * 2] * 16 + v[c * 2 + 1];
    channel[c] = static_cast<float>(value) / 255.0f;
  }
  color = {channel[0], channel[1], channel[2], channel[3]};
  return true;
}

void AvatarController::ApplyColorToObject(Node* go, std::string_view color,
                                          std::string_view property,
                                          std::span<const std::string_view> materialNames) {
  Color c;
  // Text that can't be parsed, the empty one from paletteAt included, leaves the present colours
  // alone.
  if (!go || !TryParseHex(color, c)) return;
  go->visit([&](Node& n) {
    engine::render::MeshRenderer* r = n.renderer();
    if (!r) return;
    for (std::size_t slot = 0; slot < r->materials.size(); ++slot) {
      if (!assets_.contains(r->materials[slot])) continue;
      const engine::render::Material& m = assets_.material(r->materials[slot]);
      if (!matches(m.name(), materialNames)) continue;
      if (!m.hasProperty(property)) {
        engine::log::warn("Material '{}' with no property '{}' in '{}'.", m.name(), property,
                          n.name());
        continue;
      }
      // The slot's present overrides are loaded before one is added, so a shirt's "_BlendColor01"
      // is still there when the next call writes "_BlendColor02". _mpb is a scratch block shared
      // by all calls and is cleared so nothing carries over to the next slot.
      r->getPropertyBlock(_mpb, slot);
      _mpb.setColor(property, c);
      r->setPropertyBlock(_mpb, slot);
      _mpb.clear();
    }
  });
}

void AvatarController::ApplyPose(const engine::anim::Pose& pose) {
  // Bones are kept up to date even without a root or a skin. The root node is not moved here;
  // Advance does that afterwards.
  engine::anim::modelTransforms(pose, bones_);
  if (model_.root && model_.root->skin) engine::anim::skinningMatrices(pose, *model_.root->skin);
}

engine::render::Vec3 AvatarController::BoneWorldPosition(engine::anim::Bone bone) const {
  // Bone positions are in model space, and without a root they are returned like that. The world
  // result also depends on the root's position, so within Advance it is current only once the root
  // has been placed.
  engine::render::Vec3 local = bones_[engine::anim::index(bone)].translation;
  if (!model_.root) return local;
  return engine::render::transformPoint(model_.root->worldMatrix(), local);
}

namespace {

float smoothstep(float x) {
  // The clamp lets callers pass values outside 0 to 1; standPose relies on it for the foot that
  // has not started yet or has already landed.
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

}  // namespace

void AvatarController::beginState(const std::string& state) {
  state_ = state;
  // A step still under way goes on from where it has got to, over the new movement's start.
  float to = step_.to;
  // Movements without a distance of their own keep the current target. Otherwise root motion
  // counts towards it: if the animator has already carried the coach 0.1 nearer, the offset needed
  // is 0.1 smaller.
  const auto distance = coach::BagDistance(state);
  // Where the coach must stand for this movement's strike to meet the bag, against where the
  // root motion of the steps has taken it.
  if (keepBagDistance && distance) to = (coach::kLongRange - *distance) - animator_.position().z;
  // Differences under 5 mm are not worth a step. Making from and to equal is how standPose knows
  // that no step is under way.
  if (std::fabs(to - standOffset_) < 0.005f) {
    step_.from = step_.to = standOffset_;
    return;
  }
  // Starts from the present offset, not the old target, so a step cut short by a new movement does
  // not jump.
  step_.from = standOffset_;
  step_.to = to;
  step_.elapsed = 0;
  // Done a little before the hit, so the strike lands from where the coach stands; movements
  // without one step at a walk, within their first part. Timed from now: a loop may start part
  // way through its cycle.
  const float length = animator_.currentLength();
  const float begun = animator_.normalizedTime();
  auto hit = hitFractions_.find(state);
  // With a hit at 0.5 of a 1.2 s clip started at 0, the step takes 0.5 * 0.85 * 1.2 = 0.51 s,
  // ahead of the hit at 0.6 s; started at 0.1, it takes 0.39 s. Without a hit, a 0.2 m step wants
  // 0.35 + 0.12 = 0.47 s, but a 1 s clip caps it at 0.4 s. The lower limits keep the time above
  // zero even when the clip is already past that point, as standPose divides by it.
  if (hit != hitFractions_.end())
    step_.seconds = std::max(0.12f, (std::max(0.15f, hit->second * 0.85f) - begun) * length);
  else
    step_.seconds =
        std::max(0.1f, std::min(0.35f + 0.6f * std::fabs(to - standOffset_), 0.4f * length));
  // Towards the bag the lead foot goes first, away from it the rear foot.
  step_.leadFirst = to > standOffset_;
}

void AvatarController::standPose(engine::anim::Pose& pose) {
  using engine::anim::Bone;
  const bool stepping = step_.from != step_.to;
  const float raw = stepping ? std::clamp(step_.elapsed / step_.seconds, 0.0f, 1.0f) : 1.0f;
  // The body glides over the whole step. When no step is under way, from and to are equal and this
  // simply keeps the offset.
  standOffset_ = step_.from + (step_.to - step_.from) * smoothstep(raw);
  pose.root.z += standOffset_;
  if (!stepping) return;
  // Body and feet have both arrived, so the step is closed and the legs need no correction.
  if (raw >= 1.0f) {
    step_.from = step_.to;
    return;
  }
  // The feet step there one after the other, the one on the side of the way first, each lifted
  // a little off the floor; the legs reach for them.
  const auto model = engine::anim::modelTransforms(pose);
  const bool mirrored = animator_.mirrored();
  for (int side = 0; side < 2; ++side) {
    const bool lead = (side == 0) != mirrored;  // the lead foot: left, or right when mirrored
    const bool first = lead == step_.leadFirst;
    // The first foot moves during the first 65% of the step and the other during the last 65%,
    // overlapping in the middle. At raw 0.5 the body is halfway, the first foot about 86% there
    // and the other about 14%.
    const float u = smoothstep(first ? raw / 0.65f : (raw - 0.35f) / 0.65f);
    const float footOffset = step_.from + (step_.to - step_.from) * u;
    const Bone thigh = side == 0 ? Bone::thigh_L : Bone::thigh_R;
    const Bone shin = side == 0 ? Bone::shin_L : Bone::shin_R;
    const Bone foot = side == 0 ? Bone::foot_L : Bone::foot_R;
    engine::anim::Vec3 ankle = model[engine::anim::index(foot)].translation;
    // The pose was already shifted by standOffset_, feet included, so only the difference is
    // added. Halfway through a 0.2 m step the first foot goes about 0.073 m ahead of the body's
    // shift and the other as far behind.
    ankle.z += footOffset - standOffset_;
    // Lifted less for a short step.
    const float lift = std::min(1.0f, std::fabs(step_.to - step_.from) / 0.1f);
    // The sine is zero at both ends, so the foot leaves and meets the floor at its own height. The
    // peak is 0.035 for steps of 0.1 or more, and half that for a step of 0.05.
    ankle.y += 0.035f * lift * std::sin(engine::anim::kPi * u);
    engine::anim::reachWithLimb(pose, thigh, shin, foot, ankle);
  }
}

void AvatarController::reportStrike() {
  // Cleared before the early returns, so a hit with no listener or no striking part is dropped
  // instead of being reported in a later frame.
  hitPending_ = false;
  if (!onStrike || !model_.root) return;
  coach::Strike strike = coach::StrikeOf(state_);
  if (strike.part == coach::StrikePart::none) return;
  // The movement table names sides for the unmirrored coach, so a mirrored jab, side 0 there,
  // lands with side 1.
  if (animator_.mirrored()) strike.side = 1 - strike.side;
  const float distance = coach::kLongRange - animator_.position().z - standOffset_;
  const auto contact = coach::StrikeContact(bones_, strike, distance, 1.0f);
  const float strength = strike.part == coach::StrikePart::fist ? 1.0f : 1.8f;
  onStrike(engine::render::transformPoint(model_.root->worldMatrix(), contact.point), strength);
}

void AvatarController::Advance(float dt) {
  animator_.update(dt);
  // Compares names, so a movement that loops or restarts under the same name plans no new step.
  // Step time is counted in clip seconds, hence the speed factor: at speed 2 a 0.51 s step is over
  // in 0.255 s.
  if (animator_.currentState() != state_)
    beginState(animator_.currentState());
  else
    step_.elapsed += dt * animator_.speed();
  // Worked on as a copy, so the offset is added to the animator's pose afresh each frame and does
  // not build up.
  standing_ = animator_.currentPose();
  standPose(standing_);
  ApplyPose(standing_);
  // Root motion moves the whole model, not the bones under it; place the coach through the
  // model's root node. A smaller figure's home is as much nearer the bag as its distances are
  // shorter.
  if (model_.root)
    model_.root->position = engine::render::Vec3{0, 0, coach::kLongRange * (1 - model_.scale)} +
                            animator_.position() * model_.scale;
  // Comes last because the contact point needs both this frame's bones and the root's new place.
  if (hitPending_) reportStrike();
}

void AvatarController::update() {
  // With this off, the owner drives the figure itself through Advance or ApplyPose.
  if (!driveAnimator) return;
  Advance(static_cast<float>(runtime().time().deltaTime()));
}

}  // namespace kavro
