/*
 * Evaluates the balance equations for electrons and holes of the quasi-neutral bulk model, one
 * mesh node at a time, with the potentials PhiN and PhiP as unknowns. UpdateState opens a pass
 * over the nodes; after that a node's unknowns are loaded, its material state comes from a counted
 * cache, each face leaves conductances, fluxes and derivatives in Faces, and FinishNode sums these
 * into two scaled residuals and their Jacobian entries. Node states live in a pool of reusable
 * slots, and bulk faces are kept so that the second node of a face can mirror the terms of the
 * first. When LossRecord is set, the same steps also book the losses. ComputeNodeResults runs on a
 * solution to fill the index array and the potential maps.
 */
#include "electrical/QNFDClass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/BulkFDNodeEvaluation.h"
#include "electrical/SkinModelRecord.h"
#include "materials/SemiconductorStateClass.h"
#include "results/ResultSet.h"

namespace {

constexpr double q = 1.602176e-19;  // As
constexpr char kBadConductance[] = "internal: inf or nan conductance";
constexpr char kBadResidual[] =
    "Electrical solver didn't converge, sanity check settings or report bug (internal: NaN or Inf residual "
    "detected)";
constexpr char kCacheInconsistent[] =
    "internal: inconsistency in dynamic element properties storage; please report bug";

}  // namespace

// Sizes the tables from the column range that InitFromMesh sets, so it has to succeed before
// CacheEntryOf can index them. State is borrowed from the domain, not copied: the domain must stay
// alive while nodes are evaluated, and whatever else changes its bulkState changes what this model
// computes with.
MessageList QNFDClass::InitArrays(BulkMeshClass& mesh) {
  UpdateElementsPerNode = true;
  DomainClass* domain = mesh.GetDomain();
  if (domain == nullptr) return MessageListWithError("internal: bulk model without a domain");
  State = &domain->bulkState;
  PadContactMode = domain->metalPadContactMode;
  MessageList messages = InitFromMesh(mesh);
  if (messages.hasError) return messages;
  const size_t count =
      static_cast<size_t>(ColumnCount[0]) * static_cast<size_t>(ColumnCount[1]) * static_cast<size_t>(ColumnCount[2]);
  NodeStateCache.clear();
  NodeStateCache.resize(count);
  StatePool.clear();
  FreeSlots.clear();
  // NaN equals no number, itself included, so an entry not yet filled cannot pass an equality test
  // on its first value.
  ShareFits.assign(2 * static_cast<size_t>(ColumnCount[1]) * static_cast<size_t>(ColumnCount[2]),
                   {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0});
  for (int32_t ly = 0; ly < ColumnCount[2]; ++ly)
    for (int32_t lx = 0; lx < ColumnCount[1]; ++lx)
      for (int32_t lz = 0; lz < ColumnCount[0]; ++lz) {
        const std::array<int32_t, 3> node{ColumnStart[0] + lz, ColumnStart[1] + lx, ColumnStart[2] + ly};
        bool owned = true;
        // A node's state is wanted once for itself and once for each neighbour that is evaluated
        // here, seven times at most. The loop takes one off for each end of the owned range the
        // node lies on, since beyond it no node is evaluated. An axis one node wide takes off two:
        // an inner node of a 2-D grid ends at 5, a corner at 3. A count too high would keep slots
        // occupied after the pass; one too low would compute a state again.
        int32_t uses = 7;
        for (size_t k = 0; k < 3; ++k) {
          const int32_t first = OwnedStart[k], last = OwnedStart[k] + OwnedWidth[k] - 1;
          if (node[k] < first || node[k] > last) owned = false;
          if (node[k] == first) --uses;
          if (node[k] == last) --uses;
        }
        // A node outside the owned range is only the neighbour of the one owned node beside it,
        // hence a single use.
        NodeStateCache[(static_cast<size_t>(ly) * static_cast<size_t>(ColumnCount[1]) + static_cast<size_t>(lx)) *
                           static_cast<size_t>(ColumnCount[0]) +
                       static_cast<size_t>(lz)]
            .UsesTotal = owned ? uses : 1;
      }
  // One entry per z row and axis, not per face: a later face of the same row overwrites the
  // earlier one. The maximum keeps a negative node count from turning into a huge unsigned size.
  for (std::vector<KeptFace>& faces : keptFaces_) faces.assign(static_cast<size_t>(std::max(NodeCountZ, 0)), KeptFace{});
  ForgetKeptFaces();
  ContinuationSteps = 13;
  // Detailed skins or a J02 edge ask for continuation whatever the skins' records answer below;
  // the loop can only switch it on, never off.
  Continuation = domain->detailedSkinsUsed || mesh.HasJ02Edge;
  const bool lumpedBulk = State->LumpedDiodeMode;
  const double doping = lumpedBulk ? 1.0 : std::max(State->NAtot, State->NDtot);
  // A skin's J0 is quoted against an effective intrinsic density: the bulk's with its band-gap
  // narrowing, the density of its np = ni_eff^2 exp(split / Vt).
  const double ni = lumpedBulk ? 1.0 : State->niEffEq;
  for (SkinFeatureClass& skin : domain->skinFeatures) {
    SkinModelRecord* record = RecordOfSkin(skin);
    if (record == nullptr) continue;
    // Every skin is asked: each stores the bulk density it scales its J0 to.
    if (record->NeedsContinuation(doping, ni)) Continuation = true;
    if (record->isDetailed && record->NeedsCoupledVariable()) {
      messages.AddError("detailed skin '" + skin.Name +
                        "' needs a coupled skin variable, which the quasi-neutral bulk model does not have; choose "
                        "another 'Detailed.Multiscale.ModelType'");
      return messages;
    }
  }
  // The ramp is for the hard starts; a cell whose solve at full recombination converges
  // from the solution at Lambda 0 does without it.
  DirectContinuation = Continuation && !domain->detailedSkinsUsed;
  return messages;
}

