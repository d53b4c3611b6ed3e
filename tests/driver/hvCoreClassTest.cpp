// The engine on the example cells: single points under light and in the dark through the
// electro-optical solver, checked against the generation and recombination they report and
// the photon current of the light; the solution-type settings and the dispatch with their
// errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EngineCell.h"
#include "results/ResultTable.h"

namespace {

struct ExampleCase {
  const char* file;
  bool detailed;
  // Relative closure of J = R - G. The detailed drive accepts a solution on the rounding
  // floor of its residual, where the current through the stack is conserved to about 1e-5
  // (front face against rear face), so its balance closes no better.
  double balanceTolerance;
};
const ExampleCase kExamples1D[] = {{"cell-1D.txt", false, 1e-6}, {"cell-1D-detailed.txt", true, 2e-5}};

// Recombination current density (A/cm2) the totals book: the bulk's mechanisms, the
// surfaces' and the skins' named recombination currents, with those of the per-layer
// children of a detailed stack (which book their currents in the layer only).
double RecombinationCurrent(const LossBreakdownRecord& r) {
  double J = r.AugerCurrent + r.RadiativeCurrent + r.SrhCurrent + r.UserLifetimeCurrent + r.SurfaceRecombinationCurrent;
  for (const auto& [name, entry] : r.NamedCurrentLosses) J += entry.Value;
  for (const LossBreakdownRecord& child : r.Children) J += RecombinationCurrent(child);
  return J;
}

// Generation current density (A/cm2) the optics handed to the one-dimensional mesh: the node
// values are the generation currents of the nodes' volumes.
double MeshGeneration(EOSolverClass& s) {
  MeshClass* mesh = s.Domain.singleStack ? static_cast<MeshClass*>(s.Domain.mainDetailedMesh)
                                         : static_cast<MeshClass*>(&s.Domain.subdomainMeshes.front());
  const double* values = mesh->GetNodeValueColumn(0, 0);
  double sum = 0.0;
  for (int32_t k = 0; k < mesh->NodeCountZ; ++k) sum += values[k];
  return sum / (s.Domain.size[1] * s.Domain.size[2]);
}

TEST_F(EngineCell, LightPointCurrentIsGenerationMinusRecombination) {
  for (const ExampleCase& c : kExamples1D) {
    SCOPED_TRACE(c.file);
    results.Clear();
    Run(c.file, SinglePoint(0.6, true));
    EOSolverClass& s = engine.Solver;
    EXPECT_EQ(s.ModelType, c.detailed ? DeviceTypeCode::DetailedOneDimensional : DeviceTypeCode::QuasiNeutral);
    const double Jgen = engine.Jgen;
    const double J = s.Totals.TerminalCurrent;
    ASSERT_GT(Jgen, 0.03);
    ASSERT_LT(J, -0.01);  // the cell delivers current at 0.6 V
    // The mesh holds the generation the optics report, up to the profile's interpolation.
    const double generated = MeshGeneration(engine.Solver);
    EXPECT_NEAR(generated, Jgen, 1e-4 * Jgen);
    EXPECT_NEAR(J, RecombinationCurrent(s.Totals) - generated, c.balanceTolerance * generated);
    // The written terminal current is the solved one, in mA/cm2.
    EXPECT_DOUBLE_EQ(Scalar("Jterm"), J * 1000.0);
    EXPECT_DOUBLE_EQ(Scalar("Vterm"), 0.6);
    EXPECT_DOUBLE_EQ(Scalar("Jgen"), Jgen * 1000.0);
    EXPECT_EQ(Scalar("MeshSize"), static_cast<double>(s.Domain.GetNumberOfMeshElements()));
  }
}

TEST_F(EngineCell, ShortCircuitCurrentStaysBelowThePhotonCurrentOfTheLight) {
  for (const ExampleCase& c : kExamples1D) {
    SCOPED_TRACE(c.file);
    results.Clear();
    Run(c.file, SinglePoint(0.0, true));
    const EOSolverClass& s = engine.Solver;
    // q times the photon flux of the spectrum over the illumination grid.
    const double photonCurrent = s.Optics.FrontIllumination.usableCurrent;
    ASSERT_GT(photonCurrent, 0.04);
    const double Jsc = -s.Totals.TerminalCurrent;
    EXPECT_GT(Jsc, 0.8 * engine.Jgen);
    EXPECT_LE(Jsc, engine.Jgen * (1.0 + 1e-9));
    EXPECT_LE(engine.Jgen, photonCurrent);
  }
}

TEST_F(EngineCell, DarkPointAtZeroVoltsCarriesNoCurrent) {
  for (const ExampleCase& c : kExamples1D) {
    SCOPED_TRACE(c.file);
    results.Clear();
    Run(c.file, SinglePoint(0.0, false));
    EXPECT_FALSE(engine.Solver.Illuminated);
    EXPECT_EQ(engine.Jgen, 0.0);
    EXPECT_LT(std::abs(engine.Solver.Totals.TerminalCurrent), 1e-9);
    EXPECT_LT(std::abs(Scalar("Jterm")), 1e-6);
  }
}

// The dark current carries what recombines. The drive stops at its absolute tolerance on the
// residual, which leaves a few 1e-5 of a dark current of some mA/cm2 open.
TEST_F(EngineCell, DarkPointAtAVoltageCarriesItsRecombination) {
  for (const ExampleCase& c : kExamples1D) {
    SCOPED_TRACE(c.file);
    results.Clear();
    Run(c.file, SinglePoint(0.6, false));
    const LossBreakdownRecord& r = engine.Solver.Totals;
    ASSERT_GT(r.TerminalCurrent, 1e-4);
    EXPECT_NEAR(r.TerminalCurrent, RecombinationCurrent(r), 1e-4 * r.TerminalCurrent);
  }
}

// The 1-D cell contacted through full-area pads with finite-difference metal: the quasi-neutral
// drive stops on a singular linear system and only judges the point poor. Such a point is no
// result: the run ends with an error and writes no terminal value.
TEST_F(EngineCell, APointTheSolverOnlyJudgesPoorEndsWithAnErrorAndNoResult) {
  Lines lines = SinglePoint(0.6, true);
  lines.insert(lines.end(), {"Solver.Electrical.MetalModelType = 'finite-differences'",
                             "PadFeature(1).Name = 'front pad'", "PadFeature(1).Geometry.Plane = 'front'",
                             "PadFeature(1).Electrical.Polarity = 'n-type'", "PadFeature(1).Optical.ShadingFraction = 0",
                             "PadFeature(1).Electrical.ContactResistivity = 1e-3 Ohmcm2",
                             "PadFeature(2).Name = 'rear pad'", "PadFeature(2).Geometry.Plane = 'rear'",
                             "PadFeature(2).Electrical.Polarity = 'p-type'",
                             "PadFeature(2).Electrical.ContactResistivity = 1e-3 Ohmcm2"});
  MessageList messages =
      Init("cell-1D.txt", lines, {"Solver.Electrical.MetalModelType", "ContactFeature", "MetalFeature"});
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  messages = engine.RunSimulation(results, 1);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front().rfind("the electrical solver did not converge at the operating point", 0), 0u)
      << messages.errors.front();
  EXPECT_EQ(results.Scalars.Find("Jterm"), nullptr);
  EXPECT_EQ(results.Scalars.Find("MeshSize"), nullptr);
}

