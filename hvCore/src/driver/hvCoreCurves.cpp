#include "driver/hvCoreCurves.h"

#include "foundation/LoggerClass.h"

void CheckCollectionEfficiency(double CE, double wavelength, bool biased, MessageList& messages) {
  if (!(CE > 1.0001)) return;
  if (CE > 1.01) {
    messages.AddError("uphysical quantum efficiency detected, likely resulting from a numerical inaccuracy");
    return;
  }
  const std::string meshHint = "in case detailed skins are used, increasing mesh quality of the detailed skin may help";
  if (!biased) {
    messages.AddWarning("slightly unphysical quantum efficiency > 1 @ " + FormatNumber(wavelength) +
                        " nm detected, likely resulting from a convergence issue; " + meshHint);
    return;
  }
  messages.AddWarning("differential quantum efficiency > 1 @ " + FormatNumber(wavelength) +
                      " nm under bias light: the added light's majority current raises the ohmic field in the bulk, "
                      "which collects more of the bias light's carriers where they recombine (the excess grows with "
                      "the bulk resistivity); a larger excess likely results from a convergence issue; " + meshHint);
}

double TemperatureCoefficient(double X1, double X2, double DeltaT) { return (X2 - X1) / X1 / DeltaT * 100.0; }

double RecordThermalVoltage(double T) { return 1.38065e-23 * T / 1.602176e-19; }

std::string EmptyVtermListText(const std::string& setting) {
  return "the list '" + setting + "' is empty; give at least one terminal voltage";
}