// The template is instantiated on this class, so its calls can be bound at compile time, and the
// flatten attribute asks the compiler to inline them into this one body, the innermost work of a
// residual or Jacobian pass.
[[gnu::flatten]] MessageList QNFDClass::EvaluateNode(int32_t z, int32_t x, int32_t y, bool withJacobian) {
  return EvaluateNodeOf<QNFDClass>(z, x, y, withJacobian);
}

// Opens a pass: whatever an earlier pass left, even one broken off by an error, is given back and
// all use counts return to zero. Without this, states of the old unknowns would be served for the
// new ones. The two state pointers move to EmptyState because the slots they pointed to are free
// again and will be overwritten.
void QNFDClass::UpdateState() {
  for (NodeStateCacheEntry& entry : NodeStateCache) {
    entry.UsesDone = 0;
    ReleaseSlot(entry);
  }
  ReleaseHeldSlot();
  OwnState = NeighbourState = &EmptyState;
  ForgetKeptFaces();
  BulkFDClass::UpdateState();
}

// True when every state handed out has been used as often as UsesTotal foretold, which makes it a
// check of the use counts after a complete pass. A slot parked in heldSlot_ is not counted.
bool QNFDClass::CacheEmpty() const {
  for (const NodeStateCacheEntry& entry : NodeStateCache)
    if (entry.UsesDone != 0 || entry.Slot >= 0) return false;
  return true;
}

// The pool holds pointers to states, so growing the vector moves the pointers but not the states,
// and OwnState stays valid while a neighbour's state is being added. The slot freed last is handed
// out first, which keeps the pool as small as the number of states alive at once.
int32_t QNFDClass::AcquireSlot() {
  if (FreeSlots.empty()) {
    StatePool.push_back(std::make_unique<QNNodeState>());
    return static_cast<int32_t>(StatePool.size() - 1);
  }
  const int32_t slot = FreeSlots.back();
  FreeSlots.pop_back();
  return slot;
}

void QNFDClass::ReleaseHeldSlot() {
  if (heldSlot_ < 0) return;
  FreeSlots.push_back(heldSlot_);
  heldSlot_ = -1;
}

// Safe to call on an entry without a slot. Setting Slot to -1 keeps the same slot from entering
// the free list twice, which would give two nodes one state.
void QNFDClass::ReleaseSlot(NodeStateCacheEntry& entry) {
  if (entry.Slot < 0) return;
  FreeSlots.push_back(entry.Slot);
  entry.Slot = -1;
}

// Sets target to the node's state, computing it only on the first use in a pass. A state computed
// without derivatives must not serve a Jacobian, so a change of withJacobian between two uses is
// an error. When the computation fails, the slot has been given back and UsesDone is still 0, so
// nothing half-filled stays in the cache.
MessageList QNFDClass::EvaluateNodeState(NodeStateCacheEntry& entry, double phiN, double phiP,
                                         const QNNodeState*& target, bool withJacobian, int32_t z, int32_t x,
                                         int32_t y, bool holdLastUse) {
  if (entry.UsesDone != 0 && entry.WithJacobian != withJacobian) return MessageListWithError(kCacheInconsistent);
  if (entry.UsesDone == 0) {
    MessageList messages = ComputeNodeState(entry, phiN, phiP, withJacobian, z, x, y);
    if (!messages.hasError) UseNodeState(entry, target, withJacobian, holdLastUse);
    return messages;
  }
  // A state computed earlier in the pass: most uses of a node, and without a message list of
  // their own (the node evaluation inlines this path).
  UseNodeState(entry, target, withJacobian, holdLastUse);
  return {};
}

