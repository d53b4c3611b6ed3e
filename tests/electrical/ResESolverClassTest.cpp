#include "electrical/ResESolverClass.h"

#include <gtest/gtest.h>
#include <petscdmda.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ResSettingsCell.h"
#include "SkinConnectionCase.h"
#include "electrical/FormFunctionsForPETSCRes.h"
#include "foundation/HDF5FileClass.h"
#include "results/ResultSet.h"
#include "support/TempFolder.h"

namespace {

// Residual and Jacobian rows of the resistive model at any state, through its callbacks.
class ResProbe {
 public:
  explicit ResProbe(ResESolverClass& solver) : solver_(solver) {
    DMDAGetLocalInfo(solver.Dm, &info_);
    twoD_ = info_.dim == 2;
    rows_ = twoD_ ? info_.my : 1;
  }
  ~ResProbe() {
    if (matrix_ != nullptr) MatDestroy(&matrix_);
  }
  int Unknowns() const { return static_cast<int>(info_.mx * rows_); }
  std::vector<double> Residual(std::vector<double> x, PetscErrorCode* code = nullptr) {
    std::vector<double> f(x.size(), 0.0);
    std::vector<double*> xr = Rows(x), fr = Rows(f);
    const PetscErrorCode c = twoD_ ? FormFunctionLocalRes2D(&info_, xr.data(), fr.data(), &solver_.ResModel)
                                   : FormFunctionLocalRes1D(&info_, xr[0], fr[0], &solver_.ResModel);
    if (code != nullptr) *code = c;
    return f;
  }
  Mat Jacobian(std::vector<double> x, PetscErrorCode* code = nullptr) {
    if (matrix_ == nullptr) DMCreateMatrix(solver_.Dm, &matrix_);
    std::vector<double*> xr = Rows(x);
    const PetscErrorCode c = twoD_ ? FormJacobianLocalRes2D(&info_, xr.data(), matrix_, matrix_, &solver_.ResModel)
                                   : FormJacobianLocalRes1D(&info_, xr[0], matrix_, matrix_, &solver_.ResModel);
    if (code != nullptr) *code = c;
    return matrix_;
  }
  DMDALocalInfo info_{};

