// Scenes registered by name and loaded asynchronously, with objects that survive loads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/object.h"

namespace engine {

class Runtime;

class Scene {
 public:
  Scene(Runtime& runtime, std::string name);
  ~Scene();

  const std::string& name() const { return name_; }
  Runtime& runtime() const { return *runtime_; }
  bool loaded() const { return loaded_; }

  GameObject& createObject(std::string name);
  /// The first live object of that name (persistent objects included), or null.
  GameObject* find(std::string_view name) const;
  /// All live objects, in creation order.
  std::vector<GameObject*> objects() const;

 private:
  friend class SceneManager;
  friend class GameObject;
  Runtime* runtime_;
  std::string name_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  bool loaded_ = false;
};

/// Progress of an asynchronous scene load.
struct LoadOperation {
  std::string sceneName;
  float progress = 0.0f;  ///< 0 … 1
  bool done = false;
  bool failed = false;  ///< the scene is not registered, or a later load replaced this one
};

class SceneManager {
 public:
  /// Fills a fresh scene with its objects and components.
  using Builder = std::function<void(Scene&)>;

  explicit SceneManager(Runtime& runtime);
  ~SceneManager();

  void registerScene(std::string name, Builder builder);
  bool isRegistered(std::string_view name) const;

  /// Starts loading a scene; over the next frames the old scene's objects (all but persistent
  /// ones) are destroyed, the new one is built and its components wake. progress rises to 1 and
  /// done becomes true in the frame the new scene is active. An unknown name fails at once.
  std::shared_ptr<const LoadOperation> loadSceneAsync(std::string name);
  /// Loads the active scene again.
  std::shared_ptr<const LoadOperation> reloadActiveScene();

  Scene* activeScene() const;
  /// Name of the active scene; empty before the first load.
  std::string activeSceneName() const;

  /// Runs the first part of a frame of the objects: the pending load, then start() of the
  /// components that have not started, then update(). A scene that becomes active in this call
  /// starts and updates in this same call. The Runtime calls it; tests may too.
  void updateObjects();
  /// The lateUpdate() pass; the Runtime calls it after the routines of the frame.
  void lateUpdateObjects();
  /// Removes objects and components destroyed during the frame.
  void collectDestroyed();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
