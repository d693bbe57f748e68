/*
 * Three functions that accept a list of clips and leave it unchanged.
 */
#include "tools/clipgen/body.h"
#include "tools/clipgen/tables.h"

namespace clipgen {

void addFitness(std::vector<ClipSpec>&) {}
void addWarmup(std::vector<ClipSpec>&) {}
void addStretch(std::vector<ClipSpec>&) {}

}  // namespace clipgen