 private:
  std::vector<double*> Rows(std::vector<double>& v) const {
    std::vector<double*> rows(static_cast<size_t>(rows_));
    for (PetscInt j = 0; j < rows_; ++j) rows[static_cast<size_t>(j)] = v.data() + j * info_.mx;
    return rows;
  }
  ResESolverClass& solver_;
  bool twoD_ = false;
  PetscInt rows_ = 1;
  Mat matrix_ = nullptr;
};

// Pads on both sides of the generic cell with metal solved by finite differences.
Lines PaddedCell(const std::string& frontPad, const std::string& rearPad) {
  return kConductiveRearSkin + Lines{"Solver.Electrical.MetalModelType = 'finite-differences'",
                                     "MetalFeature(1).Electrical.Rsheet = 1e-3 Ohm",
                                     "MetalFeature(2).Electrical.Rsheet = 1e-3 Ohm",
                                     "PadFeature(1).Name = 'front pad'",
                                     "PadFeature(1).Geometry.Plane = 'front'",
                                     "PadFeature(1).Electrical.Polarity = 'n-type'",
                                     "PadFeature(1).Electrical.ContactResistivity = " + frontPad,
                                     "PadFeature(2).Name = 'rear pad'",
                                     "PadFeature(2).Geometry.Plane = 'rear'",
                                     "PadFeature(2).Electrical.Polarity = 'p-type'",
                                     "PadFeature(2).Electrical.ContactResistivity = " + rearPad};
}

void MakeResistive(ParameterClass& tree, double rho) {
  SetText(tree, "Domain.DeviceType", "resistive device");
  SetNumber(tree, "Bulk.BackgroundDoping.Resistivity", rho);
}

class ResistiveWafer : public ResSettingsCell {};

// A metallised wafer between two contacts: Ohm's law in series, J = V / (rho L + the contact
// and pad resistivities), and the power I V booked as the Joule losses.
TEST_F(ResistiveWafer, OneDimensionalCurrentIsOhmsLawInSeries) {
  ASSERT_NO_FATAL_FAILURE(
      Read(PaddedCell("2 mOhmcm2", "3 mOhmcm2"), [](ParameterClass& tree) { MakeResistive(tree, 2.0); }));
  ASSERT_EQ(domain.deviceType, DeviceTypeCode::Resistive);
  const MessageList built = Init();
  ASSERT_FALSE(built.hasError) << built.errors.front();
  const double L = Mesh().ZAxis.InteriorLength;
  const double series = 2.0 * L + 1e-3 + 1e-3 + 2e-3 + 3e-3;
  for (const double V : {0.1, -0.05}) {
    SCOPED_TRACE(V);
    const MessageList solved = solver.Solve(V, 0);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
    const double J = solver.LossRecord.TerminalCurrent;
    EXPECT_NEAR(J, V / series, 1e-9 * std::abs(V / series));
    // The bulk Joule heat is (V / R)^2 rho L.
    EXPECT_NEAR(solver.LossRecord.ResistiveElectronLoss, J * J * 2.0 * L, 1e-9 * J * J * series);
    double lumped = 0.0;
    for (const FeatureClass* f : std::initializer_list<const FeatureClass*>{
             &domain.contactFeatures[0], &domain.contactFeatures[1], &domain.padFeatures[0], &domain.padFeatures[1]})
      lumped += f->GetCurrent();
    EXPECT_NEAR(lumped + solver.LossRecord.ResistiveElectronLoss, J * V, 1e-9 * std::abs(J * V));
  }
}

// The Jacobian rows of an ohmic device against central differences of the residual, at a
// state far from the solution.
TEST_F(ResistiveWafer, JacobianMatchesCentralDifferencesOnAnOhmicDevice) {
  ASSERT_NO_FATAL_FAILURE(
      Read(PaddedCell("2 mOhmcm2", "3 mOhmcm2"), [](ParameterClass& tree) { MakeResistive(tree, 2.0); }));
  ASSERT_FALSE(Init().hasError);
  solver.ResModel.SetVoltage(0.3);
  solver.ResModel.SetLossRecord(&solver.LossRecord);
  ResProbe probe(solver);
  const int n = probe.Unknowns();
  std::vector<double> x0(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) x0[static_cast<size_t>(k)] = 0.05 * std::sin(1.3 * k) + 0.01 * k;
  PetscErrorCode code = 0;
  Mat J = probe.Jacobian(x0, &code);
  ASSERT_EQ(code, 0);
  const double h = 1e-6;
  for (int c = 0; c < n; ++c) {
    std::vector<double> up = x0, down = x0;
    up[static_cast<size_t>(c)] += h;
    down[static_cast<size_t>(c)] -= h;
    const std::vector<double> fu = probe.Residual(up), fd = probe.Residual(down);
    for (int r = 0; r < n; ++r) {
      PetscScalar value = 0.0;
      const PetscInt row = r, column = c;
      MatGetValues(J, 1, &row, 1, &column, &value);
      const double numeric = (fu[static_cast<size_t>(r)] - fd[static_cast<size_t>(r)]) / (2 * h);
      EXPECT_NEAR(value, numeric, 1e-7 * std::max(1.0, std::abs(numeric))) << "row " << r << " column " << c;
    }
  }
}

}  // namespace