// Counts one use and retires the state with the last. The target is taken first, since retiring
// clears entry.Slot. A neighbour's slot goes straight to the free list, yet its content stays
// readable until the next AcquireSlot, long enough to form the face. The own node's state is
// needed for all its faces, during which neighbours may acquire slots, so with holdLastUse it is
// parked in heldSlot_ instead. With UsesTotal 5, the fifth use does this and sets UsesDone back to
// 0.
void QNFDClass::UseNodeState(NodeStateCacheEntry& entry, const QNNodeState*& target, bool withJacobian,
                             bool holdLastUse) {
  target = StatePool[static_cast<size_t>(entry.Slot)].get();
  entry.WithJacobian = withJacobian;
  if (++entry.UsesDone >= entry.UsesTotal) {
    if (holdLastUse) {
      heldSlot_ = entry.Slot;
      entry.Slot = -1;
    } else {
      ReleaseSlot(entry);
    }
    entry.UsesDone = 0;
  }
}

// Runs the shared semiconductor state for one pair of potentials and copies out what the faces and
// FinishNode need, because the next node overwrites that shared state. The order matters:
// quasi-Fermi levels first, then mobilities, then recombination. Both failure paths give the slot
// back.
MessageList QNFDClass::ComputeNodeState(NodeStateCacheEntry& entry, double phiN, double phiP, bool withJacobian,
                                        int32_t z, int32_t x, int32_t y) {
  MessageList messages;
  if (State == nullptr) return MessageListWithError("internal: quasi-neutral model without a bulk state");
  entry.Slot = AcquireSlot();
  ++StateEvaluations;
  SemiconductorStateClass& s = *State;
  s.WantDerivatives = withJacobian;
  s.Values.EFn = phiN;
  s.Values.EFp = phiP;
  if (!s.SetQuasiFermiLevels(messages)) {
    ReleaseSlot(entry);
    return messages;
  }
  s.ComputeMobilities();
  const MeshAxisRecord& zAxis = *Axes[0];
  // Depth is counted from the upper end of the z axis, so a node at position 20 on an axis of
  // length 180 lies at depth 160.
  const double depth = zAxis.TotalLength - zAxis.Positions[static_cast<size_t>(z)];
  if (!s.ComputeRecombination(x, y, depth, messages)) {
    ReleaseSlot(entry);
    return messages;
  }
  QNNodeState& c = *StatePool[static_cast<size_t>(entry.Slot)];
  // Index 0 of the derivatives is by PhiN and index 1 by PhiP; in the recombination array these
  // two follow the value itself, at 1 and 2.
  const StateValues &v = s.Values, &dN = s.Derivatives[0], &dP = s.Derivatives[1];
  const RecombinationRecord& R = s.Recombination[0];
  c.SigmaN = v.SigmaN;
  c.SigmaP = v.SigmaP;
  c.dSigmaN_dPhiN = dN.SigmaN;
  c.dSigmaN_dPhiP = dP.SigmaN;
  c.dSigmaP_dPhiN = dN.SigmaP;
  c.dSigmaP_dPhiP = dP.SigmaP;
  c.Psi = v.Psi;
  c.DeltaN = v.DeltaN;
  c.ExcessConductivity = v.ExcessConductivity;
  c.Recombination = R.Total;
  c.dRecombination_dPhiN = s.Recombination[1].Total;
  c.dRecombination_dPhiP = s.Recombination[2].Total;
  c.Auger = R.Auger;
  c.Radiative = R.Radiative;
  c.LifetimeTerm = R.LifetimeTerm;
  // Assigning into the slot's vector reuses the memory of its former node instead of allocating
  // for each state.
  c.DefectRates.assign(R.DefectRates.begin(), R.DefectRates.end());
  return messages;
}

// Finds a node in the table of owned and adjoining nodes, stored with z fastest, then x, then y;
// null outside it. The signed comparisons have to come before the casts, which would turn a
// negative offset into a huge index.
NodeStateCacheEntry* QNFDClass::CacheEntryOf(int32_t z, int32_t x, int32_t y) {
  const int32_t lz = z - ColumnStart[0], lx = x - ColumnStart[1], ly = y - ColumnStart[2];
  if (lz < 0 || lx < 0 || ly < 0 || lz >= ColumnCount[0] || lx >= ColumnCount[1] || ly >= ColumnCount[2])
    return nullptr;
  return &NodeStateCache[(static_cast<size_t>(ly) * static_cast<size_t>(ColumnCount[1]) + static_cast<size_t>(lx)) *
                             static_cast<size_t>(ColumnCount[0]) +
                         static_cast<size_t>(lz)];
}

// A negative direction means the node itself, any other its neighbour. The slot held for the
// previous node is released only here, when a new own node begins and nothing reads the old state
// any more.
MessageList QNFDClass::UpdateElementState(int32_t z, int32_t x, int32_t y, int32_t direction) {
  NodeStateCacheEntry* entry = CacheEntryOf(z, x, y);
  if (entry == nullptr) return MessageListWithError("internal: bulk node outside the node-state table");
  if (direction < 0) {
    ReleaseHeldSlot();
    return EvaluateNodeState(*entry, PhiNOwn, PhiPOwn, OwnState, ComputeJacobian, z, x, y, true);
  }
  return EvaluateNodeState(*entry, PhiNNeighbour, PhiPNeighbour, NeighbourState, ComputeJacobian, z, x, y);
}

