#pragma once
// The built-in ray paths of random upright-pyramid textures, one row per texture angle from
// 30.25 to 74.75 degrees in steps of 0.5: each path is the sequence of facet incidence angles
// (degrees) met by light arriving along the surface normal, with the share of light that
// follows it. Built once during static initialisation and read-only afterwards; the texture
// reflection model takes its "Rantex" paths from it through SelectPaths.
#include <vector>

#include "foundation/MessageList.h"

struct RantexPathTable {
  std::vector<std::vector<std::vector<double>>> PathAngles;
  std::vector<std::vector<double>> PathWeights;
  std::vector<double> TextureAngles;

  // The built-in values; compiled from the table the ray-trace generator writes at build time.
  static RantexPathTable Build();

  // Paths of the row nearest to textureAngle (degrees; a tie goes to the lower row, no
  // interpolation) whose weight is strictly above minimumWeight, in stored order, with their
  // weights divided by the sum of the kept weights. Both outputs are emptied first and stay
  // empty when no path qualifies. Never reports an error.
  static MessageList SelectPaths(std::vector<double>& weights,
                                 std::vector<std::vector<double>>& paths, double textureAngle,
                                 double minimumWeight);
};

// SelectPaths on any table of the same layout; the static member reads the global table.
void SelectRantexPaths(const RantexPathTable& table, std::vector<double>& weights,
                       std::vector<std::vector<double>>& paths, double textureAngle,
                       double minimumWeight);

// The one global table, built from RantexPathTable::Build at its first use (a run without a
// Rantex texture never builds it).
const RantexPathTable& RantexPaths();
