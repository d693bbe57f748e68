// Scene and SceneManager: the active scene's objects, their per-frame passes, asynchronous loads
// and the removal of destroyed objects.
//
// The passes walk objects and components by index: game code may add objects and components
// while a pass runs (the vectors only grow during a frame). Objects are erased only in
// collectDestroyed() and during a scene switch, when no pass is running.
#include "engine/scene/scene.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <map>
#include <optional>

#include "engine/core/log.h"
#include "engine/scene/lifecycle.h"
#include "engine/scene/runtime.h"

namespace engine {

Scene::Scene(Runtime& runtime, std::string name) : runtime_(&runtime), name_(std::move(name)) {}

Scene::~Scene() = default;

GameObject& Scene::createObject(std::string name) {
  objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
  return *objects_.back();
}

GameObject* Scene::find(std::string_view name) const {
  for (const auto& o : objects_)
    if (!o->destroyed() && o->name() == name) return o.get();
  return nullptr;
}

std::vector<GameObject*> Scene::objects() const {
  std::vector<GameObject*> out;
  out.reserve(objects_.size());
  for (const auto& o : objects_)
    if (!o->destroyed()) out.push_back(o.get());
  return out;
}

struct SceneManager::Impl {
  explicit Impl(Runtime& rt) : runtime(rt) {}

  struct Pending {
    std::shared_ptr<LoadOperation> op;
    bool halfway = false;  ///< the first frame of the load has passed
  };

  Runtime& runtime;
  std::map<std::string, Builder, std::less<>> builders;
  std::unique_ptr<Scene> active;
  std::optional<Pending> pending;

  static bool runs(const GameObject& o) { return o.activeSelf() && !o.destroyed(); }

  // onDestroy and routine stop for the marked objects, then frees them, newest first: what was
  // made later may point into what was made before it (the coach's controllers into the stage).
  // onDestroy may mark more objects; those go in the next round.
  void collect(Scene& scene) {
    for (;;) {
      std::vector<GameObject*> doomed;
      for (auto it = scene.objects_.rbegin(); it != scene.objects_.rend(); ++it)
        if ((*it)->destroyed()) doomed.push_back(it->get());
      if (doomed.empty()) return;
      for (GameObject* o : doomed) {
        for (std::size_t i = o->components_.size(); i-- > 0;) {
          Component& c = *o->components_[i];
          if (c.awoken_) detail::runStep(*o, "onDestroy", [&] { c.onDestroy(); });
          runtime.scheduler().stopAll(&c);
        }
      }
      std::vector<std::unique_ptr<GameObject>> freed;
      for (auto it = scene.objects_.rbegin(); it != scene.objects_.rend(); ++it)
        if (std::find(doomed.begin(), doomed.end(), it->get()) != doomed.end())
          freed.push_back(std::move(*it));
      std::erase(scene.objects_, nullptr);
      for (auto& o : freed) o.reset();
    }
  }

  void wake(Scene& scene) {
    for (std::size_t i = 0; i < scene.objects_.size(); ++i) {
      GameObject& o = *scene.objects_[i];
      for (std::size_t j = 0; j < o.components_.size(); ++j) {
        Component& c = *o.components_[j];
        if (c.awoken_) continue;
        c.awoken_ = true;
        detail::runStep(o, "awake", [&] { c.awake(); });
      }
    }
  }

  void switchScene(std::shared_ptr<LoadOperation> op) {
    auto builder = builders.find(op->sceneName)->second;  // a copy: builders may register more
    auto next = std::make_unique<Scene>(runtime, op->sceneName);
    if (active) {
      // onDestroy may create objects in the old scene; they go the same way.
      while (std::any_of(active->objects_.begin(), active->objects_.end(),
                         [](const auto& o) { return !o->persistent() || o->destroyed(); })) {
        for (auto& o : active->objects_)
          if (!o->persistent()) o->destroy();
        collect(*active);
      }
      for (auto& o : active->objects_) {
        o->scene_ = next.get();
        next->objects_.push_back(std::move(o));
      }
    }
    active = std::move(next);  // the new scene is the active one while it is built
    try {
      builder(*active);
    } catch (const std::exception& e) {
      log::error("SceneManager: building '{}' failed: {}", active->name(), e.what());
    }
    active->loaded_ = true;
    wake(*active);
    op->progress = 1.0f;
    op->done = true;
  }

