#include "materials/SemiconductorStateClass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/EquationSolverClass.h"
#include "foundation/LaneMath.h"
#include "foundation/LoggerClass.h"
#include "foundation/NumericHelpers.h"
#include "materials/SchenkNarrowing.h"
#include "materials/SiMaterialClass.h"
#include "materials/UserMaterialClass.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"

namespace {

constexpr double q = PhysicalConstants::ElementaryCharge;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Passes of the self-consistent equilibrium gap before it counts as not converging.
constexpr int MaxGapPasses = 100;

// A solver with the parameter block: iterations, tolerances on the value and on the x step,
// first step (absolute or relative to the start), step bound and step growth.
EquationSolverClass SolverWith(int iterations, double toleranceY, double toleranceX, double step, bool absolute,
                               double maxStep, double growth) {
  EquationSolverClass solver;
  solver.MaxIterations = iterations;
  solver.ToleranceY = toleranceY;
  solver.ToleranceX = toleranceX;
  solver.InitialStep = step;
  solver.AbsoluteStep = absolute;
  solver.MaxStep = maxStep;
  solver.StepGrowth = growth;
  return solver;
}

// Settings map of a material group: its direct children by name; bools as "0"/"1", options
// by their text, doubles with 10 significant digits. An inactive BandGapMultiplier is left out
// so the material applies its own default.
MaterialSettingsMap MaterialSettingsOf(const ParameterClass& group) {
  MaterialSettingsMap settings;
  for (const auto& [key, child] : group.children) {
    switch (child.typeCode) {
      case ParameterTypeCode::Bool:
        settings[key] = child.boolValue ? "1" : "0";
        break;
      case ParameterTypeCode::Option:
        settings[key] = child.textValue;
        break;
      case ParameterTypeCode::Double:
        if (key == "BandGapMultiplier" && !child.active) break;
        settings[key] = FormatNumberDigits(child.doubleValue, 10);
        break;
      default:
        break;
    }
  }
  return settings;
}

// Residual of the self-consistent gap at the trial gap x: ln(x'/x), x' the gap narrowed at
// the densities that x gives.
double NarrowingResidual(double x, void* data, MessageList& messages) {
  auto& state = *static_cast<SemiconductorStateClass*>(data);
  StateValues& v = state.Values;
  v.EgEff = x;
  state.ComputeCarrierDensities(state.QuasiNeutralMode != 0);
  state.Material->GetBandGapNarrowing(v.n, v.p, v.DeltaEc, v.DeltaEv);
  if (std::isnan(v.DeltaEc) || std::isnan(v.DeltaEv)) messages.AddError("convergence problem");
  const double narrowed = state.Eg - v.DeltaEc - v.DeltaEv;
  v.EgEff = narrowed;
  const double ratio = narrowed / x;
  return ratio > 1e-11 ? std::log(ratio) : std::log(1e-11);
}

// 4e-11 of the summed densities at the solver's tolerance of 1e-4 leaves about 18 units of
// rounding of the charge.
constexpr double kNeutralityRoundingScale = 4e-11;

// Charge-neutrality residual (p - n + Nnet)/max(ni_eff, 4e-11 (p + n + ND + NA)) at the trial
// potential x. Outside the quasi-neutral mode the band shifts start from those of the previous
// trial (the first from the equilibrium shifts, SolveEquilibriumPotential): the band-shift solve
// ends on a step below 1e-10 eV, so its result does not depend on the start beyond rounding, and
// a trial near the last one mostly takes a single Newton step. The quasi-neutral gap search
// stops at a looser tolerance and starts from the equilibrium gap at every trial.
double NeutralityResidual(double x, void* data, MessageList& messages) {
  auto& state = *static_cast<SemiconductorStateClass*>(data);
  StateValues& v = state.Values;
  v.Psi = x;
  if (state.QuasiNeutralMode != 0) {
    v.DeltaEc = state.DeltaEcEq;
    v.DeltaEv = state.DeltaEvEq;
    v.EgEff = state.EgEffEq;
  }
  state.SetQuasiFermiLevels(messages);
  double charge = v.p - v.n + state.ND - state.NA;
  double magnitude = v.p + v.n + state.ND + state.NA;
  if (state.HasIons) {
    charge += v.Ncat - v.Nan;
    magnitude += v.Ncat + v.Nan;
  }
  // Neutral to 1e-4 ni_eff, or to rounding where that is finer than double precision can
  // resolve: below about 250 K in heavily doped silicon ni_eff falls under 1e-11 of the
  // densities whose difference the charge is.
  return charge / std::max(v.ni_eff, kNeutralityRoundingScale * magnitude);
}

// log10 of the equilibrium resistivity at the dopant density 10^x.
struct ResistivitySearch {
  SemiconductorStateClass* state;
  bool nType;
};

double ResistivityResidual(double x, void* data, MessageList& messages) {
  auto& search = *static_cast<ResistivitySearch*>(data);
  SemiconductorStateClass& state = *search.state;
  const double N = std::pow(10.0, x);
  state.NDtot = search.nType ? N : 1.0;
  state.NAtot = search.nType ? 1.0 : N;
  state.Material->SetDopingAndTemperature(state.NAtot, state.NDtot, state.NAtot, state.NDtot, state.T);
  state.Material->GetDensityOfStates(state.Nc, state.Nv);
  state.Material->ComputeIonisedDoping(state.Nc, state.Nv, state.NA, state.ND);
  messages.Merge(state.ComputeEquilibrium());
  return std::log10(state.Resistivity0);
}

std::string NarrowingNotConverged(const std::string& material) {
  return "internal: band gap narrowing did not converge for material '" + material + "'";
}

bool SameDefect(const SrhDefectRecord& a, const SrhDefectRecord& b) {
  return a.Type == b.Type && a.NtProfile.X == b.NtProfile.X && a.NtProfile.Y == b.NtProfile.Y && a.Nt == b.Nt &&
         a.sigman == b.sigman && a.sigmap == b.sigmap && a.Et_Ei == b.Et_Ei && a.taun == b.taun &&
         a.taup == b.taup && a.BO_Oi == b.BO_Oi && a.BO_m == b.BO_m &&
         a.BO_DeactivationFraction == b.BO_DeactivationFraction && a.vth == b.vth &&
         a.HasProfile == b.HasProfile && a.vthTdep == b.vthTdep && a.Label == b.Label;
}

// Slopes of n (slopes[0]) and p (slopes[1]) in EFn, EFp and Psi. Fermi-Dirac: dn/d(EFn + Psi
// + DeltaEc) = gn = Nc F'(etaN)/Vt, dp/d(DeltaEv - Psi - EFp) = gp = Nv F'(etaP)/Vt. With
// self-consistent shifts, DeltaEc(n, p) and DeltaEv(n, p) respond to the densities they give:
// (1 - gn cn) dn - gn cp dp = gn an, -gp vn dn + (1 - gp vp) dp = gp ap, with an and ap the
// direct changes of the two reduced levels.
inline void DensitySlopesOf(double gn, double gp, double cn, double cp, double vn, double vp, double slopes[2][3]) {
  const double an[3] = {1.0, 0.0, 1.0}, ap[3] = {0.0, -1.0, -1.0};
  if (cn == 0.0 && cp == 0.0 && vn == 0.0 && vp == 0.0) {
    // Shifts that do not respond: the system is the identity, and the slopes are gn an and
    // gp ap, the very numbers its solution below gives.
    for (size_t j = 0; j < 3; ++j) {
      slopes[0][j] = gn * an[j];
      slopes[1][j] = gp * ap[j];
    }
    return;
  }
  const double a11 = 1.0 - gn * cn, a12 = -gn * cp, a21 = -gp * vn, a22 = 1.0 - gp * vp;
  const double inverseDeterminant = 1.0 / (a11 * a22 - a12 * a21);
  for (size_t j = 0; j < 3; ++j) {
    const double bn = gn * an[j], bp = gp * ap[j];
    slopes[0][j] = (bn * a22 - a12 * bp) * inverseDeterminant;
    slopes[1][j] = (a11 * bp - a21 * bn) * inverseDeterminant;
  }
}

}  // namespace

