#pragma once
// Finite-volume drift-diffusion model of a one-dimensional layer stack (the detailed device,
// or the near-surface layers of one detailed skin). DetailedESolverClass embeds it, owns the
// PETSc objects and hands it the solution arrays and the boundary values; for the current
// solution it sets every node state, the fluxes through every face, the node residuals with
// their Jacobian rows and the loss breakdown.
//
// Unknowns per node i (width w_i, cm): u_n, u_p (V; EFn = u_n + V/2, EFp = u_p - V/2), psi (V)
// and, with a general SRH defect somewhere in the stack, its occupation variable t (V).
// Face i lies between nodes i - 1 and i; plain interior faces (kind 5) carry
//   E_i = -(psi_i - psi_(i-1))/M, M = (w_(i-1) + w_i)/2,
//   J_c = sigma_f (u_c,i - u_c,(i-1))/M, sigma_f = (sigma_(i-1)^(w_i/2) sigma_i^(w_(i-1)/2))^(1/M),
// every other face is evaluated by its AnalyticBandBendingRecord. Node residuals (stencil
// i - 1, i, i + 1), all in V:
//   r_psi = ((eps_R E_(i+1) - eps_L E_i)/w_i - rho_i) w_i^2/eps0,
//   r_n = (Jn_(i+1) - Jn_i + Sn)/(sigma_n,i/w_i),  r_p = (Jp_(i+1) - Jp_i - Sp)/(sigma_p,i/w_i),
//   r_t = q w_i (CaptureN - CaptureP) (t_i in a node without the defect),
// with rho = q (p - n + ND - NA - trapped), S = generation - q w R - surface recombination,
// Sn = S - q w CaptureN, Sp = S - q w CaptureP, and eps_L, eps_R the width-weighted harmonic
// means of the permittivities across the faces. Currents in A/cm2 along increasing node index.
//
// In transient mode the carrier and trap rows take the theta scheme (theta = 1 implicit Euler,
// theta = 1/2 trapezoidal rule) with the balances B of the last completed level kept per node:
//   r_n = (Bn + (1 - theta)/theta Bn_old - q w (n - n_old)/(theta dt)) / (q w (n + n_old)/(theta dt)),
//   r_p = (-Bp - (1 - theta)/theta Bp_old - q w (p - p_old)/(theta dt)) / (q w (p + p_old)/(theta dt)),
//   r_t likewise with Bt = q w (CaptureN - CaptureP) and the trapped density nt,
// where Bn = Jn_(i+1) - Jn_i + Sn and Bp = Jp_(i+1) - Jp_i - Sp; Poisson's row is unchanged.
//
// Mobile ions in a transient add the ion quasi-Fermi potentials phi_an, phi_cat (V) per node,
// with Nan = N0an exp((phi_an + psi)/Vt) and Ncat = N0cat exp(-(phi_cat + psi)/Vt). Anions
// carry charge -q like electrons and cations +q like holes, so drift and diffusion combine
// into J_an = sigma_an grad(phi_an), J_cat = sigma_cat grad(phi_cat), sigma = q mu N, formed
// on interior faces as the carrier currents are; no ion current crosses any other face. Rows:
//   r_an = (Ban + (1 - theta)/theta Ban_old - q w (Nan - Nan_old)/(theta dt)) / s_an,
//   r_cat = (-Bcat - (1 - theta)/theta Bcat_old - q w (Ncat - Ncat_old)/(theta dt)) / s_cat,
// Ban = Jan_(i+1) - Jan_i, Bcat = Jcat_(i+1) - Jcat_i, s = q w max(N0/1e5, N_old)/(theta dt);
// a node without the mobile species pins its variable to the fixed ion potential. The sum of
// q w (N - N_old) over the nodes telescopes to zero, so each step conserves every species.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "electrical/FDClass.h"
#include "electrical/TransportBandDiagram.h"
#include "materials/SemiconductorStateClass.h"

struct AnalyticBandBendingRecord;
class DetailedMeshClass;
class SemiconductorStateClass;
class SkinLayerClass;

