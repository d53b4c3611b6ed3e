#include "electrical/DetailedFDClass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/AnalyticBandBendingRecord.h"
#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "device/SkinLayerClass.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/LaneMath.h"
#include "device/SkinLayerSurfaceClass.h"
#include "electrical/ESolverClass.h"
#include "materials/MaterialClass.h"
#include "materials/SemiconductorStateClass.h"
#include "results/ResultSet.h"

namespace {

constexpr double kInverseEps0 = 1.0 / DetailedFDClass::eps0;

// The state derivative record behind each node variable u_n, u_p, psi (the reduced carrier
// variables differ from EFn, EFp by a constant).
constexpr size_t kStateRecord[3] = {dEFn, dEFp, dPsi};

// Conductivity of a face between nodes a and b: (sigma_a^(w_b/2) sigma_b^(w_a/2))^(1/M), with
// the exponents alpha = w_b/(2M) and beta = w_a/(2M); 0 when either side conducts nothing.
// The weighted geometric mean of the node conductivities, from their logarithms, which each
// node next to a face between unequal widths takes once for the faces on both of its sides;
// between two nodes of equal width (alpha = beta = 1/2) the square root of the product, where
// that product stays a normal number, else the mean of the logarithms taken here.
double FaceConductivity(double sigmaA, double sigmaB, double logA, double logB, double alpha, double beta) {
  if (!(sigmaA > 0.0) || !(sigmaB > 0.0)) return 0.0;
  if (alpha == beta) {
    const double product = sigmaA * sigmaB;
    if (product >= std::numeric_limits<double>::min() && product <= std::numeric_limits<double>::max())
      return std::sqrt(product);
    return std::exp(alpha * std::log(sigmaA) + beta * std::log(sigmaB));
  }
  return std::exp(alpha * logA + beta * logB);
}

// The face conductivities of two species at once (electrons and holes, or the two ions), each
// as FaceConductivity forms it; between unequal widths both exponentials in one pair of lanes.
// sigma and logs hold the pairs in the order (a of the first, b of the first, a of the second,
// b of the second).
LanePair FaceConductivities(const double (&sigma)[4], const double (&logs)[4], double alpha, double beta) {
  if (alpha == beta)
    return {FaceConductivity(sigma[0], sigma[1], logs[0], logs[1], alpha, beta),
            FaceConductivity(sigma[2], sigma[3], logs[2], logs[3], alpha, beta)};
  const LanePair e = ExpOfPair({alpha * logs[0] + beta * logs[1], alpha * logs[2] + beta * logs[3]});
  // Both sides of a species conduct: compared without a branch per side.
  const bool first = (sigma[0] > 0.0) & (sigma[1] > 0.0), second = (sigma[2] > 0.0) & (sigma[3] > 0.0);
  return {first ? e.a : 0.0, second ? e.b : 0.0};
}

// The logarithms of two conductivities in one pair of lanes; 0 for one that is not positive.
void LogsOfConductivities(double first, double second, double* logs) {
  const bool firstPositive = first > 0.0, secondPositive = second > 0.0;
  if (!firstPositive && !secondPositive) {
    logs[0] = logs[1] = 0.0;
    return;
  }
  const LanePair l = LogOfPair({firstPositive ? first : 1.0, secondPositive ? second : 1.0});
  logs[0] = firstPositive ? l.a : 0.0;
  logs[1] = secondPositive ? l.b : 0.0;
}

// Zeroes the node result; with the Jacobian, its rows of the potential and the carriers and,
// with allRows, those of the trap and the ions as well. The rows are zeroed by a plain loop of
// vector stores: as one memset the compiler makes them a string store that costs more than the
// rest of the node's residual rows.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void ClearNodeResult(DetailedFDClass::NodeResult& r, bool jacobian, bool allRows) {
  r.Residual = {};
  r.Bn = r.Bp = r.Bt = r.Ban = r.Bcat = 0.0;
  r.RoundingSquare = r.IonRoundingSquare = 0.0;
  r.Sn = r.Sp = 0.0;
  if (!jacobian) return;
  double* entries = &r.Jacobian[0][0][0];
  constexpr size_t rowSize = sizeof r.Jacobian[0] / sizeof(double);
  static_assert(DetailedFDClass::RowPsi == 0 && DetailedFDClass::RowN == 1 && DetailedFDClass::RowP == 2,
                "the rows of the potential and the carriers come first");
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 64
#endif
  for (size_t k = 0; k < 3 * rowSize; ++k) entries[k] = 0.0;
  if (!allRows) return;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 64
#endif
  for (size_t k = 3 * rowSize; k < 6 * rowSize; ++k) entries[k] = 0.0;
}

}  // namespace

void TimeStepBound::Add(double charge, double balance) {
  const double dt = std::abs(charge / balance);
  if (std::isnan(dt))
    notANumber_ = true;
  else
    smallest_ = std::min(smallest_, dt);
}

double TimeStepBound::Value() const { return notANumber_ ? std::numeric_limits<double>::quiet_NaN() : smallest_; }

double DetailedFDClass::Un(int32_t i) const {
  return Carriers != nullptr && !EquilibriumMode ? Carriers[2 * i] : 0.0;
}

double DetailedFDClass::Up(int32_t i) const {
  return Carriers != nullptr && !EquilibriumMode ? Carriers[2 * i + 1] : 0.0;
}

SemiconductorStateClass& DetailedFDClass::State(int32_t i) const { return *Mesh->NodeStates[static_cast<size_t>(i)]; }

LossBreakdownRecord& DetailedFDClass::LayerRecord(int32_t i) const {
  const int32_t layer = State(i).StackLayerIndex;
  if (layer >= 0 && static_cast<size_t>(layer) < LossRecord->Children.size())
    return LossRecord->Children[static_cast<size_t>(layer)];
  return *LossRecord;
}

