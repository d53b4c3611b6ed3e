/*
 * Writes three optical curves into a result set, reserving two numbers up front for the curves
 * created last.
 */
#include "optics/OpticsLayerProbe.h"

#include "results/ResultTable.h"

void WriteOpticalCurves(ResultSet& set, const std::vector<double>& wavelength,
                        const std::vector<double>& alphaBulk, const std::vector<double>& absorptance) {
  const int32_t reserved = ReserveResultIndices(2);
  SetCurveResult(set.Curves.Curve("Abulk"), absorptance, " ", "optics", "bulk absorptance");
  CurveResult& x = set.Curves.Curve("wavelength");
  SetCurveResult(x, wavelength, "nm", "optics", "wavelength");
  CurveResult& alpha = set.Curves.Curve("alphaBulk");
  SetCurveResult(alpha, alphaBulk, "cm-1", "optics", "bulk absorption coefficient");
  // Replaces the number taken at creation, which then stays unused, so gaps remain in the
  // sequence.
  x.Index = reserved;
  alpha.Index = reserved + 1;
}
