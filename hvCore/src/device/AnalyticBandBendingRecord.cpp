/*
 * Computes the currents and the field at one face of a layer stack, with their derivatives with
 * respect to the variables of the semiconductor node beside it. SetInterfaceParameters comes
 * first, because Init reads the layer values it stores; Init then classifies the face from its two
 * side codes and prepares the offsets and the inverted band-bending table. Solve branches on that
 * kind, and its results depend on the conductivities already held in the shared semiconductor
 * state. GetFermiLevelOffset uses the same kind and offsets to give a boundary potential.
 */
#include "device/AnalyticBandBendingRecord.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "materials/MaterialClass.h"
#include "materials/PhysicalConstants.h"

namespace {
constexpr double ElementaryCharge = 1.602176e-19;     // C
constexpr double Permittivity0 = 8.8541878e-14;       // F/cm
constexpr double PlanckConstant = 6.62607004e-34;     // J s
constexpr double Pi = 3.14159265359;
constexpr double TwoElectronMassCharge = 2.918967142925312e-49;  // 2 m0 q, kg C
// Tied to TableKnots and TableStart: knot 0 lies at -1.9 V and knot 299 at +1.9 V. No knot falls
// on zero; knots 149 and 150 lie at about -0.00635 V and +0.00635 V. Changing the knot count alone
// would shift the upper end of the table.
constexpr double TableStep = 0.012709030100334447;  // V, 3.8 V over 299 intervals
constexpr double TableStart = -1.9;                  // V

double RelativePermittivityOf(const SemiconductorStateClass* state) {
  return state != nullptr && state->Material ? state->Material->RelativePermittivity : 0.0;
}
}  // namespace

double AnalyticBandBendingRecord::BandBendingKnot(double u, double g, double vt, double nodeWidth,
                                                  double permittivityRatio, double debyeLength) {
  const double x = u / vt;
  // cosh(x + g)/cosh(g) - tanh(g) x - 1 = cosh x - 1 + tanh g (sinh x - x) >= 0; only rounding
  // can make it negative.
  double radicand = std::cosh(x + g) / std::cosh(g) - std::tanh(g) * x - 1.0;
  if (radicand < 0.0) radicand = 0.0;
  const double signU = u > 0.0 ? 1.0 : (u < 0.0 ? -1.0 : 0.0);
  // The first term is the field across half a node, the second the transport layer's field scaled
  // to the semiconductor's permittivity. With positive widths and lengths both rise with u, so the
  // relation has a single inverse, which Init tabulates.
  return 2.0 * u / nodeWidth + permittivityRatio * signU * std::sqrt(2.0) * vt / debyeLength * std::sqrt(radicand);
}

double AnalyticBandBendingRecord::TunnellingFactor(double d, double m, double phi) {
  // A barrier that the insulator voltage pulls below the carrier's energy no longer attenuates
  // (phi - Vins/2 <= 0): the square root of its negative height would be not a number.
  const double height = std::max(phi, 0.0);
  // The factor 0.01 turns cm into m, and the constant already holds the charge, so the barrier
  // enters in volts. For d = 1e-7 cm, m = 1 and a barrier of 1 V the exponent is about -10.25 and
  // the factor about 3.5e-5.
  return std::exp(-2.0 * (0.01 * d) * std::sqrt(m * TwoElectronMassCharge * height) * 2.0 * Pi / PlanckConstant);
}

void AnalyticBandBendingRecord::SetInterfaceParameters(double width, SkinLayerClass& layer) {
  NodeWidth = width;
  // An activation energy of exactly -1 marks an unset value and counts as 0.
  ActivationEnergy = layer.activationEnergy == -1.0 ? 0.0 : layer.activationEnergy;
  DebyeLength = layer.debyeLength;
  WorkFunction = layer.workFunction;
  AnalyticBandBending = layer.transportModelType == "analytic band-bending";
  FixedCharge = layer.surface.fixedCharge;
  InterfaceCharge = layer.interface.interfaceCharge;
  InterfacePermittivity = layer.interface.interfaceChargePermittivity;
  LayerRef = &layer;
}

