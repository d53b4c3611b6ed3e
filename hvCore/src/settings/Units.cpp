/*
 * Converts numbers between the units a setting may be written in and the internal unit of their
 * kind. BuildUnitTable copies the built-in table into SettingsRegistry, and the lookups here read
 * that copy, so it has to run before them. SetUnit then ties a node to the kind of its declared
 * unit, and ApplyUnit uses the lists stored in the node to bring doubleValue from the given unit
 * to the internal one. ConvertUnit and GetUnitFactor work on plain numbers by factors alone, while
 * ValueInGivenUnit takes an internal value back to a written unit, temperature offsets included.
 */
#include "settings/Units.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"

namespace {

// One kind with its names and factors side by side. BuildUnitTable splits the pairs into two lists
// in which position i means the same unit, and the lookups depend on that pairing.
struct UnitKind {
  const char* kind;
  std::vector<std::pair<const char*, double>> units;
};

// Factor = internal units per unit. "deg" is 0.0174533 on purpose, not pi/180, so that
// converted angles stay what earlier results were computed with.
const std::vector<UnitKind>& UnitTable() {
  // A unit name should stand in one kind only, because the searches settle a duplicate
  // differently: FindKind takes the first kind in key order, while SetUnit and GetUnitFactor end
  // up with the last. An example of a factor is km/h: 100000 cm in 3600 s gives about 27.78 cm/s.
  static const std::vector<UnitKind> table = {
      {"unitless", {{"", 1}, {"a.u.", 1}}},
      {"length", {{"km", 1e5}, {"m", 100}, {"dm", 10}, {"cm", 1}, {"mm", 0.1}, {"um", 1e-4}, {"nm", 1e-7}}},
      {"velocity",
       {{"cms-1", 1}, {"ms-1", 100}, {"mms-1", 0.1}, {"kmh-1", 100000.0 / 3600.0}, {"cm/s", 1}, {"m/s", 100},
        {"mm/s", 0.1}, {"km/h", 100000.0 / 3600.0}}},
      {"time",
       {{"d", 86400}, {"h", 3600}, {"min", 60}, {"s", 1}, {"ms", 1e-3}, {"us", 1e-6}, {"ns", 1e-9},
        {"ps", 1e-12}}},
      {"volume", {{"m3", 1e6}, {"cm3", 1}, {"mm3", 1e-3}, {"um3", 1e-12}}},
      {"volumeDensity", {{"m-3", 1e-6}, {"cm-3", 1}, {"1/m3", 1e-6}, {"1/cm3", 1}}},
      {"volumeRate",
       {{"m-3s-1", 1e-6}, {"s-1m-3", 1e-6}, {"cm-3s-1", 1}, {"s-1cm-3", 1}, {"1/m3/s", 1e-6},
        {"1/s/m3", 1e-6}, {"1/cm3/s", 1}, {"1/s/cm3", 1}}},
      {"areaDensity",
       {{"m-2", 1e-4}, {"cm-2", 1}, {"um-2", 1e8}, {"1/m2", 1e-4}, {"1/cm2", 1}, {"1/um2", 1e8}}},
      {"area", {{"m2", 1e4}, {"cm2", 1}, {"um2", 1e-8}}},
      {"flux",
       {{"s-1m-2", 1e-4}, {"m-2s-1", 1e-4}, {"s-1cm-2", 1}, {"cm-2s-1", 1}, {"1/s/m2", 1e-4},
        {"1/m2/s", 1e-4}, {"1/s/cm2", 1}, {"1/cm2/s", 1}}},
      {"currentDensity",
       {{"Am-2", 1e-4}, {"Acm-2", 1}, {"mAcm-2", 1e-3}, {"nAcm-2", 1e-9}, {"pAcm-2", 1e-12},
        {"fAcm-2", 1e-15}, {"A/m2", 1e-4}, {"A/cm2", 1}, {"mA/cm2", 1e-3}, {"nA/cm2", 1e-9},
        {"pA/cm2", 1e-12}, {"fA/cm2", 1e-15}, {"aA/cm2", 1e-18}}},
      {"lineCurrentDensity",
       {{"Am-1", 0.01}, {"Acm-1", 1}, {"mAcm-1", 1e-3}, {"nAcm-1", 1e-9}, {"pAcm-1", 1e-12},
        {"fAcm-1", 1e-15}, {"A/m", 0.01}, {"A/cm", 1}, {"mA/cm", 1e-3}, {"nA/cm", 1e-9},
        {"pA/cm", 1e-12}, {"fA/cm", 1e-15}}},
      {"voltage", {{"V", 1}, {"mV", 1e-3}}},
      {"current", {{"A", 1}, {"mA", 1e-3}}},
      {"mobility", {{"cm2V-1s-1", 1}, {"cm2/V/s", 1}}},
      {"energy", {{"eV", 1}, {"J", 6.24150912549e18}}},
      {"fraction", {{"1", 1}, {"frac", 1}, {" ", 1}, {"%", 0.01}, {"percent", 0.01}, {"perc", 0.01}}},
      {"powerDensity", {{"mWcm-2", 1e-3}, {"Wcm-2", 1}, {"mW/cm2", 1e-3}, {"W/cm2", 1}}},
      {"spectralIntensity",
       {{"mWcm-2nm-1", 1e-3}, {"Wcm-2nm-1", 1}, {"mW/cm2/nm", 1e-3}, {"W/cm2/nm", 1}, {"mW/m2/nm", 1e-7},
        {"W/m2/nm", 1e-4}}},
      {"angle", {{"deg", 0.0174533}, {"rad", 1}}},
      {"absorptionCoefficient", {{"cm-1", 1}, {"1/cm", 1}}},
      {"resistance", {{"Ohm", 1}, {"mOhm", 1e-3}}},
      {"contactResistivity", {{"Ohmcm2", 1}, {"mOhmcm2", 1e-3}}},
      {"specificResistivity", {{"Ohmcm-1", 1}, {"mOhmcm-1", 1e-3}, {"Ohm/cm", 1}, {"mOhm/cm", 1e-3}}},
      {"bulkResistivity", {{"Ohmcm", 1}, {"mOhmcm", 1e-3}, {"Ohmm", 100}}},
      // The offsets of degC, Celcius and degF are applied by ApplyUnit.
      {"temperature", {{"degF", 1}, {"degC", 1}, {"Celcius", 1}, {"K", 1}}},
      {"recombinationCoefficient", {{"cm6s-1", 1}, {"cm6/s", 1}}},
      {"solidAngle", {{"sr", 1}}},
      {"conductance", {{"S", 1}}},
  };
  return table;
}

bool Contains(const std::vector<std::string>& names, const std::string& unitText) {
  return std::find(names.begin(), names.end(), unitText) != names.end();
}

// The factor at the last position whose name is the unit; 0 when there is none.
double FactorOf(const std::vector<std::string>& names, const std::vector<double>& factors,
                const std::string& unitText) {
  // The second limit covers a factor list shorter than the name list; a unit beyond its end keeps
  // the 0, which ConvertUnit tests for before it divides.
  double factor = 0.0;
  for (size_t i = 0; i < names.size() && i < factors.size(); ++i)
    if (names[i] == unitText) factor = factors[i];
  return factor;
}

// The kind whose unit names hold the unit, or the end of the table.
std::map<std::string, std::vector<std::string>>::const_iterator FindKind(const std::string& unitText) {
  const auto& names = SettingsRegistry::unitNames;
  return std::find_if(names.begin(), names.end(), [&](const auto& kind) { return Contains(kind.second, unitText); });
}

// The kind's list that its nodes share; made from the table's list when the table was filled
// otherwise than by BuildUnitTable, or changed since.
template <typename T>
const SharedList<T>& SharedKindList(std::map<std::string, SharedList<T>>& shared, const std::string& kind,
                                    const std::vector<T>& table) {
  // The index operator makes an empty list for a kind not yet entered, and the comparison then
  // fills it. A replaced list lives on in the nodes that already share it.
  SharedList<T>& list = shared[kind];
  if (list.Items() != table) list = table;
  return list;
}

}  // namespace