MessageList DetailedFDClass::Init(DetailedMeshClass& mesh) {
  MessageList messages;
  Mesh = &mesh;
  Continuation = true;
  ContinuationSteps = ContinuationStepsDefault;
  StepIterationLimit = 70;
  Traps = MobileIons = IonCharge = AnionsPresent = CationsPresent = false;
  N0an = N0cat = -1.0;
  Messages.Clear();
  const int32_t nodes = static_cast<int32_t>(mesh.NodeStates.size());
  for (int32_t i = 0; i < nodes; ++i) {
    SemiconductorStateClass* state = mesh.NodeStates[static_cast<size_t>(i)];
    if (state == nullptr || !state->Material) {
      messages.AddError(DetailedTexts::kIncompleteMesh);
      return messages;
    }
    if (state->HasGeneralDefect) Traps = true;
    if (state->AnionsMobile || state->CationsMobile) {
      MobileIons = IonCharge = true;
      if (state->AnionsMobile) AnionsPresent = true;
      if (state->CationsMobile) CationsPresent = true;
      double anions = 0.0, cations = 0.0;
      state->Material->GetIonDensities(anions, cations);
      if (N0an < 0.0 && N0cat < 0.0) {
        IonMaterial = state->MaterialName;
        N0an = anions;
        N0cat = cations;
      } else if (anions != N0an || cations != N0cat) {
        messages.AddError(DetailedTexts::kIonsNotUniform);
        return messages;
      }
    }
  }
  if (IonsDisabled) MobileIons = IonCharge = AnionsPresent = CationsPresent = false;
  if (IonsFixed) MobileIons = false;
  // A contacted stack starts in the dark at 0 V, in thermal equilibrium, where no surface
  // recombines at any Lambda: the solution at Lambda 0 is already the one at Lambda 1, and the
  // ramp runs only if that direct solve fails. Ion charge scales with Lambda in equilibrium
  // mode, and a skin's open stack starts away from equilibrium: both keep the ramp.
  DirectContinuation = mesh.Contacted && !IonCharge;

  N = nodes;
  Widths.assign(mesh.ZAxis.Widths.begin(), mesh.ZAxis.Widths.begin() + std::min<size_t>(mesh.ZAxis.Widths.size(), N));
  if (static_cast<int32_t>(Widths.size()) != N) {
    messages.AddError(DetailedTexts::kIncompleteMesh);
    return messages;
  }
  StackLength = 0.0;
  for (double w : Widths) StackLength += w;
  // Width-weighted harmonic means of the permittivities across the faces left and right of
  // each node (the node's own at the stack ends); they depend on the mesh and materials alone.
  PermittivityMeans.assign(static_cast<size_t>(N), {});
  const auto epsilonOf = [&mesh](int32_t j) {
    return eps0 * mesh.NodeStates[static_cast<size_t>(j)]->Material->RelativePermittivity;
  };
  for (int32_t i = 0; i < N; ++i) {
    const double w = Widths[static_cast<size_t>(i)];
    const double epsI = epsilonOf(i);
    const auto harmonic = [&](int32_t j) {
      const double wj = Widths[static_cast<size_t>(j)];
      return (wj + w) / (wj / epsilonOf(j) + w / epsI);
    };
    PermittivityMeans[static_cast<size_t>(i)] = {i == 0 ? epsI : harmonic(i - 1), i == N - 1 ? epsI : harmonic(i + 1)};
  }
  const size_t faces = static_cast<size_t>(N) + 1, cells = static_cast<size_t>(N);
  InverseWidths.resize(cells);
  for (size_t k = 0; k < cells; ++k) InverseWidths[k] = 1.0 / Widths[k];
  FaceGeometry.assign(faces, {});
  for (size_t f = 1; f + 1 < faces; ++f) {
    const double wa = Widths[f - 1], wb = Widths[f];
    const double M = (wa + wb) / 2.0;
    FaceGeometry[f] = {1.0 / M, wb / (2.0 * M), wa / (2.0 * M)};
  }
  BesideUnequalFace.assign(cells, 0);
  const auto unequal = [this](size_t f) { return FaceGeometry[f][1] != FaceGeometry[f][2]; };
  for (size_t k = 0; k < cells; ++k) BesideUnequalFace[k] = unequal(k) || unequal(k + 1);
  for (auto* v : {&E, &Jn, &Jp, &Jan, &Jcat}) v->assign(faces, 0.0);
  for (auto* v : {&dE, &dJn, &dJp, &dJan, &dJcat}) v->assign(faces, FaceDerivatives{});
  FaceTerms.assign(faces, {});
  for (auto* v : {&S, &SsN, &SsP, &Rho}) v->assign(cells, 0.0);
  LogConductivity.assign(cells, {});
  InverseConductivity.assign(cells, {});
  for (auto* v : {&dS, &dSsN, &dSsP, &dRho}) v->assign(cells, NodeDerivatives{});
  if (LossRecord != nullptr) {
    LossRecord->Children.clear();
    for (const std::string& name : mesh.LayerNames) {
      LossRecord->Children.emplace_back();
      LossRecord->Children.back().Name = name;
    }
  }
  return messages;
}

