/*
 * Computes, face by face, the current, its two derivatives and the conductance of a potential-only
 * bulk model, and turns them into one scaled residual and Jacobian row per node. LoadNodeUnknowns
 * supplies the two potentials, a Couple method fills the slots of face d, and FinishNode sums the
 * six slots. A coupling that does not apply returns without writing, so the slots must have been
 * reset by then. Skin laws come from each skin's record, and losses are booked on skins, contacts,
 * metals, pads and LossRecord during the same evaluation. ComputeNodeResults later reads the
 * potentials back, together with the junction voltages that CoupleSubcellTopSkin left in the
 * mesh's node array.
 */
#include "electrical/ResFDClass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/SkinModelRecord.h"
#include "materials/SemiconductorStateClass.h"

namespace {

constexpr char kBadConductance[] = "internal: inf or nan conductance";
constexpr char kBadResidual[] =
    "Electrical solver didn't converge, sanity check settings or report bug (internal: NaN or Inf residual "
    "detected)";

MessageList NoRecord(const SkinFeatureClass& skin) {
  return MessageListWithError("internal: skin '" + skin.Name + "' has no electrical model record");
}

}  // namespace

MessageList ResFDClass::InitArrays(BulkMeshClass& mesh) {
  UpdateElementsPerNode = false;
  DomainClass* domain = mesh.GetDomain();
  if (domain == nullptr) return MessageListWithError("internal: bulk model without a domain");
  Resistivity = domain->bulkResistivity;
  PolaritySign = 1;
  MessageList messages = InitFromMesh(mesh);
  if (messages.hasError) return messages;
  // Elements belong to one mesh and one owned block. While the list is empty, ElementAt returns
  // null and WriteSpatialResults refuses an equivalent-circuit bulk, so stale elements cannot be
  // mistaken for new ones.
  ColumnElements.clear();
  const SemiconductorStateClass& state = domain->bulkState;
  const bool lumped = state.LumpedDiodeMode;
  // The larger of the two densities counts: with NAtot = 1e15 and NDtot = 0 the records get 1e15.
  // A lumped-diode bulk passes the neutral value 1.
  const double doping = lumped ? 1.0 : std::max(state.NAtot, state.NDtot);
  const bool resistiveDevice = domain->deviceType == DeviceTypeCode::Resistive ||
                               domain->deviceType == DeviceTypeCode::ResistiveWithoutBulk;
  for (SkinFeatureClass& skin : domain->skinFeatures) {
    SkinModelRecord* record = RecordOfSkin(skin);
    if (record == nullptr) continue;
    // A lumped-diode bulk has no intrinsic density of its own: the records keep their
    // reference density, so that the skin J0 values apply as given.
    const double ni = lumped ? record->ni : state.niEffEq;
    // The call also hands doping and ni to the record, so it has to run for each skin even when
    // Continuation is already set. The flag is only raised here, never lowered.
    if (record->NeedsContinuation(doping, ni)) Continuation = true;
    // A node carries nothing but its potential, so there is no place for a second skin unknown.
    // Only the two resistive device types are refused. The loop ends at the first such skin, and
    // the records after it do not get their bulk values.
    if (resistiveDevice && ((record->isDetailed && record->NeedsCoupledVariable()) ||
                            (record->hasSubcell && !record->subcellAsNodes))) {
      messages.AddError("skin '" + skin.Name +
                        "' needs a coupled skin variable, which the resistive bulk model does not have; resolve its "
                        "subcell as nodes or choose another 'Detailed.Multiscale.ModelType'");
      return messages;
    }
  }
  return messages;
}

