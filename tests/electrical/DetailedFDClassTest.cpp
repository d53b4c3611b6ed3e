#include "electrical/DetailedFDClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DetailedStack.h"
#include "JacobianCheck.h"
#include "electrical/DetailedESolverClass.h"
#include "materials/UserMaterialClass.h"
#include "results/ResultSet.h"

namespace {

constexpr double q = 1.602176e-19;

// Two fully differentiable user materials of different permittivity: a p layer with a general
// SRH defect and an n layer with intrinsic recombination; densities stay far below Nc and Nv.
class DifferentiableStack : public ::testing::Test {
 protected:
  void SetUp() override {
    film = DifferentiableMaterial("film", 11.7);
    cap = DifferentiableMaterial("cap", 7.0);
    stack.maxStep = 2e-5;
  }
  void Build(double rearCharge) {
    StackLayerSpec base{"base", "film", 1e14, 0.0, 2e-4, SrhGroup("sigma-Et-Nt-general", 0.1, 0, 0, 1e13), 1e-6};
    StackLayerSpec front{"emitter", "cap", 0.0, 1e14, 0.5e-4, RecombinationGroup("intrinsic"), 1e-6};
    stack.Build({base, front});
    stack.mesh.OwnedFaceRecords.front().FixedCharge = rearCharge;
    solver.VoltageScale = 0.6;
    const MessageList init = solver.Init(stack.mesh);
    ASSERT_FALSE(init.hasError) << init.errors.front();
  }
  // A state away from any solution: the initial guess at V, shifted node by node.
  void Perturb(double V) {
    solver.DetailedModel.SetVoltage(V);
    ASSERT_FALSE(solver.SetInitialGuess(V).hasError);
    PetscInt n = 0;
    VecGetSize(solver.Solution, &n);
    for (PetscInt i = 0; i < n; ++i) {
      PetscScalar v = 0.0;
      VecGetValues(solver.Solution, 1, &i, &v);
      VecSetValue(solver.Solution, i, v + 0.01 * std::sin(1.7 * static_cast<double>(i)), INSERT_VALUES);
    }
    VecAssemblyBegin(solver.Solution);
    VecAssemblyEnd(solver.Solution);
  }

  // Both layers with intrinsic recombination alone, solved at V; the model's solution arrays
  // then hold that solution's node values.
  void SolveIntrinsicLayersAt(double V) {
    StackLayerSpec base{"base", "film", 1e14, 0.0, 2e-4, RecombinationGroup("intrinsic"), 1e-6};
    StackLayerSpec front{"emitter", "cap", 0.0, 1e14, 0.5e-4, RecombinationGroup("intrinsic"), 1e-6};
    stack.Build({base, front});
    ASSERT_FALSE(solver.Init(stack.mesh).hasError);
    ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
    ASSERT_FALSE(solver.Solve(V, 0).hasError);
    DetailedFDClass& m = solver.DetailedModel;
    const auto n = static_cast<size_t>(m.N);
    solvedCarriers.assign(2 * n, 0.0);
    solvedPotential.assign(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
      const StateValues& v = stack.State(static_cast<int32_t>(i)).Values;
      solvedCarriers[2 * i] = v.EFn - m.Voltage / 2.0;
      solvedCarriers[2 * i + 1] = v.EFp + m.Voltage / 2.0;
      solvedPotential[i] = v.Psi;
    }
    m.Carriers = solvedCarriers.data();
    m.Potential = solvedPotential.data();
  }

