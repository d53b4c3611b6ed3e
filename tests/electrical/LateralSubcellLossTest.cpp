// The power balance of the bulk models on front-and-rear contacted 2-D unit cells, some with
// a tandem top cell in the front skin whose sheets beside the subcell carry lateral current:
// the generated power is the terminal power plus every loss entry of the record, and the
// skin's lateral loss is, face by face, the lateral current times the potential drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FrontSubcellLines.h"
#include "QNUnitCell.h"
#include "SkinRecords.h"
#include "device/DomainClass.h"
#include "electrical/QNESolverClass.h"
#include "electrical/ResESolverClass.h"
#include "electrical/SkinModelRecord.h"
#include "settings/ParameterClass.h"
#include "syntax/SettingsObjectHelpers.h"

namespace {

enum class BulkModel { QuasiNeutral, Resistive, EquivalentCircuit };

// A 300 um unit cell: an n-type front skin of 100 Ohm under a 20 um finger (contact, metal,
// pad), a p-type rear skin of 50 Ohm fully contacted, a fixed bulk lifetime.
Lines UnitCellLines() {
  return kConductiveRearSkin + TwoDimensionalCell() + UnitCellFeatures() +
         Lines{"Domain.Wx = 300 um",
               "Bulk.BackgroundDoping.NA = 1.5e16",
               "Bulk.Electrical.Recombination.Type = 'fixed-lifetime'",
               "Bulk.Electrical.Recombination.FixedLifetime = 1 ms",
               "Optical.FrontIllumination.Enable = 0",
               "Solver.Electrical.MetalModelType = 'finite-differences'",
               "SkinFeature(1).Lumped.Electrical.RsheetEnable = 1",
               "SkinFeature(1).Lumped.Electrical.Rsheet = 100 Ohm",
               "SkinFeature(1).Lumped.Electrical.ConductionType = 'n-type'",
               "SkinFeature(1).Lumped.Electrical.ContactedRecombination.ModelType = 'J0'",
               "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 500 fA/cm2",
               "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.ModelType = 'J0'",
               "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 30 fA/cm2",
               "SkinFeature(2).Lumped.Electrical.ContactedRecombination.ModelType = 'J0'",
               "SkinFeature(2).Lumped.Electrical.ContactedRecombination.J0 = 20 fA/cm2"};
}

struct Sheet {
  const char* type;
  const char* rsheet;
};

// The tandem's top cell as the outer layer of the front skin (with a 1e4 Ohm cm2 shunt), inside
// it the given transport sheets from the bulk outwards.
Lines TandemLines(const std::vector<Sheet>& sheets) {
  Lines lines;
  const std::string top = "Layer(" + std::to_string(sheets.size() + 1) + ")";
  for (std::string line : kFrontSubcell) lines.push_back(line.replace(line.find("Layer(1)"), 8, top));
  lines.push_back("SkinFeature(1)." + top + ".Subcell.Rshunt = 1e4");
  for (size_t k = 0; k < sheets.size(); ++k) {
    const std::string layer = "SkinFeature(1).Layer(" + std::to_string(k + 1) + ").";
    lines = lines + Lines{layer + "Name = 'sheet " + std::to_string(k + 1) + "'",
                          layer + "Type = 'transport'",
                          layer + "Material = 'Si'",
                          layer + "ConductionType = '" + sheets[k].type + "'",
                          layer + "Thickness = 100 nm",
                          layer + "RsheetType = 'user'",
                          layer + "Rsheet = " + sheets[k].rsheet};
    // The upper sheet of a pair of opposite types joins the lower through a tunnel junction.
    if (k > 0) lines.push_back(layer + "JunctionResistivity.OhmicResistivity = 1 mOhmcm2");
  }
  return lines;
}

struct Device {
  const char* label;
  BulkModel model;
  Lines lines;
  bool tandem;
  double low, high;  // V, the window of the maximum-power search
};

// The equivalent-circuit bulk of the same cell: the fixed lifetime on a 1 Ohm cm p-type base.
const Lines kEquivalentCircuit = {"Solver.Electrical.BulkModelType = 'equivalent-circuit'",
                                  "Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
                                  "Bulk.BackgroundDoping.DopingType = 'p-type'",
                                  "Bulk.BackgroundDoping.Resistivity = 1 Ohmcm"};

void PrintTo(const Device& d, std::ostream* os) { *os << d.label; }

class UnitCellBalance : public ::testing::TestWithParam<Device> {
 protected:
  void SetUp() override {
    const Device& d = GetParam();
    MessageList messages =
        ReadAndEvaluate(settings, Lines{"settingsfile='" + GenericCellFile().string() + "'"} + UnitCellLines() + d.lines);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    if (d.model == BulkModel::Resistive) {
      settings.genericTree.FindNode("Domain.DeviceType")->textValue = "resistive device";
      settings.genericTree.FindNode("Bulk.BackgroundDoping.Resistivity")->doubleValue = 2.0;
    }
    bool changed = false;
    messages = domain.Initialize(settings.genericTree, &changed);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    messages = domain.BuildMeshes();
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    ASSERT_EQ(domain.dimensions, 2);
    messages = LinkSkinRecords(domain, records);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    ASSERT_EQ(records.front().hasSubcell, d.tandem);
    if (d.model == BulkModel::QuasiNeutral) {
      auto qn = std::make_unique<QNESolverClass>();
      model = &qn->QNModel;
      init = [s = qn.get(), this] { return s->Init(Mesh()); };
      solver = qn.get();
      owner = std::move(qn);
    } else {  // the resistive and the equivalent-circuit bulk
      auto res = std::make_unique<ResESolverClass>();
      model = &res->ResModel;
      init = [s = res.get(), this] { return s->Init(Mesh()); };
      solver = res.get();
      owner = std::move(res);
    }
    solver->VoltageScale = 0.65;  // the open-circuit voltage guess of the bulk
    solver->Domain = &domain;
    ASSERT_NO_FATAL_FAILURE(Restart());
  }

