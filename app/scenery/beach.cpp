// "99_Beach": work in progress.
#include "app/scenery/builder.h"

namespace kavro {

void BuildBeach(SceneryBuilder& b) {
  engine::render::MeshBuilder mb;
  mb.setPaint(Plain(0.8f, 0.7f, 0.5f));
  mb.quad({-20, 0, 20}, {40, 0, 0}, {0, 0, -40});
  engine::render::Material sand("MI_Sand", {1, 1, 1, 1});
  b.meshNode(b.root(), "Sand", mb.take("Sand"), {b.material(sand)}, false);
  PunchBagModel bag = BuildPunchBag(b.assets, b.stage(), b.options.bag);
  bag.root->position = {0, 0, b.options.bagDistance};
  b.setBag(bag);
}

}  // namespace kavro
