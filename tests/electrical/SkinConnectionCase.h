#pragma once
// The connection settings of a lumped skin as the connection tables of the electrical tests
// give them.
#include <cstdint>

#include "device/SkinFeatureClass.h"

struct SkinConnectionCase {
  int32_t polarity;
  bool ideal, shunt, subcell;
};

inline void ApplyConnection(SkinFeatureClass& skin, const SkinConnectionCase& data, double shunt) {
  skin.lumpedElectrics.conductionType = data.polarity;
  skin.lumpedElectrics.samePolarityIdeal = data.ideal;
  skin.lumpedElectrics.oppositePolarityShunt = data.shunt;
  skin.lumpedElectrics.shuntResistivity = shunt;
  skin.lumpedElectrics.shuntJ02 = shunt * 1e-9;
  skin.hasSubcell = data.subcell;
}
