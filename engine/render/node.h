// A small transform hierarchy of named nodes, some carrying a mesh renderer. Hiding a node hides
// everything below it. Skinned renderers take their bone matrices from the nearest node above
// (or at) them that holds a skin.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/skeleton.h"
#include "engine/render/assets.h"
#include "engine/render/math.h"

namespace engine::render {

class MeshRenderer {
 public:
  MeshId mesh;
  /// One material per sub-mesh, in slot order.
  std::vector<MaterialId> materials;
  bool skinned = false;
  bool castShadows = true;

  /// Copies the slot's overrides into `out` (empty when the slot has none).
  void getPropertyBlock(PropertyBlock& out, std::size_t slot) const;
  void setPropertyBlock(const PropertyBlock& block, std::size_t slot);
  const PropertyBlock* propertyBlock(std::size_t slot) const;

 private:
  std::vector<PropertyBlock> blocks_;
};

using SkinMatrices = anim::SkinningMatrices;

class Node {
 public:
  explicit Node(std::string name = {}) : name_(std::move(name)) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  bool activeSelf() const { return active_; }
  void setActive(bool on) { active_ = on; }
  /// Shown only when it and every node above it are active.
  bool activeInHierarchy() const;

  Vec3 position{};
  Quat rotation{};
  Vec3 scale{1, 1, 1};
  Mat4 localMatrix() const { return trs(position, rotation, scale); }
  Mat4 worldMatrix() const;

  Node& addChild(std::string name);
  Node* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
  /// This node or the first below it (depth first) with the name.
  Node* find(std::string_view name);
  const Node* find(std::string_view name) const;

  MeshRenderer& addRenderer();
  MeshRenderer* renderer() { return renderer_.get(); }
  const MeshRenderer* renderer() const { return renderer_.get(); }

  /// Bone matrices for skinned renderers at and below this node.
  std::shared_ptr<SkinMatrices> skin;

  /// Calls fn(node) on this node and every node below it, shown or hidden.
  template <class F>
  void visit(F&& fn) {
    fn(*this);
    for (auto& c : children_) c->visit(fn);
  }
  template <class F>
  void visit(F&& fn) const {
    fn(*this);
    for (const auto& c : children_) static_cast<const Node&>(*c).visit(fn);
  }

 private:
  std::string name_;
  bool active_ = true;
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::unique_ptr<MeshRenderer> renderer_;
};

}  // namespace engine::render