void DetailedFDClass::UpdateNode(int32_t i, double meshGeneration) {
  SemiconductorStateClass& state = State(i);
  StateValues& v = state.Values;
  LossBreakdownRecord& T = *LossRecord;
  LossBreakdownRecord& L = LayerRecord(i);
  const auto k = static_cast<size_t>(i);
  const double w = Widths[k];

  v.EFn = Un(i) + Voltage / 2.0;
  v.EFp = Up(i) - Voltage / 2.0;
  v.Psi = Psi(i);
  if (Traps && !EquilibriumMode) v.TrapVariable = Trap(i);
  if (MobileIons) {
    v.PhiAn = IonValues != nullptr ? IonValues[2 * i] : FixedAnionPotential;
    v.PhiCat = IonValues != nullptr ? IonValues[2 * i + 1] : FixedCationPotential;
  }
  state.WantDerivatives = WantDerivatives;
  if (!state.SetQuasiFermiLevels(Messages)) return;
  state.ComputeMobilities();
  // Logarithms of the conductivities that the faces on both sides average, where one of them
  // lies between unequal widths; a conductivity that is not positive gives the face none and
  // needs none.
  const bool ions = IonValues != nullptr && MobileIons;
  const double sigmas[4] = {v.SigmaN, v.SigmaP, ions ? v.SigmaAn : 0.0, ions ? v.SigmaCat : 0.0};
  if (BesideUnequalFace[k] != 0) {
    LogsOfConductivities(sigmas[0], sigmas[1], &LogConductivity[k][0]);
    LogsOfConductivities(sigmas[2], sigmas[3], &LogConductivity[k][2]);
  }
  if (WantDerivatives)
    for (size_t species = 0; species < (ions ? 4 : 2); ++species)
      InverseConductivity[k][species] = sigmas[species] > 0.0 ? 1.0 / sigmas[species] : 0.0;
  const double s = v.EFn - v.EFp;

  S[k] = SsN[k] = SsP[k] = 0.0;
  dS[k] = dSsN[k] = dSsP[k] = dRho[k] = NodeDerivatives{};
  Rho[k] = q * (v.p - v.n + state.ND - state.NA);
  if (WantDerivatives)
    for (size_t j = 0; j < 3; ++j) {
      const StateValues& d = state.Derivatives[kStateRecord[j]];
      dRho[k][j] = q * (d.p - d.n);
    }

  if (!EquilibriumMode) {
    if (!GenerationExcluded) {
      const double generation = GenerationScale * meshGeneration;
      S[k] += generation;
      T.GeneratedPower += generation * s;
    }
    if (!state.ComputeRecombination(0, 0, state.Depth, Messages)) return;
    const RecombinationRecord& R = state.Recombination[0];
    const double X = q * w;
    S[k] -= X * R.Total;
    if (WantDerivatives)
      for (size_t j = 0; j < 3; ++j) dS[k][j] -= X * state.Recombination[1 + j].Total;
    // The top record and the layer's, once each; a node without a layer record books into the
    // top record alone. The node's terms are formed once for both.
    const double augerLoss = X * R.Auger * s, radiativeLoss = X * R.Radiative * s;
    const double lifetimeLoss = X * R.LifetimeTerm * s;
    // The node's share of the stack's averages.
    const double share = w / StackLength;
    double average = R.Total * share;
    if (state.HasGeneralDefect)
      for (double rate : R.DefectRates) average += rate * share;
    const double deltaNAverage = v.DeltaN * share, splitAverage = s * share;
    const double sheetConductance = v.ExcessConductivity * w;
    const auto book = [&](LossBreakdownRecord& record) {
      record.AugerLoss += augerLoss;
      record.RadiativeLoss += radiativeLoss;
      record.UserLifetimeLoss += lifetimeLoss;
      for (double rate : R.DefectRates) record.SrhLoss += X * rate * s;
      record.RecombinationRateAverage += average;
      record.DeltaNAverage += deltaNAverage;
      record.QFSplitAverage += splitAverage;
      record.ExcessSheetConductance += sheetConductance;
    };
    book(T);
    if (&L != &T) book(L);
    L.AugerCurrent += X * R.Auger;
    L.RadiativeCurrent += X * R.Radiative;
    L.UserLifetimeCurrent += X * R.LifetimeTerm;
    for (double rate : R.DefectRates) L.SrhCurrent += X * rate;

    if (state.SurfaceRef != nullptr) {
      double Rs = 0.0, d1 = 0.0, d2 = 0.0, d3 = 0.0;
      const double scale = Lambda * Lambda * Lambda * Lambda;
      MessageList surface = state.SurfaceRef->ComputeSurfaceRecombination(state, scale, Rs, d1, d2, d3);
      if (surface.hasError) {
        Messages.Merge(surface);
        return;
      }
      L.AddSurfaceRecombination(Rs, s);
      L.RecombinationRateAverage += (Rs / q) / StackLength;
      if (&L != &T) {
        T.RecombinationRateAverage += (Rs / q) / StackLength;
        T.OtherLoss += Rs * s;
      }
      const NodeDerivatives dRs{d1, d2, d3, 0.0, 0.0, 0.0};
      const std::string& model = state.SurfaceRef->model;
      if (model == "Sn" || model == "Sp") {
        SsN[k] -= Rs;
        SsP[k] -= Rs;
        for (size_t j = 0; j < 3; ++j) {
          dSsN[k][j] -= dRs[j];
          dSsP[k][j] -= dRs[j];
        }
      } else {
        S[k] -= Rs;
        for (size_t j = 0; j < 3; ++j) dS[k][j] -= dRs[j];
      }
    }
    if (Traps && state.HasGeneralDefect) {
      Rho[k] -= q * v.TrappedDensity;
      if (WantDerivatives) dRho[k][VarTrap] = -q * state.Derivatives[dTrapVariable].TrappedDensity;
    }
  }
  if (IonCharge) {
    const double f = EquilibriumMode ? Lambda * Lambda : 1.0;
    Rho[k] += f * q * (v.Ncat - v.Nan);
    if (WantDerivatives) {
      const StateValues& d = state.Derivatives[dPsi];
      dRho[k][VarPsi] += f * q * (d.Ncat - d.Nan);
      if (IonValues != nullptr) {
        dRho[k][VarAn] -= f * q * state.Derivatives[dPhiAn].Nan;
        dRho[k][VarCat] += f * q * state.Derivatives[dPhiCat].Ncat;
      }
    }
  }
}

void DetailedFDClass::UpdatePlainFace(int32_t i) {
  const auto f = static_cast<size_t>(i);
  LossBreakdownRecord& T = *LossRecord;
  const bool ionCurrents = IonValues != nullptr && MobileIons;
  E[f] = Jn[f] = Jp[f] = Jan[f] = Jcat[f] = 0.0;
  FaceTerms[f] = {};
  // A plain face writes only the two potential slopes of its field, always the same ones, the
  // carrier slopes of the carrier and potential variables (all of them, or none when it
  // clears them) and the ion slopes only while the ions move (the ion rows read them only
  // then): the other entries keep the zeros they were made with.
  if (ionCurrents) dJan[f] = dJcat[f] = FaceDerivatives{};
  // A plain face at a stack end closes the stack: no field, no current.
  if (i == 0 || i == N) return;
  // The carrier variables as Un and Up read them.
  const double* carriers = EquilibriumMode ? nullptr : Carriers;
  const double leftUn = carriers != nullptr ? carriers[2 * (i - 1)] : 0.0;
  const double leftUp = carriers != nullptr ? carriers[2 * (i - 1) + 1] : 0.0;
  const double rightUn = carriers != nullptr ? carriers[2 * i] : 0.0;
  const double rightUp = carriers != nullptr ? carriers[2 * i + 1] : 0.0;
  const double leftPsi = Psi(i - 1), rightPsi = Psi(i);
  const double inverseM = FaceGeometry[f][0], alpha = FaceGeometry[f][1], beta = FaceGeometry[f][2];
  E[f] = -(rightPsi - leftPsi) * inverseM;
  FaceTerms[f][4] = (std::abs(rightPsi) + std::abs(leftPsi)) * inverseM;
  dE[f][2 * VarPsi] = -inverseM;
  dE[f][2 * VarPsi + 1] = inverseM;
  const SemiconductorStateClass& a = State(i - 1);
  const SemiconductorStateClass& b = State(i);
  // The current sigma_f step/M of one species, driven by the step of its own variable; its
  // conductivity depends on the listed node variables (with their state derivative records).
  using Dependence = std::pair<int32_t, size_t>;
  const auto current = [&](size_t species, double sigma, double StateValues::*conductivity, double leftValue,
                           double rightValue, int32_t own, std::span<const Dependence> dependences, double& J,
                           FaceDerivatives& dJ) {
    const double conductance = sigma * inverseM;
    const double step = rightValue - leftValue;
    J = conductance * step;
    FaceTerms[f][species] = conductance * (std::abs(rightValue) + std::abs(leftValue));
    if (!WantDerivatives || sigma == 0.0) {
      dJ = FaceDerivatives{};
      return;
    }
    // d sigma_f = sigma_f (beta d sigma_b / sigma_b + alpha d sigma_a / sigma_a).
    const double rightShare = J * beta * InverseConductivity[f][species];
    const double leftShare = J * alpha * InverseConductivity[f - 1][species];
    for (const auto& [j, record] : dependences) {
      dJ[2 * j] = rightShare * (b.Derivatives[record].*conductivity);
      dJ[2 * j + 1] = leftShare * (a.Derivatives[record].*conductivity);
    }
    dJ[2 * own] += conductance;
    dJ[2 * own + 1] -= conductance;
  };
  // The face conductivities of a pair of species, first, first + 1.
  const auto conductivities = [&](size_t first, double StateValues::*one, double StateValues::*other) {
    const std::array<double, 4>& logA = LogConductivity[f - 1];
    const std::array<double, 4>& logB = LogConductivity[f];
    return FaceConductivities({a.Values.*one, b.Values.*one, a.Values.*other, b.Values.*other},
                              {logA[first], logB[first], logA[first + 1], logB[first + 1]}, alpha, beta);
  };
  static constexpr Dependence carrierDependences[] = {{VarUn, dEFn}, {VarUp, dEFp}, {VarPsi, dPsi}};
  const LanePair carrierSigma = conductivities(0, &StateValues::SigmaN, &StateValues::SigmaP);
  current(0, carrierSigma.a, &StateValues::SigmaN, leftUn, rightUn, VarUn, carrierDependences, Jn[f], dJn[f]);
  current(1, carrierSigma.b, &StateValues::SigmaP, leftUp, rightUp, VarUp, carrierDependences, Jp[f], dJp[f]);
  if (ionCurrents) {
    static constexpr Dependence anionDependences[] = {{VarPsi, dPsi}, {VarAn, dPhiAn}};
    static constexpr Dependence cationDependences[] = {{VarPsi, dPsi}, {VarCat, dPhiCat}};
    const LanePair ionSigma = conductivities(2, &StateValues::SigmaAn, &StateValues::SigmaCat);
    current(2, ionSigma.a, &StateValues::SigmaAn, a.Values.PhiAn, b.Values.PhiAn, VarAn, anionDependences, Jan[f],
            dJan[f]);
    current(3, ionSigma.b, &StateValues::SigmaCat, a.Values.PhiCat, b.Values.PhiCat, VarCat, cationDependences,
            Jcat[f], dJcat[f]);
  }
  const double transportN = Jn[f] * (rightUn - leftUn);
  const double transportP = Jp[f] * (rightUp - leftUp);
  LossBreakdownRecord& L = LayerRecord(i - 1);
  T.ElectronTransportLoss += transportN;
  T.HoleTransportLoss += transportP;
  if (&L != &T) {
    L.ElectronTransportLoss += transportN;
    L.HoleTransportLoss += transportP;
  }
}

