#pragma once
// Small rules of the engine's curve procedures, kept apart so that each can be checked on
// its own: the plausibility of a collection efficiency, the relative temperature coefficient
// and the thermal voltage of the terminal records.
#include <string>

#include "foundation/MessageList.h"

// A collection efficiency above 1.0001 gets a warning naming the wavelength (nm), one above
// 1.01 an error. Without bias light CE is the collected fraction of the light's own carriers,
// so an excess is numerical. Under bias light CE is differential: the added light's majority
// current raises the bulk's ohmic field, which collects more of the bias light's carriers
// where they recombine, so CE may exceed 1 physically; the warning then says so.
void CheckCollectionEfficiency(double CE, double wavelength, bool biased, MessageList& messages);

// Relative change per kelvin in %/K of a figure of merit going from X1 to X2 over DeltaT (K).
double TemperatureCoefficient(double X1, double X2, double DeltaT);

// The thermal voltage k T / q (V) of the terminal records, with k = 1.38065e-23 J/K and
// q = 1.602176e-19 C.
double RecordThermalVoltage(double T);

// "the list '<setting>' is empty; give at least one terminal voltage"
std::string EmptyVtermListText(const std::string& setting);
