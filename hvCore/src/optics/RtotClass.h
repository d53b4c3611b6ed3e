#pragma once
// Total reflection Rtot of one illuminated side, measured on a sample of its own thickness W
// and temperature, split into the external reflection Rext (reflected before entering the
// absorber) and the escape reflection Resc (light that entered and left again). Where
// alpha*W > 4 all of Rtot is external; below, Rext is extrapolated from a fit in a window of
// strong absorption (a constant, a polynomial in the wavelength, or a coating of one
// oscillator layer on the sample's texture) and Resc is the rest. An optional metal-grid
// correction assumes zero metal-free reflection at the reflection minimum and so yields the
// grid's shading fraction f: R' = (Rtot - f Rm) / (1 - f), f = Rtot(min) / Rm(min).
// The optical solver owns one per side. Wavelengths in nm, thicknesses in cm, T in K.
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "materials/nkClass.h"
#include "settings/hvObject.h"
#include "texture/RTTMMModel.h"

class ResultSet;
class TextClass;

class RtotClass : public hvObject {
 public:
  bool Defined = false;
  bool LightTrappingFitted = false;
  double RintFront = 0.0;
  double RintRear = 0.0;
  double SampleThickness = 0.0;    // cm
  double SampleTemperature = 0.0;  // K
  double MetalShadingFraction = -1.0;
  double TextureAngle = 0.0;  // rad
  std::vector<double> Wavelengths;  // nm, ascending
  std::vector<double> Rtot;
  std::vector<double> Resc;
  std::vector<double> Rext;
  // Fit points of the light-trapping fit: Rext, wavelength (nm; also the extrapolation's fit
  // window), Resc, alpha (1/cm), n and alpha_FCA (1/cm) of the bulk at the sample temperature.
  std::vector<double> FitRext;
  std::vector<double> FitWavelengths;
  std::vector<double> FitResc;
  std::vector<double> FitAlpha;
  std::vector<double> FitN;
  std::vector<double> FitAlphaFCA;
  std::vector<double> MetalReflectivityValues;
  std::string Side;  // "front" or "rear"
  std::string SurfaceMorphology;
  nkClass* BulkOptics = nullptr;  // not owned
  nkClass CoatingOptics;
  std::vector<nkClass*> CoatingLayers;
  SplineClass MetalReflectivityCurve;
  TextClass* TextSettings = nullptr;  // not owned
  RTTMMModel ReflectionModel;

  RtotClass();
  RtotClass(const RtotClass&) = delete;
  RtotClass& operator=(const RtotClass&) = delete;
  ~RtotClass() override;

  // Reads the side's Rtot group (Optical.TextZ.FrontRtot or .RearRtot) and splits Rtot.
  // Side, BulkOptics and TextSettings must be set; BulkOptics is left at the sample
  // temperature.
  MessageList ReadSettings(ParameterClass& settings) override;

  // Reflection of one oscillator coating (band gap Eg in eV, thickness d in cm) on the bulk
  // with SurfaceMorphology and TextureAngle, at the wavelengths (nm).
  MessageList EvaluateRTTMM(double Eg, double d, const std::vector<double>& wavelengths,
                            std::vector<double>& R);

  // External reflection of the whole side at the wavelengths (nm), metal grid included:
  // (1 - f) Rext(lambda) + f Rmetal(lambda) with f = MetalShadingFraction; without a metal
  // correction (f < 0) the metal-free Rext alone.
  std::vector<double> GetExternalReflection(std::vector<double> wavelengths) const;

  // The Rtot curve, its shading fraction, its split and the fitted Rint into the results of
  // the current point, group "optics: Rtot". Writes nothing when not Defined; never fails.
  MessageList WriteResults(ResultSet& results) const;

 private:
  std::string GroupName() const;
};

// Group name of a side's Rtot settings: 'Optical.TextZ.FrontRtot' or '...RearRtot'.
std::string RtotGroupName(const std::string& side);

// Index of the reflection minimum (step search from the long-wavelength end over the points
// with aW > 4 that lie below their three longer-wavelength neighbours; a lower candidate
// within 50 nm of the current one replaces it), or -1 when there are fewer than 7 points or no
// candidate.
int FindReflectionMinimum(const std::vector<double>& wavelengths, const std::vector<double>& R,
                          const std::vector<double>& aW);

// Rext = p0 + p1 x + p2 x^2 with as many terms as parameters (1 to 3); x in nm.
MessageList RtotPolynomialModel(std::vector<double> parameters, std::vector<double> x,
                                std::vector<double>& y, void* context);
MessageList RtotPolynomialJacobian(std::vector<double> parameters, std::vector<double> x,
                                   std::vector<double> y, double** J, void* context);
// The coating model of the RT-TMM extrapolation; context is the RtotClass; parameters (Eg, d).
MessageList RtotRTTMMModelCallback(std::vector<double> parameters, std::vector<double> x,
                                   std::vector<double>& y, void* context);