namespace {

// A sheet without bulk between two line contacts of opposite polarity at the ends of a 2-D
// domain of width Lx = L + 2 c: contacts, metal and pads over the whole lines.
constexpr double kSheet = 100.0;        // Ohm
constexpr double kContactWidth = 1e-2;  // cm
constexpr double kGap = 0.1;            // cm
constexpr double kRhoC = 1e-3;          // Ohm cm2
constexpr double kRhoPad = 1e-3;        // Ohm cm2

Lines SheetBetweenLineContacts() {
  Lines lines = {"Domain.Dimensions = 2", "Domain.Wx = 1200 um",
                 "Solver.Electrical.MetalModelType = 'finite-differences'",
                 "SkinFeature(1).Geometry.Shape = 'full'", "SkinFeature(2).Geometry.Shape = 'full'",
                 "SkinFeature(2).Lumped.Electrical.RsheetEnable = 1",
                 "SkinFeature(2).Lumped.Electrical.Rsheet = 100 Ohm",
                 "SkinFeature(2).Lumped.Electrical.ConductionType = 'n-type'"};
  struct Line {
    const char* index;
    const char* polarity;
    const char* position;
  };
  for (const Line& l : {Line{"(1)", "n-type", "50 um"}, Line{"(2)", "p-type", "1150 um"}}) {
    const std::string i = l.index;
    for (const std::string feature : {"ContactFeature", "MetalFeature", "PadFeature"})
      lines = lines + Lines{feature + i + ".Geometry.Plane = 'front'", feature + i + ".Geometry.Shape = 'rectangle'",
                            feature + i + ".Geometry.PositionX = " + l.position,
                            feature + i + ".Geometry.SizeX = 100 um"};
    lines = lines + Lines{"ContactFeature" + i + ".OhmicResistivity = 1 mOhmcm2",
                          "MetalFeature" + i + ".Name = 'metal " + i + "'",
                          "MetalFeature" + i + ".Electrical.Polarity = '" + l.polarity + "'",
                          "MetalFeature" + i + ".Electrical.Rsheet = 1e-6 Ohm",
                          "MetalFeature" + i + ".Optical.ShadingFraction = 0",
                          "PadFeature" + i + ".Name = 'pad " + i + "'",
                          "PadFeature" + i + ".Electrical.Polarity = '" + l.polarity + "'",
                          "PadFeature" + i + ".Electrical.ContactResistivity = 1 mOhmcm2"};
  }
  return lines;
}

void ExcludeBulk(ParameterClass& tree) {
  SetText(tree, "Domain.DeviceType", "resistive device");
  tree.FindNode("Bulk.Exclude")->boolValue = true;
  tree.FindNode("SkinFeature")->GetElement(1)->FindNode("Geometry.Plane")->textValue = "front";
  tree.FindNode("ContactFeature")->GetElement(1)->FindNode("Geometry.Plane")->textValue = "front";
}

class ResistiveSheet : public ResSettingsCell {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Read(SheetBetweenLineContacts(), ExcludeBulk));
    ASSERT_EQ(domain.deviceType, DeviceTypeCode::ResistiveWithoutBulk);
    const MessageList built = Init();
    ASSERT_FALSE(built.hasError) << built.errors.front();
  }
};

