#include "electrical/QNFDClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "DenseMatrix.h"
#include "QNCell.h"
#include "SpatialSink.h"
#include "electrical/BulkFDClass.h"
#include "foundation/NumericHelpers.h"

namespace {

constexpr double kG = 1.4e19;   // cm-3 s-1
constexpr double kTau = 1e-4;   // s
constexpr double kW = 0.018;    // cm

// The 180 um, 1 Ohm cm p-type cell without skins: not contacted, pinned at its reference.
class FixedLifetimeCell : public QNCell {
 protected:
  void Build(double W = kW, double width = 0.0, double zStep = 2e-4) {
    MakeBulk(1.0, kTau);
    MakeMesh(W, width, zStep);
    FillGeneration(kG);
    const MessageList messages = Init();
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }
  // The cell's global recombination balance is a weak mode of the conductance-scaled
  // residual, so the drive's first stop leaves Delta n some 1e-5 off; the forced Newton
  // step of a second solve from the converged point settles it.
  void SolveSettled() {
    solver.SetFullNewtonStep(true);
    for (int solve = 0; solve < 2; ++solve) {
      const MessageList messages = solver.Solve(0.6, 0);
      ASSERT_FALSE(messages.hasError) << messages.errors.front();
    }
  }
  // Evaluates node (z, x) of the solved model, the model's own pass.
  void EvaluateSolved(int32_t z, int32_t x) {
    CallbackProbe probe(solver);
    std::vector<double> x0;
    for (const QNPair& p : Solution()) x0.insert(x0.end(), {p.PhiN, p.PhiP});
    probe.Residual(x0);
    // Re-evaluate the one node with the views still set by the pass.
    std::vector<QNPair*> rows;
    std::vector<double> copy = x0;
    for (PetscInt j = 0; j < (domain.dimensions == 2 ? mesh.NodeCountX : 1); ++j)
      rows.push_back(reinterpret_cast<QNPair*>(copy.data() + 2 * j * mesh.NodeCountZ));
    if (domain.dimensions == 2) solver.QNModel.Solution2D = rows.data();
    else solver.QNModel.Solution1D = rows[0];
    solver.QNModel.UpdateState();
    ASSERT_FALSE(solver.QNModel.EvaluateNode(z, x, 0, false).hasError);
  }
};

TEST_F(FixedLifetimeCell, ExcessDensityIsGenerationTimesLifetimeEverywhere) {
  Build();
  SolveSettled();
  const std::vector<QNPair> solution = Solution();
  ASSERT_EQ(solution.size(), static_cast<size_t>(mesh.NodeCountZ));
  for (const QNPair& node : solution) {
    EXPECT_NEAR(StateAt(node).DeltaN, kG * kTau, 1e-6 * kG * kTau);
    EXPECT_NEAR(node.PhiN, solution.front().PhiN, 1e-9);
    EXPECT_NEAR(node.PhiP, solution.front().PhiP, 1e-9);
  }
  // The splitting average of the loss record against the state's own densities.
  const StateValues& v = StateAt(solution.front());
  const double dn = v.DeltaN;
  const double expected =
      domain.bulkState.Vt * std::log((v.n0 + dn) * (v.p0 + dn) / (v.ni_eff * v.ni_eff));
  EXPECT_NEAR(solver.LossRecord.QFSplitAverage, expected, 1e-5);
  EXPECT_NEAR(solver.LossRecord.DeltaNAverage, kG * kTau, 1e-6 * kG * kTau);
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

TEST_F(FixedLifetimeCell, OnlyTheReferenceNodesOuterFaceConductsAndCarriesNoCurrent) {
  Build();
  SolveSettled();
  ASSERT_EQ(mesh.ReferenceZ, 0.0);
  EvaluateSolved(0, 0);
  const QNFDClass& model = solver.QNModel;
  const double area = model.FaceArea;
  EXPECT_EQ(model.Faces[0].CondP, area * 1e6);
  EXPECT_EQ(model.Faces[0].CondN, 0.0);
  // No current compared with the generated current kG q W.
  EXPECT_LT(std::abs(model.Faces[0].FluxP), 1e-9 * kQ * kG * kW);
  EvaluateSolved(mesh.NodeCountZ - 1, 0);
  EXPECT_EQ(solver.QNModel.Faces[1].CondN, 0.0);
  EXPECT_EQ(solver.QNModel.Faces[1].CondP, 0.0);
}

// Without contacts every generated pair recombines where it was generated: the loss analysis
// and the spatial fields show the lifetime limit, tau_eff = tau_bulk = tau and
// Delta n = G tau, with no current anywhere.
TEST_F(FixedLifetimeCell, LossAnalysisAndSpatialFieldsShowTheLifetimeLimit) {
  Build();
  SolveSettled();
  ASSERT_FALSE(solver.PostProcess().hasError);
  // The analysis reads the wafer thickness from the domain's bulk mesh.
  domain.subdomainMeshes.emplace_back().ZAxis = mesh.ZAxis;
  ResultSet results;
  const MessageList analysis = BulkFDClass::WriteBulkLossAnalysis(solver.LossRecord, results, domain, 1.0);
  ASSERT_FALSE(analysis.hasError) << analysis.errors.front();
  for (const char* name : {"taueff", "tauBulk"}) {
    const ScalarResult* found = results.Scalars.Find(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_NEAR(found->value, kTau * 1000, 1e-6 * kTau * 1000) << name;
  }
  const StateValues v = StateAt(Solution().front());
  const double impliedVoc = domain.bulkState.Vt * std::log((v.n0 + v.DeltaN) * (v.p0 + v.DeltaN) / (v.ni_eff * v.ni_eff));
  ASSERT_NE(results.Scalars.Find("QFsplitAvg"), nullptr);
  EXPECT_NEAR(results.Scalars.Find("QFsplitAvg")->value, impliedVoc, 1e-5);
  ASSERT_FALSE(BulkFDClass::WriteBulkLossAnalysis(solver.LossRecord, results, domain, 1.0).hasError);
  EXPECT_EQ(domain.bulkState.Values.EFn, 0.0);  // the writer leaves the state at zero splitting
  EXPECT_EQ(domain.bulkState.Values.EFp, 0.0);

  SpatialSink sink;
  const MessageList written = solver.WriteResults(sink.set);
  ASSERT_FALSE(written.hasError) << written.errors.front();
  const size_t interior = static_cast<size_t>(mesh.ZAxis.InteriorNodeCount);
  const std::vector<double> deltan = sink.Values("/Spatial/deltan"), generation = sink.Values("/Spatial/Generation"),
                            recombination = sink.Values("/Spatial/Recombination"),
                            el = sink.Values("/Spatial/JelZ"), hol = sink.Values("/Spatial/JholZ");
  for (const std::vector<double>* field : {&deltan, &generation, &recombination, &el, &hol})
    ASSERT_EQ(field->size(), interior);
  const double generatedCurrent = 1000 * kQ * kG * kW;  // mA/cm2
  for (size_t k = 0; k < interior; ++k) {
    EXPECT_NEAR(deltan[k], kG * kTau, 1e-6 * kG * kTau) << k;
    EXPECT_NEAR(generation[k], kG, 1e-9 * kG) << k;
    EXPECT_NEAR(recombination[k], kG, 1e-6 * kG) << k;
    EXPECT_LT(std::abs(el[k] + hol[k]), 1e-6 * generatedCurrent) << k;
  }
}

TEST_F(FixedLifetimeCell, JacobianOfTheBulkMatchesCentralDifferencesInOneDimension) {
  Build(0.004, 0.0, 5e-4);  // graded, unequal node widths
  ASSERT_GT(mesh.NodeCountZ, 5);
  ASSERT_NE(mesh.ZAxis.Widths.front(), mesh.ZAxis.Widths[mesh.ZAxis.Widths.size() / 2]);
  CallbackProbe probe(solver);
  ExpectJacobianMatchesDifferences(solver, DisturbedState(probe.Unknowns(), 3));
}

TEST_F(FixedLifetimeCell, JacobianOfTheBulkMatchesCentralDifferencesInTwoDimensions) {
  Build(0.003, 0.003, 6e-4);
  CallbackProbe probe(solver);
  ExpectJacobianMatchesDifferences(solver, DisturbedState(probe.Unknowns(), 5));
}

// Every pass evaluates each bulk state once and releases it, except a Jacobian at the point of
// the last residual pass of the same Newton solve, which assembles that pass's node rows.
TEST_F(FixedLifetimeCell, EachBulkStateIsEvaluatedOncePerPassAndReleasedAfterIt) {
  Build(0.003, 0.003, 6e-4);
  CallbackProbe probe(solver);
  const std::vector<double> x = DisturbedState(probe.Unknowns(), 11), y = DisturbedState(probe.Unknowns(), 12);
  const int64_t nodes = static_cast<int64_t>(mesh.NodeCountZ) * mesh.NodeCountX;
  struct Pass {
    const std::vector<double>* at;
    bool jacobian, newSolve;
    int64_t evaluations;
  };
  const Pass passes[] = {{&x, false, false, nodes}, {&x, true, false, 0},    {&y, true, false, nodes},
                         {&y, false, false, nodes}, {&y, true, true, nodes}, {&x, false, false, nodes},
                         {&y, true, false, nodes}};
  int k = 0;
  for (const Pass& pass : passes) {
    if (pass.newSolve) ++solver.QNModel.SnesSolveCount;
    const int64_t before = solver.QNModel.StateEvaluations;
    PetscErrorCode code = 0;
    if (pass.jacobian) probe.Jacobian(*pass.at, &code);
    else probe.Residual(*pass.at, &code);
    ASSERT_EQ(code, 0) << (solver.QNModel.Messages.hasError ? solver.QNModel.Messages.errors.front() : "");
    EXPECT_EQ(solver.QNModel.StateEvaluations - before, pass.evaluations) << "pass " << k;
    EXPECT_TRUE(solver.QNModel.CacheEmpty()) << "pass " << k;
    ++k;
  }
  EXPECT_FALSE(solver.QNModel.Messages.hasError);
}

// The Jacobian assembled from the residual pass's rows holds exactly the entries of one that
// evaluates every node at that point.
TEST_F(FixedLifetimeCell, AJacobianFromTheResidualPassEqualsAFreshOne) {
  Build(0.003, 0.003, 6e-4);
  CallbackProbe probe(solver);
  const int n = probe.Unknowns();
  const std::vector<double> x = DisturbedState(n, 21), y = DisturbedState(n, 22);
  const auto dense = [n](Mat J) { return DenseOf(J, n); };
  probe.Residual(x);
  const int64_t before = solver.QNModel.StateEvaluations;
  const std::vector<double> kept = dense(probe.Jacobian(x));
  ASSERT_EQ(solver.QNModel.StateEvaluations, before);
  probe.Residual(y);
  const std::vector<double> fresh = dense(probe.Jacobian(x));
  ASSERT_GT(solver.QNModel.StateEvaluations, before);
  size_t nonzero = 0;
  for (size_t k = 0; k < fresh.size(); ++k) {
    EXPECT_EQ(kept[k], fresh[k]) << k;
    nonzero += fresh[k] != 0.0;
  }
  EXPECT_GT(nonzero, static_cast<size_t>(4 * n));
}

// A pass the solver expects to end the solve forms no node rows but the same residuals, and
// a Jacobian asked for at its point after all evaluates every node afresh, not rows kept
// from an earlier pass at that point.
TEST_F(FixedLifetimeCell, APassExpectedLastGivesTheSameResidualsAndLeavesNoRowsBehind) {
  Build(0.003, 0.003, 6e-4);
  CallbackProbe probe(solver);
  const int n = probe.Unknowns();
  const std::vector<double> x = DisturbedState(n, 23);
  const auto dense = [n](Mat J) { return DenseOf(J, n); };
  const std::vector<double> withRows = probe.Residual(x);
  const std::vector<double> kept = dense(probe.Jacobian(x));
  solver.QNModel.LastPassExpected = true;
  const std::vector<double> withoutRows = probe.Residual(x);
  solver.QNModel.LastPassExpected = false;
  EXPECT_FALSE(solver.QNModel.KeptRowsValid);
  const int64_t before = solver.QNModel.StateEvaluations;
  const std::vector<double> fresh = dense(probe.Jacobian(x));
  EXPECT_GT(solver.QNModel.StateEvaluations, before);
  ASSERT_EQ(withoutRows.size(), withRows.size());
  for (size_t k = 0; k < withRows.size(); ++k) EXPECT_EQ(withoutRows[k], withRows[k]) << k;
  for (size_t k = 0; k < fresh.size(); ++k) EXPECT_EQ(fresh[k], kept[k]) << k;
}

TEST_F(FixedLifetimeCell, APassStoppedAtItsFirstNodeLeavesNothingForTheNext) {
  Build(0.003, 0.003, 6e-4);
  CallbackProbe probe(solver);
  const std::vector<double> x = DisturbedState(probe.Unknowns(), 13);
  const std::vector<double> fresh = probe.Residual(x);
  // A NaN generation at the first node stops the pass there with the model's error.
  double& first = mesh.GetNodeValueColumn(0, 0)[0];
  const double kept = first;
  first = std::nan("");
  PetscErrorCode code = 0;
  const std::vector<double> stopped = probe.Residual(x, &code);
  // PETSc gets a NaN residual, not an error code (which would leave its work vectors taken).
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(solver.QNModel.Messages.hasError);
  EXPECT_EQ(solver.QNModel.Messages.errors.front(),
            "Electrical solver didn't converge, sanity check settings or report bug (internal: NaN or Inf residual "
            "detected)");
  EXPECT_TRUE(std::all_of(stopped.begin(), stopped.end(), [](double r) { return std::isnan(r); }));
  first = kept;
  solver.QNModel.Messages.Clear();
  // A Jacobian pass at another state, then the residual again: the same as fresh.
  probe.Jacobian(DisturbedState(probe.Unknowns(), 17), &code);
  EXPECT_EQ(code, 0);
  const std::vector<double> again = probe.Residual(x, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(again, fresh);
  EXPECT_FALSE(solver.QNModel.Messages.hasError);
}

TEST_F(FixedLifetimeCell, ANaNGenerationIsReportedAsTheModelsErrorNotAPetscError) {
  Build();
  mesh.GetNodeValueColumn(0, 0)[mesh.NodeCountZ / 2] = std::nan("");
  const MessageList messages = solver.Solve(0.6, 0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_NE(std::find(messages.errors.begin(), messages.errors.end(),
                      "Electrical solver didn't converge, sanity check settings or report bug (internal: NaN or Inf "
                      "residual detected)"),
            messages.errors.end());
  EXPECT_EQ(std::find(messages.errors.begin(), messages.errors.end(), "Petsc error"), messages.errors.end());
  // Nothing of the stopped passes stays in the loss record.
  const LossBreakdownRecord& r = solver.LossRecord;
  for (const double value : {r.TerminalCurrent, r.GeneratedPower, r.QFSplitAverage, r.DeltaNAverage,
                             r.RecombinationRateAverage, r.UserLifetimeLoss, r.UserLifetimeCurrent,
                             r.ElectronTransportLoss, r.HoleTransportLoss, r.ResistiveElectronLoss,
                             r.ResistiveHoleLoss, r.ExcessSheetConductance})
    EXPECT_TRUE(std::isfinite(value));
}

TEST_F(FixedLifetimeCell, AnInfiniteGenerationIsCaughtLikeNaN) {
  Build();
  CallbackProbe probe(solver);
  mesh.GetNodeValueColumn(0, 0)[3] = INFINITY;
  PetscErrorCode code = 0;
  const std::vector<double> residual = probe.Residual(DisturbedState(probe.Unknowns(), 19), &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(std::isnan(residual.back())) << "the whole residual of a stopped pass is NaN";
  ASSERT_TRUE(solver.QNModel.Messages.hasError);
  EXPECT_NE(solver.QNModel.Messages.errors.front().find("NaN or Inf residual"), std::string::npos);
}

TEST_F(FixedLifetimeCell, ThreeDimensionsAndTransientsAreRefused) {
  MakeBulk(1.0, kTau);
  MakeMesh(kW, 0.01);
  domain.dimensions = 3;
  const MessageList messages = Init();
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), kDimensionsRefused);
  EXPECT_EQ(solver.Dm, nullptr);
  EXPECT_EQ(solver.Snes, nullptr);
  const MessageList transient = solver.StartTransient();
  ASSERT_TRUE(transient.hasError);
  EXPECT_EQ(transient.errors.front(), "the qn-bulk solver currently does not support transient simulations");
}

}  // namespace
namespace {

// Row lengths of the Jacobian of the cell of width (0: 1-D): every row length that occurs.
class JacobianPattern : public FixedLifetimeCell, public ::testing::WithParamInterface<double> {};

TEST_P(JacobianPattern, RowsHaveTheStencilLengths) {
  const double width = GetParam();
  Build(0.003, width, 6e-4);
  CallbackProbe probe(solver);
  PetscErrorCode code = 0;
  Mat J = probe.Jacobian(DisturbedState(probe.Unknowns(), 7), &code);
  ASSERT_EQ(code, 0);
  PetscInt rows = 0, columns = 0;
  MatGetSize(J, &rows, &columns);
  EXPECT_EQ(rows, 2 * static_cast<PetscInt>(mesh.NodeCountZ) * mesh.NodeCountX);
  std::vector<PetscInt> lengths;
  for (PetscInt r = 0; r < rows; ++r) {
    PetscInt count = 0;
    const PetscInt* cols = nullptr;
    const PetscScalar* values = nullptr;
    ASSERT_EQ(MatGetRow(J, r, &count, &cols, &values), 0);
    if (std::find(lengths.begin(), lengths.end(), count) == lengths.end()) lengths.push_back(count);
    MatRestoreRow(J, r, &count, &cols, &values);
  }
  std::sort(lengths.begin(), lengths.end());
  // 1-D: 4 columns at the ends, 6 inside; 2-D: 6 at corners, 8 on edges, 10 inside.
  const std::vector<PetscInt> expected = width > 0 ? std::vector<PetscInt>{6, 8, 10} : std::vector<PetscInt>{4, 6};
  EXPECT_EQ(lengths, expected);
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoDimensions, JacobianPattern, ::testing::Values(0.0, 0.003));

}  // namespace
namespace {

// Pure diffusion between two nodes a distance L apart carries q D (n2 - n1) / L whatever
// the ratio of the densities; the model's face conductance M(sigma1, sigma2) / L times the
// quasi-Fermi drop Vt ln(n2 / n1) must give exactly that (D = mu Vt). A geometric mean of
// the conductivities would fall short by a factor 1.1 at a ratio of 20 and 1e3 at 1e8.
TEST(LogarithmicMean, GivesTheExactDiffusionFluxBetweenNodesAtAnyDensityRatio) {
  constexpr double q = 1.602176e-19, mu = 1000.0, Vt = 0.0256926, L = 1e-4;
  for (const double r : {1.0, 1.0 + 1e-9, 1.0005, 0.9995, 1.002, 2.0, 20.0, 0.05, 1e4, 1e8, 1e-12}) {
    SCOPED_TRACE(r);
    const double n1 = 1e11, n2 = r * n1;
    double M = 0.0, dM1 = 0.0, dM2 = 0.0;
    LogarithmicMean(q * mu * n1, q * mu * n2, M, dM1, dM2);
    const double flux = M / L * Vt * std::log(n2 / n1), exact = q * mu * Vt * (n2 - n1) / L;
    EXPECT_NEAR(flux, exact, 1e-12 * std::abs(q * mu * Vt * std::max(n1, n2) / L));
    double swapped = 0.0, d1 = 0.0, d2 = 0.0;
    LogarithmicMean(q * mu * n2, q * mu * n1, swapped, d1, d2);
    EXPECT_NEAR(swapped, M, 1e-14 * M);
    EXPECT_GE(M, std::sqrt(q * mu * n1 * q * mu * n2) * (1.0 - 1e-14)) << "never below the geometric mean";
    EXPECT_LE(M, q * mu * (n1 + n2) / 2.0 * (1.0 + 1e-14)) << "never above the arithmetic mean";
  }
}

// The derivatives enter the Newton Jacobian: central differences agree on both sides of the
// switch to the series near equal values, and a non-positive conductivity conducts nothing.
TEST(LogarithmicMean, DerivativesMatchCentralDifferencesAndZeroConductivityConductsNothing) {
  for (const double r : {1.0, 1.0 + 5e-4, 1.0 + 3e-3, 0.3, 7.0, 1e6}) {
    SCOPED_TRACE(r);
    const double a = 2.5, b = r * a;
    double M = 0.0, dA = 0.0, dB = 0.0, up = 0.0, down = 0.0, unused = 0.0;
    LogarithmicMean(a, b, M, dA, dB);
    const double ha = 1e-6 * a, hb = 1e-6 * b;
    LogarithmicMean(a + ha, b, up, unused, unused);
    LogarithmicMean(a - ha, b, down, unused, unused);
    EXPECT_NEAR(dA, (up - down) / (2.0 * ha), 1e-7 * (1.0 + std::abs(dA)));
    LogarithmicMean(a, b + hb, up, unused, unused);
    LogarithmicMean(a, b - hb, down, unused, unused);
    EXPECT_NEAR(dB, (up - down) / (2.0 * hb), 1e-7 * (1.0 + std::abs(dB)));
  }
  double M = 1.0, dA = 1.0, dB = 1.0;
  LogarithmicMean(0.0, 3.0, M, dA, dB);
  EXPECT_EQ(M, 0.0);
  EXPECT_EQ(dA, 0.0);
  EXPECT_EQ(dB, 0.0);
}

}  // namespace

// Where the optics gives no profile, the share of a skin-adjacent cell follows from an
// exponential fitted to its generation and the next cell's: for generation integrated from
// an exponential over the two cells it is the exact share of that profile, for any growth
// of the cells; nothing is split off a cell without generation.
TEST(SkinSideGenerationShare, RecoversTheShareOfAnExponentialProfile) {
  struct Case {
    double alpha;  // cm-1, negative for generation rising away from the skin
    double w1, w2;  // cm
  };
  const Case cases[] = {{0.0, 1e-4, 2.4e-4}, {1e3, 1e-4, 2.4e-4}, {1e5, 1e-4, 2.4e-4}, {1e6, 3e-5, 5e-5},
                        {-2e4, 1e-4, 1e-4},  {1.7e6, 1e-4, 2.4e-4}, {5e4, 6e-5, 6e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    const auto cell = [&](double from, double w) {
      return std::abs(c.alpha) > 0 ? std::exp(-c.alpha * from) * -std::expm1(-c.alpha * w) / c.alpha : w;
    };
    const double G1 = cell(0.0, c.w1), G2 = cell(c.w1, c.w2);
    EXPECT_NEAR(SkinSideGenerationShare(G1, G2, c.w1, c.w2), HalfCellSinkShare(c.alpha * c.w1 / 2.0), 1e-7);
  }
  EXPECT_EQ(SkinSideGenerationShare(0.0, 1.0, 1e-4, 1e-4), 0.0);
  EXPECT_NEAR(SkinSideGenerationShare(1.0, 0.0, 1e-4, 1e-4), 1.0, 0.01) << "all of it at the skin";
}