void DetailedFDClass::UpdateRecordFace(int32_t i, AnalyticBandBendingRecord& faceRecord) {
  const auto f = static_cast<size_t>(i);
  AnalyticBandBendingRecord* record = &faceRecord;
  LossBreakdownRecord& T = *LossRecord;
  using Node = AnalyticBandBendingRecord::NodeVariables;
  // The carrier variables as Un and Up read them.
  const double* carriers = EquilibriumMode ? nullptr : Carriers;
  Node left, right;
  if (i == 0) {
    left.un = FirstUn;
    left.up = FirstUp;
    left.psi = PsiFirst;
    left.width = 0.0;
  } else {
    left.un = carriers != nullptr ? carriers[2 * (i - 1)] : 0.0;
    left.up = carriers != nullptr ? carriers[2 * (i - 1) + 1] : 0.0;
    left.psi = Psi(i - 1);
    left.width = Widths[f - 1];
  }
  if (i == N) {
    right.un = LastUn;
    right.up = LastUp;
    right.psi = PsiLast;
    right.width = Widths[f - 1];
  } else {
    right.un = carriers != nullptr ? carriers[2 * i] : 0.0;
    right.up = carriers != nullptr ? carriers[2 * i + 1] : 0.0;
    right.psi = Psi(i);
    right.width = Widths[f];
  }
  // Ions at the ends take the adjacent node's values, so no ion current leaves the stack.
  const SemiconductorStateClass& leftState = State(i == 0 ? 0 : i - 1);
  const SemiconductorStateClass& rightState = State(i == N ? N - 1 : i);
  left.phiAn = leftState.Values.PhiAn;
  left.phiCat = leftState.Values.PhiCat;
  right.phiAn = rightState.Values.PhiAn;
  right.phiCat = rightState.Values.PhiCat;
  E[f] = Jn[f] = Jp[f] = Jan[f] = Jcat[f] = 0.0;
  FaceTerms[f] = {};
  dE[f] = dJn[f] = dJp[f] = dJan[f] = dJcat[f] = FaceDerivatives{};
  double dEraw[10], dJnRaw[10], dJpRaw[10], dJanRaw[10], dJcatRaw[10];
  MessageList face = record->Solve(left, right, Jn[f], Jp[f], E[f], Jan[f], Jcat[f], dJnRaw, dJpRaw, dEraw, dJanRaw,
                                   dJcatRaw, Voltage);
  if (face.hasError) {
    Messages.Merge(face);
    return;
  }
  FaceTerms[f] = {std::abs(Jn[f]), std::abs(Jp[f]), std::abs(Jan[f]), std::abs(Jcat[f]), std::abs(E[f])};
  for (size_t j = 0; j < 10; ++j) {
    dE[f][j] = dEraw[j];
    dJn[f][j] = dJnRaw[j];
    dJp[f][j] = dJpRaw[j];
    dJan[f][j] = dJanRaw[j];
    dJcat[f][j] = dJcatRaw[j];
  }
  const double interfaceN = Jn[f] * (right.un - left.un);
  const double interfaceP = Jp[f] * (right.up - left.up);
  LossBreakdownRecord& L = LayerRecord(i == 0 ? 0 : i - 1);
  if (&L != &T) {
    L.AddInterfaceElectronLoss(Jn[f], right.un - left.un);
    L.AddInterfaceHoleLoss(Jp[f], right.up - left.up);
  }
  T.OtherLoss += interfaceN + interfaceP;
  if (i == 0) {
    const double J = Jn[f] + Jp[f];
    T.TerminalCurrent += Mesh->RearTerminalCode == 1 ? -J : J;
  }
}

void DetailedFDClass::UpdateState() {
  if (Mesh == nullptr || LossRecord == nullptr || N == 0) {
    Messages.AddError(DetailedTexts::kIncompleteMesh);
    return;
  }
  LossRecord->Clear();
  // The mesh's generation column, read once a pass; a node beyond it has none.
  const std::span<const double> generation = Mesh->FirstColumnValues();
  for (int32_t i = 0; i < N; ++i) {
    const auto k = static_cast<size_t>(i);
    UpdateNode(i, k < generation.size() ? generation[k] : 0.0);
    if (Messages.hasError) return;
  }
  // The plain faces, nearly all of them, go straight to UpdatePlainFace, past the frame of the
  // faces with a record of their own.
  for (int32_t i = 0; i <= N; ++i) {
    AnalyticBandBendingRecord& record = *Mesh->FaceRecords[static_cast<size_t>(i)];
    if (record.Kind == AnalyticBandBendingRecord::KindInterior)
      UpdatePlainFace(i);
    else
      UpdateRecordFace(i, record);
    if (Messages.hasError) return;
  }
}

