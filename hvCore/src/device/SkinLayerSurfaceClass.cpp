/*
 * Computes the recombination current at a layer's surface and reads the settings of the surface
 * and of the interface to the contact. The surface settings choose a model by name;
 * GetRecombinationVelocities turns it into one velocity for electrons and one for holes, and
 * ComputeSurfaceRecombination puts these into a Shockley-Read-Hall rate with its derivatives. The
 * model name ties the steps together: a new model needs a branch in the velocities and, if it has
 * parameters, one in the reading. The interface part only stores values.
 */
#include "device/SkinLayerSurfaceClass.h"
#include "device/SettingAccess.h"

#include <algorithm>
#include <cmath>

#include "materials/PhysicalConstants.h"
#include "materials/RecombinationModels.h"
#include "materials/SemiconductorStateClass.h"

namespace {

// Serves as a divisor, which makes the term of that carrier vanish without a special case in the
// rate.
constexpr double kUnlimited = 1e30;  // cm/s: the other carrier alone limits the rate
constexpr double kScaleFloor = 500.0;

// Scales only velocities above 500 and leaves the unlimited marker alone, so a carrier that sets
// no limit stays that way. The result never drops below 500: with f = 0.1, 1e7 becomes 1e6, but
// 2000 becomes 500 rather than 200. Values of 500 or less pass unchanged, including 0.
double Scaled(double S, double f) {
  if (S > kScaleFloor && S < kUnlimited) return std::max(kScaleFloor, S * std::max(f, 1e-10));
  return S;
}

}  // namespace

// Any stack name other than SiOxNy-SiNx falls through to the second set of each pair.
SurfaceCoefficients Kimmerle2016Coefficients(bool charge, const std::string& stack, bool textured) {
  const bool oxynitride = stack == "SiOxNy-SiNx";
  if (charge) {
    if (oxynitride) return textured ? SurfaceCoefficients{4692, 13.3, 0.8, 3.2} : SurfaceCoefficients{2671, 14.3, 0.8, 3.2};
    return textured ? SurfaceCoefficients{2801, 36, 0.9, 3} : SurfaceCoefficients{855, 36, 0.9, 3};
  }
  if (oxynitride) return textured ? SurfaceCoefficients{2158, 15.9, 1.0, 3} : SurfaceCoefficients{1184, 17.1, 1.0, 3};
  return textured ? SurfaceCoefficients{1531, 26, 0.9, 3} : SurfaceCoefficients{424, 26, 0.9, 3};
}

SurfaceCoefficients Wolf2021Coefficients() { return {3055, 0.3966, 0.5179, 4.029}; }

// N is in cm-3. At 1e19 the two terms give 200 + 130 = 330 cm/s; the second takes over at high
// density until the cap, and N = 0 gives 0.
double Altermatt2002Velocity(double N) {
  const double x = N / 1e19;
  return std::min(1e7, 200.0 * std::pow(x, 0.2) + 130.0 * std::pow(x, 2.4));
}

double Min2014Velocity(double g) { return std::min(1.56e7, 1091.0 * std::pow(g, 1.37) + 0.6 * std::pow(g, 3.84)); }