// Texts of the detailed model that tests and callers compare against.
namespace DetailedTexts {
inline constexpr char kNonFiniteResidual[] =
    "Electrical solver didn't converge, sanity check settings or report bug (internal: NaN or Inf residual "
    "detected)";
inline constexpr char kIonsNotUniform[] = "currently ions can only be considered in a single uniform material layer";
inline constexpr char kNoIonNodes[] = "internal: no node of the layer stack carries mobile ions";
inline constexpr char kIncompleteMesh[] = "internal: the detailed mesh is incomplete and can not be solved";
}  // namespace DetailedTexts

// The largest admissible time step of a transient: the smallest candidate |charge/balance|
// (C/cm2 over A/cm2), 1e30 s without any. A zero balance gives an infinite candidate, which
// never limits; a candidate that is not a number makes the bound NaN, so the driver sees the
// failed step instead of an unlimited one.
class TimeStepBound {
 public:
  void Add(double charge, double balance);
  double Value() const;

 private:
  double smallest_ = 1e30;
  bool notANumber_ = false;
};

class DetailedFDClass : public FDClass {
 public:
  static constexpr double q = 1.602176e-19;       // C
  static constexpr double eps0 = 8.8541878e-14;   // F/cm

  // Variables of a node, in the column order of the node Jacobian.
  enum Variable : int32_t { VarUn = 0, VarUp = 1, VarPsi = 2, VarAn = 3, VarCat = 4, VarTrap = 5 };
  // Residual rows of a node.
  enum Row : int32_t { RowPsi = 0, RowN = 1, RowP = 2, RowTrap = 3, RowAn = 4, RowCat = 5 };
  // A face derivative record: entry 2k with respect to variable k of the node right of the
  // face, 2k + 1 of the node left of it (k = u_n, u_p, psi, phi_an, phi_cat).
  using FaceDerivatives = std::array<double, 10>;
  // Derivatives of one node quantity with respect to the node's own u_n, u_p, psi, phi_an,
  // phi_cat and t.
  using NodeDerivatives = std::array<double, 6>;

  // Results of EvaluateNode: residuals, sources and, with derivatives, the Jacobian entries
  // Jacobian[row][c][variable], c = 0 for node i - 1, 1 for node i, 2 for node i + 1 (left as
  // they were by an evaluation without derivatives).
  struct NodeResult {
    std::array<double, 6> Residual{};
    // Balances of the node (A/cm2): Bn = Jn_(i+1) - Jn_i + Sn, Bp = Jp_(i+1) - Jp_i - Sp,
    // Bt = q w (CaptureN - CaptureP), Ban = Jan_(i+1) - Jan_i, Bcat = Jcat_(i+1) - Jcat_i.
    double Bn = 0.0, Bp = 0.0, Bt = 0.0, Ban = 0.0, Bcat = 0.0;
    // Rounding bound of the node's residuals: machine epsilon times the sum of the magnitudes
    // of the terms each is formed from, squared and summed over the rows.
    double RoundingSquare = 0.0;
    double IonRoundingSquare = 0.0;  // the part of the ion rows
    double Sn = 0.0, Sp = 0.0;
    double Jacobian[6][3][6] = {};
  };

  // One node's values at the last completed time level.
  struct HistoryRecord {
    double nOld = 1.0, pOld = 1.0;      // cm-3
    double BnOld = 0.0, BpOld = 0.0;    // A/cm2
    double NanOld = 0.0, NcatOld = 0.0; // cm-3
    double BanOld = 0.0, BcatOld = 0.0; // A/cm2
    double ntOld = 0.0, BtOld = 0.0;    // cm-3, A/cm2
    double rpsiOld = 0.0;               // V
  };

