// Component and GameObject: attaching, waking, routines owned by a component, destruction marks.
#include "engine/scene/object.h"

#include "engine/scene/lifecycle.h"
#include "engine/scene/runtime.h"
#include "engine/scene/scene.h"

namespace engine {

Component::~Component() {
  // Routines capture their component; none may outlive it, whoever destroys it.
  if (object_) runtime().scheduler().stopAll(this);
}

Runtime& Component::runtime() const {
  return object_->runtime();
}

RoutineId Component::startCoroutine(Task task) {
  return runtime().scheduler().start(std::move(task), this);
}

void Component::stopCoroutine(RoutineId id) {
  runtime().scheduler().stop(id);
}

void Component::stopAllCoroutines() {
  runtime().scheduler().stopAll(this);
}

RoutineId Component::invoke(std::function<void()> fn, double delay) {
  return runtime().scheduler().invoke(std::move(fn), delay, this);
}

RoutineId Component::invokeRepeating(std::function<void()> fn, double delay, double interval) {
  return runtime().scheduler().invokeRepeating(std::move(fn), delay, interval, this);
}

GameObject::GameObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

GameObject::~GameObject() {
  // Newest first, as objects go: a later component may point into an earlier one.
  while (!components_.empty()) components_.pop_back();
}

Runtime& GameObject::runtime() const {
  return scene_->runtime();
}

void GameObject::attach(std::unique_ptr<Component> c) {
  Component& ref = *c;
  ref.object_ = this;
  components_.push_back(std::move(c));
  // A scene being built wakes its components once all of its objects exist.
  if (!scene_->loaded()) return;
  ref.awoken_ = true;
  detail::runStep(*this, "awake", [&] { ref.awake(); });
}

void GameObject::destroy() {
  destroyed_ = true;
}

void GameObject::dontDestroyOnLoad() {
  persistent_ = true;
}

}  // namespace engine