// Reads only the parameters of the chosen model. The others keep earlier values, which does no
// harm to the velocities because those are selected by the same name.
MessageList SkinLayerSurfaceClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  model = ReadSetting(settings, "Type")->textValue;
  fixedCharge = ReadSetting(settings, "FixedCharge")->doubleValue;
  if (model == "S") {
    Sn = ReadSetting(settings, "Sn")->doubleValue;
    Sp = ReadSetting(settings, "Sp")->doubleValue;
    EtEi = ReadSetting(settings, "Et_Ei")->doubleValue;
  } else if (model == "Sn") {
    Sn = ReadSetting(settings, "Sn")->doubleValue;
  } else if (model == "Sp") {
    Sp = ReadSetting(settings, "Sp")->doubleValue;
  } else if (model == "Dit-sigma") {
    sigman = ReadSetting(settings, "sigman")->doubleValue;
    sigmap = ReadSetting(settings, "sigmap")->doubleValue;
    EtEi = ReadSetting(settings, "Et_Ei")->doubleValue;
    Dit = ReadSetting(settings, "Dit")->doubleValue;
    vth = ReadSetting(settings, "vth")->doubleValue;
    vthTdep = ReadSetting(settings, "vthTdep")->boolValue;
  } else if (model == "Si-Wolf2021") {
    coefficients = Wolf2021Coefficients();
  } else if (model == "Si-Kimmerle2016") {
    ParameterClass& kimmerle = *ReadSetting(settings, "Kimmerle2016");
    const bool charge = ReadSetting(kimmerle, "Charge")->boolValue;
    if (fixedCharge != 0.0 && !charge) {
      messages.AddError(
          "when using the Kimmmerle 2016 surface recombination model in combination with an explizit fixed "
          "charge, one must set .Kimmerle2016.Charge = 1; or set FixedCharge to zero");
      return messages;
    }
    coefficients = Kimmerle2016Coefficients(charge, ReadSetting(kimmerle, "Stack")->textValue,
                                            ReadSetting(kimmerle, "Texture")->boolValue);
  }
  // ComputeSurfaceRecombination uses EtEi for each model, so a value from an earlier one must not
  // remain. At 0 the trap level gives n1 = p1 = ni.
  if (model != "S" && model != "Dit-sigma") EtEi = 0.0;
  return messages;
}

void SkinLayerSurfaceClass::GetRecombinationVelocities(const SemiconductorStateClass& state, double f,
                                                       double& Sn0, double& Sp0) const {
  const double g = state.NDtot / 1e19;
  const auto fit = [&] { return coefficients.a1 * std::pow(g, coefficients.e1) + coefficients.a2 * std::pow(g, coefficients.e2); };
  // A name without a branch below keeps both velocities at 0, which the caller treats as no
  // recombination.
  Sn0 = Sp0 = 0.0;
  if (model == "S") {
    Sn0 = Sn;
    Sp0 = Sp;
  } else if (model == "Sn") {
    Sn0 = Sn;
    Sp0 = kUnlimited;
  } else if (model == "Sp") {
    Sn0 = kUnlimited;
    Sp0 = Sp;
  } else if (model == "Si-SiNx-Min2014") {
    Sn0 = 1e7;
    Sp0 = Min2014Velocity(g);
  } else if (model == "Si-SiO2-Altermatt2002") {
    // The fit is evaluated for donors and acceptors, and the more heavily doped polarity sets the
    // velocity for both carriers.
    Sn0 = Sp0 = std::max(Altermatt2002Velocity(state.ND), Altermatt2002Velocity(state.NA));
  } else if (model == "Si-Kimmerle2016" || model == "Si-Wolf2021") {
    Sn0 = 1e7;
    Sp0 = fit();
  } else if (model == "Dit-sigma") {
    // Thermal velocity grows with the square root of temperature, relative to 300 K; at 330 K the
    // factor is about 1.049.
    const double factor = vthTdep ? std::sqrt(state.T / 300.0) : 1.0;
    Sn0 = Dit * sigman * vth * factor;
    Sp0 = Dit * sigmap * vth * factor;
  }
  Sn0 = Scaled(Sn0, f);
  Sp0 = Scaled(Sp0, f);
}