// The short way for a neighbour whose state this pass has already computed in the same mode: no
// message list is built. A first use, a node outside the table or a change of mode goes to the
// base's version, which can report an error.
bool QNFDClass::NeighbourStateInto(MessageList& messages, int32_t z, int32_t x, int32_t y, int32_t direction) {
  NodeStateCacheEntry* entry = CacheEntryOf(z, x, y);
  if (entry != nullptr && entry->UsesDone != 0 && entry->WithJacobian == ComputeJacobian) {
    UseNodeState(*entry, NeighbourState, ComputeJacobian, false);
    return true;
  }
  return BulkFDClass::NeighbourStateInto(messages, z, x, y, direction);
}

// Copies a node's potentials from the solution array lent for the current evaluation into the own
// pair (negative direction) or the neighbour pair. Without an array for the present dimension both
// read as zero.
void QNFDClass::LoadNodeUnknowns(int32_t z, int32_t x, int32_t y, int32_t direction) {
  QNPair pair{0.0, 0.0};
  if (Dimensions == 2 && Solution2D != nullptr) pair = Solution2D[x][z];
  else if (Dimensions == 1 && Solution1D != nullptr) pair = Solution1D[z];
  else if (Dimensions == 3 && Solution3D != nullptr) pair = Solution3D[y][x][z];
  if (direction < 0) {
    PhiNOwn = pair.PhiN;
    PhiPOwn = pair.PhiP;
  } else {
    PhiNNeighbour = pair.PhiN;
    PhiPNeighbour = pair.PhiP;
  }
}

void QNFDClass::ResetFaceTerms(int32_t direction) { Faces[static_cast<size_t>(direction)] = QNFaceTerms{}; }

MessageList QNFDClass::BadConductance() { return MessageListWithError(kBadConductance); }

// Fills one carrier's terms of a face from a given conductance. Flux is g times neighbour minus
// own potential, so it counts positive when the neighbour lies higher. The derivative arrays are
// ordered own PhiN, own PhiP, neighbour PhiN, neighbour PhiP. With a constant g of 2 and
// potentials 0.6 and 0.7 the flux is 0.2 and its derivatives are -2 and +2. The other carrier's
// terms are left alone, so the face must have been reset before.
void QNFDClass::SetCarrierFace(int32_t direction, bool electrons, double g, double dgOwn, double dgNb) {
  QNFaceTerms& f = Faces[static_cast<size_t>(direction)];
  const double delta = electrons ? PhiNNeighbour - PhiNOwn : PhiPNeighbour - PhiPOwn;
  const size_t own = electrons ? 0 : 1, nb = electrons ? 2 : 3;
  double& cond = electrons ? f.CondN : f.CondP;
  double& flux = electrons ? f.FluxN : f.FluxP;
  auto& dCond = electrons ? f.dCondN : f.dCondP;
  auto& dFlux = electrons ? f.dFluxN : f.dFluxP;
  cond = g;
  dCond[own] = dgOwn;
  dCond[nb] = dgNb;
  flux = g * delta;
  dFlux[own] = delta * dgOwn - g;
  dFlux[nb] = delta * dgNb + g;
}

MessageList QNFDClass::CoupleBulkBulk(int32_t d) {
  FormOrKeepBulkFace(d);
  return CheckConductance(d);
}

// Does the work of CoupleBulkBulk but builds a message only when the conductance is bad, which
// spares a list for each face.
bool QNFDClass::BulkBulkInto(MessageList& messages, int32_t d) {
  FormOrKeepBulkFace(d);
  if (ConductanceFinite(d)) return true;
  messages.Merge(BadConductance());
  return false;
}

