#pragma once
// The quasi-neutral bulk model: the semiconductor is charge-neutral, so every node carries
// two unknowns, the electron and hole quasi-Fermi potentials phiN (dof 0) and phiP (dof 1),
// in volts with phiN - phiP the splitting; the electron terminal sits at Voltage, the hole
// terminal at 0 V. Transport between nodes is ohmic in the quasi-Fermi potentials. The
// PETSc callbacks of FromFunctionsForPETSCQN evaluate it node by node.
//
// Discretised equations of node i with control volume V_i, the generation current Gm of the
// volume (A, the mesh's node value), the recombination rate R (cm-3 s-1) of the node's state
// and the face fluxes F_d (A, into the node):
//   electron:  rN = f (Gm - q V_i R + sum_d FN_d),   hole:  rP = f (q V_i R - Gm + sum_d FP_d)
//   FN_d = CN_d (phiN_nb - phiN_i),  FP_d = CP_d (phiP_nb - phiP_i)
//   CN_d = (A / L) M(sigmaN_i, sigmaN_nb), L = hO + hN the node distance (cm), A the face
//   area (cm2), sigma in S/cm, f = 6 / sum_d CN_d (6 / sum_d CP_d for holes), and
//   M(a, b) = (b - a) / ln(b / a) the logarithmic mean. Between two nodes the current is
//   constant, and where it is carried by diffusion the density runs linearly between them,
//   so integrating 1/sigma over the gap gives exactly this mean: the flux is then
//   q D (n_nb - n_i) / L for any density ratio. A geometric mean, exact only for a density
//   that varies exponentially, falls short by (r - 1) / (sqrt(r) ln r) at the ratio r and so
//   holds back the collection at short circuit, where the minority density falls by orders
//   of magnitude over the first elements before the junction.
// A node without any conducting face for a carrier is pinned to that carrier's terminal.
// Stencil: the node and its 2 * Dimensions neighbours. q = 1.602176e-19 As.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <petscsys.h>

#include "electrical/BulkFDClass.h"
#include "materials/SemiconductorStateRecords.h"

class SemiconductorStateClass;

// The two unknowns of a node as PETSc stores them (dof 0, dof 1).
struct QNPair {
  double PhiN;
  double PhiP;
};

// The results of the semiconductor state at one node that the couplings and the node's
// equations read: the conductivities with their slopes, the recombination rate with its
// slopes, and the terms of the loss breakdown. Kept instead of the state's whole records,
// whose copy cost more than the couplings that read them.
struct QNNodeState {
  double SigmaN = 0.0, SigmaP = 0.0;                // S/cm
  double dSigmaN_dPhiN = 0.0, dSigmaN_dPhiP = 0.0;  // S/(cm V)
  double dSigmaP_dPhiN = 0.0, dSigmaP_dPhiP = 0.0;
  double Psi = 0.0, DeltaN = 0.0, ExcessConductivity = 0.0;
  // Recombination rates (cm-3 s-1): the total with its slopes, and its terms.
  double Recombination = 0.0, dRecombination_dPhiN = 0.0, dRecombination_dPhiP = 0.0;
  double Auger = 0.0, Radiative = 0.0, LifetimeTerm = 0.0;
  std::vector<double> DefectRates;
};

// A bulk node's state, kept from its first request in a pass until its last one in a slot of
// the model's state pool.
struct NodeStateCacheEntry {
  int32_t UsesDone = 0;
  int32_t UsesTotal = 1;
  bool WithJacobian = false;
  int32_t Slot = -1;  // pool slot of the held state; -1 while none is held
};

// The face terms of one direction: fluxes (A) and conductances (S) with their derivatives;
// derivative slot 0 own phiN, 1 own phiP, 2 neighbour phiN, 3 neighbour phiP.
struct QNFaceTerms {
  double FluxN = 0.0, FluxP = 0.0, CondN = 0.0, CondP = 0.0;
  std::array<double, 4> dFluxN{0, 0, 0, 0}, dFluxP{0, 0, 0, 0}, dCondN{0, 0, 0, 0}, dCondP{0, 0, 0, 0};
};