  // A fresh solver on the lit cell: the next solve starts from the initial guess.
  void Restart() {
    Mesh().ResetNodeValues();
    const MessageList messages = init();
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    Illuminate();
  }

  BulkMeshClass& Mesh() { return domain.subdomainMeshes.front(); }

  // Uniform bulk generation: 2.4e19 cm-3 s-1 in a single cell (69 mA/cm2), 1.2e19 below a top
  // cell (35 mA/cm2), so that the bottom cell limits the tandem's current and the top cell
  // stays forward biased. A top cell that delivers 50 mA/cm2 in the finger's half of the cell
  // and 40 mA/cm2 in the far half, so the sheets below and above it carry the difference
  // sideways.
  void Illuminate() {
    BulkMeshClass& mesh = Mesh();
    const MeshAxisRecord& z = mesh.ZAxis;
    const double qG = 1.602176e-19 * (GetParam().tandem ? 1.2e19 : 2.4e19);
    for (int32_t x = 0; x < mesh.NodeCountX; ++x) {
      double* values = mesh.GetNodeValueColumn(x, 0);
      const double dx = mesh.XAxis.Widths[static_cast<size_t>(x)];
      // The equivalent-circuit column keeps its bulk generation in one entry.
      if (GetParam().model == BulkModel::EquivalentCircuit) {
        values[z.LeadingNodeCount] = qG * z.InteriorLength * dx;
        continue;
      }
      for (int32_t k = z.LeadingNodeCount; k < z.LeadingNodeCount + z.InteriorNodeCount; ++k)
        values[k] = qG * z.Widths[static_cast<size_t>(k)] * dx;
    }
    if (!GetParam().tandem) return;
    std::vector<NodeCell>& row = mesh.sides[1].NodeTable[0];
    const double half = mesh.XAxis.Length / 2;
    double position = 0.0;
    for (size_t x = 0; x < row.size() && x < mesh.XAxis.Widths.size(); ++x) {
      const double w = mesh.XAxis.Widths[x];
      row[x].SubcellGeneration = position + w / 2 < half ? 0.050 : 0.040;
      position += w;
    }
  }

  // Solves at V, then once more with full Newton steps from the converged point, which
  // settles the balance below the drive's stopping tolerance.
  void Solve(double V) {
    MessageList messages = solver->Solve(V, 0);
    ASSERT_FALSE(messages.hasError) << V << ": " << messages.errors.front();
    solver->SetFullNewtonStep(true);
    messages = solver->Solve(V, 0);
    solver->SetFullNewtonStep(false);
    ASSERT_FALSE(messages.hasError) << V << ": " << messages.errors.front();
  }

  // The maximum power point, by golden-section search over the delivered power.
  double MaximumPowerPoint(double low, double high) {
    const double g = (std::sqrt(5.0) - 1) / 2;
    auto power = [&](double V) {
      Solve(V);
      return -solver->GetOutputPower();
    };
    double a = low, b = high, c = b - g * (b - a), e = a + g * (b - a);
    double pc = power(c), pe = power(e);
    while (b - a > 0.004) {
      if (pc > pe) {
        b = e;
        e = c;
        pe = pc;
        c = b - g * (b - a);
        pc = power(c);
      } else {
        a = c;
        c = e;
        pc = pe;
        e = a + g * (b - a);
        pe = power(e);
      }
    }
    return (a + b) / 2;
  }