  std::unique_ptr<MaterialGroup> film, cap;
  HandStack stack;
  DetailedESolverClass solver;
  std::vector<double> solvedCarriers, solvedPotential;
};

TEST_F(DifferentiableStack, JacobianMatchesCentralDifferencesOfTheResidualInEveryBlock) {
  Build(3e11);
  stack.SetGeneration([](double z) { return 1e19 * std::exp(-(2.5e-4 - z) / 1e-4); });
  stack.SetSurface(1, 1e3, 1e3);
  Perturb(0.3);
  ASSERT_TRUE(solver.BlockPresent[DetailedESolverClass::BlockTraps]);
  const JacobianComparison c = CompareJacobian(solver);
  EXPECT_EQ(c.size, 4 * solver.DetailedModel.N);
  EXPECT_LT(c.worst, 1e-5) << "row " << c.worstRow << " column " << c.worstColumn;
  EXPECT_EQ(c.outsidePattern, 0);
}

// Silicon with its own models (Fermi-Dirac densities, Schenk's narrowing following the
// densities, Schindler's mobility, Richter's Auger, SRH): a 1e20 n+ emitter and a 1e20 p+ rear
// layer, degenerate, around a p-type base in high injection, surfaces at both ends, away from
// any solution. Boltzmann slopes, fixed band shifts or fixed mobilities put entries of the
// degenerate rows off by far more than the tolerance.
TEST_F(DifferentiableStack, JacobianOfADegenerateSiliconCellMatchesCentralDifferences) {
  const auto silicon = std::make_unique<MaterialGroup>("Si", "Si");
  StackLayerSpec rear{"p+ rear", "Si", 1e20, 0.0, 0.3e-4, SrhGroup("tau-Et", 0.0, 1e-6, 1e-6), 2e-7};
  StackLayerSpec base{"base", "Si", 1e16, 0.0, 3e-4, SrhGroup("tau-Et", 0.0, 1e-5, 1e-5), 2e-7};
  StackLayerSpec emitter{"n+ emitter", "Si", 0.0, 1e20, 0.3e-4, SrhGroup("tau-Et", 0.0, 1e-6, 1e-6), 2e-7};
  stack.Build({rear, base, emitter});
  solver.VoltageScale = 0.6;
  const MessageList init = solver.Init(stack.mesh);
  ASSERT_FALSE(init.hasError) << init.errors.front();
  stack.SetGeneration([](double z) { return 1e21 * std::exp(-(3.6e-4 - z) / 1e-4); });
  stack.SetSurface(0, 1e4, 1e4);
  stack.SetSurface(1, 1e4, 1e4);
  Perturb(0.65);
  const JacobianComparison c = CompareJacobian(solver);
  EXPECT_EQ(c.size, 3 * solver.DetailedModel.N);
  EXPECT_LT(c.worst, 1e-5) << "row " << c.worstRow << " column " << c.worstColumn;
  EXPECT_EQ(c.outsidePattern, 0);
}

TEST_F(DifferentiableStack, SkinJacobianWithOpenEndAndOffsetMatchesCentralDifferences) {
  Build(0.0);
  // The stack as a skin: node 0 at the bulk interface (open end), the contact at the top.
  AnalyticBandBendingRecord& first = stack.mesh.OwnedFaceRecords.front();
  ASSERT_FALSE(first.Init(nullptr, stack.mesh.NodeStates.front(), AnalyticBandBendingRecord::SideNone,
                          AnalyticBandBendingRecord::SideSemiconductor, nullptr)
                   .hasError);
  ASSERT_EQ(first.Kind, AnalyticBandBendingRecord::KindOpenEnd);
  stack.mesh.RearTerminalCode = 2;
  solver.FirstEndOffset = 0.05;
  ASSERT_FALSE(solver.Init(stack.mesh).hasError);
  Perturb(0.4);
  const JacobianComparison c = CompareJacobian(solver);
  EXPECT_LT(c.worst, 1e-5) << "row " << c.worstRow << " column " << c.worstColumn;
  EXPECT_EQ(c.outsidePattern, 0);
}

TEST_F(DifferentiableStack, EquilibriumModeBuildsThePotentialBlockOnly) {
  Build(0.0);
  solver.DetailedModel.EquilibriumMode = true;
  solver.Rebuild();
  ASSERT_TRUE(solver.Built);
  EXPECT_FALSE(solver.BlockPresent[DetailedESolverClass::BlockCarriers]);
  EXPECT_TRUE(solver.BlockPresent[DetailedESolverClass::BlockPotential]);
  EXPECT_FALSE(solver.BlockPresent[DetailedESolverClass::BlockTraps]);
  PetscInt size = 0;
  VecGetSize(solver.Solution, &size);
  EXPECT_EQ(size, solver.DetailedModel.N);
  Perturb(0.0);
  const JacobianComparison c = CompareJacobian(solver);
  EXPECT_LT(c.worst, 1e-5);
}

TEST_F(DifferentiableStack, DisplacementIsContinuousAcrossThePermittivityStep) {
  Build(0.0);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.2, 0).hasError);
  DetailedFDClass& m = solver.DetailedModel;
  // The first node of the second layer; the face before it joins the two materials.
  int32_t k = 0;
  while (stack.State(k).StackLayerIndex == 0) ++k;
  const double eps1 = 11.7 * DetailedFDClass::eps0, eps2 = 7.0 * DetailedFDClass::eps0;
  // Gauss's law over the two nodes beside the step: the displacement changes by their charge.
  const double left = eps1 * m.E[static_cast<size_t>(k - 1)];
  const double right = eps2 * m.E[static_cast<size_t>(k + 1)];
  const double charge = m.Rho[static_cast<size_t>(k - 1)] * m.Widths[static_cast<size_t>(k - 1)] +
                        m.Rho[static_cast<size_t>(k)] * m.Widths[static_cast<size_t>(k)];
  ASSERT_GT(std::abs(left), 1.0 * DetailedFDClass::eps0);  // a field to speak of
  EXPECT_NEAR(right - left, charge, 1e-6 * std::abs(left));
  // The field itself jumps by the permittivity ratio.
  EXPECT_NEAR(m.E[static_cast<size_t>(k + 1)] / m.E[static_cast<size_t>(k - 1)], eps1 / eps2, 0.05 * eps1 / eps2);
}