// The logarithmic mean M(a, b) = (b - a) / ln(b / a) of two positive conductivities with
// its partial derivatives; near a = b from the series of sqrt(a b) sinh(y) / y, y = ln(b / a) / 2,
// so that it stays exact for a = b; 0 with zero derivatives when either is not positive.
// Inline: every face between two bulk nodes forms two.
inline void LogarithmicMean(double a, double b, double& mean, double& dMean_da, double& dMean_db) {
  if (!(a > 0.0) || !(b > 0.0)) {
    mean = dMean_da = dMean_db = 0.0;
    return;
  }
  const double y = 0.5 * std::log(b / a);
  if (std::abs(y) >= 1e-3) {
    mean = (b - a) / (2.0 * y);
    dMean_da = (mean / a - 1.0) / (2.0 * y);
    dMean_db = (1.0 - mean / b) / (2.0 * y);
    return;
  }
  // Near a = b: sqrt(a b) S(y) with S(y) = sinh(y) / y = 1 + y^2/6 + y^4/120.
  const double g = std::sqrt(a * b), y2 = y * y;
  const double S = 1.0 + y2 / 6.0 + y2 * y2 / 120.0, dS = y / 3.0 + y * y2 / 30.0;
  mean = g * S;
  dMean_da = g / (2.0 * a) * (S - dS);
  dMean_db = g / (2.0 * b) * (S + dS);
}

// The share of a skin-adjacent bulk cell's generation G1 (A) that reaches the skin without
// passing the cell's node (HalfCellSinkShare) where the optics gives no profile: for an
// exponential fitted to G1 and the generation G2 of the next cell along the axis, widths w1
// and w2 (cm). 0 when G1 is not positive.
double SkinSideGenerationShare(double G1, double G2, double w1, double w2);

class QNFDClass final : public BulkFDClass {
  // The node evaluation calls the hooks and couplings below directly (BulkFDNodeEvaluation.h).
  friend class BulkFDClass;

 public:
  // BulkFDClass::EvaluateNode with this model's couplings bound statically.
  MessageList EvaluateNode(int32_t z, int32_t x, int32_t y, bool withJacobian);
  double ResidualN = 0.0, dResidualN_dPhiN = 0.0, dResidualN_dPhiP = 0.0;
  double ResidualP = 0.0, dResidualP_dPhiN = 0.0, dResidualP_dPhiP = 0.0;
  std::array<double, 6> dResidualN_dPhiNDir{}, dResidualN_dPhiPDir{}, dResidualP_dPhiNDir{}, dResidualP_dPhiPDir{};
  // A node's Jacobian rows: the derivatives of its residuals by its own and its neighbours'
  // phiN and phiP.
  struct NodeJacobianRows {
    double nN = 0.0, nP = 0.0, pN = 0.0, pP = 0.0;
    std::array<double, 6> nNDir{}, nPDir{}, pNDir{}, pPDir{};
  };
  // Those of the node last evaluated with its Jacobian.
  NodeJacobianRows NodeRows() const {
    return {dResidualN_dPhiN,    dResidualN_dPhiP,    dResidualP_dPhiN,    dResidualP_dPhiP,
            dResidualN_dPhiNDir, dResidualN_dPhiPDir, dResidualP_dPhiNDir, dResidualP_dPhiPDir};
  }
  // The node rows of the last residual pass, which evaluates them with their derivatives, and
  // its point and solve: the Jacobian that PETSc asks for next at that point assembles them
  // instead of evaluating every node again.
  std::vector<NodeJacobianRows> KeptRows;
  std::vector<QNPair> KeptPoint;
  int64_t KeptSolve = -1;
  bool KeptRowsValid = false;
  // Where the Jacobian callback writes each owned node's blocks in the value array of the
  // block matrix it assembles directly: five positions a node in the callback's column order,
  // -1 past the node's count; found for the matrix with the object id and nonzero state kept.
  std::vector<PetscInt> BlockPositions;
  int64_t BlockPositionsMatrix = -1, BlockPositionsState = -1;
  // Views of the local solution array: [y][x][z], [x][z] and [z] of (phiN, phiP) pairs.
  const QNPair* const* const* Solution3D = nullptr;
  const QNPair* const* Solution2D = nullptr;
  const QNPair* Solution1D = nullptr;
  SemiconductorStateClass* State = nullptr;  // the domain's bulk state; not owned
  std::vector<NodeStateCacheEntry> NodeStateCache;  // [y][x][z] over the column window
  // The held states. A released slot is reused with the capacity of its vectors, so a pass
  // allocates nothing once the pool holds as many states as a pass keeps at one time; each
  // state is allocated on its own, so that a growing pool leaves the states it holds where
  // they are.
  std::vector<std::unique_ptr<QNNodeState>> StatePool;
  std::vector<int32_t> FreeSlots;
  // The states of the node being evaluated and of the neighbour being coupled, in the pool
  // (EmptyState before any evaluation). A neighbour's slot may be released on its last use:
  // it is read before the next state is computed. The node's own slot, needed until the node
  // is finished, is released only when the next node is begun (or the pass ends).
  QNNodeState EmptyState;
  const QNNodeState* OwnState = &EmptyState;
  const QNNodeState* NeighbourState = &EmptyState;
  std::array<QNFaceTerms, 6> Faces{};
  double PhiNOwn = 0.0, PhiNNeighbour = 0.0, PhiPOwn = 0.0, PhiPNeighbour = 0.0;
  std::string PadContactMode;
  // Semiconductor state evaluations (cache misses) since construction.
  int64_t StateEvaluations = 0;
  // The last profile fit of each skin-adjacent cell, [side (0 rear, 1 front)][y][x] over the
  // column window: its G1, G2 and share, reused while the generation stays.
  mutable std::vector<std::array<double, 3>> ShareFits;