struct FlagCase {
  const char* label;
  Lines lines;
  bool electrical, optics, illuminated;
};

TEST_F(EngineCell, SolutionTypesRaiseTheSolveFlagsTheyNeed) {
  const FlagCase cases[] = {
      {"Vintern in the dark", SinglePoint(0.5, false), true, false, false},
      {"Vintern under light", SinglePoint(0.5, true), true, true, true},
      {"Jsc needs light whatever the illumination says",
       {"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'Jsc'", "Solver.Illumination.Enable = 0"},
       true, true, true},
      {"RAT", {"Solver.SolutionType = 'RAT'"}, false, true, true},
      {"dark JV-curve", {"Solver.SolutionType = 'dark JV-curve'"}, true, false, false},
  };
  for (const FlagCase& c : cases) {
    const MessageList messages = Init("cell-1D.txt", c.lines);
    // The flags are raised before the optics refuse RAT in this build.
    if (std::string(c.label) == "RAT") {
      ASSERT_TRUE(messages.hasError);
      EXPECT_EQ(messages.errors.front().rfind("solution type 'RAT' is not yet available: ", 0), 0u);
    } else {
      ASSERT_FALSE(messages.hasError) << c.label << ": " << messages.errors.front();
    }
    EXPECT_EQ(engine.Solver.SolveElectrical, c.electrical) << c.label;
    EXPECT_EQ(engine.Solver.SolveOptics, c.optics) << c.label;
    EXPECT_EQ(engine.Solver.Illuminated, c.illuminated) << c.label;
    EXPECT_EQ(engine.Solver.RATOnly, std::string(c.label) == "RAT") << c.label;
  }
}