const std::array<double StateValues::*, StateValues::Count>& StateValues::Members() {
  static const std::array<double StateValues::*, Count> members = {
      &StateValues::Ec,       &StateValues::Ev,      &StateValues::Psi,       &StateValues::EFn,
      &StateValues::EFp,      &StateValues::n,       &StateValues::p,         &StateValues::DeltaN,
      &StateValues::np,       &StateValues::MuN,     &StateValues::MuP,       &StateValues::MuAn,
      &StateValues::MuCat,    &StateValues::SigmaN,  &StateValues::SigmaP,    &StateValues::SigmaAn,
      &StateValues::SigmaCat, &StateValues::ExcessConductivity,               &StateValues::n0,
      &StateValues::p0,       &StateValues::DeltaEv, &StateValues::DeltaEc,   &StateValues::EgEff,
      &StateValues::ni_eff,   &StateValues::PhiAn,   &StateValues::PhiCat,    &StateValues::Nan,
      &StateValues::Ncat,     &StateValues::TrapVariable,                     &StateValues::TrappedDensity};
  return members;
}

MessageList SemiconductorStateClass::CreateMaterial(const std::string& name, double temperature, ParameterClass&,
                                                    bool quasiNeutral) {
  MessageList messages;
  LumpedDiodeMode = false;
  MaterialName = name;
  Material.reset();
  LastIntrinsic = IntrinsicDensityPoint{};
  OwnsMaterial = false;
  const ParameterClass* group = IsRegisteredParameter(name) ? GetRegisteredParameter(name) : nullptr;
  if (!group) {
    messages.AddError("settings for material '" + name + "' missing, add it by Material.User(1).Name = '" + name +
                      "'; etc.");
    return messages;
  }
  IsSilicon = group->name.find("Si") != std::string::npos;
  if (IsSilicon)
    Material = std::make_unique<SiMaterialClass>();
  else
    Material = std::make_unique<UserMaterialClass>();
  OwnsMaterial = true;
  QuasiNeutralMode = quasiNeutral ? 1 : 0;
  T = temperature;
  Vt = ThermalVoltage(T);

  MaterialSettingsMap settings = MaterialSettingsOf(*group);
  std::string error;
  std::vector<std::string> warnings;
  MaterialReadStatus = Material->ReadSettings(settings, error, warnings);
  if (MaterialReadStatus != 0) {
    messages.AddError("internal material settings inconsistency, please report bug");
    return messages;
  }
  for (const std::string& warning : warnings) messages.AddWarning(warning);
  Material->SetDopingAndTemperature(NA, ND, NAtot, NDtot, T);
  Material->GetBandGap(Eg);
  Material->GetDensityOfStates(Nc, Nv);
  return messages;
}

void SemiconductorStateClass::SetDoping(double NAin, double NDin, double NAtotIn, double NDtotIn) {
  NA = NAin;
  ND = NDin;
  NAtot = NAtotIn;
  NDtot = NDtotIn;
  IsNType = NA <= ND;
  LastShifts = ShiftResponse{};
  if (!Material) return;
  Material->SetDopingAndTemperature(NA, ND, NAtot, NDtot, T);
  Material->GetDensityOfStates(Nc, Nv);
  if (NA == NAtot && ND == NDtot) {
    Material->ComputeIonisedDoping(Nc, Nv, NA, ND);
    IsNType = NA <= ND;
  }
}

double SemiconductorStateClass::EquilibriumDensities(double net, double ni, double& n0, double& p0) {
  const double root = std::sqrt(net * net / 4.0 + ni * ni);
  n0 = root + net / 2.0;
  p0 = root - net / 2.0;
  if (n0 >= p0)
    p0 = ni * ni / n0;
  else
    n0 = ni * ni / p0;
  return root;
}

