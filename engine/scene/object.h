// Objects and components with the lifecycle create (awake) -> start -> per-frame update -> destroy.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/coro/scheduler.h"

namespace engine {

class GameObject;
class Scene;
class Runtime;

/// Behaviour attached to a GameObject. Override the lifecycle steps you need:
/// awake() runs when the component is added to an object of a loaded scene (for a scene being
/// built: once every object of it exists), start() before its first update, update() and
/// lateUpdate() every frame while the object is active, onDestroy() before it goes.
class Component {
 public:
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *object_; }
  Runtime& runtime() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool on) { enabled_ = on; }

  /// Routines owned by this component; they are stopped when it is destroyed.
  RoutineId startCoroutine(Task task);
  void stopCoroutine(RoutineId id);
  void stopAllCoroutines();
  /// Delayed calls in scaled time, cancelled with the component.
  RoutineId invoke(std::function<void()> fn, double delay);
  RoutineId invokeRepeating(std::function<void()> fn, double delay, double interval);

 protected:
  Component() = default;
  virtual void awake() {}
  virtual void start() {}
  virtual void update() {}
  virtual void lateUpdate() {}
  virtual void onDestroy() {}

 private:
  friend class GameObject;
  friend class Scene;
  friend class SceneManager;
  GameObject* object_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
};

class GameObject {
 public:
  GameObject(Scene& scene, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  bool activeSelf() const { return active_; }
  void setActive(bool on) { active_ = on; }

  Scene& scene() const { return *scene_; }
  Runtime& runtime() const;

  /// Adds a component; its awake() runs at once when the object's scene is already loaded.
  template <class T, class... Args>
  T& addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    attach(std::move(c));
    return ref;
  }

  template <class T>
  T* getComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }

  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  /// Destroys the object at the end of the frame (onDestroy of its components first). From the
  /// call on, its components get no more start, update or lateUpdate.
  void destroy();
  bool destroyed() const { return destroyed_; }

  /// Keeps the object alive across scene loads.
  void dontDestroyOnLoad();
  bool persistent() const { return persistent_; }

 private:
  friend class Scene;
  friend class SceneManager;
  void attach(std::unique_ptr<Component> c);
  Scene* scene_;
  std::string name_;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_ = true;
  bool destroyed_ = false;
  bool persistent_ = false;
};

}  // namespace engine
