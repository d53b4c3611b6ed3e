#pragma once
// Hand-built subcells of the optics tests: a z-grid from its cell widths, a domain of one
// device type and thickness, and a lumped skin of one depth.
#include <cstdint>
#include <utility>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "device/SkinFeatureClass.h"

// Cells stacked from z = 0 upwards, with their centres.
inline MeshAxisRecord Grid(std::vector<double> widths) {
  MeshAxisRecord axis;
  double top = 0.0;
  for (double w : widths) {
    axis.Positions.push_back(top + w / 2.0);
    top += w;
  }
  axis.Widths = std::move(widths);
  return axis;
}

inline DomainClass Domain(int32_t type, double W = 1.0) {
  DomainClass domain;
  domain.deviceType = type;
  domain.size[0] = W;
  return domain;
}

inline SkinFeatureClass Skin(double depth, bool subcell = false) {
  SkinFeatureClass skin;
  skin.skinDepth = depth;
  skin.ElectricalModelType = "lumped";
  skin.hasSubcell = subcell;
  return skin;
}