  void advanceLoad() {
    if (!pending) return;
    if (!pending->halfway) {
      pending->halfway = true;
      pending->op->progress = 0.5f;
      return;
    }
    auto op = std::move(pending->op);
    pending.reset();
    switchScene(std::move(op));
  }

  void startPass(Scene& scene) {
    for (std::size_t i = 0; i < scene.objects_.size(); ++i) {
      GameObject& o = *scene.objects_[i];
      for (std::size_t j = 0; j < o.components_.size() && runs(o); ++j) {
        Component& c = *o.components_[j];
        if (c.started_ || !c.awoken_ || !c.enabled_) continue;
        c.started_ = true;
        detail::runStep(o, "start", [&] { c.start(); });
      }
    }
  }

  template <class Step>
  void updatePass(Scene& scene, const char* name, Step step) {
    for (std::size_t i = 0; i < scene.objects_.size(); ++i) {
      GameObject& o = *scene.objects_[i];
      for (std::size_t j = 0; j < o.components_.size() && runs(o); ++j) {
        Component& c = *o.components_[j];
        if (!c.started_ || !c.enabled_) continue;
        detail::runStep(o, name, [&] { step(c); });
      }
    }
  }
};

SceneManager::SceneManager(Runtime& runtime) : impl_(std::make_unique<Impl>(runtime)) {}

SceneManager::~SceneManager() {
  if (!impl_->active) return;
  // onDestroy may still create objects; they go the same way.
  while (!impl_->active->objects_.empty()) {
    for (auto& o : impl_->active->objects_) o->destroy();
    impl_->collect(*impl_->active);
  }
}

void SceneManager::registerScene(std::string name, Builder builder) {
  assert(builder && "SceneManager::registerScene() needs a builder");
  impl_->builders.insert_or_assign(std::move(name), std::move(builder));
}

bool SceneManager::isRegistered(std::string_view name) const {
  return impl_->builders.find(name) != impl_->builders.end();
}

std::shared_ptr<const LoadOperation> SceneManager::loadSceneAsync(std::string name) {
  auto op = std::make_shared<LoadOperation>();
  op->sceneName = std::move(name);
  if (!isRegistered(op->sceneName)) {
    log::error("SceneManager: no scene named '{}'", op->sceneName);
    op->failed = true;
    op->done = true;
    return op;
  }
  if (impl_->pending) {
    auto& replaced = *impl_->pending->op;
    log::info("SceneManager: loading '{}' instead of '{}'", op->sceneName, replaced.sceneName);
    replaced.failed = true;
    replaced.done = true;
  }
  impl_->pending = Impl::Pending{op, false};
  return op;
}

std::shared_ptr<const LoadOperation> SceneManager::reloadActiveScene() {
  return loadSceneAsync(activeSceneName());
}

Scene* SceneManager::activeScene() const {
  return impl_->active.get();
}

std::string SceneManager::activeSceneName() const {
  return impl_->active ? impl_->active->name() : std::string{};
}

void SceneManager::updateObjects() {
  impl_->advanceLoad();
  if (!impl_->active) return;
  impl_->startPass(*impl_->active);
  impl_->updatePass(*impl_->active, "update", [](Component& c) { c.update(); });
}

void SceneManager::lateUpdateObjects() {
  if (!impl_->active) return;
  impl_->updatePass(*impl_->active, "lateUpdate", [](Component& c) { c.lateUpdate(); });
}

void SceneManager::collectDestroyed() {
  if (impl_->active) impl_->collect(*impl_->active);
}

}  // namespace engine