// Every plain face carries J = sigma_f (u_b - u_a)/M with sigma_f = sigma_a^(w_b/2M) sigma_b^(w_a/2M),
// the width-weighted geometric mean of its nodes' conductivities, for electrons and holes alike;
// the graded mesh has faces between unequal widths, where the mean is no plain square root.
TEST_F(DifferentiableStack, PlainFaceCurrentsTakeTheWidthWeightedGeometricMeanConductivity) {
  SolveIntrinsicLayersAt(0.3);
  // Quasi-Fermi levels shifted node by node, so that every face carries a current to speak of.
  for (size_t j = 0; j < solvedCarriers.size(); ++j) solvedCarriers[j] += 0.01 * std::sin(1.7 * static_cast<double>(j));
  DetailedFDClass& m = solver.DetailedModel;
  m.Messages = MessageList();
  m.UpdateState();
  ASSERT_FALSE(m.Messages.hasError);
  int32_t unequalFaces = 0;
  for (int32_t f = 1; f < m.N; ++f) {
    if (stack.mesh.FaceRecords[static_cast<size_t>(f)]->Kind != AnalyticBandBendingRecord::KindInterior) continue;
    const double wa = m.Widths[static_cast<size_t>(f - 1)], wb = m.Widths[static_cast<size_t>(f)];
    if (std::abs(wa - wb) > 1e-3 * wa) ++unequalFaces;
    const double M = (wa + wb) / 2.0, alpha = wb / (2.0 * M), beta = wa / (2.0 * M);
    const StateValues& a = stack.State(f - 1).Values;
    const StateValues& b = stack.State(f).Values;
    const struct {
      double sigmaA, sigmaB, left, right, J;
    } species[] = {{a.SigmaN, b.SigmaN, solvedCarriers[2 * static_cast<size_t>(f - 1)],
                    solvedCarriers[2 * static_cast<size_t>(f)], m.Jn[static_cast<size_t>(f)]},
                   {a.SigmaP, b.SigmaP, solvedCarriers[2 * static_cast<size_t>(f - 1) + 1],
                    solvedCarriers[2 * static_cast<size_t>(f) + 1], m.Jp[static_cast<size_t>(f)]}};
    for (const auto& s : species) {
      ASSERT_GT(s.sigmaA, 0.0);
      const double sigma = std::pow(s.sigmaA, alpha) * std::pow(s.sigmaB, beta);
      const double bound = 1e-12 * sigma * (std::abs(s.left) + std::abs(s.right)) / M;
      EXPECT_NEAR(s.J, sigma * (s.right - s.left) / M, bound) << "face " << f;
    }
  }
  EXPECT_GT(unequalFaces, 0) << "the mesh must have faces between unequal widths";
}