MessageList AnalyticBandBendingRecord::Init(SemiconductorStateClass* lower, SemiconductorStateClass* upper,
                                            int32_t lowerType, int32_t upperType,
                                            const SkinLayerInterfaceClass* settings) {
  MessageList messages;
  LowerState = lower;
  UpperState = upper;
  LowerType = lowerType;
  UpperType = upperType;
  InterfaceSettings = settings;
  // Direction is 1 when the semiconductor lies on the lower side of the face and -1 when it lies
  // on the upper side. Solve multiplies it by Mirror to get the face sign.
  Direction = 1;
  const auto isTransport = [](int32_t code) { return code == SidePType || code == SideNType; };
  // Contacts are tested before open ends, so a contact facing an empty side is still a contact.
  // This return leaves TerminalCode as it was, and Solve uses it to pick the carrier that crosses
  // the contact.
  if (lowerType == SideContact || upperType == SideContact) {
    Kind = KindContact;
    if (lowerType == SideContact) {
      SemiconductorState = upper;
      Direction = -1;
    } else {
      SemiconductorState = lower;
    }
    return messages;
  }
  if (lowerType == SideNone || upperType == SideNone) {
    Kind = KindOpenEnd;
    if (lowerType != SideNone) {
      SemiconductorState = lower;
    } else {
      SemiconductorState = upper;
      Direction = -1;
    }
    return messages;
  }
  if (lowerType == SideSemiconductor && upperType == SideSemiconductor) {
    Kind = KindSemiconductors;
    return messages;
  }
  if (isTransport(lowerType) && isTransport(upperType)) {
    Kind = KindTransportPair;
    if (lowerType == upperType) messages.AddError("two neighboring transport layers can not have the same conduction type");
    return messages;
  }
  // The earlier returns have taken the other pairings of the known side codes, so one side is a
  // transport layer and the other a semiconductor.
  Kind = KindTransport;
  if (isTransport(lowerType)) {
    NTypeTransport = lowerType == SideNType ? 1 : 0;
    Direction = -1;
    SemiconductorState = upper;
    TransportState = lower;
  } else {
    NTypeTransport = upperType == SideNType ? 1 : 0;
    SemiconductorState = lower;
    TransportState = upper;
  }
  if (settings == nullptr || SemiconductorState == nullptr || TransportState == nullptr ||
      !SemiconductorState->Material || !TransportState->Material) {
    messages.AddError("internal: a transport face needs its interface settings and both layer materials");
    return messages;
  }
  if (settings->contactPolarity == "same as conduction type") {
    TerminalCode = NTypeTransport;
  } else {
    // Any polarity text other than "n-type" selects holes, code 0.
    TerminalCode = settings->contactPolarity == "n-type" ? 1 : 0;
  }
  FlatBands = settings->barrierHeightType == "flat-bands";
  // Flat bands leave Vt, the Richardson factor and the offsets unset; Solve and
  // GetFermiLevelOffset take their own flat-band branches before they would need them.
  if (FlatBands) return messages;
  const double T = SemiconductorState->T;
  // At T = 300 K this is 120.173 * 90000, about 1.08e7 A/cm2.
  RichardsonFactor = RichardsonConstant * T * T;
  Vt = SemiconductorState->Vt;
  const double EgS = SemiconductorState->Eg;
  const double chiS = SemiconductorState->Material->ElectronAffinity;
  if (AnalyticBandBending) {
    const double EgT = TransportState->Eg;
    const double chiT = TransportState->Material->ElectronAffinity;
    // The distance of the Fermi level from midgap in units of Vt, positive for a p-type layer and
    // negated for an n-type one. A gap of 3 V, an activation energy of 0.2 V and Vt = 0.025 V give
    // 52 or -52.
    double g = (EgT / 2.0 - ActivationEnergy) / Vt;
    if (NTypeTransport != 0) g = -g;
    ReducedBulkPotential = g;
    const double ratio = RelativePermittivityOf(TransportState) / RelativePermittivityOf(SemiconductorState);
    std::vector<double> u(TableKnots), y(TableKnots);
    for (int32_t m = 0; m < TableKnots; ++m) {
      u[static_cast<size_t>(m)] = TableStep * m + TableStart;
      y[static_cast<size_t>(m)] = BandBendingKnot(u[static_cast<size_t>(m)], g, Vt, NodeWidth, ratio, DebyeLength);
    }
    // Evaluated at a field to give the band bending: the knots lie at y(u), the values are u.
    BandBendingTable.FlatEnds = true;
    messages.Merge(BandBendingTable.Build(y, u));
    if (messages.hasError) return messages;
    if (NTypeTransport != 0) {
      // In each branch the two offsets add up to the semiconductor's gap. With affinities of 4.3 V
      // in the transport layer and 4.0 V in the semiconductor, and a gap of 1.5 V, the electron
      // offset is 0.3 V and the hole offset 1.2 V.
      ConductionOffset = chiT - chiS;
      ValenceOffset = EgS - ConductionOffset;
    } else {
      ValenceOffset = (chiS + EgS) - (chiT + EgT);
      ConductionOffset = EgS - ValenceOffset;
    }
  } else if (settings->barrierHeightType == "user") {
    // The user's height belongs to the transport layer's own carrier; the other carrier gets the
    // rest of the gap.
    const double e = settings->barrierHeight;
    if (NTypeTransport != 0) {
      ConductionOffset = e;
      ValenceOffset = EgS - e;
    } else {
      ValenceOffset = e;
      ConductionOffset = EgS - e;
    }
  } else {
    ConductionOffset = WorkFunction - chiS;
    ValenceOffset = EgS - ConductionOffset;
  }
  return messages;
}