MessageList SemiconductorStateClass::ComputeEquilibrium() {
  MessageList messages;
  if (!Material) {
    messages.AddError("internal: no material for the equilibrium of material '" + MaterialName + "'");
    return messages;
  }
  StateValues& v = Values;
  LastShifts = ShiftResponse{};
  Nnet = ND - NA;
  if (HasIons) Nnet += v.Ncat - v.Nan;
  Material->GetBandGap(Eg);
  Material->GetIntrinsicDensity(Nc, Nv, Eg, ni0);

  double gap = Eg, previous = 0.0;
  int pass = 0;
  for (;; ++pass) {
    EgEffEq = gap;
    if (std::abs(gap - previous) / gap <= 1e-5) break;
    if (pass == MaxGapPasses) {
      messages.AddError(NarrowingNotConverged(MaterialName));
      return messages;
    }
    Material->GetIntrinsicDensity(Nc, Nv, gap, niEffEq);
    EquilibriumDensities(Nnet, niEffEq, n0Eq, p0Eq);
    Material->GetBandGapNarrowing(n0Eq, p0Eq, DeltaEcEq, DeltaEvEq);
    previous = gap;
    gap = Eg - DeltaEvEq - DeltaEcEq;
  }
  // The intrinsic and carrier densities of the converged gap, so that the present state's
  // ni_eff is the one its EgEff gives.
  Material->GetIntrinsicDensity(Nc, Nv, EgEffEq, niEffEq);
  EquilibriumDensities(Nnet, niEffEq, n0Eq, p0Eq);

  EquilibriumFresh = true;
  v.EgEff = EgEffEq;
  v.ni_eff = niEffEq;
  v.DeltaEv = DeltaEvEq;
  v.DeltaEc = DeltaEcEq;
  v.n0 = n0Eq;
  v.p0 = p0Eq;
  v.n = n0Eq;
  v.p = p0Eq;
  v.np = n0Eq * p0Eq;
  v.DeltaN = 0.0;
  PsiEq = Vt * std::asinh(Nnet / (2.0 * v.ni_eff));
  v.Psi = PsiEq;
  if (!QuasiNeutralMode) {
    v.EFn = v.EFp = 0.0;
    PsiEq = SolveEquilibriumPotential();
    if (std::isnan(PsiEq)) {
      messages.AddError("internal: equilibrium potential not found for material '" + MaterialName + "'");
      return messages;
    }
  }
  Material->GetMobilities(v.n, v.p, v.n0, v.p0, v.MuN, v.MuP);
  SigmaN0 = q * v.MuN * v.n;
  SigmaP0 = q * v.MuP * v.p;
  v.SigmaN = SigmaN0;
  v.SigmaP = SigmaP0;
  v.ExcessConductivity = 0.0;
  Resistivity0 = 1.0 / (SigmaN0 + SigmaP0);
  return messages;
}

double SemiconductorStateClass::SolveEquilibriumPotential() {
  constexpr double tolerance = 1e-4;
  EquationSolverClass solver = SolverWith(350, tolerance, 1e-5, 0.01, true, 0.01, 1.5);
  double x = Values.Psi;
  Values.DeltaEc = DeltaEcEq;
  Values.DeltaEv = DeltaEvEq;
  Values.EgEff = EgEffEq;
  LastShifts = ShiftResponse{};
  const double lower = 20.0 * (-EgEffEq / 2.0 - Values.EFn);
  const double upper = 20.0 * (EgEffEq / 2.0 - Values.EFp);
  const MessageList solved = solver.Solve(NeutralityResidual, x, 0.0, lower, upper, this);
  if (solved.hasError) {
    Values.Psi = NaN;
    return NaN;
  }
  // The solver also stops on its iteration limit or at a bound; neither is a solution.
  MessageList check;
  const double residual = NeutralityResidual(x, this, check);
  if (check.hasError || !(std::abs(residual) <= tolerance)) {
    Values.Psi = NaN;
    return NaN;
  }
  return Values.Psi;
}

bool SemiconductorStateClass::SolveEffectiveGap(MessageList& messages) {
  if (Values.EgEff == 0.0) Values.EgEff = EgEffEq;
  if (!QuasiNeutralMode) return SolveBandShifts(messages);
  // The first step is 1 % of the start gap.
  EquationSolverClass solver = SolverWith(20, 1e-7, 1e-5, 0.01, false, 1e30, 1.5);
  double x = Values.EgEff;
  const MessageList solved = solver.Solve(NarrowingResidual, x, 0.0, 0.2 * Eg, 1.5 * Eg, this);
  messages.Merge(solved);
  return !solved.hasError;
}