// Evaluates J = q (np - ni^2) / D, which is 0 at equilibrium and positive under injection. All
// outputs are cleared first, so the early returns leave defined zeros.
MessageList SkinLayerSurfaceClass::ComputeSurfaceRecombination(const SemiconductorStateClass& state, double f,
                                                               double& J, double& dJdv1, double& dJdv2,
                                                               double& dJdv3) const {
  J = dJdv1 = dJdv2 = dJdv3 = 0.0;
  if (model == "off" || model.empty()) return MessageList();
  double Sn0 = 0.0, Sp0 = 0.0;
  GetRecombinationVelocities(state, f, Sn0, Sp0);
  // A velocity of 0 stops the recombination: D is infinite and J is 0 with all derivatives,
  // where the quotient rule would give infinity over infinity.
  if (!(Sn0 > 0.0) || !(Sp0 > 0.0)) return MessageList();
  const StateValues& v = state.Values;
  const RecombinationIntrinsic reference = RecombinationIntrinsicDensity(state);
  const double ni = reference.ni;
  const double n1 = ni * std::exp(EtEi / state.Vt);
  const double p1 = ni * std::exp(-EtEi / state.Vt);
  const double D = (v.p + p1) / Sn0 + (v.n + n1) / Sp0;
  const double excess = v.np - ni * ni;
  const double q = PhysicalConstants::ElementaryCharge;
  J = q * excess / D;
  double* outs[3] = {&dJdv1, &dJdv2, &dJdv3};
  // This order fixes the meaning of the three outputs: electron Fermi level, hole Fermi level,
  // potential. The entries of reference.d are used in the same order.
  const StateDerivative variables[3] = {dEFn, dEFp, dPsi};
  for (int k = 0; k < 3; ++k) {
    // n1 and p1 follow the equilibrium reference, which moves with the narrowing.
    const StateValues& d = state.Derivatives[variables[k]];
    const double relativeNi = ni > 0.0 ? reference.d[k] / ni : 0.0;
    // Since n1 and p1 are proportional to ni, their derivatives are the values themselves times
    // the relative change of ni. The quotient rule then combines dD with the derivative of the
    // excess.
    const double dD = (d.p + p1 * relativeNi) / Sn0 + (d.n + n1 * relativeNi) / Sp0;
    *outs[k] = q * ((d.np - 2.0 * ni * reference.d[k]) / D - excess * dD / (D * D));
  }
  return MessageList();
}

// Adds no messages of its own. SkinLayerClass looks at barrierHeightType, contactPolarity and
// insulatorEnabled afterwards, so this must run before the layer's type is handled.
MessageList SkinLayerInterfaceClass::ReadSettings(ParameterClass& settings) {
  minorityThermionicEmission = ReadSetting(settings, "MinorityThermionicEmission")->boolValue;
  ohmicResistivity = ReadSetting(settings, "OhmicResistivity")->doubleValue;
  // Not taken from the settings: each read puts charge and permittivity back to neutral values.
  interfaceCharge = 0.0;
  interfaceChargePermittivity = 1.0;
  contactPolarity = ReadSetting(settings, "ContactPolarity")->textValue;
  ParameterClass& heightType = *ReadSetting(settings, "BarrierHeightType");
  if (heightType.active) barrierHeightType = heightType.textValue;
  if (barrierHeightType == "user") barrierHeight = ReadSetting(settings, "BarrierHeight")->doubleValue;
  ParameterClass& insulator = *ReadSetting(settings, "Insulator");
  // Enable counts only in an active group. When the insulator is off its parameters are not
  // refreshed, so insulatorEnabled must be tested before using them.
  insulatorEnabled = insulator.active && ReadSetting(insulator, "Enable")->boolValue;
  if (insulatorEnabled) {
    insulatorThickness = ReadSetting(insulator, "Thickness")->doubleValue;
    insulatorPermittivity = ReadSetting(insulator, "RelativePermittivity")->doubleValue;
    electronBarrier = ReadSetting(insulator, "ElectronBarrier")->doubleValue;
    holeBarrier = ReadSetting(insulator, "HoleBarrier")->doubleValue;
    electronEffectiveMass = ReadSetting(insulator, "ElectronEffectiveMass")->doubleValue;
    holeEffectiveMass = ReadSetting(insulator, "HoleEffectiveMass")->doubleValue;
  }
  return MessageList();
}