  // Majority-carrier potential of node (z, x) in the converged solution.
  double Potential(int32_t z, int32_t x, bool electrons) {
    const PetscScalar* values = nullptr;
    VecGetArrayRead(solver->Solution, &values);
    const size_t node = static_cast<size_t>(x) * static_cast<size_t>(Mesh().NodeCountZ) + static_cast<size_t>(z);
    const bool qn = GetParam().model == BulkModel::QuasiNeutral;
    const double v = qn ? values[2 * node + (electrons ? 0 : 1)] : values[node];
    VecRestoreArrayRead(solver->Solution, &values);
    return v;
  }

  // The lateral loss of the front skin summed face by face from the converged potentials:
  // for each pair of neighbouring front-row nodes of the same kind (skin, subcell skin side,
  // subcell bulk side), the square of the drop over the two half sheets in series, per unit
  // of the cell's area. `subcellPart` receives the share of the two subcell rows.
  double LateralLossFromPotentials(double& subcellPart) {
    const BulkMeshClass& mesh = Mesh();
    const SkinModelRecord& r = records.front();
    const bool electrons = r.polarity == 1;
    const double wy = mesh.YAxis.Widths.front();
    const double area = mesh.XAxis.Length * mesh.YAxis.Length;
    double total = 0.0;
    subcellPart = 0.0;
    for (int32_t z = mesh.NodeCountZ - 4; z < mesh.NodeCountZ; ++z)
      for (int32_t x = 0; x + 1 < mesh.NodeCountX; ++x) {
        const NodeClassification a = model->ClassifyNode(z, x, 0), b = model->ClassifyNode(z, x + 1, 0);
        if (a.Kind != b.Kind || a.Side != 1 || b.Side != 1) continue;
        const double R = a.Kind == NodeKind::Skin              ? r.GetSheetResistance()
                         : a.Kind == NodeKind::SubcellSkinSide ? r.RsheetAboveSubcell
                         : a.Kind == NodeKind::SubcellBulkSide ? r.RsheetBelowSubcell
                                                               : 0.0;
        if (!(R > 0) || !std::isfinite(R)) continue;
        const double halves =
            R * (mesh.XAxis.Widths[static_cast<size_t>(x)] + mesh.XAxis.Widths[static_cast<size_t>(x + 1)]) / 2 / wy;
        const double drop = Potential(z, x + 1, electrons) - Potential(z, x, electrons);
        const double loss = drop * drop / halves / area;
        total += loss;
        if (a.Kind != NodeKind::Skin) subcellPart += loss;
      }
    return total;
  }

  // Generated power against terminal power plus every loss the record books, and the front
  // skin's lateral loss against the face-by-face sum.
  void ExpectBalance(double V) {
    SCOPED_TRACE(std::string("at ") + std::to_string(V) + " V");
    const LossBreakdownRecord& r = solver->LossRecord;
    double losses = r.ElectronTransportLoss + r.HoleTransportLoss + r.ResistiveElectronLoss + r.ResistiveHoleLoss +
                    r.AugerLoss + r.UserLifetimeLoss + r.RadiativeLoss + r.SrhLoss + r.OtherLoss;
    for (const auto& [name, entry] : r.NamedPowerLosses)
      if (name.find(": subcell generation") == std::string::npos) losses += entry.Value;
    const double delivered = -solver->GetOutputPower();
    double subcell = 0.0;
    const double lateral = LateralLossFromPotentials(subcell);
    const SkinFeatureClass& front = domain.skinFeatures.front();
    // An equivalent-circuit column at short circuit sits at the terminal voltage plus the
    // lateral drops: its generated power is the photocurrent times a few mV.
    const bool shortCircuitColumns = GetParam().model == BulkModel::EquivalentCircuit && V == 0.0;
    EXPECT_GT(r.GeneratedPower, shortCircuitColumns ? 1e-4 : 0.01);
    EXPECT_GE(delivered, -1e-9 * r.GeneratedPower);  // a generator, not a load
    EXPECT_NEAR(r.GeneratedPower, delivered + losses, 1e-6 * std::max(r.GeneratedPower, losses));
    ASSERT_GT(lateral, 0.0);
    EXPECT_NEAR(front.AccumulatedLoss, lateral, 1e-9 * lateral);
    const auto sheet = r.NamedPowerLosses.find(front.Name + ": sheet resistance");
    ASSERT_NE(sheet, r.NamedPowerLosses.end());
    EXPECT_NEAR(sheet->second.Value, lateral, 1e-9 * lateral);
    if (GetParam().tandem) {
      EXPECT_GT(subcell, 1e-3 * lateral);  // the check sees the subcell sheets
    }
  }