bool SemiconductorStateClass::SolveBandShifts(MessageList& messages) {
  StateValues& v = Values;
  // Newton steps are bounded so that a far trial point can not jump past the solution. The
  // iteration ends with a step below 1e-10 eV, after which Newton's error (of the order of the
  // square of the step over Vt, below 1e-18 eV) is far below rounding of shifts of a tenth of
  // an eV, so that the state is the same function of the levels from any start; or after the
  // first step of a narrowing that does not depend on the densities (that step is exact).
  constexpr double maxStep = 0.05, tolerance = 1e-10;
  constexpr int maxIterations = 60;
  if (Material->NarrowingVanishes()) {
    // Both shifts are zero at every density: the Fermi integrals at zero shifts are the
    // solution, as the first Newton step from zero shifts finds them.
    BandPoint point;
    const double inverseVt = 1.0 / Vt;
    FermiIntegralsAndDerivatives((v.EFn - Eg / 2.0 + v.Psi) * inverseVt, (-v.Psi - Eg / 2.0 - v.EFp) * inverseVt,
                                 point.fn, point.dfn, point.fp, point.dfp);
    // Densities whose slopes are not finite give no Newton step either.
    if (!std::isfinite(Nc * point.dfn * inverseVt) || !std::isfinite(Nv * point.dfp * inverseVt)) {
      messages.AddError(NarrowingNotConverged(MaterialName));
      return false;
    }
    v.DeltaEc = v.DeltaEv = 0.0;
    v.EgEff = Eg;
    LastShifts.valid = false;
    ComputeCarrierDensities(false, true, &point);
    return true;
  }
  double Dc = v.DeltaEc, Dv = v.DeltaEv;
  const ShiftResponse& last = LastShifts;
  if (!std::isfinite(Dc) || !std::isfinite(Dv)) {
    Dc = DeltaEcEq;
    Dv = DeltaEvEq;
  } else if (last.valid && Dc == last.DeltaEc && Dv == last.DeltaEv && Eg == last.Eg && Vt == last.Vt &&
             Nc == last.Nc && Nv == last.Nv) {
    const double moves[3] = {v.EFn - last.EFn, v.EFp - last.EFp, v.Psi - last.Psi};
    double predictedC = Dc, predictedV = Dv;
    for (size_t j = 0; j < 3; ++j) {
      predictedC += last.dDeltaEc[j] * moves[j];
      predictedV += last.dDeltaEv[j] * moves[j];
    }
    // A far move is left to the bounded Newton steps.
    if (std::abs(predictedC - Dc) <= maxStep && std::abs(predictedV - Dv) <= maxStep) {
      Dc = predictedC;
      Dv = predictedV;
    }
  }
  // Newton's method with the narrowing's exact slopes at every iterate, which come with its
  // values from one evaluation. The Fermi integrals at the solution are those of the last
  // iterate moved along their slopes by its step, exact to rounding (the neglected term is of
  // the order of the square of the step over Vt, below 1e-17 relative): with the narrowing's
  // slopes of that iterate, which differ from those at the solution by less than 1e-8, they
  // give the state without a second evaluation.
  bool converged = false, pointKept = false;
  BandPoint point;
  const double inverseVt = 1.0 / Vt;
  // Schenk's narrowing, the common one, inline; any other through the material.
  const SchenkDopingTerms* schenk = Material->SchenkNarrowingTerms();
  for (int iteration = 0; iteration < maxIterations && !converged; ++iteration) {
    const double etaN = (v.EFn - Eg / 2.0 + v.Psi + Dc) * inverseVt;
    const double etaP = (-v.Psi - Eg / 2.0 + Dv - v.EFp) * inverseVt;
    FermiIntegralsAndDerivatives(etaN, etaP, point.fn, point.dfn, point.fp, point.dfp);
    const double n = Nc * point.fn, p = Nv * point.fp;
    double fc = 0.0, fv = 0.0;
    if (schenk != nullptr)
      SchenkKernel::SchenkNarrowingOf<true>(n, p, *schenk, fc, fv, point.cn, point.cp, point.vn, point.vp);
    else
      Material->GetBandGapNarrowingAndSlopes(n, p, fc, fv, point.cn, point.cp, point.vn, point.vp);
    const double cn = point.cn, cp = point.cp, vn = point.vn, vp = point.vp;
    const double rc = Dc - fc, rv = Dv - fv;
    const double gn = Nc * point.dfn * inverseVt, gp = Nv * point.dfp * inverseVt;
    // d(rc, rv)/d(Dc, Dv).
    const double a11 = 1.0 - cn * gn, a12 = -cp * gp, a21 = -vn * gn, a22 = 1.0 - vp * gp;
    const double inverseDeterminant = 1.0 / (a11 * a22 - a12 * a21);
    double stepC = -(rc * a22 - a12 * rv) * inverseDeterminant;
    double stepV = -(a11 * rv - a21 * rc) * inverseDeterminant;
    if (!std::isfinite(stepC) || !std::isfinite(stepV)) break;
    if (std::abs(stepC) <= tolerance && std::abs(stepV) <= tolerance) {
      Dc += stepC;
      Dv += stepV;
      point.fn += point.dfn * stepC * inverseVt;
      point.fp += point.dfp * stepV * inverseVt;
      converged = pointKept = true;
      break;
    }
    const double largest = std::max(std::abs(stepC), std::abs(stepV));
    converged = cn == 0.0 && cp == 0.0 && vn == 0.0 && vp == 0.0 && largest <= maxStep;
    if (largest > maxStep) {
      stepC *= maxStep / largest;
      stepV *= maxStep / largest;
    }
    Dc += stepC;
    Dv += stepV;
  }
  if (!converged) {
    messages.AddError(NarrowingNotConverged(MaterialName));
    return false;
  }
  v.DeltaEc = Dc;
  v.DeltaEv = Dv;
  v.EgEff = Eg - Dc - Dv;
  ComputeCarrierDensities(false, true, pointKept ? &point : nullptr);
  LastShifts.valid = false;
  // An evaluation without derivatives keeps the shifts' slopes as well, from the band point
  // of the solution (the same numbers as the derivative records of an evaluation with them),
  // so that the next solve starts from the same point either way. Without the band point the
  // narrowing does not depend on the densities, the slopes are zero and a start from the
  // present shifts is the same start.
  if (!WantDerivatives && !pointKept) return true;
  // The shifts and their slopes, for the start of the next solve.
  ShiftResponse& kept = LastShifts;
  kept.EFn = v.EFn;
  kept.EFp = v.EFp;
  kept.Psi = v.Psi;
  kept.Eg = Eg;
  kept.Vt = Vt;
  kept.Nc = Nc;
  kept.Nv = Nv;
  kept.DeltaEc = v.DeltaEc;
  kept.DeltaEv = v.DeltaEv;
  if (WantDerivatives) {
    const size_t records[3] = {dEFn, dEFp, dPsi};
    for (size_t j = 0; j < 3; ++j) {
      kept.dDeltaEc[j] = Derivatives[records[j]].DeltaEc;
      kept.dDeltaEv[j] = Derivatives[records[j]].DeltaEv;
    }
  } else {
    double densitySlopes[2][3];
    DensitySlopes(point, densitySlopes);
    for (size_t j = 0; j < 3; ++j) {
      kept.dDeltaEc[j] = point.cn * densitySlopes[0][j] + point.cp * densitySlopes[1][j];
      kept.dDeltaEv[j] = point.vn * densitySlopes[0][j] + point.vp * densitySlopes[1][j];
    }
  }
  kept.valid = true;
  return true;
}

MessageList SemiconductorStateClass::TabulatePoint(double splitting, bool inFront) {
  MessageList messages;
  Values.EFn = Values.EFp + splitting;
  if (!SolveEffectiveGap(messages)) return messages;
  const StateValues& v = Values;
  double muN = 0.0, muP = 0.0;
  if (InjectionMobilityTables) Material->GetMobilities(v.n, v.p, v.n0, v.p0, muN, muP);
  auto put = [inFront](std::vector<double>& table, double value) {
    if (inFront)
      table.insert(table.begin(), value);
    else
      table.push_back(value);
  };
  put(SplittingTable, splitting);
  if (InjectionBGNTables) {
    put(DeltaEcTable, v.DeltaEc);
    put(DeltaEvTable, v.DeltaEv);
  }
  if (InjectionMobilityTables) {
    put(MuNTable, muN);
    put(MuPTable, muP);
  }
  return messages;
}