  // After the PETSc grid and the owned block exist: the state, the base set-up, the cache
  // table and the continuation decision.
  MessageList InitArrays(BulkMeshClass& mesh);
  // Feature currents and loss record cleared; every cached state dropped, so that a pass
  // stopped by an error leaves nothing behind for the next one.
  void UpdateState() override;
  MessageList WriteSpatialResults(ResultSet& results) override;
  // The state of node (z, x, y) into target, computed on its first request of the pass.
  // target is pointed at it; a last use with holdLastUse keeps the slot until the next
  // ReleaseHeldSlot instead of releasing it.
  MessageList EvaluateNodeState(NodeStateCacheEntry& entry, double phiN, double phiP, const QNNodeState*& target,
                                bool withJacobian, int32_t z, int32_t x, int32_t y, bool holdLastUse = false);
  // True when every cache entry is empty.
  bool CacheEmpty() const;
  // Makes the face terms kept in this pass unusable (see KeptFace); UpdateState does it too.
  void ForgetKeptFaces() { ++facePass_; }

 private:
  // EvaluateNodeState's computation of a state on its first request of the pass, into a slot.
  MessageList ComputeNodeState(NodeStateCacheEntry& entry, double phiN, double phiP, bool withJacobian, int32_t z,
                               int32_t x, int32_t y);
  // Points target at the entry's state and counts the use; the last use releases the slot,
  // or with holdLastUse keeps it until the next ReleaseHeldSlot.
  void UseNodeState(NodeStateCacheEntry& entry, const QNNodeState*& target, bool withJacobian, bool holdLastUse);
  int32_t AcquireSlot();
  void ReleaseSlot(NodeStateCacheEntry& entry);
  void ReleaseHeldSlot();
  int32_t heldSlot_ = -1;  // the own node's slot after its last use, until the next node
  // The terms of a face between two bulk nodes as the node on its lower side (smaller index
  // along the face's axis) or the upper one found them. Both nodes of a face couple it in a
  // pass, with the same states, potentials and geometry: the second takes the first's terms
  // seen from its side (fluxes negated, own and neighbour slots swapped) instead of forming the
  // logarithmic means again. Kept for faces along z and x, by the lower node's z, so the face
  // along x waits one column; an entry serves only the face, pass, potentials and Jacobian
  // request it was made for.
  struct KeptFace {
    int64_t Pass = -1;
    std::array<int32_t, 3> Lower{-1, -1, -1};
    bool FromLower = false, Jacobian = false;
    double LowerN = 0.0, LowerP = 0.0, UpperN = 0.0, UpperP = 0.0;
    QNFaceTerms Terms;
  };
  std::array<std::vector<KeptFace>, 2> keptFaces_;
  int64_t facePass_ = 0;

 public:

