// The movement tables, one function per group.
#pragma once

#include <vector>

#include "tools/clipgen/rig.h"

namespace clipgen {

void addMoves(std::vector<ClipPlan>& out);
void addPunches(std::vector<ClipPlan>& out);
void addKicks(std::vector<ClipPlan>& out);
void addDefence(std::vector<ClipPlan>& out);
void addFitness(std::vector<ClipPlan>& out);
void addWarmup(std::vector<ClipPlan>& out);
void addStretch(std::vector<ClipPlan>& out);

// Passes one vector through the group functions in turn, so clips come out grouped, moves first
// and stretches last. Names are not compared here: a name used in two groups would appear twice.
inline std::vector<ClipPlan> allClips() {
  std::vector<ClipPlan> out;
  addMoves(out);
  addPunches(out);
  addKicks(out);
  addDefence(out);
  addFitness(out);
  addWarmup(out);
  addStretch(out);
  return out;
}

}  // namespace clipgen
