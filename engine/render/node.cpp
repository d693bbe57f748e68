/*
 * Keeps per-slot material overrides and a parent-linked node tree, in which visibility and world
 * matrices are worked out afresh on each call by walking up to the root.
 */
#include "engine/render/node.h"

namespace engine::render {

void MeshRenderer::getPropertyBlock(PropertyBlock& out, std::size_t slot) const {
  out.clear();
  if (slot < blocks_.size()) out = blocks_[slot];
}

void MeshRenderer::setPropertyBlock(const PropertyBlock& block, std::size_t slot) {
  // Slots skipped by the growth hold empty blocks, which propertyBlock() reports as null.
  if (blocks_.size() <= slot) blocks_.resize(slot + 1);
  blocks_[slot] = block;
}

const PropertyBlock* MeshRenderer::propertyBlock(std::size_t slot) const {
  return slot < blocks_.size() && !blocks_[slot].empty() ? &blocks_[slot] : nullptr;
}

bool Node::activeInHierarchy() const {
  for (const Node* n = this; n; n = n->parent_)
    if (!n->active_) return false;
  return true;
}

Mat4 Node::worldMatrix() const {
  Mat4 m = localMatrix();
  // Each ancestor multiplies from the left, so the root's transform applies last.
  for (const Node* n = parent_; n; n = n->parent_) m = mul(n->localMatrix(), m);
  return m;
}

Node& Node::addChild(std::string name) {
  // Children are held by pointer, so references returned earlier stay valid when the vector grows.
  children_.push_back(std::make_unique<Node>(std::move(name)));
  children_.back()->parent_ = this;
  return *children_.back();
}

Node* Node::find(std::string_view name) {
  if (name_ == name) return this;
  for (auto& c : children_)
    if (Node* f = c->find(name)) return f;
  return nullptr;
}

const Node* Node::find(std::string_view name) const {
  return const_cast<Node*>(this)->find(name);
}

MeshRenderer& Node::addRenderer() {
  if (!renderer_) renderer_ = std::make_unique<MeshRenderer>();
  return *renderer_;
}

}  // namespace engine::render
