// The coach as the training sees it: its look, stance, gloves and whether it is shown. The
// procedural figure (AvatarController) is one; the training's tests have a recording one.
#pragma once

#include "app/users/user.h"

namespace kavro {

class IAvatarController {
 public:
  virtual ~IAvatarController() = default;
  virtual void Setup(const User& user, int stance) = 0;
  virtual void ChangeStance(int stance) = 0;
  virtual void SetGloves(bool on) = 0;
  virtual void SetVisible(bool visible) = 0;
};

}  // namespace kavro
