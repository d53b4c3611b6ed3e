// The equivalent-circuit columns: the bulk of every lateral column lumped into one junction
// element between its innermost rear and front end nodes, in series with the skins' vertical
// contact laws or lumped subcell curves, tabulated once per build as a junction curve.
//
// Bulk element: J(S) = q R(S) W - m + Jskin,front(S) + Jskin,rear(S), with the bulk
// recombination rate R (cm-3 s-1) of the state at the quasi-Fermi potential split S (V), the
// bulk thickness W (cm) and the column's net generation current density m (A/cm2).
// q = 1.602176e-19 As.
#include <algorithm>
#include <cmath>
#include <limits>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/ResFDClass.h"
#include "electrical/SkinModelRecord.h"
#include "foundation/NumericHelpers.h"
#include "materials/SemiconductorStateClass.h"

namespace {

constexpr double q = 1.602176e-19;  // As

// What the bulk element function needs while its curve is built.
struct ColumnContext {
  SemiconductorStateClass* state = nullptr;
  SkinModelRecord* front = nullptr;
  SkinModelRecord* rear = nullptr;
  bool frontContacted = false, rearContacted = false;
  double m = 0.0;  // A/cm2
  double W = 0.0;  // cm
  int32_t x = 0, y = 0;
};

// Bulk state at the split S with its recombination.
MessageList StateAtSplit(SemiconductorStateClass& state, double S, int32_t x, int32_t y, double W) {
  state.Values.EFn = S;
  state.Values.EFp = 0.0;
  MessageList messages = state.SetQuasiFermiLevels();
  if (messages.hasError) return messages;
  state.ComputeMobilities();
  messages.Merge(state.ComputeRecombination(x, y, W / 2));
  return messages;
}

double SkinRecombination(SkinModelRecord* record, double S, SemiconductorStateClass& state, bool contacted,
                         MessageList& messages) {
  if (record == nullptr) return 0.0;
  double J = 0.0, dJ = 0.0;
  messages.Merge(record->RecombinationCurrent(S, 0.0, &state, 0.0, J, dJ, 1.0, contacted));
  return messages.hasError ? 0.0 : J;
}

double BulkColumnCurrent(double x, void* context, MessageList& messages) {
  auto& c = *static_cast<ColumnContext*>(context);
  MessageList step = StateAtSplit(*c.state, x, c.x, c.y, c.W);
  double J = 0.0;
  if (!step.hasError) {
    J = q * c.state->Recombination[0].Total * c.W - c.m;
    J += SkinRecombination(c.front, x, *c.state, c.frontContacted, step);
    J += SkinRecombination(c.rear, x, *c.state, c.rearContacted, step);
  }
  messages.Merge(step);
  return step.hasError ? 0.0 : J;
}

double SkinJunctionCurrent(double x, void* context, MessageList& messages) {
  double I = 0.0, G = 0.0, dIdV = 0.0, zero = 0.0;
  messages.Merge(static_cast<SkinModelRecord*>(context)->VerticalContactCurrent(x, 1e30, I, G, dIdV, zero));
  return I;
}

bool HoldsLumpedSubcell(const SkinModelRecord& record) { return record.hasSubcell; }

// Every law of a dark column carries no current at zero voltage, and its grid cannot reach
// the reverse currents below that (its rows start at its smallest positive current). Without
// the origin as a row the curve would continue linearly from there and give the passive
// element a current at zero voltage, and the chord conductance of the column, current over
// junction voltage, would diverge at zero bias.
MessageList AddOriginRow(JunctionCurveClass& curve) {
  SplineClass& main = curve.mainCurve;
  if (main.X.empty() || !(main.X.front() > 0) || !(main.Y.front() > 0)) return {};
  auto withOrigin = [](const std::vector<double>& values) {
    std::vector<double> out{0.0};
    out.insert(out.end(), values.begin(), values.end());
    return out;
  };
  const std::vector<double> sums = withOrigin(main.X);
  MessageList messages = main.Build(sums, withOrigin(main.Y));
  for (SplineClass& member : curve.memberCurves) {
    if (messages.hasError) break;
    messages.Merge(member.Build(sums, withOrigin(member.Y)));
  }
  return messages;
}

// The current grid of a column with net generation m (A/cm2): 100 logarithmic steps from
// 1e-5 m to 100 A/cm2, shifted by -1.0001 m so that they start just below the short-circuit
// current -m; without generation from 1e-8 to 100 A/cm2, shifted by -2e-8. The shifted rows
// lie far apart near the shift: the first row a lit column can carry, about 1e-4 m above -m,
// already sits at some 0.3 V, and below it the curve would continue with the diode's slope
// there, giving the column more than its photocurrent at low voltage (the losses booked at
// the junction voltage then miss the power that current carries); a dark column's rows near
// zero (about 1e-10, 5e-9, 1.2e-8, 2e-8 A/cm2) let a spline miss the exponential below
// about 0.3 V by up to a factor of ten. Unshifted logarithmic rows from the short-circuit
// current (-m, or 0 in the dark) are therefore added, at the same density in the dark and at
// a third of it for a lit column (whose rows are built at every operating point), from a distance
// where every diode is linear and the spline from there exact (1e-14 m, 1e-18 A/cm2 in the
// dark, both well above the round-off of the current) up to where the shifted rows become as
// dense (1e-3 m, 1e-7 A/cm2), and merged with the shifted grid; a lit column gets its
// short-circuit row -m itself, a dark one its origin after the curve is built.
std::vector<double> ColumnGrid(double m) {
  constexpr int kSteps = 100;
  constexpr double kLast = 100;  // A/cm2
  const bool lit = m > 0;
  const double first = lit ? 1e-5 * m : 1e-8, shift = lit ? -1.0001 * m : -2e-8;
  const double lowest = lit ? 1e-14 * m : 1e-18, highestFine = lit ? 1e-3 * m : 1e-7, base = lit ? -m : 0.0;
  std::vector<double> grid = AddToVector(MakeGrid(first, kLast, kSteps, "log"), shift);
  const double shiftedStep = (std::log10(kLast) - std::log10(first)) / (kSteps - 1);
  const double decadesPerStep = lit ? 3 * shiftedStep : shiftedStep;
  const int below = static_cast<int>(std::lround((std::log10(first) - std::log10(lowest)) / decadesPerStep));
  const int above = static_cast<int>(std::ceil((std::log10(highestFine) - std::log10(first)) / decadesPerStep));
  for (int k = -below; k <= above; ++k) grid.push_back(base + first * std::pow(10.0, k * decadesPerStep));
  if (lit) grid.push_back(base);
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  return grid;
}

}  // namespace