 protected:
  MessageList UpdateElementState(int32_t z, int32_t x, int32_t y, int32_t direction) override;
  // A neighbour's state found in the pass cache makes no message list.
  bool NeighbourStateInto(MessageList& messages, int32_t z, int32_t x, int32_t y, int32_t direction);
  // The cache entry of node (z, x, y); nullptr outside the column window.
  NodeStateCacheEntry* CacheEntryOf(int32_t z, int32_t x, int32_t y);
  void LoadNodeUnknowns(int32_t z, int32_t x, int32_t y, int32_t direction) override;
  void ResetFaceTerms(int32_t direction) override;
  MessageList CoupleBulkBulk(int32_t direction) override;
  // CoupleBulkBulk with its error merged into messages (false then), else without a list.
  bool BulkBulkInto(MessageList& messages, int32_t direction);
  // The terms of the face between two bulk nodes into its slot: those the face's other node
  // formed in this pass (see KeptFace), else formed now; the loss record's bulk terms.
  void FormOrKeepBulkFace(int32_t direction);
  MessageList CoupleOther(int32_t direction) override;
  MessageList FinishNode() override;
  MessageList ComputeNodeResults() override;

  // Skin, subcell and metal couplings (QNFDSkinCouplings.cpp).
  MessageList CoupleBulkSkin(int32_t direction, int32_t sign) override { return CoupleBulkSide(direction, sign, false); }
  MessageList CoupleBulkSubcell(int32_t direction, int32_t sign) override {
    return CoupleBulkSide(direction, sign, true);
  }
  MessageList CoupleSubcellSubcell(int32_t direction) override { return CoupleLateralSubcell(direction, false); }
  MessageList CoupleSubcellTopSubcellTop(int32_t direction) override { return CoupleLateralSubcell(direction, true); }
  MessageList CoupleSubcellJunction(int32_t direction, int32_t sign) override;
  MessageList CoupleSubcellTopSkin(int32_t direction, int32_t sign) override;
  MessageList CoupleSkinSkin(int32_t direction) override;
  MessageList CoupleSkinMetal(int32_t direction, int32_t sign) override;
  // A bulk node B and the adjacent end node X (a skin node, or the bulk-side subcell node);
  // sign +1 when B is the node being evaluated.
  MessageList CoupleBulkSide(int32_t direction, int32_t sign, bool throughSubcell);
  // Two subcell nodes of one kind side by side: below (false) or above (true) the subcell.
  MessageList CoupleLateralSubcell(int32_t direction, bool above);
  // Half lateral resistance factor HalfWidth / FaceLength of an end node for the direction,
  // 0 where the direction is normal to its side or runs along the side's own axis.
  double LateralFactor(const SideFaceInfo& info, int32_t direction) const;

  // The pad terminal of a metal node (kind 4) whose neighbour's point has metal and a pad.
  MessageList CouplePad(int32_t direction);
  // The generation current (A) of bulk node b that reaches the adjacent skin node x along z
  // directly: the optics' share at the skin's surface point, else SkinSideGenerationShare of
  // b's cell and the next bulk cell beyond it; 0 for faces along x or y, where the optics has
  // no profile.
  double SkinSideGeneration(int32_t direction, const std::array<int32_t, 3>& b, const std::array<int32_t, 3>& x,
                            const NodeCell& skinPoint) const;
  // The terms of a face between the own and the neighbour bulk node from their states.
  void FormBulkFace(QNFaceTerms& f, const QNNodeState& own, const QNNodeState& neighbour) const;
  // Error when a conductance of slot d is infinite or NaN; inline, as every face asks.
  bool ConductanceFinite(int32_t direction) const {
    const QNFaceTerms& f = Faces[static_cast<size_t>(direction)];
    return std::isfinite(f.CondN) && std::isfinite(f.CondP);
  }
  MessageList CheckConductance(int32_t direction) const {
    return ConductanceFinite(direction) ? MessageList{} : BadConductance();
  }
  static MessageList BadConductance();
  // Sets the majority-carrier slots of face d: conductance g (S) with derivatives dgOwn and
  // dgNb with respect to the carrier's own and neighbour potential, flux g * (phiNb - phiOwn).
  void SetCarrierFace(int32_t direction, bool electrons, double g, double dgOwn, double dgNb);
};