// The views are indexed slowest axis first, z last. A negative direction loads the node itself; 0
// and above overwrite the neighbour's potential, which the results code uses to read arbitrary
// nodes with direction 0. Without a view for the dimension the potential is 0.
void ResFDClass::LoadNodeUnknowns(int32_t z, int32_t x, int32_t y, int32_t direction) {
  double value = 0.0;
  if (Dimensions == 1 && Solution1D != nullptr) value = Solution1D[z];
  else if (Dimensions == 2 && Solution2D != nullptr) value = Solution2D[x][z];
  else if (Dimensions == 3 && Solution3D != nullptr) value = Solution3D[y][x][z];
  if (direction < 0) PotentialOwn = value;
  else PotentialNeighbour = value;
}

// Four zeros make the face insulating: it adds nothing to the sums in FinishNode and does not
// count as a conducting face there.
void ResFDClass::ResetFaceTerms(int32_t d) {
  const size_t k = static_cast<size_t>(d);
  FaceFlux[k] = FluxDerivativeOwn[k] = FluxDerivativeNeighbour[k] = FaceConductance[k] = 0.0;
}

void ResFDClass::SetOhmicFace(int32_t d, double G) {
  const size_t k = static_cast<size_t>(d);
  FaceConductance[k] = G;
  FaceFlux[k] = (PotentialNeighbour - PotentialOwn) * G;
  FluxDerivativeOwn[k] = -G;
  FluxDerivativeNeighbour[k] = G;
}

// Looks at the conductance alone; zero and negative values pass. A flux that is not finite is
// caught later by the residual test in FinishNode.
MessageList ResFDClass::CheckConductance(int32_t d) const {
  if (!std::isfinite(FaceConductance[static_cast<size_t>(d)])) return MessageListWithError(kBadConductance);
  return {};
}

// Halving a direction or side gives its axis: 0 and 1 are z, 2 and 3 x, 4 and 5 y. For a front end
// node (side 1) and direction 3 the axes differ, so a half width of 0.05 cm over a face length of
// 0.1 cm gives 0.5 squares.
double ResFDClass::LateralFactor(const SideFaceInfo& info, int32_t direction) const {
  if (info.Normal || direction / 2 == info.Side / 2 || !(info.FaceLength != 0.0)) return 0.0;
  return info.HalfWidth / info.FaceLength;
}

ColumnElement* ResFDClass::ElementAt(int32_t x, int32_t y) {
  // Grid indices become indices into the owned block. The negative test has to come before the
  // casts to size_t, where -1 would turn into a huge number. The returned pointer holds only until
  // ColumnElements is cleared or rebuilt.
  const int32_t ly = y - ColumnStart[2], lx = x - ColumnStart[1];
  if (ly < 0 || lx < 0 || static_cast<size_t>(ly) >= ColumnElements.size()) return nullptr;
  auto& row = ColumnElements[static_cast<size_t>(ly)];
  if (static_cast<size_t>(lx) >= row.size()) return nullptr;
  return &row[static_cast<size_t>(lx)];
}

MessageList ResFDClass::CoupleBulkBulk(int32_t d) {
  // The two half cells are in series. With A = 0.01 cm2, half spacings of 0.005 cm each and 1 Ohm
  // cm, G = 0.01 / 0.01 = 1 S.
  const double G = FaceArea / ((HalfSpacingNeighbour + HalfSpacingOwn) * Resistivity);
  SetOhmicFace(d, G);
  const double F = FaceFlux[static_cast<size_t>(d)];
  // F * F / G is the Joule power of the face; the test on G keeps an insulating face from giving 0
  // / 0.
  if (G > 0 && LossRecord != nullptr) LossRecord->ResistiveElectronLoss += F * F / G * 0.5 / DomainArea;
  return {};
}