  DetailedMeshClass* Mesh = nullptr;  // not owned
  int32_t N = 0;
  int32_t ContinuationStepsDefault = 40;
  bool Traps = false;
  bool IonCharge = false;
  bool FirstStep = false;
  bool WantDerivatives = false;
  bool GenerationExcluded = false;
  // Factor on the mesh's generation: the solver raises a light point's generation in steps.
  double GenerationScale = 1.0;
  // Electron-hole transport counted as steady in a transient: the carriers keep their history
  // and transient rows but set no bound on the time step.
  bool SteadyStateEHTransport = false;
  // Raised when a transient step forced the solver to rebuild (and so to restart from fresh
  // start values); the transient driver reads and clears it.
  bool RebuildForced = false;
  double Theta = 1.0, TimeStep = 0.0, MaxTimeStep = 0.0;  // theta, dt (s), dt_max (s)
  std::vector<HistoryRecord> History;
  double N0an = -1.0, N0cat = -1.0;  // cm-3, -1 while unset
  double StackLength = 0.0;          // W_stack, cm
  std::vector<double> Widths;        // cm
  // Per node, eps_L and eps_R (F/cm): the width-weighted harmonic means of the permittivities
  // across its left and right faces, made by Init.
  std::vector<std::array<double, 2>> PermittivityMeans;
  // Per node, 1/w (1/cm); per face (N + 1), 1/M of the mean width M = (w_a + w_b)/2 and the
  // exponents alpha = w_b/(2M), beta = w_a/(2M) of the conductivity mean of an interior face
  // (zeros at the stack ends). Made by Init, so that the node and face rows divide by none.
  std::vector<double> InverseWidths;
  std::vector<std::array<double, 3>> FaceGeometry;
  // Per node, whether a face on either side lies between unequal widths (alpha != beta), so
  // that the node takes the logarithms of its conductivities; made by Init with FaceGeometry.
  std::vector<char> BesideUnequalFace;

  // Solution arrays of the current evaluation (not owned): carriers (u_n, u_p interleaved),
  // potential, traps; null when the block is absent.
  const double* Carriers = nullptr;
  const double* Potential = nullptr;
  const double* TrapValues = nullptr;
  // Ion quasi-Fermi potentials (phi_an, phi_cat interleaved) while the ions move in a
  // transient; null otherwise, when every node takes the fixed ion potentials.
  const double* IonValues = nullptr;

  // Boundary values written by the solver.
  double FirstUn = 0.0, FirstUp = 0.0, LastUn = 0.0, LastUp = 0.0;
  double PsiFirst = 0.0, PsiLast = 0.0;
  double FirstPhiN = 0.0, FirstPhiP = 0.0, LastPhiN = 0.0, LastPhiP = 0.0;

  // Per face (N + 1).
  std::vector<double> E, Jn, Jp, Jan, Jcat;
  std::vector<FaceDerivatives> dE, dJn, dJp, dJan, dJcat;
  // Per face, the magnitude of the terms each current (electrons, holes, anions, cations;
  // A/cm2) and the field (V/cm) are formed from: sigma_f (|v_left| + |v_right|)/M and
  // (|psi_left| + |psi_right|)/M on a plain face, where the difference of two nearly equal
  // potentials loses the leading digits; |J| and |E| on the others. They set the rounding bounds.
  std::vector<std::array<double, 5>> FaceTerms;
  // Per node (N).
  std::vector<double> S, SsN, SsP, Rho;
  std::vector<NodeDerivatives> dS, dSsN, dSsP, dRho;
  // Per node, ln of the conductivities of electrons, holes, anions and cations (0 where not
  // positive or not used), taken only at nodes next to a face between unequal widths.
  std::vector<std::array<double, 4>> LogConductivity;
  // Per node, with derivatives, 1/sigma of the same four conductivities (0 where not positive
  // or not used), for the slopes of the face conductivities.
  std::vector<std::array<double, 4>> InverseConductivity;

  NodeResult Result;

