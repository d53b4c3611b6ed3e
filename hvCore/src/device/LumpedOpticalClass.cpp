/*
 * Reads a skin's internal and external optics and accumulates the internal optics of several skins
 * into one area-weighted set. A skin's absorption per pass is either a user constant or comes from
 * its layers at the requested wavelength. For the global set, SetWavelengths must run first to
 * size and zero the tables, then AddWeighted is called per skin, after which the values can be
 * looked up by grid index.
 */
#include "device/LumpedOpticalClass.h"
#include "device/SettingAccess.h"

#include <cmath>

#include "device/SkinFeatureClass.h"

namespace {

// Appp of exactly 1 would absorb everything on every pass; it is kept just below.
constexpr double kLargestAppp = 0.9999999;

}  // namespace

MessageList LumpedInternalOpticalClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  // Reset before the activity check, so that an inactive group does not keep the flag from an
  // earlier reading.
  ApppInFirstPass = false;
  if (!settings.active) return messages;
  ApppType = ReadSetting(settings, "ApppType")->textValue;
  if (ApppType == "user") {
    Appp = ReadSetting(settings, "Appp")->doubleValue;
    if (Appp == 1.0) Appp = kLargestAppp;
  } else {
    // Consulted only when the absorption comes from the layers. With a user value the flag stays
    // false and GetApppFirstPass returns 0.
    const ParameterClass& firstPass = *ReadSetting(settings, "ApppInFirstPass");
    if (firstPass.active) ApppInFirstPass = firstPass.boolValue;
  }
  const ParameterClass& ideal = *ReadSetting(settings, "RintIdeal");
  if (ideal.active) {
    RintIdeal = ideal.boolValue;
    Rint = -1.0;
    if (!RintIdeal) Rint = ReadSetting(settings, "Rint")->doubleValue;
  }
  diffuse = ReadSetting(settings, "Diffuse")->boolValue;
  scatter = ReadSetting(settings, "Scatter")->boolValue;
  // Must follow the reading of Rint, which it falls back on. For an ideal reflector the fallback
  // hands on the marker -1 as well.
  RintFirst =
      ReadSetting(settings, "RintFirstEnable")->boolValue ? ReadSetting(settings, "RintFirst")->doubleValue : Rint;
  return messages;
}

double LumpedInternalOpticalClass::GetAppp(double wavelength) const {
  if (ApppType == "user") return Appp;
  if (skin == nullptr) return 0.0;
  return skin->GetLayerAbsorptance(wavelength);
}

double LumpedInternalOpticalClass::GetApppAtIndex(size_t) const { return 0.0; }

double LumpedInternalOpticalClass::GetApppAtLuminescenceIndex(size_t) const { return 0.0; }

double GlobalInternalOpticalClass::GetApppAtIndex(size_t index) const {
  // An index beyond the table gives 0, which also covers calls made before SetWavelengths.
  return index < firstGridAppp.size() ? firstGridAppp[index] : 0.0;
}

double GlobalInternalOpticalClass::GetApppAtLuminescenceIndex(size_t index) const {
  return index < secondGridAppp.size() ? secondGridAppp[index] : 0.0;
}

double LumpedInternalOpticalClass::GetApppFirstPass(double wavelength) const {
  return ApppInFirstPass ? GetAppp(wavelength) : 0.0;
}

void GlobalInternalOpticalClass::SetWavelengths(const std::vector<double>& illumination,
                                                const std::vector<double>& luminescence) {
  firstGrid = illumination;
  secondGrid = luminescence;
  // Also discards the sums of an earlier accumulation, so the skins can be added afresh. The flags
  // diffuse and scatter are not touched here; AddWeighted derives them from the totals.
  firstGridAppp.assign(firstGrid.size(), 0.0);
  secondGridAppp.assign(secondGrid.size(), 0.0);
  Rint = 0.0;
  RintFirst = 0.0;
  diffuseTotal = 0.0;
  scatterTotal = 0.0;
}

void GlobalInternalOpticalClass::AddWeighted(const LumpedInternalOpticalClass& skin, double x) {
  Rint += x * skin.Rint;
  RintFirst += x * skin.RintFirst;
  // The flags follow the running totals, so they are final only after the last skin. One diffuse
  // skin of weight 0.25 rounds to 0 and leaves the flag off; a second one brings the total to 0.5,
  // which rounds to 1 and turns it on.
  if (skin.diffuse) diffuseTotal += x;
  if (skin.scatter) scatterTotal += x;
  // std::round takes halves away from zero.
  diffuse = std::round(diffuseTotal) != 0.0;
  scatter = std::round(scatterTotal) != 0.0;
  // Each wavelength is evaluated on the skin itself, so user constants and layer absorption can be
  // mixed in one table.
  for (size_t i = 0; i < firstGrid.size() && i < firstGridAppp.size(); ++i)
    firstGridAppp[i] += x * skin.GetAppp(firstGrid[i]);
  for (size_t i = 0; i < secondGrid.size() && i < secondGridAppp.size(); ++i)
    secondGridAppp[i] += x * skin.GetAppp(secondGrid[i]);
  // Not weighted: the skin added last decides.
  ApppType = skin.ApppType;
}

MessageList LumpedOpticalClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  if (!settings.active) return messages;
  ParameterClass& internal = *ReadSetting(settings, "Internal");
  if (internal.active) {
    messages.Merge(Internal.Initialize(internal, &changed));
    // An error in the internal optics leaves External unread.
    if (messages.hasError) return messages;
  }
  ParameterClass& external = *ReadSetting(settings, "External");
  if (external.active) messages.Merge(External.Initialize(external, &changed));
  return messages;
}