MessageList SemiconductorStateClass::RebuildSplines() {
  MessageList messages;
  if (InjectionBGNTables) {
    messages.Merge(DeltaEcSpline.Build(SplittingTable, DeltaEcTable));
    messages.Merge(DeltaEvSpline.Build(SplittingTable, DeltaEvTable));
  }
  if (InjectionMobilityTables) {
    messages.Merge(MuNSpline.Build(SplittingTable, MuNTable));
    messages.Merge(MuPSpline.Build(SplittingTable, MuPTable));
  }
  return messages;
}

bool SemiconductorStateClass::SetQuasiFermiLevels(MessageList& messages) {
  // The node solvers' common case first, without a message list of its own: outside the
  // quasi-neutral mode with a gap from an earlier evaluation, SolveEffectiveGap is the band-shift
  // solve.
  if (!LumpedDiodeMode && Material && !InjectionBGNTables && !InjectionMobilityTables)
    return QuasiNeutralMode == 0 && Values.EgEff != 0.0 ? SolveBandShifts(messages) : SolveEffectiveGap(messages);
  return SetLevelsWithTables(messages);
}

bool SemiconductorStateClass::SetLevelsWithTables(MessageList& messages) {
  StateValues& v = Values;
  if (LumpedDiodeMode) {
    v.DeltaN = 0.0;
    v.ExcessConductivity = 0.0;
    return true;
  }
  if (!Material) {
    messages.AddError("internal: no material for the state of material '" + MaterialName + "'");
    return false;
  }
  if (!InjectionBGNTables && !InjectionMobilityTables) return SolveEffectiveGap(messages);

  const double s = v.EFn - v.EFp;
  const double e = v.EFn;
  // The grid is 0.01 V; the small guard keeps a splitting that is a grid value on it.
  constexpr double guard = 1e-9;
  bool added = false;
  // The outcome of this evaluation's own steps, whatever the caller's list held before.
  bool tabulated = true;
  const auto tabulate = [&](double point, bool inFront) {
    const MessageList step = TabulatePoint(point / 100.0, inFront);
    messages.Merge(step);
    tabulated = !step.hasError;
    added = true;
    return tabulated;
  };
  if (EquilibriumFresh || SplittingTable.empty()) {
    EquilibriumFresh = false;
    // Room for the splittings a solve visits (its Newton steps reach some tenths of a volt
    // beyond the solution), so that extending the tables within a solve allocates nothing.
    constexpr size_t kTablePoints = 256;
    for (std::vector<double>* table : {&SplittingTable, &MuNTable, &MuPTable, &DeltaEcTable, &DeltaEvTable}) {
      table->clear();
      table->reserve(kTablePoints);
    }
    for (SplineClass* spline : {&MuNSpline, &MuPSpline, &DeltaEcSpline, &DeltaEvSpline}) spline->Reserve(kTablePoints);
    const double k = std::floor(100.0 * s + guard);
    for (double point : {k - 1.0, k, k + 1.0})
      if (!tabulate(point, false)) break;
  } else if (s > SplittingTable.back()) {
    tabulate(std::max(std::ceil(100.0 * s - guard), std::round(100.0 * SplittingTable.back()) + 1.0), false);
  } else if (s < SplittingTable.front()) {
    tabulate(std::min(std::floor(100.0 * s + guard), std::round(100.0 * SplittingTable.front()) - 1.0), true);
  }
  v.EFn = e;
  if (!tabulated) return false;
  if (added) {
    const MessageList rebuilt = RebuildSplines();
    messages.Merge(rebuilt);
    if (rebuilt.hasError) return false;
  }
  if (InjectionBGNTables) {
    v.DeltaEc = DeltaEcSpline.Evaluate(s);
    v.DeltaEv = DeltaEvSpline.Evaluate(s);
    v.EgEff = Eg - v.DeltaEc - v.DeltaEv;
    ComputeCarrierDensities(QuasiNeutralMode != 0);
  } else {
    // Mobility tables alone: the narrowing is still solved at the present levels.
    return SolveEffectiveGap(messages);
  }
  return true;
}

double SemiconductorStateClass::ComputeCarrierDensities(bool quasiNeutral) {
  return ComputeCarrierDensities(quasiNeutral, false);
}

[[gnu::always_inline]] inline void SemiconductorStateClass::UpdateIonDensities() {
  StateValues& v = Values;
  StateValues& dpsi = Derivatives[dPsi];
  StateValues& dan = Derivatives[dPhiAn];
  StateValues& dcat = Derivatives[dPhiCat];
  if (IonsFixed) {
    dpsi.Nan = dan.Nan = 0.0;
    dpsi.Ncat = dcat.Ncat = 0.0;
    return;
  }
  if (AnionsMobile) {
    const double value = N0an * std::exp((v.PhiAn + v.Psi) / Vt);
    v.Nan = std::max(value, 1.0);
    if (WantDerivatives) dpsi.Nan = dan.Nan = value > 1.0 ? v.Nan / Vt : 0.0;
  }
  if (CationsMobile) {
    const double value = N0cat * std::exp(-(v.PhiCat + v.Psi) / Vt);
    v.Ncat = std::max(value, 1.0);
    if (WantDerivatives) dpsi.Ncat = dcat.Ncat = value > 1.0 ? -v.Ncat / Vt : 0.0;
  }
}

[[gnu::always_inline]] inline void SemiconductorStateClass::EquilibriumDensityDerivatives(double root) {
  const StateValues& v = Values;
  if (!HasIons && Derivatives[dEFn].ni_eff == 0.0 && Derivatives[dEFp].ni_eff == 0.0 &&
      Derivatives[dPsi].ni_eff == 0.0) {
    // Neither the net charge nor ni_eff moves: n0 and p0 stand still.
    for (size_t k : {dEFn, dEFp, dPsi}) Derivatives[k].n0 = Derivatives[k].p0 = 0.0;
    return;
  }
  const double ni = v.ni_eff;
  const bool electronsMajority = root + Nnet / 2.0 >= root - Nnet / 2.0;
  const double inverseRoot = 1.0 / root;
  const double inverseMajority = 1.0 / (electronsMajority ? v.n0 : v.p0);
  for (size_t k : {dEFn, dEFp, dPsi}) {
    StateValues& d = Derivatives[k];
    const double dnet = HasIons ? d.Ncat - d.Nan : 0.0;
    const double droot = (Nnet * dnet / 4.0 + ni * d.ni_eff) * inverseRoot;
    if (electronsMajority) {
      d.n0 = droot + dnet / 2.0;
      d.p0 = (2.0 * ni * d.ni_eff - v.p0 * d.n0) * inverseMajority;
    } else {
      d.p0 = droot - dnet / 2.0;
      d.n0 = (2.0 * ni * d.ni_eff - v.n0 * d.p0) * inverseMajority;
    }
  }
}