  hvSettingsClass settings;
  DomainClass domain;
  std::deque<SkinModelRecord> records;  // stable addresses for the skins' links
  std::unique_ptr<ESolverClass> owner;
  BulkESolverClass* solver = nullptr;
  const BulkFDClass* model = nullptr;
  std::function<MessageList()> init;
};

// Each operating point is solved from the initial guess: a tandem is reached from there more
// surely than by a ramp across the voltage range. The second point is the maximum power
// point, for the resistive device the top of its window.
TEST_P(UnitCellBalance, GeneratedPowerIsTerminalPowerPlusLossesAtShortCircuitAndMaximumPower) {
  ASSERT_NO_FATAL_FAILURE(Solve(0.0));
  ASSERT_NO_FATAL_FAILURE(ExpectBalance(0.0));
  ASSERT_NO_FATAL_FAILURE(Restart());
  const double low = GetParam().low, high = GetParam().high;
  ASSERT_NO_FATAL_FAILURE(Solve(high));
  if (GetParam().model == BulkModel::Resistive) {
    // The resistive device passes no current through its terminals; its top cell's power is
    // all lost inside, at any voltage.
    ASSERT_NO_FATAL_FAILURE(ExpectBalance(high));
    return;
  }
  const double mpp = MaximumPowerPoint(low, high);
  EXPECT_GT(mpp, low + 0.01);  // a maximum inside the window, not its edge
  EXPECT_LT(mpp, high - 0.005);
  ASSERT_NO_FATAL_FAILURE(Solve(mpp));
  ASSERT_NO_FATAL_FAILURE(ExpectBalance(mpp));
}

// A curve traced downwards: each point starts from the one 0.1 of the window's top above it,
// down to short circuit, where the terminal current and the balance equal those of a solve
// from the initial guess. In a tandem the top cell carries most of the terminal voltage, so a
// start that scales the bulk's potentials with the terminal voltage lies far from the point.
TEST_P(UnitCellBalance, ARampDownToShortCircuitEndsAtTheFreshShortCircuitPoint) {
  const double top = GetParam().high;
  for (int k = 10; k >= 0; --k) ASSERT_NO_FATAL_FAILURE(Solve(top * k / 10));
  const double ramped = solver->LossRecord.TerminalCurrent;
  ASSERT_NO_FATAL_FAILURE(ExpectBalance(0.0));
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_NO_FATAL_FAILURE(Solve(0.0));
  const double fresh = solver->LossRecord.TerminalCurrent;
  // Within 1e-6 of the rows' smallest generated current, 35 mA/cm2 (the resistive device
  // passes none: its currents are the resistive model's stopping tolerance).
  EXPECT_NEAR(ramped, fresh, 1e-6 * 0.035);
}

// The resistive device, whose bulk is no bottom cell, generates in its top cell only; it is
// tested with a sheet on each side of the subcell too.
std::vector<Device> Devices() {
  const Lines below = TandemLines({{"n-type", "400 Ohm"}});
  const Lines both = TandemLines({{"n-type", "400 Ohm"}, {"p-type", "400 Ohm"}});
  return {{"QuasiNeutralUnitCell", BulkModel::QuasiNeutral, {}, false, 0.4, 0.65},
          {"QuasiNeutralTandemSheetBelowSubcell", BulkModel::QuasiNeutral, below, true, 1.0, 1.25},
          {"ResistiveTandemSheetBelowSubcell", BulkModel::Resistive, below, true, 0.3, 0.65},
          {"ResistiveTandemSheetsBelowAndAboveSubcell", BulkModel::Resistive, both, true, 0.3, 0.65},
          {"EquivalentCircuitUnitCell", BulkModel::EquivalentCircuit, kEquivalentCircuit, false, 0.4, 0.65},
          {"EquivalentCircuitTandemSheetBelowSubcell", BulkModel::EquivalentCircuit, kEquivalentCircuit + below, true,
           1.0, 1.25}};
}

INSTANTIATE_TEST_SUITE_P(BulkModels, UnitCellBalance, ::testing::ValuesIn(Devices()),
                         [](const ::testing::TestParamInfo<Device>& info) { return std::string(info.param.label); });

}  // namespace

