/*
 * Puts the coach into a scenery, renders it headless from a named view and returns the picture or
 * writes it as a PNG. RunSceneryShot checks its input, loads the clip and any look file, then
 * makes a SceneryStudio for one picture. Create does the setup once (renderer, scenery, coach,
 * camera, target), and Render reuses it, changing only the pose, so one studio can serve many
 * clips and fractions.
 */
#include "app/scenery/scenery_shot.h"

#include <algorithm>

#include "app/coach/coach_models.h"
#include "app/content/my_constants.h"
#include "app/users/user_manager.h"
#include "engine/core/files.h"
#include "engine/core/json.h"

namespace kavro {

using engine::Result;
using engine::render::Image;

Result<std::unique_ptr<SceneryStudio>> SceneryStudio::Create(const SceneryShotOptions& options) {
  const auto& views = Scenery::ViewNames();
  if (std::find(views.begin(), views.end(), options.view) == views.end())
    return engine::fail("scenery: no view called \"" + options.view + "\"");
  auto renderer = engine::render::Renderer::createHeadless();
  if (!renderer) return renderer.error();
  // Owned from here on, so each early return below also frees what has been built so far.
  std::unique_ptr<SceneryStudio> s(new SceneryStudio());
  s->options_ = options;
  s->renderer_ = std::move(renderer.value());
  auto scenery = BuildScenery(options.scenery, s->assets_, s->scene_);
  if (!scenery) return scenery.error();
  s->scenery_ = std::move(scenery.value());
  s->scenery_->Animate(options.time);
  // Must follow BuildScenery, which ends by switching the contact shadows off.
  s->scenery_->SetReducedGraphics(options.reducedGraphics);
  s->renderer_->setQuality(options.reducedGraphics ? engine::render::Quality::Reduced
                                                   : engine::render::Quality::Full);

  engine::render::Node& place = s->scenery_->stage().addChild("Coach");
  s->avatar_ = std::make_unique<AvatarController>(
      s->assets_, BuildCoachModel(s->assets_, place, options.avatar));
  User look;
  if (options.look) {
    look = *options.look;
  } else {
    UserManager::SetBlankLook(look);
  }
  s->avatar_->Setup(look,
                    options.southpaw ? MyConstants::STANCE_SOUTHPAW : MyConstants::STANCE_ORTHODOX);
  s->avatar_->SetGloves(1);

  // A height of 0 counts as 1, which keeps the division defined. 720 by 1280 gives 0.5625, and
  // View then steps back by 1 / sqrt(0.5625), about 1.33 times.
  float aspect =
      static_cast<float>(options.width) / static_cast<float>(std::max(1, options.height));
  // View returns nothing for an unknown name; the check at the top of Create is what allows the
  // dereference.
  s->camera_ = *s->scenery_->View(options.view, aspect);
  auto target = s->renderer_->createTarget(options.width, options.height, options.samples);
  if (!target) return target.error();
  s->target_ = *target;
  return s;
}

Result<Image> SceneryStudio::Render(const engine::anim::Clip* clip, float fraction) {
  engine::anim::Pose pose;
  if (clip) clip->sample(std::clamp(fraction, 0.0f, 1.0f), pose);
  // Mirroring works on the sampled pose, so both stances use the same clip files.
  if (options_.southpaw) pose = engine::anim::mirrored(pose);
  avatar_->ApplyPose(pose);
  renderer_->render(assets_, scene_, camera_, scenery_->lighting(), target_);
  return renderer_->readPixels(target_);
}

Result<void> RunSceneryShot(const SceneryShotOptions& options, const std::filesystem::path& out) {
  // The movement comes from the command line: a bare clip name, never a path.
  const std::string& n = options.movement;
  bool plain = !n.empty() && n.find('/') == std::string::npos &&
               n.find('\\') == std::string::npos && n != "." && n != "..";
  if (!plain) return engine::fail("scenery: not a movement name: \"" + n + "\"");
  if (options.fraction < 0 || options.fraction > 1)
    return engine::fail("scenery: the fraction must be from 0 to 1");
  // Loaded before the studio, so a bad clip fails without a renderer being made.
  auto clip = engine::anim::Clip::load(options.clipsDir / (n + ".json"));
  if (!clip) return clip.error();
  SceneryShotOptions withLook = options;
  // The look file wins over a look already set in the options.
  if (!options.lookFile.empty()) {
    // A profile is small; anything larger is not one.
    auto text = engine::files::read(options.lookFile, 1 << 20);
    if (!text) return text.error();
    auto user = engine::json::read<User>(*text);
    if (!user) return engine::fail("scenery: the look file is not a profile: " + user.message());
    withLook.look = std::move(user).value();
  }
  auto studio = SceneryStudio::Create(withLook);
  if (!studio) return studio.error();
  auto img = (*studio)->Render(&clip.value(), options.fraction);
  if (!img) return img.error();
  return engine::render::writePng(out, *img);
}

}  // namespace kavro