// Each inner face is met from both its nodes. The first visit forms the terms and stores them
// under the face's lower node; the second finds and mirrors them. A miss only costs forming the
// face again, so the result does not depend on the order in which faces are visited.
void QNFDClass::FormOrKeepBulkFace(int32_t d) {
  QNFaceTerms& f = Faces[static_cast<size_t>(d)];
  const QNNodeState& vo = *OwnState;
  const QNNodeState& vn = *NeighbourState;
  // The face's entry in the kept terms (faces along z and x), and whether it holds this face.
  const size_t axis = static_cast<size_t>(d / 2);
  // Odd directions point to the higher node of an axis, so this node is then the lower one;
  // direction 3, for example, is axis 1 upwards.
  const bool fromLower = d % 2 == 1;
  KeptFace* kept = nullptr;
  bool hit = false;
  if (axis < keptFaces_.size()) {
    const std::array<int32_t, 3>& lower = fromLower ? CurrentNode : NeighbourNode;
    const size_t z = static_cast<size_t>(lower[0]);
    if (z < keptFaces_[axis].size()) {
      kept = &keptFaces_[axis][z];
      const double lowerN = fromLower ? PhiNOwn : PhiNNeighbour, lowerP = fromLower ? PhiPOwn : PhiPNeighbour;
      const double upperN = fromLower ? PhiNNeighbour : PhiNOwn, upperP = fromLower ? PhiPNeighbour : PhiPOwn;
      // The potentials are compared exactly: a kept face counts only for the very unknowns it was
      // formed from, in the same pass and with the same choice of derivatives. A new input to the
      // face terms that can change within a pass must join this key.
      hit = kept->Pass == facePass_ && kept->Lower[0] == lower[0] &&
            kept->Lower[1] == lower[1] && kept->Lower[2] == lower[2] && kept->Jacobian == ComputeJacobian &&
            kept->LowerN == lowerN && kept->LowerP == lowerP && kept->UpperN == upperN && kept->UpperP == upperP;
      if (!hit) {
        kept->Pass = facePass_;
        kept->Lower = lower;
        kept->FromLower = fromLower;
        kept->Jacobian = ComputeJacobian;
        kept->LowerN = lowerN;
        kept->LowerP = lowerP;
        kept->UpperN = upperN;
        kept->UpperP = upperP;
      }
    }
  }
  if (hit && kept->FromLower == fromLower) {
    f = kept->Terms;
  } else if (hit) {
    // The other node's terms: its neighbour is this node.
    const QNFaceTerms& t = kept->Terms;
    f.CondN = t.CondN;
    f.CondP = t.CondP;
    f.FluxN = -t.FluxN;
    f.FluxP = -t.FluxP;
    for (size_t k = 0; k < 4; ++k) {
      // Flipping bit 1 exchanges own and neighbour entries and leaves the carrier: 0 with 2, 1
      // with 3. Fluxes and their derivatives also change sign, because the other node counted them
      // towards itself, so what leaves one node enters the other exactly.
      const size_t m = k ^ 2u;
      f.dCondN[k] = t.dCondN[m];
      f.dCondP[k] = t.dCondP[m];
      f.dFluxN[k] = -t.dFluxN[m];
      f.dFluxP[k] = -t.dFluxP[m];
    }
  } else {
    FormBulkFace(f, vo, vn);
    if (kept != nullptr) kept->Terms = f;
  }
  if (LossRecord != nullptr) {
    LossBreakdownRecord& r = *LossRecord;
    const double w = vo.Psi - vn.Psi;
    // Flux and w both change sign when seen from the other node, so their product is the same from
    // either side and each of the two visits books half. The full dissipation is flux squared over
    // conductance; the part along the difference in Psi is booked as resistive and the rest as
    // transport loss. With flux 0.2, conductance 2 and w 0.05 that is 0.02 in all, 0.01 and 0.01,
    // before dividing by twice the area.
    const double half = 2.0 * DomainArea;
    r.ResistiveElectronLoss += f.FluxN * w / half;
    r.ResistiveHoleLoss += f.FluxP * w / half;
    if (f.CondN > 0) r.ElectronTransportLoss += (f.FluxN * f.FluxN / f.CondN - f.FluxN * w) / half;
    if (f.CondP > 0) r.HoleTransportLoss += (f.FluxP * f.FluxP / f.CondP - f.FluxP * w) / half;
  }
}

// The face conductance is area over node distance times the logarithmic mean of the two
// conductivities, which suits a conductivity that varies exponentially between the nodes.
void QNFDClass::FormBulkFace(QNFaceTerms& f, const QNNodeState& vo, const QNNodeState& vn) const {
  const double hO = HalfSpacingOwn, hN = HalfSpacingNeighbour, L = hO + hN, A = FaceArea;
  double gN = 0.0, gNO = 0.0, gNN = 0.0, gP = 0.0, gPO = 0.0, gPN = 0.0;
  LogarithmicMean(vo.SigmaN, vn.SigmaN, gN, gNO, gNN);
  LogarithmicMean(vo.SigmaP, vn.SigmaP, gP, gPO, gPN);
  f.CondN = (A / L) * gN;
  f.CondP = (A / L) * gP;
  f.FluxN = f.CondN * (PhiNNeighbour - PhiNOwn);
  f.FluxP = f.CondP * (PhiPNeighbour - PhiPOwn);
  if (ComputeJacobian) {
    const double cnO = (A / L) * gNO, cnN = (A / L) * gNN;
    const double cpO = (A / L) * gPO, cpN = (A / L) * gPN;
    // Chain rule: the derivative of the mean by each conductivity times that conductivity's
    // derivatives by its own node's two potentials.
    f.dCondN = {cnO * vo.dSigmaN_dPhiN, cnO * vo.dSigmaN_dPhiP, cnN * vn.dSigmaN_dPhiN, cnN * vn.dSigmaN_dPhiP};
    f.dCondP = {cpO * vo.dSigmaP_dPhiN, cpO * vo.dSigmaP_dPhiP, cpN * vn.dSigmaP_dPhiN, cpN * vn.dSigmaP_dPhiP};
    const double dN = PhiNNeighbour - PhiNOwn, dP = PhiPNeighbour - PhiPOwn;
    for (size_t k = 0; k < 4; ++k) {
      f.dFluxN[k] = dN * f.dCondN[k];
      f.dFluxP[k] = dP * f.dCondP[k];
    }
    // The second half of the product rule. The driving difference of a carrier holds only its own
    // potential, so electrons gain terms at 0 and 2, holes at 1 and 3.
    f.dFluxN[0] -= f.CondN;
    f.dFluxN[2] += f.CondN;
    f.dFluxP[1] -= f.CondP;
    f.dFluxP[3] += f.CondP;
  }
}

