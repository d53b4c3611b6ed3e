/*
 * Turns the light settings of one device side into a photon current per wavelength bin.
 * ReadSettings fills the bins from a single line, a reference spectrum or a user curve, and sums
 * them into usableCurrent. IntegrateSpectrum later weights the same bins with a spectral quantity.
 * The grid comes from the shared spectral tables, so illumWavelengths must be final before
 * ReadSettings runs.
 */
#include "optics/IllumClass.h"

#include "foundation/SplineClass.h"
#include "materials/PhysicalConstants.h"
#include "optics/WavelengthTables.h"

MessageList IllumClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  enabled = settings.Lookup("Enable")->boolValue;
  // Cleared before the early return, so a disabled side reports no current, and the summation at
  // the end starts from zero.
  usableCurrent = 0.0;
  if (!enabled) return messages;

  wavelengths = GetSpectralTables().illumWavelengths;
  incidentPower = -1.0;
  Scale = settings.Lookup("Scale")->doubleValue;
  ParameterClass& spectrum = *settings.Lookup("Spectrum");
  const std::string type = spectrum.Lookup("Type")->GetStringValue();
  if (type == "monochromatic") {
    // The tree holds cm, so 8e-5 becomes 800 nm. The single line replaces the grid by one bin, and
    // a flux of 3e17 photons gives about 0.048 A/cm2.
    wavelengths = {spectrum.Lookup("MonoWavelength")->doubleValue * 1e7};
    photonCurrent = {spectrum.Lookup("MonoFlux")->doubleValue * PhysicalConstants::ElementaryCharge};
    usableCurrent = photonCurrent[0] * Scale;
    return messages;
  }
  if (wavelengths.size() < 2) {
    messages.AddError("internal: illumination grid of " + std::to_string(wavelengths.size()) +
                      " wavelengths, please report bug");
    return messages;
  }
  if (type == "AM1.5g" || type == "AM0") {
    OpticalDataClass& reader = spectra ? *spectra : ownSpectra;
    std::vector<double> grid = wavelengths;
    std::vector<double> currents;
    messages.Merge(reader.GetSpectrum(type, grid, currents));
    if (messages.hasError) return messages;
    photonCurrent = std::move(currents);
    // Half a sun of AM0 (Scale 0.5) gives 0.06835 W/cm2.
    incidentPower = Scale * (type == "AM0" ? AM0PowerPerSun : AM15gPowerPerSun);
  } else {
    messages.Merge(ReadUserSpectrum(spectrum));
    if (messages.hasError) return messages;
  }
  for (double current : photonCurrent) usableCurrent += Scale * current;
  return messages;
}

MessageList IllumClass::ReadUserSpectrum(ParameterClass& spectrum) {
  MessageList messages;
  std::vector<double> x, y;
  messages.Merge(spectrum.GetCurveData(x, y));
  if (messages.hasError) return messages;
  for (size_t i = 0; i < x.size(); ++i) {
    // The wavelength must be in nm before the next step, which uses it to turn irradiance into
    // photon current.
    x[i] *= 1e7;
    if (i < y.size()) y[i] = PhotonCurrentPerNm(y[i], x[i]);
  }
  SplineClass curve;
  messages.Merge(curve.Build(x, y));
  if (messages.hasError) {
    messages.AddError("during evaluating user-defined spectrum; check your spectrum data");
    return messages;
  }
  // There is one more edge than there are bins: wavelengths 250, 255 and 260 have the edges 247.5,
  // 252.5, 257.5 and 262.5. Integrating between them keeps narrow features of the user curve that
  // sampling at the bin centres could miss.
  const std::vector<double> edges = SpectrumBinEdges(wavelengths);
  std::vector<double> currents(wavelengths.size());
  for (size_t i = 0; i < currents.size(); ++i) currents[i] = curve.Integrate(edges[i], edges[i + 1]);
  photonCurrent = std::move(currents);
  return messages;
}

MessageList IllumClass::IntegrateSpectrum(std::vector<double> values, double& current) const {
  if (values.size() != photonCurrent.size())
    return MessageListWithError("internal: mismatch of vector size during spectrum integration");
  current = 0.0;
  // Bins of 0.01 and 0.02 with values 0.5 and 1 at Scale 2 give 0.05 A/cm2; values of 1 throughout
  // reproduce usableCurrent.
  for (size_t i = 0; i < values.size(); ++i) current += photonCurrent[i] * values[i] * Scale;
  return {};
}
