#include "foundation/TwoDiodeModel.h"

#include <cmath>

TwoDiodeModel::TwoDiodeModel() { Reset(); }

void TwoDiodeModel::Reset() {
  Jgen = 0.0;
  n2 = 2.0;
  freeFlags.fill(false);
}

void TwoDiodeModel::SetFromVector(std::vector<double> values) {
  double* const parameters[kParameters] = {&Jgen, &J01, &J02, &n2, &Rseries, &Rshunt};
  const bool logForm[kParameters] = {false, logJ01, logJ02, false, false, logRshunt};
  size_t k = 0;
  for (int p = 0; p < kParameters && k < values.size(); ++p) {
    if (!freeFlags[p]) continue;
    *parameters[p] = logForm[p] ? std::exp(values[k]) : values[k];
    ++k;
  }
}