// The sign is +1 when the skin is the neighbour and -1 when it is the own node. Multiplying by it
// gives both visits of the face the same junction voltage: bulk at 0.6 V and skin at 0.5 V yield
// -0.1 V from either side, while the fluxes come out opposite.
MessageList ResFDClass::CoupleBulkSkin(int32_t d, int32_t sign) {
  NodeCell* cell = sign > 0 ? NeighbourSideNode : OwnSideNode;
  if (cell == nullptr || cell->Skin == nullptr) return {};
  SkinFeatureClass& skin = *cell->Skin;
  SkinModelRecord* S = RecordOfSkin(skin);
  if (S == nullptr) return NoRecord(skin);
  // A skin of polarity 2 exchanges no current with the bulk, so the face keeps its reset values.
  if (S->polarity == 2) return {};
  // Only the bulk node's half spacing counts, because the skin node lies on the surface and adds
  // no bulk thickness of its own.
  const double h = sign > 0 ? HalfSpacingOwn : HalfSpacingNeighbour;
  const double R = Resistivity * h;
  const size_t k = static_cast<size_t>(d);
  MessageList messages;
  if (S->NeedsCoupledVariable()) {
    messages.Merge(S->ZeroCouplingTerm(JunctionScratch));
    if (messages.hasError) return messages;
    const double Vj = (PotentialNeighbour - PotentialOwn) * sign;
    // The contact in series with the bulk half cell; for the chord law current and
    // derivative share one conductance.
    double J = 0.0, g = 0.0, dIdV = 0.0, zero = 0.0;
    messages.Merge(S->VerticalContactCurrent(Vj, 1.0 / R, J, g, dIdV, zero));
    if (messages.hasError) return messages;
    const double A = FaceArea;
    FaceConductance[k] = g * A;
    FaceFlux[k] = J * A * sign;
    FluxDerivativeOwn[k] = -g * A;
    FluxDerivativeNeighbour[k] = g * A;
    skin.AddVerticalTransport(J, 0.0, Vj, A * 0.5 / DomainArea, true);
  } else {
    // Without a coupled variable the contact adds no resistance and only the bulk half cell
    // remains: 1 Ohm cm over 0.005 cm and 0.01 cm2 gives 2 S.
    SetOhmicFace(d, FaceArea / R);
    const double G = FaceConductance[k], F = FaceFlux[k];
    if (G > 0 && LossRecord != nullptr) LossRecord->ResistiveElectronLoss += F * F / G * 0.5 / DomainArea;
  }
  messages.Merge(CheckConductance(d));
  return messages;
}