// Transmission-line model of the two contacts: the sheet between them, the transfer length
// LT = sqrt(rhoC / Rsheet) under each contact and the two pads in series, for W = 1 cm:
//   R = Rsheet L / W + 2 (Rsheet LT / W) coth(c / LT) + 2 rhoPad / (c W).
TEST_F(ResistiveSheet, ResistanceBetweenLineContactsIsTheTransmissionLineModel) {
  const double LT = std::sqrt(kRhoC / kSheet);
  const double expected = kSheet * kGap + 2 * kSheet * LT / std::tanh(kContactWidth / LT) + 2 * kRhoPad / kContactWidth;
  const double V = 0.2;
  const MessageList solved = solver.Solve(V, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  const double area = solver.ResModel.DomainArea;
  const double I = solver.LossRecord.TerminalCurrent * area;
  EXPECT_NEAR(V / I, expected, 0.01 * expected);
  // Power balance: every Joule loss of skins, contacts, metal and pads adds up to I V.
  double losses = solver.LossRecord.ResistiveElectronLoss + solver.LossRecord.ResistiveHoleLoss;
  for (const SkinFeatureClass& f : domain.skinFeatures) losses += f.GetCurrent();
  for (const ContactFeatureClass& f : domain.contactFeatures) losses += f.GetCurrent();
  for (const MetalFeatureClass& f : domain.metalFeatures) losses += f.GetCurrent();
  for (const PadFeatureClass& f : domain.padFeatures) losses += f.GetCurrent();
  EXPECT_NEAR(losses, solver.LossRecord.TerminalCurrent * V, 1e-6 * solver.LossRecord.TerminalCurrent * V);
}

// With the negative side held at its terminal, only the positive pads carry current I; the
// terminal current counts it at half, I / (2 area), as each terminal's current is the mean of
// what enters and what leaves.
TEST_F(ResistiveSheet, OnlyThePositiveContactConductingGivesHalfItsCurrent) {
  const double V = 0.5, phi = 0.3;
  solver.ResModel.SetVoltage(V);
  solver.ResModel.SetLossRecord(&solver.LossRecord);
  ResProbe probe(solver);
  const BulkMeshClass& mesh = Mesh();
  const int32_t nz = mesh.NodeCountZ;
  std::vector<double> x(static_cast<size_t>(probe.Unknowns()), 0.0);
  double I = 0.0;
  for (int32_t j = 0; j < mesh.NodeCountX; ++j) {
    const bool positiveSide = mesh.XAxis.Positions[static_cast<size_t>(j)] < 0.06;
    for (int32_t i = 0; i < nz; ++i) x[static_cast<size_t>(j * nz + i)] = positiveSide ? phi : 0.0;
    if (mesh.XAxis.Positions[static_cast<size_t>(j)] < kContactWidth)
      I += (V - phi) * mesh.XAxis.Widths[static_cast<size_t>(j)] / kRhoPad;
  }
  PetscErrorCode code = 0;
  probe.Residual(x, &code);
  ASSERT_EQ(code, 0);
  EXPECT_NEAR(solver.LossRecord.TerminalCurrent, I / (2 * solver.ResModel.DomainArea), 1e-9 * I);
}

// 2-D rows: corners hold 3 columns, edges 4 and the interior 5.
TEST_F(ResistiveSheet, TwoDimensionalRowsHoldTheStarStencil) {
  ResProbe probe(solver);
  std::vector<double> x(static_cast<size_t>(probe.Unknowns()), 0.1);
  solver.ResModel.SetLossRecord(&solver.LossRecord);
  PetscErrorCode code = 0;
  Mat J = probe.Jacobian(x, &code);
  ASSERT_EQ(code, 0) << (solver.ResModel.Messages.errors.empty() ? "" : solver.ResModel.Messages.errors.front());
  const PetscInt mx = probe.info_.mx, my = probe.info_.my;
  for (PetscInt j = 0; j < my; ++j)
    for (PetscInt i = 0; i < mx; ++i) {
      PetscInt count = 0;
      const PetscInt* columns = nullptr;
      const PetscScalar* values = nullptr;
      ASSERT_EQ(MatGetRow(J, j * mx + i, &count, &columns, &values), 0);
      const PetscInt stored = count;  // restoring the row zeroes the count
      MatRestoreRow(J, j * mx + i, &count, &columns, &values);
      const int edges = (i == 0 || i == mx - 1 ? 1 : 0) + (j == 0 || j == my - 1 ? 1 : 0);
      const int expected = 5 - edges;
      EXPECT_EQ(stored, expected) << i << "," << j;
    }
}

}  // namespace

namespace {

struct MapSink {
  MapSink() {
    EXPECT_FALSE(file.CreateFile(path).hasError);
    EXPECT_FALSE(file.Close().hasError);
    set.resultsFile = &file;
    set.saveMaps = true;
    set.saveSpatial = true;
  }
  TempFolder folder;
  std::filesystem::path path = folder / "results.h5";
  HDF5FileClass file;
  ResultSet set;
};

// A 2-D resistive device writes its potential maps and probes, but no current maps (those
// need three dimensions); the solved totals stay as they were.
TEST_F(ResistiveSheet, TwoDimensionalResultsArePotentialsAndProbes) {
  ASSERT_FALSE(solver.Solve(0.2, 0).hasError);
  ASSERT_FALSE(solver.PostProcess().hasError);
  const double J = solver.LossRecord.TerminalCurrent;
  MapSink sink;
  const MessageList written = solver.WriteResults(sink.set);
  ASSERT_FALSE(written.hasError) << written.errors.front();
  std::vector<std::string> names;
  for (const auto& [name, curve] : sink.set.Curves) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Pmetal_front(X)", "Pskin_front(X)"}));
  const CurveResult& skin = *sink.set.Curves.Find("Pskin_front(X)");
  // The positive line sits near V, the negative one near 0, the sheet falls between.
  EXPECT_GT(skin.values.front(), 0.1);
  EXPECT_LT(skin.values.back(), 0.1);
  EXPECT_EQ(solver.LossRecord.TerminalCurrent, J);
}

TEST_F(ResistiveWafer, OneDimensionalResultsWriteNoMaps) {
  ASSERT_NO_FATAL_FAILURE(
      Read(PaddedCell("2 mOhmcm2", "3 mOhmcm2"), [](ParameterClass& tree) { MakeResistive(tree, 2.0); }));
  ASSERT_FALSE(Init().hasError);
  ASSERT_FALSE(solver.Solve(0.1, 0).hasError);
  MapSink sink;
  ASSERT_FALSE(solver.WriteResults(sink.set).hasError);
  EXPECT_TRUE(sink.set.Curves.empty());
  EXPECT_TRUE(solver.LossRecord.ProbeVoltages.empty());
}

}  // namespace

