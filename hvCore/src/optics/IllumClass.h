#pragma once
// The illumination of one side of the device (Optical.FrontIllumination or
// Optical.RearIllumination): whether the side is lit, the photon current of every wavelength
// bin of the illumination grid and the incident power used for efficiencies. The optical
// solver owns one per side and reads it after the grids of the spectral tables are built.
//
// Photon current of a spectral irradiance I (W cm-2 nm-1) at wavelength lambda (nm):
//   j = I * lambda * 1e-7 / (h*c) * q  in A cm-2 nm-1,
// with h*c = 1.9864458241717584e-23 J cm and q = 1.602176e-19 C. Bin i of the grid runs
// between the midpoints with its neighbours; the two end bins reach half a step outside.
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "materials/OpticalDataClass.h"
#include "settings/hvObject.h"

class IllumClass : public hvObject {
 public:
  std::vector<double> wavelengths;    // nm, the bins: the illumination grid or one wavelength
  std::vector<double> photonCurrent;  // A/cm2 per bin at Scale 1
  double usableCurrent = 0.0;         // A/cm2, Scale times the sum of the bins
  double Scale = 1.0;
  double incidentPower = -1.0;  // W/cm2 for efficiencies; -1 for monochromatic or user light
  bool enabled = false;
  // The reader of the reference spectra; the optical solver lends both sides its own one,
  // so repeated reads do not reopen the file. Without a loan the object uses its own.
  OpticalDataClass* spectra = nullptr;

  // Reads the side's group on every call (a disabled side keeps its bins and Scale):
  // 'AM1.5g' and 'AM0' from the optical-data file at 0.1 and 0.1367 W/cm2 per unit Scale,
  // 'XY' or 'file' spectra integrated over the bins, or one 'monochromatic' line.
  MessageList ReadSettings(ParameterClass& settings) override;

  // The current (A/cm2) of a spectral quantity under this light: the sum over the bins of
  // photonCurrent x value x Scale, with one value per bin (an absorptance gives the
  // generation current of that absorption). current is left unchanged on a size mismatch.
  MessageList IntegrateSpectrum(std::vector<double> values, double& current) const;

 private:
  OpticalDataClass ownSpectra;
  MessageList ReadUserSpectrum(ParameterClass& spectrum);
};

// Power density of one sun of the reference spectra, W/cm2.
constexpr double AM15gPowerPerSun = 0.1;
constexpr double AM0PowerPerSun = 0.1367;
