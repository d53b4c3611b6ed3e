#pragma once
// The named curves and scalars of one optics solve, or their area-weighted sum over the
// optics objects of the device: the solve drivers clear the optical solver's maps before a
// solve and add every object's maps to them. Curves hold one value per wavelength of the
// grid of the solve; the scalar "JG" is the generation current density (A/cm2).
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "foundation/MessageList.h"

struct OpticalCurveRecord {
  std::vector<double> values;
  std::string description;
};

class OpticalResultMaps {
 public:
  std::map<std::string, OpticalCurveRecord> curves;
  std::map<std::string, double> scalars;

  void Clear();
  // Element index of the named curve; a missing curve is created and a short one grows with
  // zeros to index + 1 elements.
  double& CurveValueAt(const std::string& name, size_t index);

  // target += factor * source, scalar by scalar and curve by curve; a curve or scalar the
  // target lacks is created. A target curve shorter than the source's of the same name is
  // refused before anything changes.
  static MessageList AddScaled(OpticalResultMaps& target, const OpticalResultMaps& source,
                               double factor);
};