namespace {

// The node's finishing step, open for a direct check of its rules.
class OpenResModel : public ResFDClass {
 public:
  using ResFDClass::CoupleSkinSkin;
  using ResFDClass::FinishNode;
};

// Neighbouring skin points whose skins are not connected leave their face open: no
// conductance and no current, whatever the potentials. A connected pair goes on to the skins'
// models (here absent, which is an internal error).
TEST(ResFDClass, UnconnectedSkinsExchangeNoCurrent) {
  using Skin = SkinConnectionCase;
  struct Case {
    const char* label;
    Skin a, b;
    bool connected;
  };
  const Case cases[] = {
      {"opposite polarity, not shunted", {1, false, false, false}, {0, false, false, false}, false},
      {"opposite polarity, one shunted", {1, false, true, false}, {0, false, false, false}, false},
      {"same polarity, one not ideal", {1, true, false, false}, {1, false, false, false}, false},
      {"a subcell beside none", {1, true, false, true}, {1, true, false, false}, false},
      {"same polarity, both ideal", {1, true, false, false}, {1, true, false, false}, true},
  };
  for (const Case& c : cases) {
    SkinFeatureClass a, b;
    a.Name = "a";
    ApplyConnection(a, c.a, 5.0);
    ApplyConnection(b, c.b, 7.0);
    NodeCell own, neighbour;
    own.Skin = &a;
    neighbour.Skin = &b;
    OpenResModel model;
    model.Dimensions = 2;
    model.OwnSideNode = &own;
    model.NeighbourSideNode = &neighbour;
    model.OwnSideInfo.FaceLength = model.NeighbourSideInfo.FaceLength = 1e-3;
    model.PotentialOwn = 0.1;
    model.PotentialNeighbour = 0.4;
    const MessageList messages = model.CoupleSkinSkin(0);
    if (c.connected) {
      ASSERT_TRUE(messages.hasError) << c.label;
      EXPECT_EQ(messages.errors.front(), "internal: skin 'a' has no electrical model record") << c.label;
      continue;
    }
    EXPECT_FALSE(messages.hasError) << c.label;
    EXPECT_EQ(model.FaceConductance[0], 0.0) << c.label;
    EXPECT_EQ(model.FaceFlux[0], 0.0) << c.label;
  }
}

// A node none of whose faces conducts is pinned to the terminal voltage with a unit diagonal.
TEST(ResFDClass, AnIsolatedNodeIsPinnedToTheTerminalVoltage) {
  OpenResModel model;
  model.Dimensions = 2;
  model.Voltage = 0.5;
  model.PotentialOwn = 0.3;
  model.ComputeJacobian = true;
  model.FaceConductance = {1e-21, 0, 0, -1e-21, 0, 0};
  model.FaceFlux = {1e-3, 0, 0, 0, 0, 0};  // a current without conductance does not count
  ASSERT_FALSE(model.FinishNode().hasError);
  EXPECT_DOUBLE_EQ(model.Residual, -0.2);
  EXPECT_EQ(model.JacobianDiagonal, 1.0);
  for (const double v : model.JacobianOffDiagonal) EXPECT_EQ(v, 0.0);
}

// Residual scaled by 6 / sum of the conductances; only the axes of the dimensions count.
TEST(ResFDClass, TheResidualIsTheScaledSumOfTheFaceCurrents) {
  OpenResModel model;
  model.Dimensions = 1;
  model.ComputeJacobian = true;
  model.FaceConductance = {2.0, 1.0, 0, 0, 0, 0};
  model.FaceFlux = {0.4, -0.1, 5.0, 5.0, 0, 0};
  model.FluxDerivativeOwn = {-2.0, -1.0, 0, 0, 0, 0};
  model.FluxDerivativeNeighbour = {2.0, 1.0, 0, 0, 0, 0};
  ASSERT_FALSE(model.FinishNode().hasError);
  EXPECT_DOUBLE_EQ(model.Residual, 0.3 * 2.0);
  EXPECT_DOUBLE_EQ(model.JacobianDiagonal, -3.0 * 2.0);
  EXPECT_DOUBLE_EQ(model.JacobianOffDiagonal[0], 4.0);
  EXPECT_DOUBLE_EQ(model.JacobianOffDiagonal[1], 2.0);
}

TEST(ResFDClass, AnInfiniteResidualIsReportedAsNaNIs) {
  for (const double flux : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    OpenResModel model;
    model.FaceConductance = {1.0, 1.0, 0, 0, 0, 0};
    model.FaceFlux = {flux, 0, 0, 0, 0, 0};
    const MessageList messages = model.FinishNode();
    ASSERT_TRUE(messages.hasError);
    EXPECT_EQ(messages.errors.front(),
              "Electrical solver didn't converge, sanity check settings or report bug (internal: NaN or Inf residual "
              "detected)");
  }
}

}  // namespace

