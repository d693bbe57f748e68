// The heavy punch bag's model: a leather body with panel seams, piping, stitching, black end
// bands and a badge, leather straps with rivets and D-rings at the top, chains to a swivel and
// one chain up to where the bag hangs. The body is one mesh on its own node, which
// PunchBagController dents; everything else hangs on that node, so it all swings together.
#pragma once

#include "app/coach/bag_work.h"
#include "engine/render/assets.h"
#include "engine/render/node.h"

namespace kavro {

/// The body's size and where it hangs, in metres; by default the bag the clips are made for.
struct PunchBagShape {
  float radius = coach::kBag.radius;
  float height = coach::kBag.height;
  /// The body's bottom above the floor.
  float bottom = coach::kBag.bottom;
  /// Where the top chain is fixed (a ceiling beam, a frame), above the floor.
  float anchor = coach::kBag.top() + 1.85f;
  /// The body's leather: the bag's own red, or another (a second bag in the gym).
  bool black = false;
};

struct PunchBagModel {
  /// Hangs the bag; place it where the bag stands.
  engine::render::Node* root = nullptr;
  /// The node whose mesh PunchBagController dents (the bag body, not the chain).
  engine::render::Node* bag = nullptr;
  /// Radius and height of the bag body, in the bag node's space (centred on its axis, y up from
  /// the bottom).
  float radius = 0;
  float height = 0;
  /// Where the chain is fixed above the bag, in the root's space: the bag, its straps and all its
  /// chains hang from there as one, so that is what it swings about.
  engine::render::Vec3 pivot;
};

/// Builds the bag under `parent`, its axis on the parent's origin. The textures are made once
/// per asset store and shared by every bag built into it.
PunchBagModel BuildPunchBag(engine::render::Assets& assets, engine::render::Node& parent,
                            const PunchBagShape& shape = {});

}  // namespace kavro