// Puts the half cells of two connected end nodes in series: two sheets of 100 Ohm with 0.5 squares
// each give 50 + 50 Ohm, so G = 0.01 S. For the equivalent circuit a second branch through the
// bulk may be added. Skins that are not connected leave the face insulating.
MessageList ResFDClass::CoupleLateralSkins(int32_t d, int32_t layer) {
  if (OwnSideNode == nullptr || NeighbourSideNode == nullptr) return {};
  SkinFeatureClass* a = OwnSideNode->Skin;
  SkinFeatureClass* b = NeighbourSideNode->Skin;
  if (a == nullptr || b == nullptr) return {};
  double shuntA = 0.0, j02A = 0.0, shuntB = 0.0, j02B = 0.0;
  if (!GetSkinConnection(a, b, shuntA, j02A, shuntB, j02B)) return {};
  // LateralFactor returns 0 for a zero face length, which would make that half a perfect
  // conductor; the face has to be dropped before it gets that far.
  if (!(OwnSideInfo.FaceLength != 0.0) || !(NeighbourSideInfo.FaceLength != 0.0)) return {};
  const SkinModelRecord* ra = RecordOfSkin(*a);
  const SkinModelRecord* rb = RecordOfSkin(*b);
  if (ra == nullptr) return NoRecord(*a);
  if (rb == nullptr) return NoRecord(*b);
  auto sheet = [layer](const SkinModelRecord& r) {
    return layer == 0 ? r.GetSheetResistance() : layer == 1 ? r.RsheetBelowSubcell : r.RsheetAboveSubcell;
  };
  const double f1 = LateralFactor(OwnSideInfo, d), f2 = LateralFactor(NeighbourSideInfo, d);
  const double r1 = sheet(*ra) * f1, r2 = sheet(*rb) * f2;
  const double dV = PotentialNeighbour - PotentialOwn;
  double G = 1.0 / (r1 + r2);
  // The equivalent-circuit bulk under an unresolved skin conducts in parallel: through both
  // vertical contacts and the bulk sheet of each half column.
  const bool parallelPath = Domain != nullptr && Domain->deviceType == DeviceTypeCode::EquivalentCircuit &&
                            layer != 2 && (layer == 0 ? !ra->subcellAsNodes : ra->subcellAsNodes);
  // The branch belongs to the layer next to the column: layer 0 when the subcell is not resolved
  // as nodes, layer 1 when it is. Layer 2 lies above the subcell and gets none.
  if (parallelPath) {
    double e1 = 0.0, d1 = 0.0, e2 = 0.0, d2 = 0.0;
    auto path = [&](const SkinFeatureClass& skin, const SideFaceInfo& info, double factor, int32_t x, int32_t y,
                    double& e, double& v) {
      if (!(factor > 0)) return;
      const ColumnElement* E = ElementAt(x, y);
      if (E == nullptr) return;
      // The skin's polarity selects which carrier sheet of the bulk carries the lateral current.
      // The vertical resistivity is divided by the footprint of the half column: 0.1 Ohm cm2 over
      // 0.05 cm times 0.1 cm is 20 Ohm.
      e = (skin.GetPolarity() == 1 ? E->BulkElectronSheetResistance : E->BulkHoleSheetResistance) * factor;
      v = (info.Side == 1 ? E->FrontVerticalResistivity : E->RearVerticalResistivity) / info.HalfWidth /
          info.FaceLength;
    };
    path(*a, OwnSideInfo, f1, CurrentNode[1], CurrentNode[2], e1, d1);
    path(*b, NeighbourSideInfo, f2, NeighbourNode[1], NeighbourNode[2], e2, d2);
    if (e1 > 0 || e2 > 0) {
      const double u = e1 + e2 + d1 + d2;
      // The bulk branch is a series of both contacts and both half sheets, parallel to the skins.
      // With e1 = e2 = 40 and d1 = d2 = 10 Ohm, u is 100 Ohm; next to 100 Ohm of skin, G = 0.02 S.
      G = 1.0 / u + 1.0 / (r1 + r2);
      const double I = dV / u;
      if (LossRecord != nullptr) {
        (a->GetPolarity() == 1 ? LossRecord->ResistiveElectronLoss : LossRecord->ResistiveHoleLoss) +=
            I * I * e1 * 0.5 / DomainArea;
        (b->GetPolarity() == 1 ? LossRecord->ResistiveElectronLoss : LossRecord->ResistiveHoleLoss) +=
            I * I * e2 * 0.5 / DomainArea;
      }
      a->AddVerticalTransport(I, 0.0, I * d1, 0.5 / DomainArea, true);
      b->AddVerticalTransport(I, 0.0, I * d2, 0.5 / DomainArea, true);
    }
  }
  SetOhmicFace(d, G);
  MessageList messages = CheckConductance(d);
  if (messages.hasError) return messages;
  // The skins' share of the current is worked out anew, because the face flux also contains the
  // bulk branch. An infinite half resistance makes Is zero, and 0 times infinity would book NaN;
  // hence the two tests.
  const double Is = dV / (r1 + r2);
  if (std::isfinite(r1)) a->AddCurrent(Is * Is * r1 * 0.5 / DomainArea);
  if (std::isfinite(r2)) b->AddCurrent(Is * Is * r2 * 0.5 / DomainArea);
  return messages;
}