// Handles the faces that end at a terminal. The neighbour potentials are preset to the terminals,
// Voltage for electrons and 0 for holes, before any coupling reads them. A face that matches none
// of the cases keeps its zero terms.
MessageList QNFDClass::CoupleOther(int32_t d) {
  PhiNNeighbour = Voltage;
  PhiPNeighbour = 0.0;
  QNFaceTerms& f = Faces[static_cast<size_t>(d)];
  // Without contacts no face leads to a terminal, so the reference node alone gets a stiff link
  // that ties one carrier's potential to its terminal and gives the others a level to refer to.
  // The early return keeps this link out of the terminal currents.
  if (!Mesh->IsContacted()) {
    const bool reference = CurrentNode[0] == static_cast<int32_t>(Mesh->ReferenceZ) &&
                           CurrentNode[1] == static_cast<int32_t>(Mesh->ReferenceX) &&
                           CurrentNode[2] == static_cast<int32_t>(Mesh->ReferenceY);
    if (!reference) return {};
    const double G = FaceArea * 1e6;
    SetCarrierFace(d, Mesh->ReferencePolarity != 0, G, 0.0, 0.0);
    return CheckConductance(d);
  }
  MessageList messages;
  if (OwnKind == NodeKind::Skin && NeighbourSideNode != nullptr && NeighbourSideNode->Contact != nullptr) {
    messages.Merge(CoupleSkinMetal(d, +1));
    if (messages.hasError) return messages;
  } else if (OwnKind == NodeKind::Metal && NeighbourSideNode != nullptr && NeighbourSideNode->Metal != nullptr &&
             NeighbourSideNode->Pad != nullptr) {
    messages.Merge(CouplePad(d));
    if (messages.hasError) return messages;
  }
  // Electron faces end at the terminal at Voltage, hole faces at the grounded one.
  if (f.FluxN != 0 || f.CondN != 0) TallyTerminalFlux(1, f.FluxN, f.CondN, PhiNOwn, PhiNNeighbour);
  // The sign makes both terminals count alike. In balance FinishNode requires FluxN = -1 and FluxP
  // = +1 for a net generation of 1, so both tallies read -1.
  if (f.FluxP != 0 || f.CondP != 0) TallyTerminalFlux(0, -f.FluxP, f.CondP, PhiPOwn, PhiPNeighbour);
  messages.Merge(CheckConductance(d));
  return messages;
}

// Links a metal node to the pad above it through the contact resistivity. The metal's polarity
// chooses the carrier and the pad's polarity the terminal; where the two differ, the link is made
// only in the mode "contact". The test on the resistivity is written so that NaN is refused along
// with zero and negative values.
MessageList QNFDClass::CouplePad(int32_t d) {
  const PadFeatureClass& pad = *NeighbourSideNode->Pad;
  const double terminal = pad.Polarity == 1 ? Voltage : 0.0;
  const MetalFeatureClass* ownMetal = OwnSideNode != nullptr ? OwnSideNode->Metal : nullptr;
  const PadFeatureClass* ownPad = OwnSideNode != nullptr ? OwnSideNode->Pad : nullptr;
  const int32_t metalPolarity = ownMetal != nullptr ? ownMetal->Polarity : 2;
  const int32_t padPolarity = ownPad != nullptr ? ownPad->Polarity : pad.Polarity;
  if (metalPolarity != padPolarity && PadContactMode != "contact") return {};
  if (!(pad.ContactResistivity > 0))
    return MessageListWithError("pad '" + pad.Name + "' needs a positive contact resistivity");
  const double G = FaceArea / pad.ContactResistivity;
  const bool electrons = metalPolarity == 1;
  // The terminal potential replaces the neighbour's for the pad's polarity.
  if (electrons) PhiNNeighbour = terminal;
  else PhiPNeighbour = terminal;
  SetCarrierFace(d, electrons, G, 0.0, 0.0);
  QNFaceTerms& f = Faces[static_cast<size_t>(d)];
  const double flux = electrons ? f.FluxN : f.FluxP;
  // Flux squared over conductance is the power lost in the contact, booked per domain area.
  if (G > 0) NeighbourSideNode->Pad->AddCurrent(flux * flux / G / DomainArea);
  return {};
}