namespace {

// A 3-D metallised wafer between full-area contacts and pads carries a uniform current
// density J = V / (rho L + the contact and pad resistivities) along z: the potential falls
// linearly through the bulk and by J times each resistivity at the contacts and pads. No
// 3-D solver exists, so the model gets that closed-form solution by hand and writes its maps.
class ResistiveSlab : public ResSettingsCell {
 protected:
  static constexpr double kRho = 2.0;  // Ohm cm
  static constexpr double kRhoCFront = 1e-3, kRhoCRear = 1e-3, kPadFront = 2e-3, kPadRear = 3e-3;  // Ohm cm2

  void SetUp() override {
    Lines lines = PaddedCell("2 mOhmcm2", "3 mOhmcm2") +
                  Lines{"Domain.Dimensions = 3", "Domain.Wx = 40 um", "Domain.Wy = 30 um",
                        "Bulk.Mesh.Quality = 'user'", "Bulk.Mesh.inflation = 1.5", "Bulk.Mesh.resolution = 3",
                        "Bulk.Mesh.dzmin = 10 um", "Bulk.Mesh.dzmax = 40 um", "Bulk.Mesh.dxmin = 10 um",
                        "Bulk.Mesh.dxmax = 10 um", "Bulk.Mesh.dymin = 10 um", "Bulk.Mesh.dymax = 10 um"};
    for (const char* feature : {"SkinFeature", "ContactFeature", "MetalFeature", "PadFeature"})
      for (const char* index : {"(1)", "(2)"})
        lines = lines + Lines{std::string(feature) + index + ".Geometry.Shape = 'full'"};
    ASSERT_NO_FATAL_FAILURE(Read(lines, [](ParameterClass& tree) { MakeResistive(tree, kRho); }));
    ASSERT_EQ(domain.deviceType, DeviceTypeCode::Resistive);
    BulkMeshClass& mesh = Mesh();
    ASSERT_EQ(mesh.GetDimensions(), 3);
    mesh.ResetNodeValues();
    model.SetOwnedRange(0, 0, 0, mesh.NodeCountZ, mesh.XAxis.NodeCount, mesh.YAxis.NodeCount);
    const MessageList built = model.InitArrays(mesh);
    ASSERT_FALSE(built.hasError) << built.errors.front();
    ASSERT_EQ(model.Dimensions, 3);
  }