MessageList ResFDClass::CoupleSubcellJunction(int32_t d, int32_t sign) {
  if (OwnSideNode == nullptr || OwnSideNode->Skin == nullptr) return {};
  SkinFeatureClass& skin = *OwnSideNode->Skin;
  const SkinModelRecord* S = RecordOfSkin(skin);
  if (S == nullptr) return NoRecord(skin);
  const double dV = PotentialNeighbour - PotentialOwn;
  double g = 0.0, dg = 0.0;
  // The sign and PolaritySign turn the potential difference into the junction's own voltage
  // direction. The returned g is then applied to the unsigned difference as an ohmic conductance,
  // so the flux keeps the convention of being positive into the own node.
  MessageList messages = S->GetSubcellJunctionConductance(dV * sign * PolaritySign, g, dg);
  if (messages.hasError) return messages;
  SetOhmicFace(d, g * FaceArea);
  // The product equals G dV squared and is therefore independent of the side from which the face
  // is visited.
  skin.SubcellJunctionLoss += dV * FaceFlux[static_cast<size_t>(d)] * 0.5 / DomainArea;
  messages.Merge(CheckConductance(d));
  return messages;
}

// Junction voltage slot of a skin node in the mesh's second node array: the next row for a
// front skin (kept inside the array when the front has no metal row), the skin row itself
// for a rear skin.
static int32_t JunctionRow(int32_t skinRow, bool front, int32_t rows) {
  // With 10 rows, a front skin in row 8 uses slot 9, while one in row 9 has no next row and uses
  // its own. The writer and the reader of the slot both go through this function and so agree.
  return front && skinRow + 1 < rows ? skinRow + 1 : skinRow;
}

// Evaluates the lumped subcell between its top node and the skin at the junction voltage and the
// cell's generation. It returns a current with two conductances: g goes into the scale of the
// residual, the slope dJ into the Jacobian.
MessageList ResFDClass::CoupleSubcellTopSkin(int32_t d, int32_t sign) {
  NodeCell* cell = sign > 0 ? NeighbourSideNode : OwnSideNode;
  if (cell == nullptr || cell->Skin == nullptr) return {};
  SkinFeatureClass& skin = *cell->Skin;
  SkinModelRecord* S = RecordOfSkin(skin);
  if (S == nullptr) return NoRecord(skin);
  const int32_t s = sign * PolaritySign;
  const double Vj = (PotentialNeighbour - PotentialOwn) * s;
  const double Jgen = cell->SubcellGeneration;
  double J = 0.0, g = 0.0, dJ = 0.0, zero = 0.0;
  MessageList messages = S->EvaluateSubcell(Vj, Jgen, J, g, dJ, zero, JunctionScratch);
  if (messages.hasError) return messages;
  double*** index = Mesh->GetNodeIndexArray();
  if (index == nullptr) return MessageListWithError("not enough memory for the node results of the bulk model");
  const auto& node = sign > 0 ? NeighbourNode : CurrentNode;
  const bool front = (sign > 0 ? NeighbourSide : OwnSide) == 1;
  // JunctionScratch is shared by later evaluations, so it is saved at once. The slot is that of
  // the skin node, whichever side of the face is being visited, and both visits write the same
  // place.
  index[node[2]][node[1]][JunctionRow(node[0], front, NodeCountZ)] = JunctionScratch;
  const double A = FaceArea;
  const size_t k = static_cast<size_t>(d);
  FaceConductance[k] = g * A;
  FaceFlux[k] = J * A * s;
  // The derivatives need no sign: s enters once through Vj and once through the flux, and s * s is
  // 1.
  FluxDerivativeOwn[k] = -dJ * A;
  FluxDerivativeNeighbour[k] = dJ * A;
  skin.AddVerticalTransport(J, Jgen, Vj, A * 0.5 / DomainArea, false);
  messages.Merge(CheckConductance(d));
  return messages;
}