MessageList ResFDClass::BuildColumnElements() {
  MessageList messages = TabulateColumnElements();
  // A column that could not be tabulated leaves no elements: no residual and no results use
  // the others.
  if (messages.hasError) ColumnElements.clear();
  return messages;
}

MessageList ResFDClass::TabulateColumnElements() {
  MessageList messages;
  if (Domain == nullptr || Domain->deviceType != DeviceTypeCode::EquivalentCircuit) return messages;
  PolaritySign = Domain->frontSkinConductionType == 1 ? 1 : -1;
  ColumnElements.assign(static_cast<size_t>(ColumnCount[2]),
                        std::vector<ColumnElement>(static_cast<size_t>(ColumnCount[1])));
  const double W = Axes[0]->InteriorLength;
  const double upper = 2 * (SubcellVoltageType1 + VoltageScale + SubcellVoltageType0);
  for (int32_t y = ColumnStart[2]; y < ColumnStart[2] + ColumnCount[2]; ++y)
    for (int32_t x = ColumnStart[1]; x < ColumnStart[1] + ColumnCount[1]; ++x) {
      ColumnElement& E = *ElementAt(x, y);
      ClassifyNode(0, x, y);
      const double A = Width(1, x) * Width(2, y);
      NodeCell& frontCell = MeshSide(1).NodeTable[static_cast<size_t>(y)][static_cast<size_t>(x)];
      NodeCell& rearCell = MeshSide(0).NodeTable[static_cast<size_t>(y)][static_cast<size_t>(x)];
      SkinModelRecord* Sf = frontCell.Skin != nullptr ? RecordOfSkin(*frontCell.Skin) : nullptr;
      SkinModelRecord* Sr = rearCell.Skin != nullptr ? RecordOfSkin(*rearCell.Skin) : nullptr;
      double r = 0.0, f = 0.0, b = 0.0;
      Mesh->GetColumnValues(x, y, r, f, b);
      b += (rearCell.Source + frontCell.Source) * A;
      double m = (f * (Sf != nullptr ? Sf->colleff : 1.0) + b + r * (Sr != nullptr ? Sr->colleff : 1.0)) / A;
      ColumnContext context{&Domain->bulkState, Sf, Sr, frontCell.Contact != nullptr, rearCell.Contact != nullptr, 0.0,
                            W, x, y};
      E.Curve.Reset();
      E.Curve.AddSolvedMember(BulkColumnCurrent, &context, +1);
      int members = 1;
      // A skin's member: its vertical contact law, or its lumped subcell's curve when the
      // side does not resolve the subcell as nodes.
      auto addSkin = [&](SkinModelRecord* S, const NodeCell& cell, bool sideHasSubcell, SplineClass& curve,
                         int& member, double& verticalResistivity) -> bool {
        if (S == nullptr) return true;
        verticalResistivity = HoldsLumpedSubcell(*S) && !sideHasSubcell ? 1e10 : S->rhoVertical;
        if (!S->hasSubcell || sideHasSubcell) {
          if (!S->NeedsCoupledVariable()) return true;
          E.Curve.AddSolvedMember(SkinJunctionCurrent, S, +1);
          member = members++;
          return true;
        }
        messages.Merge(S->GetSubcellJVCurve(cell.SubcellGeneration, 1e30, curve));
        if (messages.hasError) return false;
        E.Curve.AddTabulatedMember(&curve, +1);
        member = members++;
        // The stack carries at most the subcell's photocurrent, its most negative current.
        double smallest = std::numeric_limits<double>::infinity();
        for (const double v : curve.Y)
          if (!std::isnan(v)) smallest = std::min(smallest, v);
        if (std::isfinite(smallest)) m = std::min(m, -smallest);
        return true;
      };
      if (!addSkin(Sf, frontCell, DomainSide(1).HasSubcell, E.FrontSubcellCurve, E.FrontMember,
                   E.FrontVerticalResistivity) ||
          !addSkin(Sr, rearCell, DomainSide(0).HasSubcell, E.RearSubcellCurve, E.RearMember,
                   E.RearVerticalResistivity))
        return messages;
      context.m = m;
      std::vector<double> grid = ColumnGrid(m);
      messages.Merge(E.Curve.Build(grid, -1, upper));
      if (!messages.hasError && !(m > 0)) messages.Merge(AddOriginRow(E.Curve));
      if (messages.hasError) return messages;
      E.OpenCircuitVoltage = ExtrapolateToZero(E.Curve.mainCurve);
      // A dark column keeps no row below zero current; its zero-current point is the origin,
      // where a passive element has it.
      const std::vector<double>& currents = E.Curve.mainCurve.Y;
      if (!(m > 0) && !currents.empty() && *std::min_element(currents.begin(), currents.end()) >= 0)
        E.OpenCircuitVoltage = 0.0;
      E.NetGeneration = m;
    }
  // The state is left at zero splitting.
  messages.Merge(StateAtSplit(Domain->bulkState, 0.0, 0, 0, W));
  return messages;
}