// Turns the face terms and the volume term into the node's residuals. Every face of the node must
// have been coupled or reset before, since all directions are summed.
MessageList QNFDClass::FinishNode() {
  const int32_t directions = 2 * Dimensions;
  const bool bulk = OwnKind == NodeKind::Bulk;
  const double Gm = bulk ? Mesh->GetNodeValue3D(CurrentNode) : 0.0;
  const QNNodeState& R = *OwnState;
  // One carrier's equation; electrons with sign +1, holes with -1 on the volume term.
  auto assemble = [&](bool electrons, double& residual, double& dOwnN, double& dOwnP, std::array<double, 6>& dirN,
                      std::array<double, 6>& dirP) -> bool {
    residual = dOwnN = dOwnP = 0.0;
    dirN.fill(0.0);
    dirP.fill(0.0);
    double sum = 0.0;
    for (int32_t d = 0; d < directions; ++d) sum += electrons ? Faces[static_cast<size_t>(d)].CondN : Faces[static_cast<size_t>(d)].CondP;
    // No face conducts this carrier here, as for electrons in a metal of the other polarity. The
    // unknown is pinned to its terminal potential with a derivative of 1; an empty matrix row
    // would make the Jacobian singular.
    if (sum == 0.0) {
      residual = electrons ? PhiNOwn - Voltage : PhiPOwn;
      (electrons ? dOwnN : dOwnP) = 1.0;
      return std::isfinite(residual);
    }
    // Dividing by a sixth of the summed conductances turns the current balance into a potential,
    // so residuals of nodes with very different conductances are comparable.
    const double f = 6.0 / sum;
    const double sign = electrons ? 1.0 : -1.0;
    double base = 0.0, dBaseN = 0.0, dBaseP = 0.0;
    if (bulk) {
      base = sign * (Gm - q * VolumeOwn * R.Recombination);
      dBaseN = -sign * q * VolumeOwn * R.dRecombination_dPhiN;
      dBaseP = -sign * q * VolumeOwn * R.dRecombination_dPhiP;
    }
    for (int32_t d = 0; d < directions; ++d) {
      const QNFaceTerms& t = Faces[static_cast<size_t>(d)];
      base += electrons ? t.FluxN : t.FluxP;
    }
    residual = f * base;
    if (ComputeJacobian) {
      // The scale depends on the unknowns too: the derivative of 6/sum is -(f*f/6) times that of
      // the sum. With a sum of 3, f is 2 and the factor -2/3, the same as -6/9.
      const double dfScale = -(f * f / 6.0);
      double dSumN = 0.0, dSumP = 0.0, dFluxN = 0.0, dFluxP = 0.0;
      for (int32_t d = 0; d < directions; ++d) {
        const QNFaceTerms& t = Faces[static_cast<size_t>(d)];
        const auto& dCond = electrons ? t.dCondN : t.dCondP;
        const auto& dFlux = electrons ? t.dFluxN : t.dFluxP;
        dSumN += dCond[0];
        dSumP += dCond[1];
        dFluxN += dFlux[0];
        dFluxP += dFlux[1];
        // A neighbour's potential enters only through the face towards it, whereas the own
        // potentials below collect the terms of all faces.
        dirN[static_cast<size_t>(d)] = base * dfScale * dCond[2] + f * dFlux[2];
        dirP[static_cast<size_t>(d)] = base * dfScale * dCond[3] + f * dFlux[3];
      }
      dOwnN = base * dfScale * dSumN + f * (dBaseN + dFluxN);
      dOwnP = base * dfScale * dSumP + f * (dBaseP + dFluxP);
    }
    return std::isfinite(residual);
  };
  if (!assemble(true, ResidualN, dResidualN_dPhiN, dResidualN_dPhiP, dResidualN_dPhiNDir, dResidualN_dPhiPDir))
    return MessageListWithError(kBadResidual);
  if (!assemble(false, ResidualP, dResidualP_dPhiN, dResidualP_dPhiP, dResidualP_dPhiNDir, dResidualP_dPhiPDir))
    return MessageListWithError(kBadResidual);
  if (bulk && LossRecord != nullptr) {
    LossBreakdownRecord& r = *LossRecord;
    // A rate times volume and q is a current, and times the split s it is a power. Averages weight
    // each node by its share of the bulk volume. All entries add up over the nodes, so the record
    // must start a pass at zero.
    const double s = PhiNOwn - PhiPOwn, V = VolumeOwn;
    r.AugerLoss += R.Auger * V * s * q / DomainArea;
    r.AugerCurrent += R.Auger * V * q / DomainArea;
    r.RadiativeLoss += R.Radiative * V * s * q / DomainArea;
    r.RadiativeCurrent += R.Radiative * V * q / DomainArea;
    r.UserLifetimeLoss += R.LifetimeTerm * V * s * q / DomainArea;
    r.UserLifetimeCurrent += R.LifetimeTerm * V * q / DomainArea;
    for (const double rate : R.DefectRates) {
      r.SrhLoss += rate * V * s * q / DomainArea;
      r.SrhCurrent += rate * V * q / DomainArea;
    }
    r.GeneratedPower += s * Gm / DomainArea;
    r.QFSplitAverage += s * V / BulkVolume;
    r.DeltaNAverage += R.DeltaN * V / BulkVolume;
    r.RecombinationRateAverage += R.Recombination * V / BulkVolume;
    r.ExcessSheetConductance += R.ExcessConductivity * V / DomainArea;
  }
  return {};
}

