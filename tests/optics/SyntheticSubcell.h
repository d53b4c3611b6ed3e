#pragma once
// The subcell of the speed and allocation checks: a one-dimensional device of 180 um in 240
// cells under a Green 2002 Z, lit from the front on the 191-point grid of 250-1200 nm. The
// bulk absorbs like silicon (log-linear between points of Green 2008, Sol. Energy Mater. Sol.
// Cells 92, 1305, for crystalline silicon at 300 K; n = 3.5) and every bin carries the same photon current, 0.25 mA/cm2; the timing
// does not depend on the exact optical constants.
#include <cmath>
#include <vector>

#include "SubcellLayouts.h"
#include "TextZSides.h"
#include "foundation/NumericHelpers.h"
#include "optics/IllumClass.h"
#include "optics/WavelengthTables.h"

struct SyntheticSubcell {
  static constexpr double W = 0.018;  // cm
  Sides sides;
  Quasi1DTextZClass optics;
  IllumClass front, rear;
  std::vector<double> cells;

  MessageList SetUp() {
    SpectralTables& tables = GetSpectralTables();
    tables = SpectralTables();
    tables.illumWavelengths = MakeGrid(250, 1200, 191, "lin");
    const std::vector<double> knotsNm = {250, 400, 600, 800, 1000, 1100, 1200};
    const std::vector<double> knotsAlpha = {1.8e6, 9.5e4, 4.1e3, 8.5e2, 64, 3.5, 0.022};
    for (double lambda : tables.illumWavelengths) {
      size_t k = 1;
      while (k + 1 < knotsNm.size() && knotsNm[k] < lambda) ++k;
      const double u = (lambda - knotsNm[k - 1]) / (knotsNm[k] - knotsNm[k - 1]);
      tables.illumAlpha.push_back(
          std::exp((1 - u) * std::log(knotsAlpha[k - 1]) + u * std::log(knotsAlpha[k])));
    }
    tables.illumN.assign(191, 3.5);
    tables.illumAlphaFCA.assign(191, 0.0);
    front.enabled = true;
    front.wavelengths = tables.illumWavelengths;
    front.photonCurrent.assign(191, 2.5e-4);
    optics.Init(nullptr, nullptr, true, false, 1, 1, 1,
                Domain(DeviceTypeCode::DetailedOneDimensional, W),
                Grid(std::vector<double>(240, W / 240)), 300);
    sides.frontZ.Type = "Green02-limit";
    cells.assign(240, 0.0);
    return sides.Setup(optics);
  }

  // One solve and its hand-over to the cells of the one-dimensional device.
  MessageList SolveAndHandOver() {
    MessageList messages = optics.SolveIllumination(front, rear);
    if (messages.hasError) return messages;
    messages.Merge(optics.ApplyToSkins(1.0, 0.0, 0.0, false));
    double pF = 0.0, pR = 0.0;
    messages.Merge(optics.FillCellValues(cells.data(), 1.0, 0.0, 0.0, pF, pR));
    return messages;
  }
};