// A point without light after one with it is solved in the dark: the flags and the optics'
// illumination flag fall again.
TEST_F(EngineCell, APointWithoutLightAfterOneWithLightIsSolvedInTheDark) {
  Run("cell-1D.txt", SinglePoint(0.3, true));
  ASSERT_LT(engine.Solver.Totals.TerminalCurrent, -0.01);
  results.Clear();
  Run("cell-1D.txt", SinglePoint(0.3, false));
  EXPECT_FALSE(engine.Solver.Illuminated);
  EXPECT_FALSE(engine.Solver.SolveOptics);
  EXPECT_EQ(engine.Jgen, 0.0);
  EXPECT_GT(engine.Solver.Totals.TerminalCurrent, 0.0);
}

TEST_F(EngineCell, SettingsOfTheCurvesAreRead) {
  ASSERT_FALSE(Init("cell-1D.txt", {"Solver.SolutionType = 'sunsVoc-curve'", "Solver.SunsVocCurve.SunsStepSize = 'coarse'"})
                   .hasError);
  ASSERT_EQ(engine.SunsValues.size(), 6u);
  for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(engine.SunsValues[k], 10.0 * std::pow(10.0, -double(k)), 1e-12 * 10.0);
  ASSERT_FALSE(Init("cell-1D.txt", {"Solver.SolutionType = 'light JV-curve'", "Solver.JVCurve.VtermStepSize = 'fine'"})
                   .hasError);
  EXPECT_EQ(engine.JVRecord.resolution, 25.0);
  EXPECT_EQ(engine.OperatingPointRecord.resolution, 1.0);
  EXPECT_FALSE(engine.UserVtermSteps);
}

struct ErrorCase {
  const char* label;
  Lines lines;
  std::string error;
};

TEST_F(EngineCell, SolutionTypesWithoutTheirProcedureOrSettingsEndWithTheirError) {
  const ErrorCase cases[] = {
      {"meshing only", {"Solver.SolutionType = 'meshing only'"}, "solution type 'meshing only' not yet implemented"},
      {"electrics off",
       {"Solver.SolutionType = 'light JV-curve'", "Solver.Electrical.Enable = 0"},
       "the solution type 'light JV-curve' needs the electrical solution; set Solver.Electrical.Enable = 1"},
  };
  for (const ErrorCase& c : cases) {
    const MessageList messages = Init("cell-1D.txt", c.lines);
    ASSERT_TRUE(messages.hasError) << c.label;
    EXPECT_EQ(messages.errors.front(), c.error) << c.label;
  }
}