[[gnu::always_inline]] inline double SemiconductorStateClass::IntrinsicDensityAt(double gap) {
  IntrinsicDensityPoint& last = LastIntrinsic;
  if (!(last.material == Material.get() && last.gap == gap && last.Nc == Nc && last.Nv == Nv &&
        last.Vt == Material->Vt)) {
    const double splitting = Values.EFn - Values.EFp;
    SplittingPoint& kept = LastSplitting;
    if (!QuasiNeutralMode && !LumpedDiodeMode && !(kept.splitting == splitting && kept.Vt == Vt) &&
        Material->IntrinsicDensityIsBoltzmann()) {
      // The operations of BoltzmannIntrinsicDensity, with the factor's exponential in the
      // other lane: the same ni_eff, and the factor HalfSplittingFactor would evaluate.
      const LanePair lanes = ExpOfPair({-gap / (2.0 * Material->Vt), -splitting / (2.0 * Vt)});
      last.ni = std::sqrt(Nc * Nv) * lanes.a;
      kept = {splitting, Vt, lanes.b};
    } else {
      Material->GetIntrinsicDensity(Nc, Nv, gap, last.ni);
    }
    last.material = Material.get();
    last.gap = gap;
    last.Nc = Nc;
    last.Nv = Nv;
    last.Vt = Material->Vt;
  }
  return last.ni;
}

double SemiconductorStateClass::HalfSplittingFactor() const {
  const double splitting = Values.EFn - Values.EFp;
  if (LastSplitting.splitting == splitting && LastSplitting.Vt == Vt) return LastSplitting.factor;
  const double x = -splitting / (2.0 * Vt);
  return ExpAsLane(x);
}

void SemiconductorStateClass::DensitySlopes(const BandPoint& point, double slopes[2][3]) const {
  DensitySlopesOf(Nc * point.dfn / Vt, Nv * point.dfp / Vt, point.cn, point.cp, point.vn, point.vp, slopes);
}

// Inline in its callers, the band-shift solve above all, where the mode arguments are constants.
[[gnu::always_inline]] inline double SemiconductorStateClass::ComputeCarrierDensities(bool quasiNeutral,
                                                                                      bool shiftsFollowDensities,
                                                                                      const BandPoint* known) {
  StateValues& v = Values;
  if (!Material) return NaN;
  StateValues& dn = Derivatives[dEFn];
  StateValues& dp = Derivatives[dEFp];
  StateValues& dpsi = Derivatives[dPsi];
  v.ni_eff = IntrinsicDensityAt(v.EgEff);
  Nnet = ND - NA;
  if (quasiNeutral) {
    // Equilibrium reference at the present ni_eff, so that zero splitting gives DeltaN = 0.
    double net = Nnet;
    if (HasIons) net += v.Ncat - v.Nan;
    EquilibriumDensities(net, v.ni_eff, v.n0, v.p0);
    v.np = v.ni_eff * v.ni_eff * std::exp((v.EFn - v.EFp) / Vt);
    npFromSplitting = v.np;
    const double m = v.n0 + v.p0;
    Discriminant = m * m - 4.0 * (v.n0 * v.p0 - v.np);
    const double root = std::sqrt(Discriminant);
    // (sqrt(D) - m)/2 without the cancellation of two nearly equal numbers.
    v.DeltaN = 2.0 * (v.np - v.n0 * v.p0) / (root + m);
    v.p = std::max(v.DeltaN + v.p0, 1.0);
    v.n = std::max(v.n0 + v.DeltaN, 1.0);
    if (v.p < v.n)
      v.Psi = -(v.EFn - Vt * std::log(v.n / v.ni_eff));
    else
      v.Psi = -(Vt * std::log(v.p / v.ni_eff) + v.EFp);
    v.Ec = -v.Psi + Eg / 2.0 - v.DeltaEc;
    v.Ev = -v.Psi - Eg / 2.0 + v.DeltaEv;
    if (WantDerivatives) {
      const double dnpdEFn = v.np / Vt;
      const double ddelta = v.np / (Vt * root);
      dn.np = dnpdEFn;
      dp.np = -dnpdEFn;
      dn.n = dn.p = dn.DeltaN = ddelta;
      dp.n = dp.p = dp.DeltaN = -ddelta;
      dpsi.n = dpsi.p = dpsi.DeltaN = dpsi.np = 0.0;
    }
    UpdateIonDensities();
  } else {
    // The ions and the equilibrium reference first: the excess density is measured against
    // the present state's n0 and p0.
    UpdateIonDensities();
    if (HasIons) Nnet += v.Ncat - v.Nan;
    // n0 and p0 follow the net charge and ni_eff alone: without ions and narrowing they stay
    // from one evaluation to the next.
    EquilibriumPoint& equilibrium = LastEquilibrium;
    if (!(equilibrium.net == Nnet && equilibrium.ni == v.ni_eff)) {
      equilibrium.root = EquilibriumDensities(Nnet, v.ni_eff, equilibrium.n0, equilibrium.p0);
      equilibrium.net = Nnet;
      equilibrium.ni = v.ni_eff;
    }
    v.n0 = equilibrium.n0;
    v.p0 = equilibrium.p0;
    const double equilibriumRoot = equilibrium.root;
    v.Ec = Eg / 2.0 - v.Psi - v.DeltaEc;
    v.Ev = -v.Psi - Eg / 2.0 + v.DeltaEv;
    double fn = 0.0, fp = 0.0, dfn = 0.0, dfp = 0.0;
    if (known != nullptr) {
      fn = known->fn;
      dfn = known->dfn;
      fp = known->fp;
      dfp = known->dfp;
    } else {
      const double etaN = (v.EFn - v.Ec) / Vt, etaP = (v.Ev - v.EFp) / Vt;
      if (WantDerivatives) {
        FermiIntegralsAndDerivatives(etaN, etaP, fn, dfn, fp, dfp);
      } else {
        fn = FermiIntegral(etaN);
        fp = FermiIntegral(etaP);
      }
    }
    v.n = Nc * fn;
    v.p = Nv * fp;
    v.np = v.n * v.p;
    const bool holesMinority = v.n >= v.p;
    const double excess = holesMinority ? v.p - v.p0 : v.n - v.n0;
    v.DeltaN = std::max(excess, 0.0);
    if (WantDerivatives) {
      // The densities' slopes with the shifts' response (DensitySlopesOf).
      double cn = 0.0, cp = 0.0, vn = 0.0, vp = 0.0;
      if (shiftsFollowDensities && known != nullptr) {
        cn = known->cn;
        cp = known->cp;
        vn = known->vn;
        vp = known->vp;
      } else if (shiftsFollowDensities) {
        Material->GetBandGapNarrowingSlopes(v.n, v.p, cn, cp, vn, vp);
      }
      double densitySlopes[2][3];
      DensitySlopesOf(Nc * dfn / Vt, Nv * dfp / Vt, cn, cp, vn, vp, densitySlopes);
      const bool shiftsRespond = cn != 0.0 || cp != 0.0 || vn != 0.0 || vp != 0.0;
      double niSlope = 0.0;  // d ni_eff / d EgEff
      if (shiftsRespond) niSlope = Material->IntrinsicDensitySlope(Nc, Nv, v.EgEff, v.ni_eff);
      const double psiStep[3] = {0.0, 0.0, 1.0};
      const size_t records[3] = {dEFn, dEFp, dPsi};
      for (size_t j = 0; j < 3; ++j) {
        StateValues& d = Derivatives[records[j]];
        d.n = densitySlopes[0][j];
        d.p = densitySlopes[1][j];
        if (shiftsRespond) {
          d.DeltaEc = cn * d.n + cp * d.p;
          d.DeltaEv = vn * d.n + vp * d.p;
          d.EgEff = -(d.DeltaEc + d.DeltaEv);
          d.ni_eff = niSlope * d.EgEff;
          d.Ec = -psiStep[j] - d.DeltaEc;
          d.Ev = -psiStep[j] + d.DeltaEv;
        } else {
          // Shifts that do not respond: the gap and ni_eff stand still, the band edges move
          // with the potential alone.
          d.DeltaEc = d.DeltaEv = d.EgEff = d.ni_eff = 0.0;
          d.Ec = d.Ev = -psiStep[j];
        }
        d.np = v.n * d.p + v.p * d.n;
      }
      EquilibriumDensityDerivatives(equilibriumRoot);
      for (StateValues* d : {&dn, &dp, &dpsi})
        d->DeltaN = excess > 0.0 ? (holesMinority ? d->p - d->p0 : d->n - d->n0) : 0.0;
    }
  }
  if (HasGeneralDefect && GeneralDefectIndex >= 0 &&
      static_cast<size_t>(GeneralDefectIndex) < Recombination[0].DefectDensities.size()) {
    const double Nt = Recombination[0].DefectDensities[static_cast<size_t>(GeneralDefectIndex)];
    const double factor = std::exp(v.TrapVariable / Vt);
    v.TrappedDensity = Nt * (factor - 1.0);
    if (WantDerivatives) Derivatives[dTrapVariable].TrappedDensity = Nt * factor / Vt;
  }
  if (quasiNeutral) {
    if (HasIons) Nnet += v.Ncat - v.Nan;
    EquilibriumDensities(Nnet, v.ni_eff, v.n0, v.p0);
  }
  return v.p0;
}

