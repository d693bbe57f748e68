// The movement tables, one function per group.
#pragma once

#include <vector>

#include "tools/clipgen/rig.h"

namespace clipgen {

void addMoves(std::vector<ClipSpec>& out);
void addPunches(std::vector<ClipSpec>& out);
void addKicks(std::vector<ClipSpec>& out);
void addDefence(std::vector<ClipSpec>& out);
void addFitness(std::vector<ClipSpec>& out);
void addWarmup(std::vector<ClipSpec>& out);
void addStretch(std::vector<ClipSpec>& out);

inline std::vector<ClipSpec> allClips() {
  std::vector<ClipSpec> out;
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