// Without subcells the power losses follow from the current losses; the index counter moves
// by 1000 also when there are none.
TEST_F(EngineCell, SinglePointResultsAdvanceTheIndexCounterPastThePowerLosses) {
  ASSERT_FALSE(Init("cell-1D.txt", SinglePoint(0.5, true)).hasError);
  ASSERT_FALSE(engine.RunSimulation(results, 1).hasError);
  const int32_t before = ReserveResultIndices(0);
  ResultSet again;
  ASSERT_FALSE(engine.Solver.WriteSinglePointResults(again).hasError);
  EXPECT_GE(ReserveResultIndices(0), before + 1000);
  // Writing twice for one solved state gives the same values.
  for (const auto& [name, entry] : again.Scalars) {
    const ScalarResult* first = results.Scalars.Find(name);
    ASSERT_NE(first, nullptr) << name;
    EXPECT_EQ(first->value, entry.value) << name;
    EXPECT_EQ(first->Unit, entry.Unit) << name;
  }
  EXPECT_EQ(engine.GetProbeVoltage(), 0.0) << "without probe mode";
}

}  // namespace

namespace {

// The 1-D cell without contacts and metal: a wafer that only takes open-circuit points.
TEST_F(EngineCell, ANonContactedWaferRefusesTerminalOperatingPoints) {
  const Lines dropped = {"ContactFeature", "MetalFeature"};
  const ErrorCase cases[] = {
      {"Vintern point", SinglePoint(0.5, true),
       "for a non-contacted device the Type of 'single JV-point' solution type can only be 'OC' or 'intrinsic'"},
      {"light JV-curve", {"Solver.SolutionType = 'light JV-curve'"},
       "for a non-contacted device the 'light JV-curve' can not be used"},
  };
  for (const ErrorCase& c : cases) {
    const MessageList messages = Init("cell-1D.txt", c.lines, dropped);
    ASSERT_TRUE(messages.hasError) << c.label;
    EXPECT_EQ(messages.errors.front(), c.error) << c.label;
    EXPECT_FALSE(engine.IsContacted) << c.label;
  }
}

TEST_F(EngineCell, IonPreBiasOnAQuasiNeutralDeviceIsRefused) {
  Lines lines = SinglePoint(0.5, true);
  lines.insert(lines.end(), {"Solver.Electrical.IonModelType = 'pre-bias'", "Solver.IonPreBias.Type = 'Vintern'",
                             "Solver.IonPreBias.Vintern = 0.5 V"});
  const MessageList messages = Init("cell-1D.txt", lines);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "ions are only supported within the 1D detailed solver for a semiconductor device");
}

TEST(CellJVClass, ConstructionValuesAndIndependentCopies) {
  CellJVClass record;
  EXPECT_EQ(record.Rseries, 0.0);
  EXPECT_EQ(record.Rshunt, 1e30);
  EXPECT_EQ(record.group, "JV");
  EXPECT_EQ(record.model.n2, 2.0);
  EXPECT_EQ(record.Vt, 0.02585203);
  EXPECT_EQ(record.resolution, 1.0);
  ASSERT_FALSE(record.ResetToPointOnly(0.6, -0.035, 1e15).hasError);
  CellJVClass copy = record;
  copy.points.front().Jterm = 1.0;
  copy.group = "Main";
  EXPECT_EQ(record.points.front().Jterm, -0.035);
  EXPECT_EQ(record.group, "JV");
  CellJVClass& self = record;
  record = self;
  ASSERT_EQ(record.points.size(), 1u);
  EXPECT_EQ(record.points.front().Vterm, 0.6);
  record.ClearPoints();
  EXPECT_TRUE(record.points.empty());
}

// A generation current of 0 selects the one set before; the estimate's J01 carries it at the
// voltage guess: J01 (exp(Voc/Vt) - 1) = Jgen.
TEST(CellJVClass, GenerationCurrentSeedsTheDiodeEstimate) {
  CellJVClass record;
  record.VocGuess = 0.68;
  record.SetGenerationCurrent(0.04);
  record.SetGenerationCurrent(0.0);
  EXPECT_EQ(record.Jgen, 0.04);
  EXPECT_NEAR(record.J01Estimate * std::expm1(0.68 / record.Vt), 0.04, 1e-15);
}

TEST(CellJVClass, ANonFiniteSolvedPointIsRefused) {
  CellJVClass record;
  const MessageList messages = record.ResetToPointOnly(0.6, std::nan(""), 0.0);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front().rfind("internal: the solved point is not finite", 0), 0u);
  EXPECT_TRUE(record.points.empty());
}

}  // namespace