MessageList QNFDClass::ComputeNodeResults() {
  MessageList messages;
  double*** index = Mesh->GetNodeIndexArray();
  if (index == nullptr) return MessageListWithError("not enough memory for the node results of the bulk model");
  const MeshAxisRecord& zAxis = *Axes[0];
  // A subcell puts two more rows between the bulk and the skin. With 4 leading rows the rear skin
  // row is 3 without a subcell and 1 with one; the front row moves the other way.
  const int32_t rearRow = zAxis.LeadingNodeCount - 1 - (DomainSide(0).HasSubcell ? 2 : 0);
  const int32_t frontRow = zAxis.LeadingNodeCount + zAxis.InteriorNodeCount + (DomainSide(1).HasSubcell ? 2 : 0);
  // Reads another node through the neighbour pair, so that PhiNOwn and PhiPOwn still belong to the
  // current node when the metal maps are filled.
  auto unknowns = [&](int32_t z, int32_t x, int32_t y) {
    LoadNodeUnknowns(z, x, y, 0);
    return QNPair{PhiNNeighbour, PhiPNeighbour};
  };
  const bool hasMaps = Dimensions >= 2;
  for (int32_t y = OwnedStart[2]; y < OwnedStart[2] + OwnedWidth[2]; ++y)
    for (int32_t x = OwnedStart[1]; x < OwnedStart[1] + OwnedWidth[1]; ++x) {
      if (x < MapWindow[2] || x >= MapWindow[3] || y < MapWindow[4] || y >= MapWindow[5]) continue;
      const size_t my = static_cast<size_t>(y - MapWindow[4]), mx = static_cast<size_t>(x - MapWindow[2]);
      for (int32_t z = OwnedStart[0]; z < OwnedStart[0] + OwnedWidth[0]; ++z) {
        LoadNodeUnknowns(z, x, y, -1);
        const NodeClassification node = ClassifiedNode(z, x, y);
        double& indexValue = index[y][x][z];
        const bool rearSkin = z == rearRow && DomainSide(0).HasSkin;
        const bool frontSkin = z == frontRow && DomainSide(1).HasSkin;
        // In a skin row the index array is not overwritten: its entry is what the junction map
        // takes over. Other rows receive the split of the two potentials.
        if (rearSkin || frontSkin) {
          const int32_t side = rearSkin ? 0 : 1;
          PotentialMaps& maps = Potentials[static_cast<size_t>(side)];
          const int32_t polarity =
              node.Cell != nullptr && node.Cell->Skin != nullptr ? node.Cell->Skin->GetPolarity() : 2;
          if (hasMaps && maps.Skin != nullptr) maps.Skin[my][mx] = polarity == 1 ? PhiNOwn : PhiPOwn;
          if (DomainSide(side).HasLumpedSubcell && hasMaps) {
            if (maps.Junction != nullptr) maps.Junction[my][mx] = indexValue;
            // The subcell's skin-side node lies next to the skin row, towards the bulk.
            const int32_t top = rearSkin ? z + 1 : z - 1;
            if (maps.SubcellTop != nullptr && top >= 0 && top < NodeCountZ) {
              const QNPair pair = unknowns(top, x, y);
              maps.SubcellTop[my][mx] = polarity == 1 ? pair.PhiN : pair.PhiP;
            }
          }
        } else {
          indexValue = PhiNOwn - PhiPOwn;
        }
        const bool rearMetal = z == 0 && RearMetalMaps;
        const bool frontMetal = z == NodeCountZ - 1 && FrontMetalMaps;
        if (hasMaps && (rearMetal || frontMetal)) {
          double** map = Potentials[rearMetal ? 0 : 1].Metal;
          const MetalFeatureClass* metal = node.Cell != nullptr ? node.Cell->Metal : nullptr;
          // NaN marks places without metal, since 0 is a valid potential of the grounded metal.
          if (map != nullptr)
            map[my][mx] = metal == nullptr ? std::numeric_limits<double>::quiet_NaN()
                                           : metal->Polarity == 1 ? PhiNOwn : PhiPOwn;
        }
      }
    }
  return messages;
}
