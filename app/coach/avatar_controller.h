// The coach in the user's own look: shows the parts the user chose, tints them from the
// palettes, sets the stance and puts the gloves on and off. Sits on each of the two models; the
// same controller serves the training, the avatar editor, the combo demonstration and the
// movement library.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/coach/avatar.h"
#include "app/coach/coach_models.h"
#include "app/users/user.h"
#include "engine/anim/animator.h"
#include "engine/render/assets.h"
#include "engine/render/material.h"
#include "engine/render/node.h"
#include "engine/scene/object.h"

namespace kavro {

class AvatarController : public engine::Component, public IAvatarController {
 public:
  using Color = engine::render::Color;
  using Node = engine::render::Node;

  /// The model's parts and materials live in `assets`; both must outlive the controller.
  AvatarController(engine::render::Assets& assets, CoachModel model);

  // IAvatarController
  void Setup(const User& currentUser, int stance) override;
  /// STANCE_SOUTHPAW mirrors the coach, STANCE_ORTHODOX does not.
  void ChangeStance(int applyMirror) override;
  /// Gloves on (type 1) or bare hands (type 0).
  void SetGloves(bool on) override { SetGloves(on ? 1 : 0); }
  /// Shows or hides the whole model.
  void SetVisible(bool visible) override;

  void SetHair(int hairType);
  void SetShirt(int shirtType);
  void SetPant(int pantType);
  void SetShoes(int shoesType);
  void SetGloves(int gloveType);
  void SetGlasses(int glassesType);
  void SetBeard(int beardType);

  void ChangeSkinColor(std::string_view skinColor);
  void ChangeHairColor(std::string_view hairColor);
  void ChangeShirtColor(std::string_view shirtColor);
  void ChangePantsColor(std::string_view pantsColor);
  void ChangeShoesColor(std::string_view shoesColor);
  void ChangeGlassesColor(std::string_view glassesColor);
  void ChangeBeardColor(std::string_view beardColor);
  void ChangeGlovesColor(std::string_view glovesColor);

  int GetHairsCount() const { return static_cast<int>(model_.hairsType.size()); }
  int GetShirtsCount() const { return static_cast<int>(model_.shirtsType.size()); }
  int GetPantsCount() const { return static_cast<int>(model_.pantsType.size()); }
  int GetShoesCount() const { return static_cast<int>(model_.shoesType.size()); }
  int GetGlovesCount() const { return static_cast<int>(model_.glovesType.size()); }
  int GetGlassesCount() const { return static_cast<int>(model_.glassesType.size()); }
  int GetBeardCount() const { return static_cast<int>(model_.beardType.size()); }
  /// Whether the boxing gloves (type 1) are shown.
  bool GetGloves() const;

  /// Colour of a hex text ("#RRGGBB", "#RGB", with or without alpha), alpha 1; black when
  /// unreadable.
  static Color HexToColor(std::string_view hex);
  /// Adds a leading "#" when missing; on failure sets white and answers false.
  static bool TryParseHex(std::string_view hex, Color& color);

  /// Sets `property` to `color` on every material slot of `go` and its children (shown or
  /// hidden) whose material is one of `materialNames`, through each renderer's own override
  /// block; the shared materials never change. Logs a warning for a matching material without
  /// the property.
  void ApplyColorToObject(Node* go, std::string_view color, std::string_view property,
                          std::span<const std::string_view> materialNames);

  const User& currentUser() const { return currentUser_; }
  const CoachModel& model() const { return model_; }
  /// The model's animation state machine ("Mirror" and "MirrorSwitch" live here).
  engine::anim::Animator& avatarAnimator() { return animator_; }
  /// Gives the coach's state machine one state per movement clip. The stance switches mirror by
  /// "MirrorSwitch", every other movement by "Mirror", which flips after a switch.
  void AddMovementStates(const engine::anim::ClipFolder& clips);

  /// Poses the model: bone matrices for its skin, the root placed where root motion took it.
  void ApplyPose(const engine::anim::Pose& pose);
  /// Where a bone is in the world in the pose last applied (gloves and feet hit the bag).
  engine::render::Vec3 BoneWorldPosition(engine::anim::Bone bone) const;

  /// Whether update() advances the animator by the frame's scaled time and poses the model
  /// (on by default).
  bool driveAnimator = true;

  /// Whether the coach stands at each strike's distance from the bag (on by default): when a
  /// movement thrown from another distance begins, the coach steps there, the leading foot
  /// first, before its hit; movements without a distance of their own keep where the coach
  /// stands. The bag hangs its long-range distance in front of the coach's home.
  bool keepBagDistance = true;
  /// How much nearer the bag than its home the coach stands now (metres, negative: farther).
  float standOffset() const { return standOffset_; }
  /// Called at the hit frame of every punch and kick with where its striking part meets the bag
  /// (world space) and how hard (1 a punch; kicks and knees harder).
  std::function<void(engine::render::Vec3 point, float strength)> onStrike;
  /// Called at the hit frame of every single motion (the clip's "hit" event).
  std::function<void()> onHitFrame;
  /// Advances the animator by dt and poses the model (what update() does each frame).
  void Advance(float dt);

 protected:
  void update() override;

 private:
  struct Step {
    float from = 0, to = 0;
    float seconds = 0.5f;  // clip seconds it takes
    float elapsed = 0;
    bool leadFirst = true;
  };
  void beginState(const std::string& state);
  /// The animator's pose with the coach moved to where it stands and its feet stepping there.
  void standPose(engine::anim::Pose& pose);
  void reportStrike();
  void showOnly(std::vector<Node*>& objects, int index, const char* what);
  void tintShown(const std::vector<Node*>& objects, std::string_view color,
                 std::span<const std::string_view> properties,
                 std::span<const std::string_view> materialNames);

  engine::render::Assets& assets_;
  CoachModel model_;
  User currentUser_;
  engine::anim::Animator animator_;
  engine::anim::ModelTransforms bones_{};
  engine::render::PropertyBlock _mpb;
  std::map<std::string, float, std::less<>> hitFractions_;
  std::string state_;
  Step step_;
  float standOffset_ = 0;
  bool hitPending_ = false;
  engine::anim::Pose standing_;
};

}  // namespace kavro