// Reads the current and slope already stored in the element, so UpdateModelElements must have run
// at the present potentials. Both nodes of the vertical face share one column and hence one
// element, which keeps their fluxes equal and opposite.
MessageList ResFDClass::CoupleColumn(int32_t d, int32_t sign) {
  ColumnElement* E = ElementAt(CurrentNode[1], CurrentNode[2]);
  if (E == nullptr) return MessageListWithError("internal: equivalent-circuit column without its element");
  const double A = FaceArea;
  const size_t k = static_cast<size_t>(d);
  FaceFlux[k] = E->Current * A * sign * PolaritySign;
  FluxDerivativeOwn[k] = -E->Derivative * A;
  FluxDerivativeNeighbour[k] = E->Derivative * A;
  // The chord conductance scales the node's residual. At the open-circuit point itself, and
  // wherever the chord is not a positive number (the junction voltage and the element's
  // open-circuit voltage need not cross zero together), the slope stands in for it: a negative
  // or divergent conductance would cancel or swamp the others in the scale.
  const double span = E->JunctionVoltage - E->OpenCircuitVoltage;
  // At 0.01 A/cm2, 0.6 V and an open-circuit voltage of 0.5 V the chord is 0.1 S/cm2. At 0.4 V
  // with the same current it would be -0.1, and the slope is taken.
  const double chord = span != 0.0 ? E->Current / span : 0.0;
  FaceConductance[k] = (std::isfinite(chord) && chord > 0 ? chord : E->Derivative) * A;
  return CheckConductance(d);
}

MessageList ResFDClass::CoupleSkinMetal(int32_t d, int32_t sign) {
  if (OwnSideNode == nullptr || OwnSideNode->Contact == nullptr) return {};
  // Here +1 means that the own node is the skin, the reverse of CoupleBulkSkin and
  // CoupleSubcellTopSkin. The contact is read from the own side in either case.
  NodeCell* cell = sign > 0 ? OwnSideNode : NeighbourSideNode;
  if (cell == nullptr || cell->Skin == nullptr) return {};
  SkinFeatureClass& skin = *cell->Skin;
  const SkinModelRecord* S = RecordOfSkin(skin);
  if (S == nullptr) return NoRecord(skin);
  const double dV = PotentialNeighbour - PotentialOwn;
  double g = 0.0, dg = 0.0;
  MessageList messages =
      S->GetMetalContactConductance(dV * sign * PolaritySign, g, dg, OwnSideNode->Contact->contactResistance);
  if (messages.hasError) return messages;
  const double G = g * FaceArea;
  SetOhmicFace(d, G);
  messages.Merge(CheckConductance(d));
  if (messages.hasError) return messages;
  // A neighbour outside the grid has no node from which the face would be visited again, so the
  // single visit books the whole loss.
  const double share = NeighbourKind == NodeKind::Outside ? 1.0 : 0.5;
  OwnSideNode->Contact->AddCurrent(dV * dV * G * share / DomainArea);
  return messages;
}

MessageList ResFDClass::CoupleMetalMetal(int32_t d) {
  if (OwnSideNode == nullptr || NeighbourSideNode == nullptr) return {};
  MetalFeatureClass* a = OwnSideNode->Metal;
  MetalFeatureClass* b = NeighbourSideNode->Metal;
  if (a == nullptr || b == nullptr) return {};
  if (!(OwnSideInfo.FaceLength != 0.0) || !(NeighbourSideInfo.FaceLength != 0.0)) return {};
  // A side marked Normal adds no lateral resistance. If both are, 1 / 0 is infinite and
  // CheckConductance turns it into an error. Each metal is charged with the loss in its own half.
  const double r1 = OwnSideInfo.Normal ? 0.0 : a->Rsheet * OwnSideInfo.HalfWidth / OwnSideInfo.FaceLength;
  const double r2 =
      NeighbourSideInfo.Normal ? 0.0 : b->Rsheet * NeighbourSideInfo.HalfWidth / NeighbourSideInfo.FaceLength;
  SetOhmicFace(d, 1.0 / (r1 + r2));
  MessageList messages = CheckConductance(d);
  if (messages.hasError) return messages;
  const double F = FaceFlux[static_cast<size_t>(d)];
  a->AddCurrent(F * F * r1 * 0.5 / DomainArea);
  b->AddCurrent(F * F * r2 * 0.5 / DomainArea);
  return messages;
}