TEST_F(DifferentiableStack, ANonFiniteGenerationIsAResidualErrorAndTheNextPointConverges) {
  Build(0.0);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  stack.mesh.GetNodeValueRow()[3] = std::nan("");
  const MessageList failed = solver.Solve(0.1, 0);
  ASSERT_TRUE(failed.hasError);
  EXPECT_EQ(failed.errors.front(), DetailedTexts::kNonFiniteResidual);
  stack.mesh.GetNodeValueRow()[3] = 0.0;
  const MessageList solved = solver.Solve(0.1, 0);
  EXPECT_FALSE(solved.hasError) << (solved.hasError ? solved.errors.front() : "");
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

// Each state pass reads the generation the mesh holds at that time: new values in a new
// array after the node values were freed and made again, and none once they are freed.
TEST_F(DifferentiableStack, EachStatePassReadsTheMeshGenerationOfTheMoment) {
  Build(0.0);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  DetailedFDClass& m = solver.DetailedModel;
  const auto n = static_cast<size_t>(m.N);
  std::vector<double> carriers(2 * n, 0.0), potential(n);
  for (size_t i = 0; i < n; ++i) potential[i] = stack.State(static_cast<int32_t>(i)).Values.Psi;
  m.Carriers = carriers.data();
  m.Potential = potential.data();
  m.GenerationScale = 0.5;
  const auto sources = [&](double g) {
    if (g != 0.0) {
      double* row = stack.mesh.GetNodeValueRow();
      for (size_t k = 0; k < n; ++k) row[k] = g * static_cast<double>(k + 1);
    }
    m.Messages = MessageList();
    m.UpdateState();
    EXPECT_FALSE(m.Messages.hasError);
    return m.S;
  };
  const std::vector<double> lit = sources(1e-3);
  stack.mesh.FreeResources();
  const std::vector<double> brighter = sources(3e-3);
  stack.mesh.FreeResources();
  const std::vector<double> dark = sources(0.0);
  for (size_t k = 0; k < n; ++k) {
    const double g = 0.5e-3 * static_cast<double>(k + 1);
    EXPECT_NEAR(lit[k] - dark[k], g, 1e-12 * g) << k;
    EXPECT_NEAR(brighter[k] - dark[k], 3.0 * g, 3e-12 * g) << k;
  }
}

TEST_F(DifferentiableStack, IonsOfDifferentDensitiesInTwoLayersAreRefused) {
  auto withIons = [](const std::string& name, double N0) {
    auto group = DifferentiableMaterial(name, 11.7);
    ParameterClass& enable = group->node.children["IonsEnable"];
    enable.typeCode = ParameterTypeCode::Bool;
    enable.boolValue = true;
    enable.active = true;
    for (const char* key : {"N0an", "N0cat", "AnionMobility", "CationMobility"}) {
      ParameterClass& child = group->node.children[key];
      child.typeCode = ParameterTypeCode::Double;
      child.doubleValue = std::string(key).rfind("N0", 0) == 0 ? N0 : 1e-9;
      child.active = true;
    }
    return group;
  };
  auto a = withIons("ionA", 1e15), b = withIons("ionB", 2e15);
  StackLayerSpec first{"a", "ionA", 1e14, 0.0, 1e-4, RecombinationGroup("off"), 1e-6};
  StackLayerSpec second{"b", "ionB", 1e14, 0.0, 1e-4, RecombinationGroup("off"), 1e-6};
  stack.Build({first, second});
  ASSERT_TRUE(stack.State(0).AnionsMobile);
  const MessageList init = solver.Init(stack.mesh);
  ASSERT_TRUE(init.hasError);
  EXPECT_EQ(init.errors.front(), DetailedTexts::kIonsNotUniform);
  EXPECT_FALSE(solver.Built);
}

TEST_F(DifferentiableStack, AnIncompleteMeshIsNotSolved) {
  Build(0.0);
  stack.mesh.FaceRecords.back() = nullptr;
  MessageList init = solver.Init(stack.mesh);
  ASSERT_TRUE(init.hasError);
  EXPECT_EQ(init.errors.front(), DetailedTexts::kIncompleteMesh);
  stack.mesh.FaceRecords.back() = &stack.mesh.OwnedFaceRecords.back();
  stack.mesh.Built = false;  // as a failed set-up leaves it
  init = solver.Init(stack.mesh);
  ASSERT_TRUE(init.hasError);
  EXPECT_EQ(init.errors.front(), DetailedTexts::kIncompleteMesh);
  DetailedMeshClass empty;
  empty.SetDomain(&stack.domain);
  init = solver.Init(empty);
  ASSERT_TRUE(init.hasError);
  EXPECT_EQ(init.errors.front(), DetailedTexts::kIncompleteMesh);
  EXPECT_EQ(solver.Solve(0.1, 0).errors.front(), DetailedTexts::kIncompleteMesh);
}

TEST_F(DifferentiableStack, PostProcessWritesTheSplittingAndAStackWithoutIonsHasNoIonAverages) {
  Build(0.0);
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  double*** splitting = stack.mesh.GetNodeIndexArray();
  ASSERT_NE(splitting, nullptr);
  for (int32_t i = 0; i < stack.Nodes(); ++i)
    EXPECT_DOUBLE_EQ(splitting[0][0][i], stack.State(i).Values.EFn - stack.State(i).Values.EFp);
  EXPECT_NEAR(splitting[0][0][0], 0.3, 1e-3);
  ResultSet results;
  const MessageList nothing = solver.WriteResults(results);
  EXPECT_FALSE(nothing.hasError || nothing.hasWarning);
  double a = -1, c = -1, ar = -1, cr = -1;
  const MessageList ions = solver.DetailedModel.GetIonConcentrations(a, c, ar, cr);
  ASSERT_TRUE(ions.hasError);
  EXPECT_EQ(ions.errors.front(), DetailedTexts::kNoIonNodes);
  EXPECT_EQ(a, -1.0);
}

// The node result keeps no Jacobian entries of an earlier evaluation: rows of the trap and the
// ions that one evaluation filled are zero in the next one without them, and every other entry
// equals that of an evaluation of the same point that came first.
// The rows a plain interior node writes in place are the entries of its Jacobian block in the
// plain layout; the model offers that path only where those rows are all of the node's Jacobian.
TEST_F(DifferentiableStack, RowsWrittenInPlaceAreTheNodeJacobianInThePlainLayout) {
  SolveIntrinsicLayersAt(0.3);
  DetailedFDClass& m = solver.DetailedModel;
  std::vector<double> ions(2 * static_cast<size_t>(m.N), 0.25);
  m.WantDerivatives = true;
  m.UpdateState();
  ASSERT_TRUE(m.PlainRowsInPlace());
  using F = DetailedFDClass;
  for (const int32_t k : {1, m.N / 2, m.N - 2}) {
    ASSERT_TRUE(m.EvaluateNodeRows(k));
    const F::NodeResult block = m.Result;
    std::vector<double> carrierRows(18, std::nan("")), potentialRow(5, std::nan(""));
    ASSERT_TRUE(m.EvaluatePlainNodeInto(k, carrierRows.data(), potentialRow.data()));
    EXPECT_EQ(m.Result.Residual, block.Residual) << k;
    const auto& J = block.Jacobian;
    for (const F::Row row : {F::RowN, F::RowP}) {
      const double expected[9] = {J[row][0][F::VarUn], J[row][0][F::VarUp],  J[row][1][F::VarUn],
                                  J[row][1][F::VarUp], J[row][2][F::VarUn],  J[row][2][F::VarUp],
                                  J[row][0][F::VarPsi], J[row][1][F::VarPsi], J[row][2][F::VarPsi]};
      for (size_t e = 0; e < 9; ++e) EXPECT_EQ(carrierRows[(row == F::RowN ? 0 : 9) + e], expected[e]) << k << " " << e;
    }
    const double expected[5] = {J[F::RowPsi][1][F::VarUn], J[F::RowPsi][1][F::VarUp], J[F::RowPsi][0][F::VarPsi],
                                J[F::RowPsi][1][F::VarPsi], J[F::RowPsi][2][F::VarPsi]};
    for (size_t e = 0; e < 5; ++e) EXPECT_EQ(potentialRow[e], expected[e]) << k << " " << e;
  }
  // Ion rows left in Result by the last evaluation with derivatives, no derivatives, or the
  // equilibrium: the node's Jacobian is more or other than those rows.
  m.IonValues = ions.data();
  m.UpdateState();
  ASSERT_TRUE(m.EvaluateNodeRows(m.N / 2));
  m.IonValues = nullptr;
  EXPECT_FALSE(m.PlainRowsInPlace());
  ASSERT_TRUE(m.EvaluateNodeRows(m.N / 2));
  EXPECT_TRUE(m.PlainRowsInPlace());
  m.WantDerivatives = false;
  EXPECT_FALSE(m.PlainRowsInPlace());
  m.WantDerivatives = true;
  m.EquilibriumMode = true;
  EXPECT_FALSE(m.PlainRowsInPlace());
  m.EquilibriumMode = false;
}

TEST_F(DifferentiableStack, ANodeJacobianHoldsNoEntriesOfTheRowsAnEarlierEvaluationFilled) {
  SolveIntrinsicLayersAt(0.3);
  DetailedFDClass& m = solver.DetailedModel;
  ASSERT_FALSE(m.Traps || m.IonCharge);
  std::vector<double> ions(2 * static_cast<size_t>(m.N), 0.25);
  m.WantDerivatives = true;
  const int32_t k = m.N / 2;
  using Block = double[6][3][6];
  const auto evaluate = [&](const double* ionValues, Block& out) {
    m.IonValues = ionValues;
    m.UpdateState();
    ASSERT_FALSE(m.EvaluateNode(k).hasError);
    std::memcpy(out, m.Result.Jacobian, sizeof out);
  };
  Block first{}, withIons{}, after{};
  evaluate(nullptr, first);
  evaluate(ions.data(), withIons);
  // Pinned ion variables: their rows are filled with the unit diagonal.
  EXPECT_EQ(withIons[DetailedFDClass::RowAn][1][DetailedFDClass::VarAn], 1.0);
  EXPECT_EQ(withIons[DetailedFDClass::RowCat][1][DetailedFDClass::VarCat], 1.0);
  evaluate(nullptr, after);
  m.Carriers = m.Potential = nullptr;
  for (size_t row = 0; row < 6; ++row)
    for (size_t c = 0; c < 3; ++c)
      for (size_t j = 0; j < 6; ++j) {
        EXPECT_EQ(after[row][c][j], first[row][c][j]) << "row " << row << ", node " << c << ", variable " << j;
        if (row >= DetailedFDClass::RowTrap) EXPECT_EQ(after[row][c][j], 0.0);
      }
}

// A skin on its own mesh: the open end towards the bulk exchanges both carriers at the offset
// b; the power of the kind-3 rule closes the balance.
TEST_F(DifferentiableStack, SkinWithOpenEndBalancesWithTheOffsetRuleOfTheOutputPower) {
  Build(0.0);
  AnalyticBandBendingRecord& first = stack.mesh.OwnedFaceRecords.front();
  ASSERT_FALSE(first.Init(nullptr, stack.mesh.NodeStates.front(), AnalyticBandBendingRecord::SideNone,
                          AnalyticBandBendingRecord::SideSemiconductor, nullptr)
                   .hasError);
  stack.mesh.RearTerminalCode = 2;
  solver.FirstEndOffset = 0.05;
  ASSERT_FALSE(solver.Init(stack.mesh).hasError);
  stack.SetSurface(1, 1e3, 1e3);
  for (double V : {0.3, 0.4, 0.5}) {
    const MessageList solved = solver.Solve(V, 0);
    ASSERT_FALSE(solved.hasError) << V << ": " << solved.errors.front();
    EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6) << V;
    const DetailedFDClass& m = solver.DetailedModel;
    EXPECT_NEAR(solver.GetOutputPower(),
                0.05 * solver.LossRecord.TerminalCurrent + m.Jp[0] * V, 1e-15);
  }
}

