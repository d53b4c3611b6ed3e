#pragma once
// The features of the 2-D quasi-neutral unit cell that the tests and the benchmark solve: a
// 20 um front finger (contact, metal and pad, n-type) and full rear metal and pad (p-type),
// added to the generic cell of the settings tests.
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
