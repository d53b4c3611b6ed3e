#pragma once
// The path-length enhancement Z of one side (Optical.TextZ.FrontZ or .RearZ): which
// light-trapping description the Text-Z model uses, and its parameters. The optical solver
// owns one per side; a user curve Z(alpha) is fitted with the three-parameter form below so
// that the loss breakdown can report Z0, Zp and Zinf for every description.
//
// Z parameterization, with x = alpha*W (alpha in 1/cm, W the absorber thickness in cm):
//   Z(x) = Zinf + ln(r - (r - 1) * exp(-x * Zp * Zinf)) / (x * Zp),  r = Z0 / Zinf,
// which tends to Z0 for weak absorption (x -> 0) and to Zinf for strong absorption.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "optics/SunSolveImportRecord.h"
#include "settings/hvObject.h"

class ResultSet;

class ZClass : public hvObject {
 public:
  std::string Type = "Green02-limit";
  double LatticeSpacing = 0.0;  // cm, of the 2D grating limit
  bool hexagonalLattice = false;
  SplineClass ZCurve;  // Z over the absorption coefficient (1/cm), Type "user"
  double Z0 = 0.0;
  double Zinf = 0.0;
  double Zp = 0.0;
  // Evaluate Z from Z0, Zp and Zinf whatever the Type; only FitZParameters sets it.
  bool UseParameterization = false;

  // Type and the settings of "user", "parameterization" and "2D-grating-limit"; the
  // other Types read nothing more and keep the fields they had.
  MessageList ReadSettings(ParameterClass& settings) override;

  // A "user" Z from a SunSolve side object ("alpha" in 1/cm and "Zcell"), then in use as its
  // fitted parameterization for the record's absorber thickness.
  MessageList SetFromSunSolve(const nlohmann::json& side, const SunSolveImportRecord& record);

  // ZCurve from Z values over absorption coefficients (1/cm), in any order, through the points
  // with alpha > 0, of exactly equal alpha the first: wavelengths beyond the band gap share
  // alpha = 0, where no curve over alpha exists. Without such a point the curve stays as it was.
  MessageList SetZCurve(const std::vector<double>& alpha, const std::vector<double>& Z);

  // Fits Z0, Zp and Zinf to the knots of ZCurve for the thickness W (cm), using the knots
  // with 0.03 < alpha*W < 30 and Z > 1. Fewer than three such knots change nothing and say
  // nothing; a fit with R2 below 0.9 is an error and changes nothing. With useFlag set a
  // successful fit also sets UseParameterization.
  MessageList FitZParameters(double W, bool useFlag);

  // "<side>Z: Z0", "<side>Z: Zinf" and "<side>Z: Zp" in the Scalars table of the point,
  // side "Front" or "Rear".
  void WriteParameterResults(ResultSet& results, const std::string& side) const;

  // Z of this form at the absorption coefficient alpha (1/cm) of an absorber of index n and
  // thickness W (cm); the weak-absorption limit at alpha = 0.
  double GetZ(double n, double alpha, double W) const;
  // The Z that, applied to the band-to-band coefficient alpha alone, gives the band-to-band
  // share alpha/(alpha + alphaFCA) of what this form absorbs; lambda in cm. Never below 1.
  double GetGenerationZ(double lambda, double n, double alpha, double alphaFCA, double W) const;
  // The Z form's Type, by which the optics choose their solve path.
  const std::string& GetModelTypeString() const { return Type; }
};

// Green 2002 (Prog. Photovolt. 10, 235) Lambertian light-trapping limit of a slab with a perfect rear reflector,
// Z = 4 + ln(n^2 - (n^2 - 1) e^(-4x)) / x at x = alpha*W; 4n^2 at x = 0, 4 for x >> 1.
double Green02LimitZ(double n, double x);

// The parameterization above at x = alpha*W.
double ZParameterization(double Z0, double Zp, double Zinf, double x);

// The fit model of FitZParameters: parameters (Z0, Zp, Zinf), y := Z at every x.
MessageList ZParameterizationModel(std::vector<double> parameters, std::vector<double> x,
                                   std::vector<double>& y, void* context);