MessageList AnalyticBandBendingRecord::Solve(const NodeVariables& left, const NodeVariables& right, double& Jn,
                                             double& Jp, double& E, double& Jan, double& Jcat, DerivativeRecord& dJn,
                                             DerivativeRecord& dJp, DerivativeRecord& dE, DerivativeRecord& dJan,
                                             DerivativeRecord& dJcat, double V) {
  MessageList messages;
  Jn = Jp = E = Jan = Jcat = 0.0;
  // Clearing the records first matters because the branches below write only the entries they
  // need. Entries of the far node stay zero throughout.
  for (int32_t k = 0; k < 10; ++k) dJn[k] = dJp[k] = dE[k] = dJan[k] = dJcat[k] = 0.0;
  Sign = Mirror * Direction;
  if (Kind == KindSemiconductors || Kind == KindTransportPair || Kind == KindInterior) return messages;
  const bool nearLeft = Sign == 1;
  const NodeVariables& nearNode = nearLeft ? left : right;
  const NodeVariables& farNode = nearLeft ? right : left;
  const double h = nearNode.width / 2.0;
  // Maps a variable to its entry for the near node: variable 2 goes to entry 5 if that node is on
  // the left and to entry 4 if it is on the right.
  const auto at = [nearLeft](size_t k) { return nearLeft ? 2 * k + 1 : 2 * k; };
  const double s = static_cast<double>(Sign);
  SemiconductorStateClass* state = SemiconductorState;
  // Written as a negated comparison so that a width that is not a number is refused as well as
  // zero or a negative one.
  if (state == nullptr || !(h > 0.0)) {
    messages.AddError("internal: a face of the detailed stack has no semiconductor node");
    return messages;
  }

  double majority = 0.0;
  if (Kind == KindTransport) {
    // Half of the applied voltage is assigned to this face, with opposite signs for the two
    // carriers.
    majority = TerminalCode == 1 ? V / 2.0 + farNode.un : farNode.up - V / 2.0;
    TransportMajorityPotential = majority;
  }
  // Ohmic exchange of one carrier with the far side through the near node's conductivity.
  const auto ohmic = [&](bool electrons, double& J, DerivativeRecord& dJ) {
    const double step = electrons ? farNode.un - nearNode.un : farNode.up - nearNode.up;
    const double sigma = electrons ? state->Values.SigmaN : state->Values.SigmaP;
    const auto dSigma = [&](size_t k) {
      return electrons ? state->Derivatives[k].SigmaN : state->Derivatives[k].SigmaP;
    };
    J = s * step * sigma / h;
    const size_t own = electrons ? dEFn : dEFp;
    const size_t other = electrons ? dEFp : dEFn;
    // Product rule: the near node's own potential changes both the conductivity and the step, and
    // the step falls as that potential rises, hence the second term. The other two variables act
    // through the conductivity alone.
    dJ[at(own)] = s * (step / h * dSigma(own) - sigma / h);
    dJ[at(other)] = s * step / h * dSigma(other);
    dJ[at(dPsi)] = s * step / h * dSigma(dPsi);
  };
  const auto ohmicContact = [&]() {
    if (TerminalCode == 1) ohmic(true, Jn, dJn);
    if (TerminalCode == 0) ohmic(false, Jp, dJp);
  };
  const double epsS = RelativePermittivityOf(state);

  if (Kind == KindContact) {
    // The field follows from the sheet charge alone, so its derivatives stay zero. A charge of
    // 1e12 per cm2 at relative permittivity 10 gives about 1.8e5 V/cm in magnitude.
    E = -s * FixedCharge * ElementaryCharge / (Permittivity0 * epsS);
    ohmicContact();
    return messages;
  }
  if (Kind == KindOpenEnd) {
    E = -s * (farNode.psi - nearNode.psi) / h;
    dE[at(dPsi)] = s / h;
    ohmic(true, Jn, dJn);
    ohmic(false, Jp, dJp);
    return messages;
  }
  if (Kind != KindTransport) return messages;
  if (FlatBands) {
    ohmicContact();
    return messages;
  }
  if (InterfaceSettings == nullptr) {
    messages.AddError("internal: a transport face has no interface settings");
    return messages;
  }
  // Thermionic emission over the offset, through an optional insulator.
  const double G = -(InterfaceCharge / InterfacePermittivity) * ElementaryCharge / Permittivity0 * 1e-7;
  const double EgS = state->Eg;
  const double dEcS = state->Values.DeltaEc;
  double F = NTypeTransport != 0 ? EgS / 2.0 - majority - dEcS - ConductionOffset - ActivationEnergy
                                 : -majority - EgS / 2.0 - dEcS + ValenceOffset + ActivationEnergy;
  // F is the potential the near node would have without a field. Apart from the band-edge shift
  // and G it matches what GetFermiLevelOffset returns for the same majority potential, so the two
  // formulas must change together.
  F -= G;
  const double H = (nearNode.psi - F) / h;
  double Vins = 0.0, dVins = 0.0, Tn = 1.0, Tp = 1.0;
  const SkinLayerInterfaceClass& ins = *InterfaceSettings;
  if (ins.insulatorEnabled) {
    // Voltage divider between the insulator and the half node, equal to L (F - psi) / (L + 1).
    // With L = 0.25, F = 0.5 V and psi = 0.1 V, Vins is 0.08 V and its derivative -0.2.
    const double L = (epsS / h) * (ins.insulatorThickness / ins.insulatorPermittivity);
    Vins = F - (L * nearNode.psi + F) / (L + 1.0);
    dVins = -L / (L + 1.0);
    Tn = TunnellingFactor(ins.insulatorThickness, ins.electronEffectiveMass, ins.electronBarrier - Vins / 2.0);
    Tp = TunnellingFactor(ins.insulatorThickness, ins.holeEffectiveMass, ins.holeBarrier + Vins / 2.0);
  }
  InsulatorVoltage = -Vins;
  if (AnalyticBandBending) {
    // The table solves B / h + ratio * E_T(B) = -H for the band bending B, so the field below
    // equals the transport layer's field scaled by the permittivity ratio. This holds only if the
    // width given to SetInterfaceParameters is the near node's width, since h is half of it.
    const double B = BandBendingTable.Evaluate(-H);
    BandBendingValue = B;
    E = s * (B / h + H);
    // The table is evaluated at -H, so the chain rule brings in a factor -1 / h.
    dE[at(dPsi)] = (s / h) * (1.0 - BandBendingTable.Derivative(-H) / h);
  } else {
    BandBendingValue = 0.0;
    E = s * H;
    dE[at(dPsi)] = s / h;
  }
  double Rn = RichardsonFactor * Tn, Rp = RichardsonFactor * Tp;
  if (!ins.minorityThermionicEmission) {
    if (TerminalCode == 1) {
      // Without minority emission only the terminal's carrier crosses the barrier; a zero
      // prefactor also clears the other carrier's derivatives.
      Rp = 0.0;
    } else {
      Rn = 0.0;
    }
  }
  // The far side has one Fermi level, that of the terminal's carrier, so both steps are taken from
  // it.
  const double uF = TerminalCode == 1 ? farNode.un : farNode.up;
  const double dn = uF - nearNode.un, dp = uF - nearNode.up;
  const double an = std::exp(-(Vins + ConductionOffset + G) / Vt);
  // expm1 keeps tiny steps accurate and gives exactly zero current at a zero step. With dn = Vt
  // the current is 0.632 s Rn an; larger steps saturate at s Rn an, while negative ones grow
  // exponentially.
  Jn = -s * Rn * an * std::expm1(-dn / Vt);
  dJn[at(dEFn)] = -s * Rn * an * std::exp(-dn / Vt) / Vt;
  dJn[at(dPsi)] = -Jn * dVins / Vt;
  const double ap = std::exp(-(ValenceOffset - Vins - G) / Vt);
  Jp = s * Rp * ap * std::expm1(dp / Vt);
  dJp[at(dEFp)] = -s * Rp * ap * std::exp(dp / Vt) / Vt;
  dJp[at(dPsi)] = Jp * dVins / Vt;
  // Ohmic leakage; a resistivity that is not positive means no leakage path.
  const double R = ins.ohmicResistivity;
  if (R > 0.0) {
    if (TerminalCode == 1) {
      // Adds to the emission current and its derivative, so it has to come after their assignment.
      Jn += s * dn / R;
      dJn[at(dEFn)] += -s / R;
    } else if (TerminalCode == 0) {
      Jp += s * dp / R;
      dJp[at(dEFp)] += -s / R;
    }
  }
  return messages;
}

double AnalyticBandBendingRecord::GetFermiLevelOffset(double r, double EFn, double EFp) {
  const double c = SemiconductorState != nullptr ? SemiconductorState->Eg / 2.0 : 0.0;
  if (Kind == KindTransport) {
    if (FlatBands) return NTypeTransport != 0 ? c - r : -r - c;
    return NTypeTransport != 0 ? c - r - ConductionOffset - ActivationEnergy : -r - c + ValenceOffset + ActivationEnergy;
  }
  if (Kind == KindOpenEnd && SemiconductorState != nullptr) {
    // This overwrites the quasi-Fermi levels in the shared semiconductor state before solving, so
    // the caller cannot count on their old values afterwards.
    SemiconductorState->Values.EFn = EFn;
    SemiconductorState->Values.EFp = EFp;
    return SemiconductorState->SolveEquilibriumPotential();
  }
  // Contacts and the remaining kinds use the midgap reference, with a half gap of 0 when no
  // semiconductor state is set.
  return c - r;
}