void ResFDClass::UpdateModelElements() {
  if (Domain == nullptr || Domain->deviceType != DeviceTypeCode::EquivalentCircuit) return;
  if (ColumnElements.empty()) {
    Messages.AddError("internal: equivalent-circuit columns used before they were built");
    return;
  }
  SemiconductorStateClass& state = Domain->bulkState;
  const double W = Axes[0]->InteriorLength;
  const int32_t rearZ = 2 * (DomainSide(0).HasSubcell ? 1 : 0) + (DomainSide(0).HasMetalNode ? 1 : 0);
  double*** index = Mesh->GetNodeIndexArray();
  if (index == nullptr) {
    Messages.AddError("not enough memory for the node results of the bulk model");
    return;
  }
  std::vector<double> voltages;
  for (int32_t y = ColumnStart[2]; y < ColumnStart[2] + ColumnCount[2]; ++y)
    for (int32_t x = ColumnStart[1]; x < ColumnStart[1] + ColumnCount[1]; ++x) {
      ColumnElement& E = *ElementAt(x, y);
      ClassifyNode(0, x, y);
      const double A = Width(1, x) * Width(2, y), w = A / DomainArea;
      NodeCell& frontCell = MeshSide(1).NodeTable[static_cast<size_t>(y)][static_cast<size_t>(x)];
      NodeCell& rearCell = MeshSide(0).NodeTable[static_cast<size_t>(y)][static_cast<size_t>(x)];
      SkinFeatureClass* front = frontCell.Skin;
      SkinFeatureClass* rear = rearCell.Skin;
      SkinModelRecord* Sf = front != nullptr ? RecordOfSkin(*front) : nullptr;
      SkinModelRecord* Sr = rear != nullptr ? RecordOfSkin(*rear) : nullptr;
      LoadNodeUnknowns(rearZ, x, y, 0);
      const double rearPotential = PotentialNeighbour;
      LoadNodeUnknowns(rearZ + 1, x, y, 0);
      const double U = (PotentialNeighbour - rearPotential) * PolaritySign;
      MessageList messages = E.Curve.Evaluate(U, E.Current, E.Derivative, voltages);
      if (messages.hasError || voltages.empty()) {
        Messages.Merge(messages);
        if (!messages.hasError) Messages.AddError("internal: equivalent-circuit column without its bulk element");
        return;
      }
      // A column whose bulk is its only member carries the bulk law's current at U itself
      // (set below from the state at S = U): the table's cubic between rows some 5 mV apart
      // misses the diode by up to 3e-6 of the current, and the recombination booked at the
      // junction voltage would then disagree with the current the network carries. The
      // table's slope stays the Jacobian's.
      const bool bulkOnly = voltages.size() == 1;
      if (bulkOnly) voltages[0] = U;
      const double S = voltages[0];
      const double vf = E.FrontMember > 0 && Sf != nullptr && Sf->NeedsCoupledVariable()
                            ? voltages[static_cast<size_t>(E.FrontMember)] : 0.0;
      const double vr = E.RearMember > 0 && Sr != nullptr && Sr->NeedsCoupledVariable()
                            ? voltages[static_cast<size_t>(E.RearMember)] : 0.0;
      messages.Merge(StateAtSplit(state, S, x, y, W));
      const double Jf = SkinRecombination(Sf, S, state, frontCell.Contact != nullptr, messages);
      const double Jr = SkinRecombination(Sr, S, state, rearCell.Contact != nullptr, messages);
      if (messages.hasError) {
        Messages.Merge(messages);
        return;
      }
      // The skins' recombination moved the state; the bulk's own values are taken at S.
      messages.Merge(StateAtSplit(state, S, x, y, W));
      if (messages.hasError) {
        Messages.Merge(messages);
        return;
      }
      double r = 0.0, f = 0.0, b = 0.0;
      Mesh->GetColumnValues(x, y, r, f, b);
      b += (rearCell.Source + frontCell.Source) * A;
      E.JunctionVoltage = S;
      const RecombinationRecord& R = state.Recombination[0];
      if (bulkOnly) E.Current = q * R.Total * W - E.NetGeneration + Jf + Jr;
      if (LossRecord != nullptr) {
        LossBreakdownRecord& L = *LossRecord;
        L.AugerLoss += q * R.Auger * S * W * w;
        L.AugerCurrent += q * R.Auger * W * w;
        L.RadiativeLoss += q * R.Radiative * S * W * w;
        L.RadiativeCurrent += q * R.Radiative * W * w;
        L.UserLifetimeLoss += q * R.LifetimeTerm * S * W * w;
        L.UserLifetimeCurrent += q * R.LifetimeTerm * W * w;
        for (const double rate : R.DefectRates) {
          L.SrhLoss += q * rate * S * W * w;
          L.SrhCurrent += q * rate * W * w;
        }
        L.GeneratedPower += (f + r + b) * S / DomainArea;
        L.QFSplitAverage += S * w;
        L.DeltaNAverage += state.Values.DeltaN * w;
        L.RecombinationRateAverage += ((Jf + Jr) / q / W + R.Total) * w;
        L.ExcessSheetConductance += state.Values.ExcessConductivity * w;
      }
      auto bookSkin = [&](SkinFeatureClass* skin, const SkinModelRecord* record, const NodeCell& cell, double J,
                          double endValue, double v, bool sideHasSubcell) {
        if (skin == nullptr) return;
        const double lost = (1 - (record != nullptr ? record->colleff : 1.0)) * endValue;
        double& power = cell.Contact != nullptr ? skin->ContactRecombinationPower : skin->NonContactRecombinationPower;
        double& current =
            cell.Contact != nullptr ? skin->ContactRecombinationCurrent : skin->NonContactRecombinationCurrent;
        power += J * S * w + lost * S / DomainArea;
        current += J * w + lost / DomainArea;
        skin->AddVerticalTransport(E.Current, cell.SubcellGeneration, v, w, sideHasSubcell);
      };
      bookSkin(front, Sf, frontCell, Jf, f, vf, DomainSide(1).HasSubcell);
      bookSkin(rear, Sr, rearCell, Jr, r, vr, DomainSide(0).HasSubcell);
      for (const int32_t dz : {-1, 0, 1}) {
        const int32_t z = ColumnStart[0] + dz;
        if (z >= 0 && z < NodeCountZ) index[y][x][z] = S;
      }
      // A lumped-diode bulk has no conductivity of its own: no parallel path then.
      const double sn = state.Values.SigmaN, sp = state.Values.SigmaP;
      E.BulkElectronSheetResistance = sn > 0 ? 1 / sn / W : 0.0;
      E.BulkHoleSheetResistance = sp > 0 ? 1 / sp / W : 0.0;
    }
}