void DetailedFDClass::KeepShiftStarts() {
  shiftStarts_.resize(static_cast<size_t>(N));
  for (int32_t i = 0; i < N; ++i) shiftStarts_[static_cast<size_t>(i)] = State(i).KeptShiftStart();
}

void DetailedFDClass::RestoreShiftStarts() {
  if (shiftStarts_.size() != static_cast<size_t>(N)) return;
  for (int32_t i = 0; i < N; ++i) State(i).RestoreShiftStart(shiftStarts_[static_cast<size_t>(i)]);
}

MessageList DetailedFDClass::EvaluateNode(int32_t i) {
  if (EvaluateNodeRows(i)) return {};
  return MessageListWithError(DetailedTexts::kNonFiniteResidual);
}

bool DetailedFDClass::EvaluateNodeRows(int32_t i) {
  return Traps || IonValues != nullptr ? EvaluateNodeWith<6>(i) : EvaluateNodeWith<3>(i);
}

bool DetailedFDClass::EvaluatePlainNodeInto(int32_t i, double* carrierRows, double* potentialRow) {
  return EvaluateNodeWith<3, true>(i, carrierRows, potentialRow);
}

template <size_t Variables, bool InPlace>
bool DetailedFDClass::EvaluateNodeWith(int32_t i, double* carrierRows, double* potentialRow) {
  static_assert(Variables == 3 || Variables == 6, "the electrical variables alone, or all six");
  static_assert(!InPlace || Variables == 3, "only the rows of the three electrical variables go in place");
  // Face records carry the slopes of the five potentials, not of the trap.
  constexpr size_t faceVariables = Variables < 5 ? Variables : 5;
  const auto k = static_cast<size_t>(i);
  SemiconductorStateClass& state = State(i);
  const StateValues& v = state.Values;
  const double w = Widths[k], inverseWidth = InverseWidths[k];
  const double epsL = PermittivityMeans[k][0], epsR = PermittivityMeans[k][1];
  NodeResult& r = Result;
  // The trap and ion rows are zeroed where this evaluation or the last one with derivatives
  // fills them; otherwise they hold the zeros of the last clearing. With three variables and
  // their derivatives, every entry of the potential and carrier rows for them is assigned
  // below, and those for the other variables keep the zeros of the last clearing, unless the
  // last evaluation with derivatives filled them; in equilibrium the carrier rows are not
  // formed and are zeroed.
  const bool extraRows = Variables == 6;
  const bool assignsAll = Variables == 3 && WantDerivatives && !extraRowsFilled_ && !EquilibriumMode;
  ClearNodeResult(r, WantDerivatives && !assignsAll, extraRows || extraRowsFilled_);
  if (WantDerivatives) extraRowsFilled_ = extraRows;
  // Entry [row][c][variable] of the node Jacobian: in Result, or in place in the rows of the
  // plain layout, where the potential row's slopes to the neighbours' carriers (always zero,
  // outside the layout) go nowhere.
  double outsideLayout = 0.0;
  const auto jacobian = [&](int32_t row, size_t c, size_t j) -> double& {
    if constexpr (InPlace) {
      if (row == RowPsi) {
        if (j == VarPsi) return potentialRow[2 + c];
        return c == 1 ? potentialRow[j] : outsideLayout;
      }
      double* const carrierRow = carrierRows + (row == RowN ? 0 : 9);
      return j == VarPsi ? carrierRow[6 + c] : carrierRow[2 * c + j];
    } else {
      return r.Jacobian[row][c][j];
    }
  };
  const size_t faceL = k, faceR = k + 1;
  const bool hasLeft = i > 0, hasRight = i < N - 1;

  // Poisson, the row scaled by w^2/eps0.
  const double rowScale = w * kInverseEps0, chargeScale = w * rowScale;
  r.Residual[RowPsi] = (epsR * E[faceR] - epsL * E[faceL]) * rowScale - Rho[k] * chargeScale;
  if (WantDerivatives) {
    for (size_t j = 0; j < faceVariables; ++j) {
      // In place the neighbours' slopes lie outside the layout but for psi's: not formed.
      if (!InPlace || j == VarPsi) {
        jacobian(RowPsi, 0, j) = hasLeft ? -epsL * dE[faceL][2 * j + 1] * rowScale : 0.0;
        jacobian(RowPsi, 2, j) = hasRight ? epsR * dE[faceR][2 * j] * rowScale : 0.0;
      }
      jacobian(RowPsi, 1, j) = (epsR * dE[faceR][2 * j + 1] - epsL * dE[faceL][2 * j]) * rowScale;
    }
    for (size_t j = 0; j < Variables; ++j) jacobian(RowPsi, 1, j) -= dRho[k][j] * chargeScale;
  }

  constexpr double eps = std::numeric_limits<double>::epsilon();
  const auto rounding = [&r, eps](double magnitude) { r.RoundingSquare += (eps * magnitude) * (eps * magnitude); };
  rounding((epsR * FaceTerms[faceR][4] + epsL * FaceTerms[faceL][4]) * rowScale +
           q * (v.p + v.n + state.ND + state.NA + (IonCharge ? v.Nan + v.Ncat : 0.0)) * chargeScale);
  bool finite = std::isfinite(r.Residual[RowPsi]);
  if (!EquilibriumMode) {
    const RecombinationRecord* capture = Traps && state.HasGeneralDefect ? state.Recombination : nullptr;
    const double X = q * w;
    double Sn = S[k] + SsN[k], Sp = S[k] + SsP[k];
    NodeDerivatives dSn{}, dSp{};
    for (size_t j = 0; j < Variables; ++j) {
      dSn[j] = dS[k][j] + dSsN[k][j];
      dSp[j] = dS[k][j] + dSsP[k][j];
    }
    if (capture != nullptr) {
      Sn -= X * capture[0].CaptureN;
      Sp -= X * capture[0].CaptureP;
      for (size_t j = 0; j < 3; ++j) {
        dSn[j] -= X * capture[1 + j].CaptureN;
        dSp[j] -= X * capture[1 + j].CaptureP;
      }
      dSn[VarTrap] -= X * capture[4].CaptureN;
      dSp[VarTrap] -= X * capture[4].CaptureP;
    }
    r.Sn = Sn;
    r.Sp = Sp;
    // Carrier rows. Steady: the balance B over the scale sigma/w, which depends on the node's
    // own u_n, u_p and psi. Transient: the theta-scheme residual over the stored charge.
    const bool transient = Transient && static_cast<size_t>(i) < History.size();
    const HistoryRecord* h = transient ? &History[k] : nullptr;
    const double kt = transient ? X / (Theta * TimeStep) : 0.0;
    const double keep = transient ? (1.0 - Theta) / Theta : 0.0;
    const auto carrierRow = [&](int32_t row, bool electrons) __attribute__((always_inline)) {
      const std::vector<double>& J = electrons ? Jn : Jp;
      const std::vector<FaceDerivatives>& dJ = electrons ? dJn : dJp;
      const double sign = electrons ? 1.0 : -1.0;
      const double balance = J[faceR] - J[faceL] + sign * (electrons ? Sn : Sp);
      (electrons ? r.Bn : r.Bp) = balance;
      const double density = electrons ? v.n : v.p;
      // The row divides by its scale once, through the reciprocal.
      double value = balance, inverseScale = w / (electrons ? v.SigmaN : v.SigmaP), factor = 1.0;
      if (transient) {
        const double old = electrons ? h->nOld : h->pOld;
        factor = sign;
        value = sign * (balance + keep * (electrons ? h->BnOld : h->BpOld)) - kt * (density - old);
        inverseScale = 1.0 / (kt * (density + old));
      }
      const double residual = value * inverseScale;
      r.Residual[row] = residual;
      const size_t species = electrons ? 0 : 1;
      rounding((FaceTerms[faceR][species] + FaceTerms[faceL][species] + std::abs(electrons ? Sn : Sp) +
                (transient ? kt * (density + (electrons ? h->nOld : h->pOld)) : 0.0)) *
               inverseScale);
      if (!WantDerivatives) return;
      const NodeDerivatives& dSource = electrons ? dSn : dSp;
      const double perScale = factor * inverseScale;
      for (size_t j = 0; j < faceVariables; ++j) {
        jacobian(row, 0, j) = hasLeft ? -perScale * dJ[faceL][2 * j + 1] : 0.0;
        jacobian(row, 1, j) = perScale * (dJ[faceR][2 * j + 1] - dJ[faceL][2 * j]);
        jacobian(row, 2, j) = hasRight ? perScale * dJ[faceR][2 * j] : 0.0;
      }
      for (size_t j = 0; j < Variables; ++j) jacobian(row, 1, j) += perScale * sign * dSource[j];
      const double residualPerScale = residual * inverseScale;
      for (size_t j = 0; j < 3; ++j) {
        const StateValues& d = state.Derivatives[kStateRecord[j]];
        double dScale = (electrons ? d.SigmaN : d.SigmaP) * inverseWidth;
        if (transient) {
          const double dDensity = electrons ? d.n : d.p;
          jacobian(row, 1, j) -= kt * dDensity * inverseScale;
          dScale = kt * dDensity;
        }
        jacobian(row, 1, j) -= residualPerScale * dScale;
      }
    };
    carrierRow(RowN, true);
    carrierRow(RowP, false);
    finite = finite && std::isfinite(r.Residual[RowN]) && std::isfinite(r.Residual[RowP]);

    if (Variables == 6 && Traps) {
      if (capture != nullptr) {
        const double balance = X * (capture[0].CaptureN - capture[0].CaptureP);
        r.Bt = balance;
        NodeDerivatives dBalance{};
        for (size_t j = 0; j < 3; ++j) dBalance[j] = X * (capture[1 + j].CaptureN - capture[1 + j].CaptureP);
        dBalance[VarTrap] = X * (capture[4].CaptureN - capture[4].CaptureP);
        if (!transient) {
          r.Residual[RowTrap] = balance;
          if (WantDerivatives)
            for (size_t j : {size_t{0}, size_t{1}, size_t{2}, size_t{VarTrap}}) r.Jacobian[RowTrap][1][j] = dBalance[j];
        } else {
          const double nt = v.TrappedDensity;
          const double value = balance + keep * h->BtOld - kt * (nt - h->ntOld);
          const double scale = kt * (nt + h->ntOld);
          const double residual = value / scale;
          r.Residual[RowTrap] = residual;
          rounding((std::abs(balance) + kt * (nt + h->ntOld)) / scale);
          if (WantDerivatives)
            for (size_t j : {size_t{0}, size_t{1}, size_t{2}, size_t{VarTrap}}) {
              const size_t record = j == VarTrap ? size_t{dTrapVariable} : kStateRecord[j];
              const double dnt = state.Derivatives[record].TrappedDensity;
              r.Jacobian[RowTrap][1][j] = (dBalance[j] - kt * dnt - residual * kt * dnt) / scale;
            }
        }
      } else {
        r.Residual[RowTrap] = Trap(i);
        if (WantDerivatives) r.Jacobian[RowTrap][1][VarTrap] = 1.0;
      }
      finite = finite && std::isfinite(r.Residual[RowTrap]);
    }
  }
  if (Variables == 6 && IonValues != nullptr) {
    const HistoryRecord* h = Transient && k < History.size() ? &History[k] : nullptr;
    // Ion rows: the theta scheme over the stored ion charge where the species moves, else the
    // variable pinned to the fixed ion potential.
    const auto ionRow = [&](int32_t row, bool anions) {
      const int32_t own = anions ? VarAn : VarCat;
      const double variable = IonValues[2 * i + (anions ? 0 : 1)];
      const bool moving = MobileIons && h != nullptr && state.HasIons && !state.IonsFixed &&
                          (anions ? state.AnionsMobile : state.CationsMobile);
      if (!moving) {
        r.Residual[row] = variable - (anions ? FixedAnionPotential : FixedCationPotential);
        rounding(std::abs(variable) + std::abs(anions ? FixedAnionPotential : FixedCationPotential));
        if (WantDerivatives) r.Jacobian[row][1][own] = 1.0;
        return;
      }
      const std::vector<double>& J = anions ? Jan : Jcat;
      const std::vector<FaceDerivatives>& dJ = anions ? dJan : dJcat;
      const double sign = anions ? 1.0 : -1.0;
      const double balance = J[faceR] - J[faceL];
      (anions ? r.Ban : r.Bcat) = balance;
      const double density = anions ? v.Nan : v.Ncat;
      const double old = anions ? h->NanOld : h->NcatOld;
      const double kt = q * w / (Theta * TimeStep);
      const double scale = kt * std::max((anions ? N0an : N0cat) / 1e5, old);
      const double value =
          sign * (balance + (1.0 - Theta) / Theta * (anions ? h->BanOld : h->BcatOld)) - kt * (density - old);
      r.Residual[row] = value / scale;
      const size_t species = anions ? 2 : 3;
      const double magnitude = eps * (FaceTerms[faceR][species] + FaceTerms[faceL][species] + kt * (density + old)) / scale;
      r.RoundingSquare += magnitude * magnitude;
      r.IonRoundingSquare += magnitude * magnitude;
      if (!WantDerivatives) return;
      for (int32_t j : {int32_t{VarPsi}, own}) {
        if (hasLeft) r.Jacobian[row][0][j] = -sign * dJ[faceL][2 * j + 1] / scale;
        r.Jacobian[row][1][j] = sign * (dJ[faceR][2 * j + 1] - dJ[faceL][2 * j]) / scale;
        if (hasRight) r.Jacobian[row][2][j] = sign * dJ[faceR][2 * j] / scale;
      }
      // The density depends on psi and on its own potential alike.
      const StateValues& d = state.Derivatives[anions ? dPhiAn : dPhiCat];
      const double dDensity = kt * (anions ? d.Nan : d.Ncat) / scale;
      r.Jacobian[row][1][VarPsi] -= dDensity;
      r.Jacobian[row][1][own] -= dDensity;
    };
    ionRow(RowAn, true);
    ionRow(RowCat, false);
    finite = finite && std::isfinite(r.Residual[RowAn]) && std::isfinite(r.Residual[RowCat]);
  }
  if (!finite) Messages.AddError(DetailedTexts::kNonFiniteResidual);
  return finite;
}

