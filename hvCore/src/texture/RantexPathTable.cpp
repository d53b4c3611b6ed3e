/*
 * Picks the ray paths for one texture angle from a table whose vectors share the row index,
 * keeping weights and paths aligned while it filters and rescales them.
 */
#include "texture/RantexPathTable.h"

#include <cmath>

const RantexPathTable& RantexPaths() {
  static const RantexPathTable table = RantexPathTable::Build();
  return table;
}

void SelectRantexPaths(const RantexPathTable& table, std::vector<double>& weights,
                       std::vector<std::vector<double>>& paths, double textureAngle,
                       double minimumWeight) {
  weights.clear();
  paths.clear();
  const std::vector<double>& angles = table.TextureAngles;
  if (angles.empty()) return;
  size_t row = 0;
  // The walk stops at the first step that brings no gain, so TextureAngles must ascend: with
  // 30.25, 30.75, 31.25 and an angle of 30.6, row 1 wins (0.15 against 0.35 and 0.65).
  while (row + 1 < angles.size() &&
         std::abs(angles[row + 1] - textureAngle) < std::abs(angles[row] - textureAngle))
    ++row;
  const std::vector<double>& rowWeights = table.PathWeights[row];
  double sum = 0.0;
  for (size_t j = 0; j < rowWeights.size() && j < table.PathAngles[row].size(); ++j) {
    // The negated comparison drops a NaN weight too.
    if (!(rowWeights[j] > minimumWeight)) continue;
    weights.push_back(rowWeights[j]);
    paths.push_back(table.PathAngles[row][j]);
    sum += rowWeights[j];
  }
  // An empty selection skips the division by a zero sum.
  for (double& weight : weights) weight /= sum;
}

MessageList RantexPathTable::SelectPaths(std::vector<double>& weights,
                                         std::vector<std::vector<double>>& paths,
                                         double textureAngle, double minimumWeight) {
  SelectRantexPaths(RantexPaths(), weights, paths, textureAngle, minimumWeight);
  return MessageList();
}
