#pragma once
// The lumped optics of a skin: what happens to light that crosses it from inside (internal
// reflection, parasitic absorption per pass, scattering) and from outside (its external
// optics). The optical model reads them per skin; the domain-wide internal optics of the
// front and the rear (GlobalInternalOpticalClass) are owned by the optical model, which
// accumulates its skins into them.
#include <cstddef>
#include <string>
#include <vector>

#include "device/TextClass.h"
#include "foundation/MessageList.h"
#include "settings/hvObject.h"

class SkinFeatureClass;

class LumpedInternalOpticalClass : public hvObject {
 public:
  double Rint = 0.0;       // -1 when ideal: the optical model then takes 1 - 1/n^2
  double RintFirst = 0.0;  // internal reflection of the first internal pass
  double Appp = 0.0;       // parasitic absorption per perpendicular pass (ApppType 'user')
  double diffuseTotal = 0.0;  // area-weighted sums of the skins' flags (global instance)
  double scatterTotal = 0.0;
  bool diffuse = false;
  bool scatter = false;
  bool RintIdeal = false;
  bool ApppInFirstPass = false;
  std::string ApppType;  // "user" or "from layers"
  const SkinFeatureClass* skin = nullptr;  // not owned; the skin whose layers absorb ('from layers')

  MessageList ReadSettings(ParameterClass& settings) override;
  // Parasitic absorption per pass at the wavelength (nm): Appp for 'user', else that of the
  // skin's layers together; 0 without skin or layers.
  double GetAppp(double wavelength) const;
  // GetAppp when the absorption also counts in the first pass, else 0.
  double GetApppFirstPass(double wavelength) const;
  // The parasitic absorption per pass tabulated at that index of the illumination grid
  // (luminescence grid); 0 where nothing is tabulated, as for a skin's own optics.
  virtual double GetApppAtIndex(size_t index) const;
  virtual double GetApppAtLuminescenceIndex(size_t index) const;
};

class GlobalInternalOpticalClass : public LumpedInternalOpticalClass {
 public:
  std::vector<double> firstGridAppp, secondGridAppp;  // Appp on the two wavelength grids
  std::vector<double> firstGrid, secondGrid;          // nm

  // Starts the accumulation over the skins on the optical model's illumination and
  // luminescence grids (nm): takes both grids, sizes the parasitic absorption on each to its
  // grid with every entry 0, and zeroes Rint, RintFirst and the two totals.
  void SetWavelengths(const std::vector<double>& illumination, const std::vector<double>& luminescence);
  // Adds one skin's internal optics with the weight x (its area fraction): Rint, RintFirst
  // and the parasitic absorption on both grids weighted; Diffuse (Scatter) is on when the
  // weighted sum of the skins' flags rounds to a nonzero integer, i.e. from half the area on;
  // the ApppType becomes the skin's.
  void AddWeighted(const LumpedInternalOpticalClass& skin, double x);
  double GetApppAtIndex(size_t index) const override;
  double GetApppAtLuminescenceIndex(size_t index) const override;
};

class LumpedOpticalClass : public hvObject {
 public:
  LumpedInternalOpticalClass Internal;
  TextClass External;

  MessageList ReadSettings(ParameterClass& settings) override;
};