void SemiconductorStateClass::ComputeMobilities() {
  StateValues& v = Values;
  if (LumpedDiodeMode) {
    IsNType = 1;
    v.SigmaN = 1.0 / Resistivity0;
    v.SigmaP = 1e-30;
    return;
  }
  if (!Material) return;
  const size_t electrical[] = {dEFn, dEFp, dPsi};
  if (InjectionMobilityTables && MuNSpline.Built && MuPSpline.Built && !MuNSpline.X.empty()) {
    const double s = v.EFn - v.EFp;
    v.MuN = MuNSpline.Evaluate(s);
    v.MuP = MuPSpline.Evaluate(s);
    if (WantDerivatives) {
      const double slopeN = MuNSpline.Derivative(s), slopeP = MuPSpline.Derivative(s);
      Derivatives[dEFn].MuN = slopeN;
      Derivatives[dEFp].MuN = -slopeN;
      Derivatives[dEFn].MuP = slopeP;
      Derivatives[dEFp].MuP = -slopeP;
      Derivatives[dPsi].MuN = Derivatives[dPsi].MuP = 0.0;
    }
  } else {
    if (WantDerivatives && !QuasiNeutralMode && !Material->MobilitiesConstant()) {
      // The mobilities through every density they depend on.
      double slopeN[4] = {}, slopeP[4] = {};
      Material->GetMobilitiesAndSlopes(v.n, v.p, v.n0, v.p0, v.MuN, v.MuP, slopeN, slopeP);
      for (size_t k : electrical) {
        StateValues& d = Derivatives[k];
        const double densities[4] = {d.n, d.p, d.n0, d.p0};
        d.MuN = d.MuP = 0.0;
        for (size_t j = 0; j < 4; ++j) {
          d.MuN += slopeN[j] * densities[j];
          d.MuP += slopeP[j] * densities[j];
        }
      }
    } else {
      Material->GetMobilities(v.n, v.p, v.n0, v.p0, v.MuN, v.MuP);
      if (WantDerivatives)
        for (size_t k : electrical) Derivatives[k].MuN = Derivatives[k].MuP = 0.0;
    }
  }
  v.SigmaN = q * v.MuN * v.n;
  v.SigmaP = q * v.MuP * v.p;
  v.ExcessConductivity = v.SigmaN + v.SigmaP - SigmaN0 - SigmaP0;
  if (WantDerivatives) {
    for (size_t k : electrical) {
      StateValues& d = Derivatives[k];
      d.SigmaN = q * (v.MuN * d.n + v.n * d.MuN);
      d.SigmaP = q * (v.MuP * d.p + v.p * d.MuP);
    }
  }
  if (HasIons) {
    Material->GetIonMobilities(v.Nan, v.Ncat, v.MuAn, v.MuCat);
    v.SigmaAn = q * v.MuAn * v.Nan;
    v.SigmaCat = q * v.MuCat * v.Ncat;
    if (WantDerivatives) {
      Derivatives[dPsi].SigmaAn = Derivatives[dPhiAn].SigmaAn = q * v.MuAn * Derivatives[dPhiAn].Nan;
      Derivatives[dPsi].SigmaCat = Derivatives[dPhiCat].SigmaCat = q * v.MuCat * Derivatives[dPhiCat].Ncat;
    }
  }
}

