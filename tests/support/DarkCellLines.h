#pragma once
// Settings lines of a one-dimensional dark cell, the least a generic settings file needs, and
// of a user material 'myMat' with every property a quasi-neutral bulk of it requires. Tests
// add the lines of what they check.
#include <string>
#include <vector>

inline const std::vector<std::string>& DarkCellLines() {
  static const std::vector<std::string> lines = {
      "Domain.DeviceType = 'semiconductor device'",
      "Domain.Dimensions = 1",
      "Domain.Wz = 180 um",
      "Solver.SolutionType = 'dark JV-curve'",
      "Solver.Electrical.MetalModelType = 'constant-potential'",
      "Bulk.Electrical.Recombination.Type = 'intrinsic'",
      "Bulk.BackgroundDoping.NA = 1e15",
      "Bulk.BackgroundDoping.ND = 0",
  };
  return lines;
}

inline const std::vector<std::string>& UserMaterialLines() {
  static const std::vector<std::string> lines = {
      "Material.User(1).Name = 'myMat'",
      "Material.User(1).ElectronAffinity = 4.0 eV",
      "Material.User(1).RelativePermittivity = 10",
      "Material.User(1).HoleMobility = 200",
      "Material.User(1).ElectronMobility = 600",
      "Material.User(1).Nc = 2e19",
      "Material.User(1).Nv = 1e19",
      "Material.User(1).BandGap = 1.5 eV",
      "Material.User(1).Crad = 1e6",
  };
  return lines;
}