void BuildUnitTable() {
  SettingsRegistry::nodeCounter = 0;
  std::map<std::string, std::vector<std::string>> names;
  std::map<std::string, std::vector<double>> factors;
  for (const UnitKind& kind : UnitTable()) {
    std::vector<std::string>& kindNames = names[kind.kind];
    std::vector<double>& kindFactors = factors[kind.kind];
    for (const auto& [unitName, factor] : kind.units) {
      kindNames.emplace_back(unitName);
      kindFactors.push_back(factor);
    }
  }
  SettingsRegistry::sharedUnitNames.clear();
  SettingsRegistry::sharedUnitFactors.clear();
  // The shared lists are filled while the local maps still hold their contents; after the moves
  // below there would be nothing left to copy.
  for (const auto& [kind, kindNames] : names) SettingsRegistry::sharedUnitNames[kind] = kindNames;
  for (const auto& [kind, kindFactors] : factors) SettingsRegistry::sharedUnitFactors[kind] = kindFactors;
  SettingsRegistry::unitNames = std::move(names);
  SettingsRegistry::unitFactors = std::move(factors);
}

MessageList ConvertUnit(std::string fromUnit, std::string toUnit, double& value) {
  MessageList messages;
  // This test comes before the search because the empty text and "a.u." are themselves names of
  // the unitless kind; a conversion from "a.u." to "cm" would otherwise fail as one between
  // different kinds.
  if (fromUnit.empty() || toUnit.empty() || fromUnit == "a.u." || toUnit == "a.u.") return messages;
  const auto fromKind = FindKind(fromUnit);
  const auto toKind = FindKind(toUnit);
  const auto none = SettingsRegistry::unitNames.end();
  if (fromKind == none || toKind == none || fromKind->second != toKind->second) {
    messages.AddError("unit conversion not possible due to different unit types");
    return messages;
  }
  const std::vector<double>& factors = SettingsRegistry::unitFactors[fromKind->first];
  const double fromFactor = FactorOf(fromKind->second, factors, fromUnit);
  const double toFactor = FactorOf(toKind->second, factors, toUnit);
  if (toFactor == 0.0) {
    messages.AddError("internal: unit '" + toUnit + "' has no factor");
    return messages;
  }
  // 36 km/h to m/s: 27.78 / 100 * 36 gives 10.
  value = fromFactor / toFactor * value;
  return messages;
}