  // Set-up for the mesh before the solver creates its vectors: flags, widths, arrays, one
  // loss-record child per layer. Refuses ions of different densities in two layers.
  MessageList Init(DetailedMeshClass& mesh);
  void UpdateState() override;
  // The node results of node i into Result; needs a preceding UpdateState. A residual that is
  // not finite adds the non-finite residual error to Messages.
  MessageList EvaluateNode(int32_t i);
  // The same, telling whether every residual is finite, without a message list of its own.
  bool EvaluateNodeRows(int32_t i);
  // Whether EvaluatePlainNodeInto may take the place of EvaluateNodeRows for an interior node:
  // with derivatives, out of equilibrium, with u_n, u_p and psi the only variables and no trap
  // or ion rows left in Result by the last evaluation.
  bool PlainRowsInPlace() const {
    return WantDerivatives && !EquilibriumMode && !Traps && IonValues == nullptr && !extraRowsFilled_;
  }
  // EvaluateNodeRows of an interior node (0 < i < N - 1) under PlainRowsInPlace, with the
  // Jacobian rows written into the plain layout instead of Result.Jacobian: carrierRows holds the
  // electron row, then the hole row, each with u_n, u_p of nodes i - 1, i, i + 1 and then psi of
  // the three; potentialRow u_n, u_p of node i and psi of the three.
  bool EvaluatePlainNodeInto(int32_t i, double* carrierRows, double* potentialRow);

  // The per-node profiles under "/Spatial/" + prefix, then the layer groups under
  // "/Spatial/" + prefix + "Detailed/"; nothing while the result set saves no spatial results.
  MessageList WriteSpatialResults(ResultSet& results) override;
  // "NLayers" and one group "Layer_i" per layer with its name, type, thickness, start and,
  // for a transport layer, whether its band bending is analytic.
  MessageList WriteLayerGroups(ResultSet& results);
  // The band-diagram inputs of a transport layer: its settings and, from the face that joins
  // it to the stack, its majority and surface potentials of the last solution.
  TransportLayerBands TransportBands(SkinLayerClass& layer) const;
  // Every node's band-shift start, kept before an evaluation that may have to be repeated
  // with derivatives at the same point and restored for that repetition, which then gives
  // the states an evaluation with derivatives would have given in the first place.
  void KeepShiftStarts();
  void RestoreShiftStarts();
  // The splitting EFn - EFp of every node into the mesh's node-index array.
  MessageList PostProcess() override;
  // Both need the solution arrays handed over and a preceding UpdateState.
  MessageList StartTransient() override;
  // Stores the present level as the history and sets dt_max: the smallest of the per-node
  // candidates |max(|rho|/10, q max(ni_eff, n)) w / Bn|, likewise holes and traps; a zero
  // balance never limits, a candidate that is not a number makes dt_max NaN.
  MessageList AdvanceTransient() override;
  MessageList GetIonConcentrations(double& anionAverage, double& cationAverage, double& anionReference,
                                   double& cationReference) override;

  // Variable values of node i for the current evaluation (0 where the block is absent).
  double Un(int32_t i) const;
  double Up(int32_t i) const;
  double Psi(int32_t i) const { return Potential != nullptr ? Potential[i] : 0.0; }
  double Trap(int32_t i) const { return TrapValues != nullptr ? TrapValues[i] : 0.0; }
  SemiconductorStateClass& State(int32_t i) const;
  // The loss-record child of node i's layer; the record itself when there is none.
  LossBreakdownRecord& LayerRecord(int32_t i) const;

 private:
  // Node i's state, sources and charge; meshGeneration is the mesh's value of the node.
  void UpdateNode(int32_t i, double meshGeneration);
  // The field, currents and slopes of face i, solved by its band-bending record (every kind
  // but the plain one).
  void UpdateRecordFace(int32_t i, AnalyticBandBendingRecord& record);
  // The same for a plain interior face (kind 5), which reads only the nodes' own variables.
  void UpdatePlainFace(int32_t i);
  // EvaluateNode's body for the node Jacobian's variable count: 3 (u_n, u_p, psi) without
  // traps and moving ions, which are then no unknowns (the entries of their columns keep the
  // zeros of the last clearing), else 6; with the count a constant the loops over the
  // variables unroll.
  // InPlace: the Jacobian rows go into the plain layout given (see EvaluatePlainNodeInto).
  template <size_t Variables, bool InPlace = false>
  bool EvaluateNodeWith(int32_t i, double* carrierRows = nullptr, double* potentialRow = nullptr);
  // Whether the last evaluation with derivatives filled Result's trap or ion rows.
  bool extraRowsFilled_ = false;
  std::vector<SemiconductorStateClass::ShiftStart> shiftStarts_;
};