MessageList DetailedFDClass::WriteSpatialResults(ResultSet& results) {
  if (!results.saveSpatial) return {};
  if (Mesh == nullptr || N == 0) return MessageListWithError(DetailedTexts::kIncompleteMesh);
  struct Kind {
    const char* name;
    const char* description;
    const char* unit;
    double (*value)(const SemiconductorStateClass&);
  };
  static const Kind kinds[] = {
      {"conduction band edge", "conduction band edge", "eV", [](const SemiconductorStateClass& s) { return s.Values.Ec; }},
      {"valence band edge", "valence band edge", "eV", [](const SemiconductorStateClass& s) { return s.Values.Ev; }},
      {"electron quasi-Fermi potential", "electron quasi-Fermi potential", "eV",
       [](const SemiconductorStateClass& s) { return s.Values.EFn; }},
      {"hole quasi-Fermi potential", "hole quasi-Fermi potential", "eV",
       [](const SemiconductorStateClass& s) { return s.Values.EFp; }},
      {"electrostatic potential", "electrostatic potential", "eV",
       [](const SemiconductorStateClass& s) { return s.Values.Psi; }},
      {"electron density", "electron density", "cm-3", [](const SemiconductorStateClass& s) { return s.Values.n; }},
      {"hole density", "hole density", "cm-3", [](const SemiconductorStateClass& s) { return s.Values.p; }},
      {"NA", "acceptor density", "cm-3", [](const SemiconductorStateClass& s) { return s.NA; }},
      {"ND", "donor density", "cm-3", [](const SemiconductorStateClass& s) { return s.ND; }},
      {"Can", "anion concentration", "cm-3", [](const SemiconductorStateClass& s) { return s.Values.Nan; }},
      {"Ccat", "cation concentration", "cm-3", [](const SemiconductorStateClass& s) { return s.Values.Ncat; }},
      {"ntrap", "trapped electron density", "cm-3",
       [](const SemiconductorStateClass& s) { return s.HasGeneralDefect ? s.Values.TrappedDensity : 0.0; }},
  };
  std::vector<const Kind*> written;
  for (size_t k = 0; k < 9; ++k) written.push_back(&kinds[k]);
  if (IonCharge) {
    written.push_back(&kinds[9]);
    written.push_back(&kinds[10]);
  }
  if (Traps) written.push_back(&kinds[11]);
  MessageList messages;
  std::vector<double> values(static_cast<size_t>(N));
  for (const Kind* kind : written) {
    for (int32_t i = 0; i < N; ++i) values[static_cast<size_t>(i)] = kind->value(State(i));
    messages.Merge(results.WriteDetailedSpatialResult(kind->name, kind->unit, "", kind->description, values));
    if (messages.hasError) return messages;
  }
  const std::vector<double>& z = Mesh->ZAxis.Positions;
  if (z.size() < static_cast<size_t>(N)) return MessageListWithError(DetailedTexts::kIncompleteMesh);
  messages.Merge(results.WriteDetailedSpatialResult("Z", "cm", "", "", std::span<const double>(z.data(), N)));
  if (messages.hasError) return messages;
  messages.Merge(WriteLayerGroups(results));
  return messages;
}