MessageList GetUnitFactor(std::string unitText, double& factor) {
  if (unitText.empty() || unitText == "a.u.") {
    factor = 1.0;
    return MessageList();
  }
  // Without a match factor stays as the caller set it, so a caller has to give it a starting
  // value, as ValueInGivenUnit does with 1.
  for (const auto& [kind, names] : SettingsRegistry::unitNames) {
    if (!Contains(names, unitText)) continue;
    const std::vector<double>& factors = SettingsRegistry::unitFactors[kind];
    for (size_t i = 0; i < names.size() && i < factors.size(); ++i)
      if (names[i] == unitText) factor = factors[i];
  }
  return MessageList();
}

// Ties the node to the kind that holds the unit: with "mm" it takes the length lists and a
// declaredFactor of 0.1, so a value in "nm" is accepted later as well. A unit found in no kind
// leaves the node's kind and lists as they were.
void ParameterClass::SetUnit(std::string unitText) {
  unit.declaredUnit = unitText;
  unit.givenUnit = unitText;
  for (const auto& [kind, names] : SettingsRegistry::unitNames) {
    if (!Contains(names, unitText)) continue;
    unit.kindUnits = SharedKindList(SettingsRegistry::sharedUnitNames, kind, names);
    unit.kindFactors = SharedKindList(SettingsRegistry::sharedUnitFactors, kind, SettingsRegistry::unitFactors[kind]);
    unit.kindName = kind;
  }
  for (size_t i = 0; i < unit.kindUnits.size() && i < unit.kindFactors.size(); ++i)
    if (unit.kindUnits[i] == unitText) unit.declaredFactor = unit.kindFactors[i];
  unit.activeFactor = unit.declaredFactor;
}

// Converts doubleValue in place, so it must run once for each newly read number; a second call
// would convert again. With 300 and "nm" the result is 300 * 1e-7 = 3e-5 cm. On an unknown unit
// doubleValue stays as read.
MessageList ParameterClass::ApplyUnit() {
  MessageList messages;
  if (unit.givenUnit.empty() || unit.declaredUnit.empty()) return messages;
  const auto found = std::find(unit.kindUnits.begin(), unit.kindUnits.end(), unit.givenUnit);
  if (found != unit.kindUnits.end()) {
    const size_t i = static_cast<size_t>(found - unit.kindUnits.begin());
    unit.activeFactor = i < unit.kindFactors.size() ? unit.kindFactors[i] : 1.0;
    // Temperatures all have the factor 1 and differ by offset, so they take their own branches; K
    // stays unchanged. 25 degC becomes 298.15, and 77 degF becomes 45 / 1.8 + 273.15, also 298.15.
    if (unit.kindName != "temperature") {
      doubleValue *= unit.activeFactor;
    } else if (unit.givenUnit == "degC" || unit.givenUnit == "Celcius") {
      doubleValue += 273.15;
    } else if (unit.givenUnit == "degF") {
      doubleValue = (doubleValue - 32.0) / 1.8 + 273.15;
    }
    return messages;
  }
  std::string text = "unit '" + unit.givenUnit + "' not valid for '" + fullName + "' (valid units are: ";
  for (const std::string& unitName : unit.kindUnits) text += "'" + unitName + "', ";
  text += ")";
  messages.AddError(text);
  return messages;
}

// Temperatures are recognised by the unit text before the factor search, whose factor 1 would drop
// the offset. 298.15 in degF gives 25 * 1.8 + 32 = 77.
double ValueInGivenUnit(double internalValue, const std::string& unitText) {
  if (unitText == "degC" || unitText == "Celcius") return internalValue - 273.15;
  if (unitText == "degF") return (internalValue - 273.15) * 1.8 + 32.0;
  double factor = 1.0;
  GetUnitFactor(unitText, factor);
  return factor != 0.0 ? internalValue / factor : internalValue;
}
