#pragma once
// The features of the 2-D quasi-neutral unit cell that the tests and the benchmark solve: a
// 20 um front finger (contact, metal and pad, n-type) and full rear metal and pad (p-type),
// added to the generic cell of the settings tests.
#include <string>

#include "syntax/SettingsObjectHelpers.h"

inline Lines UnitCellFeatures() {
  return {"ContactFeature(1).Geometry.Shape = 'rectangle'",
          "ContactFeature(1).Geometry.PositionX = 0 um",
          "ContactFeature(1).Geometry.SizeX = 20 um",
          "MetalFeature(1).Geometry.Shape = 'rectangle'",
          "MetalFeature(1).Geometry.PositionX = 0 um",
          "MetalFeature(1).Geometry.SizeX = 20 um",
          "MetalFeature(1).Electrical.Rsheet = 0.003 Ohm",
          "MetalFeature(2).Geometry.Shape = 'full'",
          "MetalFeature(2).Electrical.Rsheet = 0.001 Ohm",
          "PadFeature(1).Name = 'front pad'",
          "PadFeature(1).Geometry.Plane = 'front'",
          "PadFeature(1).Geometry.Shape = 'rectangle'",
          "PadFeature(1).Geometry.PositionX = 0 um",
          "PadFeature(1).Geometry.SizeX = 20 um",
          "PadFeature(1).Electrical.Polarity = 'n-type'",
          "PadFeature(1).Electrical.ContactResistivity = 1e-3 Ohmcm2",
          "PadFeature(2).Name = 'rear pad'",
          "PadFeature(2).Geometry.Plane = 'rear'",
          "PadFeature(2).Geometry.Shape = 'full'",
          "PadFeature(2).Electrical.Polarity = 'p-type'",
          "PadFeature(2).Electrical.ContactResistivity = 1e-3 Ohmcm2"};
}

// The generic cell made the 2-D unit cell of the quasi-neutral benchmark and memory test:
// 600 um wide, a 1.5e16 cm-3 base with a 1 ms lifetime, a front n-type lumped skin with a
// 500 fA/cm2 contact J0 and an ohmic vertical contact, a rear p-type skin of 50 Ohm with full
// contact and metal, the finger and pads above, metal by finite differences; no light. The
// mesh steps along z and x reach up to `step` (um).
inline Lines MeshedUnitCell(double step) {
  const std::string s = std::to_string(step);
  return Lines{"Domain.Dimensions = 2",
          "Domain.Wx = 600 um",
          "Bulk.BackgroundDoping.NA = 1.5e16",
          "Bulk.Electrical.Recombination.Type = 'fixed-lifetime'",
          "Bulk.Electrical.Recombination.FixedLifetime = 1 ms",
          "Bulk.Mesh.Quality = 'user'",
          "Bulk.Mesh.inflation = 1.5",
          "Bulk.Mesh.resolution = 3",
          "Bulk.Mesh.dzmin = 0.5 um",
          "Bulk.Mesh.dzmax = " + s + " um",
          "Bulk.Mesh.dxmin = 1 um",
          "Bulk.Mesh.dxmax = " + s + " um",
          "Bulk.Mesh.dymin = 1 um",
          "Bulk.Mesh.dymax = 1000 um",
          "Optical.FrontIllumination.Enable = 0",
          "Solver.Electrical.MetalModelType = 'finite-differences'",
          "SkinFeature(1).Geometry.Shape = 'full'",
          "SkinFeature(1).Lumped.Electrical.ContactedRecombination.ModelType = 'J0'",
          "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 500 fA/cm2",
          "SkinFeature(1).Lumped.Electrical.VerticalResistivityEnable = 1",
          "SkinFeature(1).Lumped.Electrical.VerticalResistivity.OhmicResistivity = 1 mOhmcm2",
          "SkinFeature(2).Geometry.Shape = 'full'",
          "SkinFeature(2).Lumped.Electrical.RsheetEnable = 1",
          "SkinFeature(2).Lumped.Electrical.Rsheet = 50 Ohm",
          "SkinFeature(2).Lumped.Electrical.ConductionType = 'p-type'",
          "ContactFeature(2).Geometry.Shape = 'full'",
          "MetalFeature(2).Name = 'rear metal'",
          "MetalFeature(2).Geometry.Plane = 'rear'",
          "MetalFeature(2).Electrical.Polarity = 'p-type'",
          "MetalFeature(2).Optical.ShadingFraction = 0"} +
         UnitCellFeatures();
}