SemiconductorStateClass& SemiconductorStateClass::CopyFrom(const SemiconductorStateClass& other) {
  if (&other == this) return *this;
  Material.reset();
  LastIntrinsic = IntrinsicDensityPoint{};
  OwnsMaterial = false;
  ND = other.ND;
  NA = other.NA;
  NDtot = other.NDtot;
  NAtot = other.NAtot;
  Nnet = other.Nnet;
  Resistivity0 = other.Resistivity0;
  N0an = other.N0an;
  N0cat = other.N0cat;
  IsNType = NA <= ND;
  T = other.T;
  Vt = other.Vt;
  Eg = other.Eg;
  Nc = other.Nc;
  Nv = other.Nv;
  EgEffEq = other.EgEffEq;
  n0Eq = other.n0Eq;
  p0Eq = other.p0Eq;
  ni0 = other.ni0;
  niEffEq = other.niEffEq;
  DeltaEvEq = other.DeltaEvEq;
  DeltaEcEq = other.DeltaEcEq;
  PsiEq = other.PsiEq;
  Reserved = other.Reserved;
  SigmaN0 = other.SigmaN0;
  SigmaP0 = other.SigmaP0;
  RecombinationType = other.RecombinationType;
  FixedLifetime = other.FixedLifetime;
  PhotonRecyclingFraction = other.PhotonRecyclingFraction;
  SplitIntrinsic = other.SplitIntrinsic;
  Defects = other.Defects;
  DefectCount = other.DefectCount;
  LifetimeCurve = other.LifetimeCurve;
  LifetimeImages = other.LifetimeImages;
  QuasiNeutralMode = other.QuasiNeutralMode;
  HasGeneralDefect = other.HasGeneralDefect;
  GeneralDefectIndex = other.GeneralDefectIndex;
  MaterialName = other.MaterialName;
  IsSilicon = other.IsSilicon;
  for (RecombinationRecord& record : Recombination) {
    record.DefectRates.assign(Defects.size(), 0.0);
    record.DefectDensities.assign(Defects.size(), 0.0);
  }
  for (size_t i = 0; i < Defects.size(); ++i) Recombination[0].DefectDensities[i] = Defects[i].Nt;
  if (other.Material) {
    Material = other.Material->Clone();
    HasIons = Material->HasMobileIons();
    if (HasIons) {
      Values.Nan = N0an;
      Values.Ncat = N0cat;
      Material->GetIonMobilities(Values.Nan, Values.Ncat, Values.MuAn, Values.MuCat);
      AnionsMobile = Values.MuAn != 0.0;
      CationsMobile = Values.MuCat != 0.0;
    }
    OwnsMaterial = true;
  }
  return *this;
}

bool SemiconductorStateClass::HasSameParameters(const SemiconductorStateClass& other) const {
  if (!OwnsMaterial || !other.OwnsMaterial || !Material || !other.Material) return false;
  if (MaterialName != other.MaterialName || N0an != other.N0an || N0cat != other.N0cat || NAtot != other.NAtot ||
      NDtot != other.NDtot || n0Eq != other.n0Eq || p0Eq != other.p0Eq || EgEffEq != other.EgEffEq ||
      Nc != other.Nc || Nv != other.Nv || niEffEq != other.niEffEq || Vt != other.Vt)
    return false;
  if (RecombinationType != other.RecombinationType || FixedLifetime != other.FixedLifetime ||
      LifetimeCurve != other.LifetimeCurve || Defects.size() != other.Defects.size())
    return false;
  for (size_t i = 0; i < Defects.size(); ++i)
    if (!SameDefect(Defects[i], other.Defects[i])) return false;
  return Material->IsEqual(*other.Material);
}

MessageList SemiconductorStateClass::ComputeDopingFromResistivity(const std::string& name, ParameterClass& settings,
                                                                  double temperature, double resistivity,
                                                                  bool nType, double& NAtotOut, double& NDtotOut,
                                                                  double& NAout, double& NDout) {
  MessageList messages;
  if (!(resistivity > 0.0) || !std::isfinite(resistivity)) {
    messages.AddError("resistivity '" + FormatNumber(resistivity) +
                      "' must be positive; check 'Bulk.BackgroundDoping.Resistivity'");
    return messages;
  }
  messages.Merge(CreateMaterial(name, temperature, settings, true));
  if (messages.hasError) return messages;
  IsNType = nType ? 1 : 0;
  EquationSolverClass solver = SolverWith(100, 1e-7, 1e-5, 0.02, true, 1e30, 1.5);
  ResistivitySearch search{this, nType};
  double x = 16.0;
  const double target = std::log10(resistivity);
  MessageList solved = solver.Solve(ResistivityResidual, x, target, 1.0, 22.0, &search);
  if (!solved.hasError && (solver.X.empty() || solver.X.back() != x)) ResistivityResidual(x, &search, solved);
  if (solved.hasError) {
    messages.Merge(solved);
    return messages;
  }
  // A resistivity beyond that of intrinsic material (or below the densest doping) ends on a
  // bound of the search; the doping found there does not give the stated value.
  if (!(std::abs(std::log10(Resistivity0) - target) <= 1e-4)) {
    messages.AddError("resistivity '" + FormatNumber(resistivity) + "' can not be reached with material '" + name +
                      "' at " + FormatNumber(temperature) + " K; check 'Bulk.BackgroundDoping.Resistivity'");
    return messages;
  }
  messages.Merge(solved);
  IsNType = nType ? 1 : 0;
  NAtotOut = NAtot;
  NDtotOut = NDtot;
  NAout = NA;
  NDout = ND;
  return messages;
}