// The front contact replaced by an n-type transport film with analytic band bending: thermionic
// emission over the band offset and the film's space-charge relation at the last face.
TEST_F(DifferentiableStack, JacobianWithAnAnalyticBandBendingTransportFaceMatchesCentralDifferences) {
  Build(0.0);
  SemiconductorStateClass transport;
  auto material = std::make_unique<UserMaterialClass>();
  // Its conduction band 0.35 eV above the stack's keeps the last node's electrons below 1e-5 Nc,
  // where Boltzmann's derivatives of the Fermi-Dirac densities hold.
  material->ElectronAffinity = 4.4;
  material->RelativePermittivity = 9.0;
  material->BandGap = 1.5;
  transport.Material = std::move(material);
  transport.Eg = 1.5;
  transport.T = 300.0;
  transport.Vt = ThermalVoltage(300.0);
  SkinLayerInterfaceClass interface;
  interface.contactPolarity = "same as conduction type";
  interface.barrierHeightType = "band-alignment";
  interface.minorityThermionicEmission = true;
  SkinLayerClass film;
  film.transportModelType = "analytic band-bending";
  film.debyeLength = 2e-7;
  film.activationEnergy = -1.0;
  AnalyticBandBendingRecord& last = stack.mesh.OwnedFaceRecords.back();
  last = AnalyticBandBendingRecord{};
  last.SetInterfaceParameters(stack.mesh.ZAxis.Widths.back(), film);
  ASSERT_FALSE(last.Init(stack.mesh.NodeStates.back(), &transport, AnalyticBandBendingRecord::SideSemiconductor,
                         AnalyticBandBendingRecord::SideNType, &interface)
                   .hasError);
  ASSERT_EQ(last.Kind, AnalyticBandBendingRecord::KindTransport);
  ASSERT_EQ(last.TerminalCode, 1);
  ASSERT_FALSE(solver.Init(stack.mesh).hasError);
  Perturb(0.3);
  const JacobianComparison c = CompareJacobian(solver);
  EXPECT_LT(c.worst, 1e-5) << "row " << c.worstRow << " column " << c.worstColumn;
  EXPECT_EQ(c.outsidePattern, 0);
  // And the stack solves through it; without minority emission the face passes electrons only
  // (holes leaving through it would be a contact recombination that no record books).
  interface.minorityThermionicEmission = false;
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  const MessageList solved = solver.Solve(0.3, 0);
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  EXPECT_LT(solver.LossRecord.PowerBalanceError, 1e-6);
}

}  // namespace

namespace {

// The theta-scheme rows of carriers and traps, away from any solution, under both weights.
TEST_F(DifferentiableStack, TransientJacobianMatchesCentralDifferencesOfTheResidual) {
  Build(3e11);
  stack.SetGeneration([](double z) { return 1e19 * std::exp(-(2.5e-4 - z) / 1e-4); });
  ASSERT_FALSE(solver.SolveIntrinsic(0).hasError);
  ASSERT_FALSE(solver.Solve(0.3, 0).hasError);
  const MessageList started = solver.StartTransient();
  ASSERT_FALSE(started.hasError) << started.errors.front();
  ASSERT_TRUE(solver.BlockPresent[DetailedESolverClass::BlockTraps]);
  for (double theta : {1.0, 0.5}) {
    solver.DetailedModel.Theta = theta;
    solver.DetailedModel.TimeStep = 1e-7;
    Perturb(0.35);
    const JacobianComparison c = CompareJacobian(solver);
    EXPECT_LT(c.worst, 1e-5) << theta << ": row " << c.worstRow << " column " << c.worstColumn;
    EXPECT_EQ(c.outsidePattern, 0);
  }
}

}  // namespace
