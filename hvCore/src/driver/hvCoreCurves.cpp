#include "driver/hvCoreCurves.h"

#include "foundation/LoggerClass.h"

void CheckCollectionEfficiency(double CE, double wavelength, MessageList& messages) {
  if (!(CE > 1.0001)) return;
  if (CE > 1.01) {
    messages.AddError("uphysical quantum efficiency detected, likely resulting from a numerical inaccuracy");
    return;
  }
  messages.AddWarning("slightly unphysical quantum efficiency > 1 @ " + FormatNumber(wavelength) +
                      " nm detected, likely resulting from a convergence issue; in case detailed skins are used, "
                      "increasing mesh quality of the detailed skin may help");
}

double TemperatureCoefficient(double X1, double X2, double DeltaT) { return (X2 - X1) / X1 / DeltaT * 100.0; }

double RecordThermalVoltage(double T) { return 1.38065e-23 * T / 1.602176e-19; }

std::string EmptyVtermListText(const std::string& setting) {
  return "the list '" + setting + "' is empty; give at least one terminal voltage";
}