  // The closed-form potential of every node, [y][x][z], at terminal voltage V.
  void FillSolution(double V) {
    const MeshAxisRecord& z = Mesh().ZAxis;
    ASSERT_EQ(z.LeadingNodeCount, 2);  // rear metal and rear skin
    ASSERT_EQ(z.NodeCount, z.InteriorNodeCount + 4);
    const double L = z.InteriorLength;
    J = V / (kRho * L + kRhoCFront + kRhoCRear + kPadFront + kPadRear);
    rearMetal = J * kPadRear;
    rearSkin = rearMetal + J * kRhoCRear;
    frontSkin = rearSkin + J * kRho * L;
    frontMetal = frontSkin + J * kRhoCFront;
    std::vector<double> column(static_cast<size_t>(z.NodeCount));
    column[0] = rearMetal;
    column[1] = rearSkin;
    double depth = 0.0;  // from the rear face of the bulk to the node centre
    for (int32_t k = 2; k < 2 + z.InteriorNodeCount; ++k) {
      const double w = z.Widths[static_cast<size_t>(k)];
      column[static_cast<size_t>(k)] = rearSkin + J * kRho * (depth + w / 2);
      depth += w;
    }
    ASSERT_NEAR(depth, L, 1e-12);
    column[static_cast<size_t>(z.NodeCount - 2)] = frontSkin;
    column[static_cast<size_t>(z.NodeCount - 1)] = frontMetal;
    const size_t nx = static_cast<size_t>(model.NodeCountX), ny = static_cast<size_t>(model.NodeCountY);
    values.assign(ny * nx, column);
    rows.assign(ny, {});
    planes.clear();
    for (size_t y = 0; y < ny; ++y) {
      for (size_t x = 0; x < nx; ++x) rows[y].push_back(values[y * nx + x].data());
      planes.push_back(rows[y].data());
    }
    model.Solution3D = planes.data();
    model.SetVoltage(V);
  }

  ResFDClass model;
  LossBreakdownRecord record;
  double J = 0.0, rearMetal = 0.0, rearSkin = 0.0, frontSkin = 0.0, frontMetal = 0.0;
  std::vector<std::vector<double>> values;
  std::vector<std::vector<const double*>> rows;
  std::vector<const double* const*> planes;
};

TEST_F(ResistiveSlab, ThreeDimensionalMapsCarryTheUniformCurrentOfTheSlab) {
  ASSERT_NO_FATAL_FAILURE(FillSolution(0.1));
  record.TerminalCurrent = J;
  record.ResistiveElectronLoss = 0.25;
  model.SetLossRecord(&record);
  const double padTotal = domain.padFeatures[0].GetCurrent();
  MapSink sink;
  const MessageList written = model.WriteSpatialResults(sink.set);
  ASSERT_FALSE(written.hasError) << written.errors.front();
  auto profile = [&](const std::string& name) -> std::vector<double> {
    const CurveResult* curve = sink.set.Curves.Find(name + "(X,Y=0)");
    EXPECT_NE(curve, nullptr) << name;
    return curve != nullptr ? curve->values : std::vector<double>{};
  };
  const double mA = 1000 * J;  // mA/cm2
  struct Expected {
    const char* name;
    double value;
  };
  // The current entering at the front terminal crosses the front skin, the bulk and the rear
  // skin and leaves at the rear terminal; none flows sideways.
  for (const Expected& e : {Expected{"Jterm_front", mA}, Expected{"Jbulk-skin_front", mA},
                            Expected{"Jbulk-skin_rear", -mA}, Expected{"Jterm_rear", -mA},
                            Expected{"Jskin_frontX", 0.0}, Expected{"Jskin_frontY", 0.0},
                            Expected{"Jskin_rearX", 0.0}, Expected{"Jskin_rearY", 0.0},
                            Expected{"Pmetal_front", frontMetal}, Expected{"Pskin_front", frontSkin},
                            Expected{"Pskin_rear", rearSkin}, Expected{"Pmetal_rear", rearMetal}}) {
    SCOPED_TRACE(e.name);
    const std::vector<double> v = profile(e.name);
    ASSERT_EQ(v.size(), static_cast<size_t>(model.NodeCountX));
    for (const double value : v) EXPECT_NEAR(value, e.value, 1e-9 * std::abs(mA) + 1e-12);
  }
  // The maps themselves went into the results file.
  HDF5FileClass file;
  ASSERT_FALSE(file.OpenReadOnly(sink.path).hasError);
  EXPECT_TRUE(file.PathExists("/Maps/Jterm_front"));
  EXPECT_TRUE(file.PathExists("/Maps/Pskin_rear"));
  // The results pass evaluated every node once more without changing the solved totals.
  EXPECT_EQ(record.TerminalCurrent, J);
  EXPECT_EQ(record.ResistiveElectronLoss, 0.25);
  EXPECT_EQ(domain.padFeatures[0].GetCurrent(), padTotal);
}

}  // namespace