// Couples a skin or metal node to a terminal at a fixed potential, Voltage for polarity 1 and 0 V
// otherwise. PotentialNeighbour is set by hand because there is no neighbouring unknown, and it
// must be set before the conductance call that reads it.
MessageList ResFDClass::CoupleOther(int32_t d) {
  PotentialNeighbour = -1.0;
  int32_t polarity = 2;
  MessageList messages;
  const size_t k = static_cast<size_t>(d);
  if (OwnKind == NodeKind::Skin && NeighbourSideNode != nullptr && NeighbourSideNode->Contact != nullptr) {
    const MetalFeatureClass* metal = NeighbourSideNode->Metal;
    if (metal == nullptr) return messages;
    polarity = metal->Polarity;
    PotentialNeighbour = polarity == 1 ? Voltage : 0.0;
    messages.Merge(CoupleSkinMetal(d, +1));
    if (messages.hasError) return messages;
  } else if (OwnKind == NodeKind::Metal && NeighbourSideNode != nullptr && NeighbourSideNode->Pad != nullptr) {
    PadFeatureClass& pad = *NeighbourSideNode->Pad;
    if (!(pad.ContactResistivity > 0))
      return MessageListWithError("pad '" + pad.Name + "' needs a positive contact resistivity");
    polarity = pad.Polarity;
    PotentialNeighbour = polarity == 1 ? Voltage : 0.0;
    const double G = FaceArea / pad.ContactResistivity;
    SetOhmicFace(d, G);
    messages.Merge(CheckConductance(d));
    if (messages.hasError) return messages;
    const double F = FaceFlux[k];
    // The loss is booked in full, without the factor 0.5, as the terminal side has no equation of
    // its own.
    if (G > 0) pad.AddCurrent(F * F / G / DomainArea);
  } else {
    return messages;
  }
  // The flux of polarity 0 is negated so that both terminals count the through current alike: 0.02
  // A entering at one and leaving at the other is tallied as +0.02 A twice.
  if (polarity == 1) TallyTerminalFlux(1, FaceFlux[k], FaceConductance[k], PotentialOwn, PotentialNeighbour);
  else if (polarity == 0) TallyTerminalFlux(0, -FaceFlux[k], FaceConductance[k], PotentialOwn, PotentialNeighbour);
  return messages;
}

MessageList ResFDClass::FinishNode() {
  Residual = 0.0;
  JacobianDiagonal = 0.0;
  JacobianOffDiagonal.fill(0.0);
  bool isolated = true;
  double S = 0.0;
  // All six slots are summed whatever the dimension, so those beyond 2 * Dimensions must be zero.
  for (size_t k = 0; k < 6; ++k) {
    if (std::abs(FaceConductance[k]) >= 1e-20) isolated = false;
    S += FaceConductance[k];
  }
  if (isolated) {
    // With no conducting face 6 / S would divide by zero and the Jacobian row would be empty; this
    // equation has a unique solution instead.
    Residual = PotentialOwn - Voltage;
    if (ComputeJacobian) JacobianDiagonal = 1.0;
  } else {
    const bool alternative =
        Domain != nullptr && Domain->deviceType == DeviceTypeCode::EquivalentCircuit && AlternativeScaling != 0;
    // With S = 0.6 S the factor is 10 and a net current of 1 mA becomes a residual of 0.01 V; the
    // alternative gives 0.1. The scale is treated as constant in the Jacobian: its derivative
    // multiplies the net current, which vanishes at the solution.
    const double scale = alternative ? S / 6.0 : 6.0 / S;
    for (int32_t n = 0; n < Dimensions; ++n) {
      const size_t lo = static_cast<size_t>(2 * n), hi = lo + 1;
      Residual += (FaceFlux[lo] + FaceFlux[hi]) * scale;
      if (ComputeJacobian) {
        JacobianDiagonal += (FluxDerivativeOwn[lo] + FluxDerivativeOwn[hi]) * scale;
        JacobianOffDiagonal[lo] = FluxDerivativeNeighbour[lo] * scale;
        JacobianOffDiagonal[hi] = FluxDerivativeNeighbour[hi] * scale;
      }
    }
  }
  if (!std::isfinite(Residual)) return MessageListWithError(kBadResidual);
  return {};
}