TransportLayerBands DetailedFDClass::TransportBands(SkinLayerClass& layer) const {
  TransportLayerBands L;
  const AnalyticBandBendingRecord* face = nullptr;
  for (const AnalyticBandBendingRecord* record : Mesh->FaceRecords)
    if (record != nullptr && record->LayerRef == &layer && record->Kind == AnalyticBandBendingRecord::KindTransport)
      face = record;
  L.analytic = layer.IsAnalyticBandBending();
  L.insulator = layer.interface.insulatorEnabled;
  L.insulatorThickness = layer.interface.insulatorThickness;
  L.thickness = layer.thickness;
  L.Ec = layer.GetConductionBandEdgeEnergy();
  L.Ev = layer.GetValenceBandEdgeEnergy();
  L.thermalVoltage = layer.thermalVoltage;
  L.debyeLength = layer.debyeLength;
  L.electronLayer = layer.conductionType == 1;
  if (face != nullptr) {
    // The face holds the transport layer's state of the last solution.
    L.electronLayer = face->NTypeTransport != 0;
    L.majorityPotential = face->TransportMajorityPotential;
    L.surfacePotential = face->BandBendingValue;
    L.reducedBulkPotential = face->ReducedBulkPotential;
    L.insulatorDrop = face->InsulatorVoltage;
    if (face->Vt > 0.0) L.thermalVoltage = face->Vt;
    if (face->DebyeLength > 0.0) L.debyeLength = face->DebyeLength;
  }
  L.barrier = L.electronLayer ? layer.interface.electronBarrier : layer.interface.holeBarrier;
  return L;
}

