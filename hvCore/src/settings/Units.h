#pragma once
// The unit table of the settings framework: 29 unit kinds, each with the unit names a
// setting of that kind accepts and their factors to the kind's internal unit (lengths in
// cm, times in s, current densities in A/cm2, energies in eV, temperatures in K). The table
// lives in the thread's SettingsRegistry; the node side is ParameterClass::SetUnit/ApplyUnit.
#include <string>

#include "foundation/MessageList.h"

// Sets the thread's node counter to 0 and (re)fills the unit table; the first step of every
// declaration of the settings.
void BuildUnitTable();

// value becomes value * factor(from) / factor(to). An empty or "a.u." unit leaves the value
// unchanged. Units of different kinds, or a unit in no kind, give "unit conversion not
// possible due to different unit types" and leave the value unchanged. Temperature offsets
// are not applied.
MessageList ConvertUnit(std::string fromUnit, std::string toUnit, double& value);

// The factor of the unit within its kind; 1 for an empty unit or "a.u."; a unit in no kind
// leaves factor unchanged. The list is always empty.
MessageList GetUnitFactor(std::string unitText, double& factor);

// A value held in its kind's internal unit expressed again in the unit it was written in:
// the inverse of ParameterClass::ApplyUnit, the offsets of degC, Celcius and degF included.
// An empty unit, "a.u." or a unit in no kind leaves the value as it is.
double ValueInGivenUnit(double internalValue, const std::string& unitText);