MessageList ResFDClass::ComputeNodeResults() {
  double*** index = Mesh->GetNodeIndexArray();
  if (index == nullptr) return MessageListWithError("not enough memory for the node results of the bulk model");
  const MeshAxisRecord& zAxis = *Axes[0];
  const DomainSideRecord& rear = DomainSide(0);
  const DomainSideRecord& front = DomainSide(1);
  // The skin rows, outside any subcell nodes. With 4 leading nodes, a rear subcell and 20 interior
  // nodes, the rear skin is row 4 - 2 - 1 = 1; a front subcell puts the front skin in row 26.
  const int32_t rearRow = zAxis.LeadingNodeCount - 2 * (rear.HasSubcell ? 1 : 0) - 1;
  const int32_t frontRow = zAxis.LeadingNodeCount + zAxis.InteriorNodeCount + 2 * (front.HasSubcell ? 1 : 0);
  auto potentialAt = [&](int32_t z, int32_t x, int32_t y) {
    // Direction 0 overwrites PotentialNeighbour only, so the potential of the node in hand stays
    // valid in PotentialOwn.
    LoadNodeUnknowns(z, x, y, 0);
    return PotentialNeighbour;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int32_t y = OwnedStart[2]; y < OwnedStart[2] + OwnedWidth[2]; ++y)
    for (int32_t x = OwnedStart[1]; x < OwnedStart[1] + OwnedWidth[1]; ++x) {
      // The maps are as large as the window, so an owned column outside it would index past them.
      if (x < MapWindow[2] || x >= MapWindow[3] || y < MapWindow[4] || y >= MapWindow[5]) continue;
      const size_t my = static_cast<size_t>(y - MapWindow[4]), mx = static_cast<size_t>(x - MapWindow[2]);
      for (int32_t z = OwnedStart[0]; z < OwnedStart[0] + OwnedWidth[0]; ++z) {
        LoadNodeUnknowns(z, x, y, -1);
        const NodeClassification node = ClassifiedNode(z, x, y);
        for (int32_t side = 0; side < 2; ++side) {
          const bool isFront = side == 1;
          if (z != (isFront ? frontRow : rearRow)) continue;
          const DomainSideRecord& record = isFront ? front : rear;
          PotentialMaps& maps = Potentials[static_cast<size_t>(side)];
          if (maps.Skin != nullptr) maps.Skin[my][mx] = PotentialOwn;
          if (!record.HasLumpedSubcell) continue;
          if (maps.Junction != nullptr) maps.Junction[my][mx] = index[y][x][JunctionRow(z, isFront, NodeCountZ)];
          // The subcell's top node is the next one from the skin towards the bulk: downwards from
          // the front, upwards from the rear.
          const int32_t top = isFront ? z - 1 : z + 1;
          if (record.HasSubcell && maps.SubcellTop != nullptr && top >= 0 && top < NodeCountZ)
            maps.SubcellTop[my][mx] = potentialAt(top, x, y);
        }
        const bool rearMetal = z == 0 && RearMetalMaps;
        const bool frontMetal = z == NodeCountZ - 1 && FrontMetalMaps;
        if (rearMetal || frontMetal) {
          double** map = Potentials[rearMetal ? 0 : 1].Metal;
          const bool hasMetal = node.Cell != nullptr && node.Cell->Metal != nullptr;
          // NaN marks places without metal, which a plain 0 would make look like metal at 0 V.
          if (map != nullptr) map[my][mx] = hasMetal ? PotentialOwn : nan;
        }
      }
    }
  return {};
}