MessageList DetailedFDClass::WriteLayerGroups(ResultSet& results) {
  HDF5FileClass* file = results.resultsFile;
  if (file == nullptr) return MessageListWithError("internal: the result set has no results file to write to");
  MessageList messages = file->Reopen();
  if (messages.hasError) return messages;
  const std::string G = "/Spatial/" + results.pathPrefix + "Detailed/";
  const std::vector<SkinLayerClass*>& layers = Mesh->LayerObjects;
  const DomainClass* domain = Mesh->GetDomain();
  // A skin's stack runs in increasing z; a whole device's stack is mirrored.
  const bool mirrored = domain == nullptr || domain->deviceType != DeviceTypeCode::SemiconductorSkin;
  const auto ok = [&messages](const MessageList& step) {
    messages.Merge(step);
    return !messages.hasError;
  };
  if (ok(file->CreateGroups(G)) && ok(file->WriteIntAttribute(G, "NLayers", static_cast<int32_t>(layers.size())))) {
    for (size_t i = 0; i < layers.size(); ++i) {
      SkinLayerClass* layer = layers[i];
      if (layer == nullptr) {
        messages.AddError("internal: layer " + std::to_string(i) + " of the detailed stack has no layer object");
        break;
      }
      const std::string path = G + "Layer_" + std::to_string(i);
      double xStart = layer->startPosition;
      if (layer->type != "bulk" && mirrored)
        xStart -= (layer->interface.insulatorEnabled ? layer->interface.insulatorThickness : 0.0) + layer->thickness;
      if (!ok(file->CreateGroups(path)) || !ok(file->WriteStringAttribute(path, "Name", layer->name)) ||
          !ok(file->WriteStringAttribute(path, "Type", layer->type)) ||
          !ok(file->WriteDoubleAttribute(path, "Thickness", layer->thickness)) ||
          !ok(file->WriteDoubleAttribute(path, "XStart", xStart)))
        break;
      if (layer->type != "transport") continue;
      if (!ok(file->WriteIntAttribute(path, "AnalyticTL", layer->IsAnalyticBandBending() ? 1 : 0))) break;
      TransportBandProfile profile = TransportLayerBandDiagram(TransportBands(*layer));
      profile.Place(layer->startPosition, mirrored);
      for (const auto& [name, values] : {std::pair<const char*, const std::vector<double>*>{"Z", &profile.z},
                                         {"conduction band edge", &profile.Ec},
                                         {"valence band edge", &profile.Ev},
                                         {"electron quasi-Fermi potential", &profile.EFn},
                                         {"hole quasi-Fermi potential", &profile.EFp}})
        if (!values->empty() && !ok(file->ReplaceVector(path + "/" + name, *values))) break;
      if (messages.hasError) break;
    }
  }
  const MessageList closed = file->Close();
  if (!messages.hasError) messages.Merge(closed);
  return messages;
}

MessageList DetailedFDClass::PostProcess() {
  if (Mesh == nullptr || Mesh->NodeCountZ < N)
    return MessageListWithError(DetailedTexts::kIncompleteMesh);
  double*** splitting = Mesh->GetNodeIndexArray();
  if (splitting == nullptr)
    return MessageListWithError("not enough memory for the node array of the detailed mesh; reduce the mesh size");
  for (int32_t i = 0; i < N; ++i) {
    const StateValues& v = State(i).Values;
    splitting[0][0][i] = v.EFn - v.EFp;
  }
  return {};
}

MessageList DetailedFDClass::StartTransient() {
  if (Mesh == nullptr || LossRecord == nullptr || N == 0) return MessageListWithError(DetailedTexts::kIncompleteMesh);
  Transient = true;
  History.assign(static_cast<size_t>(N), HistoryRecord{});
  TimeStep = 1.0;
  MessageList messages = AdvanceTransient();
  if (!messages.hasError) FirstStep = true;
  return messages;
}

MessageList DetailedFDClass::AdvanceTransient() {
  MessageList messages;
  if (Mesh == nullptr || LossRecord == nullptr || N == 0 || History.size() != static_cast<size_t>(N))
    return MessageListWithError(DetailedTexts::kIncompleteMesh);
  TimeStepBound bound;
  const auto candidate = [&bound](double charge, double balance) { bound.Add(charge, balance); };
  for (int32_t i = 0; i < N; ++i) {
    messages.Merge(EvaluateNode(i));
    if (messages.hasError) return messages;
    const auto k = static_cast<size_t>(i);
    const SemiconductorStateClass& state = State(i);
    const StateValues& v = state.Values;
    HistoryRecord& h = History[k];
    const double w = Widths[k];
    double b = std::abs(Rho[k]) / 10.0;
    h.rpsiOld = Result.Residual[RowPsi];
    if (!EquilibriumMode) {
      h.nOld = v.n;
      h.pOld = v.p;
      h.BnOld = Result.Bn;
      h.BpOld = Result.Bp;
      if (!SteadyStateEHTransport) {
        candidate(std::max(b, q * std::max(v.ni_eff, h.nOld)) * w, h.BnOld);
        candidate(std::max(b, q * std::max(v.ni_eff, h.pOld)) * w, h.BpOld);
      }
    }
    if (IonCharge) {
      h.NanOld = v.Nan;
      h.NcatOld = v.Ncat;
      h.BanOld = Jan[k + 1] - Jan[k];
      h.BcatOld = Jcat[k + 1] - Jcat[k];
      if (MobileIons) {
        if (h.BanOld != 0.0) candidate(std::max(q * h.NanOld, b) * w, h.BanOld);
        if (h.BcatOld != 0.0) candidate(std::max(q * h.NcatOld, b) * w, h.BcatOld);
      }
    }
    h.ntOld = h.BtOld = 0.0;
    if (Traps && !EquilibriumMode && state.HasGeneralDefect) {
      h.ntOld = v.TrappedDensity;
      h.BtOld = Result.Bt;
      const int32_t index = state.GeneralDefectIndex;
      const auto& densities = state.Recombination[0].DefectDensities;
      double Nt = 0.0;
      if (index >= 0 && static_cast<size_t>(index) < densities.size()) Nt = densities[static_cast<size_t>(index)];
      else if (index >= 0 && static_cast<size_t>(index) < state.Defects.size())
        Nt = state.Defects[static_cast<size_t>(index)].Nt;
      b = std::min(b, 0.1 * q * Nt);
      candidate(std::max(b, q * h.ntOld) * w, h.BtOld);
    }
  }
  MaxTimeStep = bound.Value();
  FirstStep = false;
  return messages;
}

MessageList DetailedFDClass::GetIonConcentrations(double& anionAverage, double& cationAverage,
                                                  double& anionReference, double& cationReference) {
  if (Mesh == nullptr || N == 0) return MessageListWithError(DetailedTexts::kIncompleteMesh);
  double width = 0.0, anions = 0.0, cations = 0.0;
  for (int32_t i = 0; i < N; ++i) {
    const SemiconductorStateClass& state = State(i);
    if (!state.HasIons) continue;
    const double w = Widths[static_cast<size_t>(i)];
    width += w;
    anions += state.Values.Nan * w;
    cations += state.Values.Ncat * w;
  }
  if (!(width > 0.0)) return MessageListWithError(DetailedTexts::kNoIonNodes);
  anionAverage = anions / width;
  cationAverage = cations / width;
  anionReference = N0an;
  cationReference = N0cat;
  return {};
}
