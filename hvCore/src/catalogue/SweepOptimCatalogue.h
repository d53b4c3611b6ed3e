#pragma once
// The Sweep and Optim groups of the settings object's sweep-and-optimisation tree: which
// settings a sweep varies over which values, and which settings an optimisation varies towards
// which goals. The swept and varied settings are named by their keys in the tree of the syntax
// in use; their values take type, unit and bounds from those settings when the lines are applied.
#include "settings/ParameterClass.h"

// Empties the tree, declares Sweep and Optim into it and finalizes it.
void DeclareSweepOptimTree(ParameterClass& tree);
