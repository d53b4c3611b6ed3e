// The engine on the example cells: single points under light and in the dark through the
// electro-optical solver, checked against the generation and recombination they report and
// the photon current of the light; the solution-type settings and the dispatch with their
// errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineCell.h"
#include "results/ResultTable.h"
#include "optics/WavelengthTables.h"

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
      {"Vterm in the dark",
       {"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'Vterm'",
        "Solver.SingleJVPoint.Vterm = 0.5 V", "Solver.Illumination.Enable = 0"},
       true, false, false},
      {"RAT", {"Solver.SolutionType = 'RAT'"}, false, true, true},
      {"dark JV-curve", {"Solver.SolutionType = 'dark JV-curve'"}, true, false, false},
  };
  for (const FlagCase& c : cases) {
    const MessageList messages = Init("cell-1D.txt", c.lines);
    ASSERT_FALSE(messages.hasError) << c.label << ": " << messages.errors.front();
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
  // The skin QE curve keeps to a semiconductor skin: on a device it ends with the device-type
  // error of the settings checks.
  const MessageList skinQE = Init("cell-1D-detailed.txt",
                                  {"Solver.SolutionType = 'skin QE-curve'", "Solver.Skin.Name = 'emitter'",
                                   "Solver.Skin.QFPsplit = 0.6 V", "Solver.QECurve.Type = 'biased'",
                                   "Solver.QECurve.JgenMonochromatic = 1 mA/cm2"});
  ASSERT_TRUE(skinQE.hasError);
  EXPECT_EQ(skinQE.errors.front(),
            "the solution type 'skin QE-curve' can not be used with the chosen device type or simplified syntax");
}

// The skin QE curve is read as the QE curve, with the skin solver's point in place of a
// terminal one and the light on the skin's outer face; its wavelengths are those of the
// QE-curve settings.
TEST_F(EngineCell, SkinQECurveIsReadAsTheQECurveAtTheSkinPointLitFromTheFront) {
  const MessageList read = Init("skin-QE.txt", {"Solver.SolutionType = 'skin QE-curve'", "Solver.Skin.QFPsplit = 0.55 V",
                                                "Solver.Skin.Jskin = 2 mA/cm2", "Solver.QECurve.Type = 'biased'",
                                                "Solver.QECurve.WavelengthStepSize = 'user'",
                                                "Solver.QECurve.WavelengthUser = [400, 800] nm"},
                                {"Solver.Skin.QFPsplit", "Solver.Skin.Jskin", "Solver.QECurve.Type", "Solver.QECurve.WavelengthStepSize"});
  ASSERT_FALSE(read.hasError) << read.errors.front();
  EXPECT_TRUE(engine.Solver.SolveElectrical && engine.Solver.SolveOptics && engine.Solver.Illuminated);
  EXPECT_EQ(engine.OperatingPoint.OperatingPointType, "skin");
  EXPECT_EQ(engine.OperatingPoint.TargetVintern, 0.55);
  EXPECT_NEAR(engine.OperatingPoint.TargetJterm, 2e-3, 1e-15);
  EXPECT_EQ(engine.Solver.Optics.monoSide, "front");
  EXPECT_TRUE(engine.QEBiased);
  ASSERT_EQ(engine.QEWavelengths.size(), 2u);
  EXPECT_NEAR(engine.QEWavelengths[0], 400.0, 1e-9);
  EXPECT_NEAR(engine.QEWavelengths[1], 800.0, 1e-9);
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
      {"EL at a terminal voltage",
       {"Solver.SolutionType = 'EL-PL'", "Solver.ELPL.Type = 'EL-Vterm'", "Solver.ELPL.Vterm = 0.6 V",
        "Solver.Illumination.Enable = 0"},
       "for a non-contacted device the Type of 'EL-PL' solution type can only be 'PL'"},
  };
  for (const ErrorCase& c : cases) {
    const MessageList messages = Init("cell-1D.txt", c.lines, dropped);
    ASSERT_TRUE(messages.hasError) << c.label;
    EXPECT_EQ(messages.errors.front(), c.error) << c.label;
    EXPECT_FALSE(engine.IsContacted) << c.label;
  }
}

// Only the optics of a non-contacted wafer are asked for by RAT: it runs, and a bulk material
// left at its default absorbs as the same material named.
TEST_F(EngineCell, ANonContactedWaferRunsRATWithItsBulkMaterialNamedOrDefault) {
  Run("cell-1D.txt", {"Solver.SolutionType = 'RAT'"}, {"ContactFeature", "MetalFeature"});
  EXPECT_FALSE(engine.IsContacted);
  const double unnamed = Scalar("Jgen");
  EXPECT_GT(unnamed, 30.0);
  results.Clear();
  Run("cell-1D.txt", {"Solver.SolutionType = 'RAT'", "Bulk.Material = 'Si'"}, {"ContactFeature", "MetalFeature"});
  EXPECT_EQ(Scalar("Jgen"), unnamed);
}

// A detailed device whose layers hold no ions needs no pre-bias: none is run.
TEST_F(EngineCell, IonPreBiasOnADetailedDeviceWithoutIonsIsDropped) {
  Lines lines = SinglePoint(0.5, true);
  lines.insert(lines.end(), {"Solver.Electrical.IonModelType = 'pre-bias'", "Solver.IonPreBias.Type = 'Vintern'",
                             "Solver.IonPreBias.Vintern = 0.5 V"});
  const MessageList messages = Init("cell-1D-detailed.txt", lines);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(engine.Solver.ModelType, DeviceTypeCode::DetailedOneDimensional);
  EXPECT_FALSE(engine.IonPreBias);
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

namespace {

// The 1-D example cell as a metallised wafer of resistivity rho between its two contacts of
// 1 mOhm cm2 each: Ohm's law in series over the unit area of a one-dimensional domain,
// R = (rho W + rho_c,front + rho_c,rear) / A, whatever internal voltage the settings hold.
TEST_F(EngineCell, ResistanceOfAResistiveSlabIsItsSeriesResistance) {
  struct SlabCase {
    double rho;  // Ohm cm
    const char* width;
    double W;  // cm
  };
  const SlabCase cases[] = {{2.0, "180 um", 180e-4}, {0.5, "300 um", 300e-4}, {20.0, "50 um", 50e-4}};
  for (const SlabCase& c : cases) {
    SCOPED_TRACE(c.width);
    results.Clear();
    Run("cell-1D.txt", {"Domain.DeviceType = 'resistive device'", std::string("Domain.Wz = ") + c.width,
                        "Bulk.BackgroundDoping.Resistivity = " + std::to_string(c.rho) + " Ohmcm",
                        "Solver.SolutionType = 'Resistance'", "Solver.SingleJVPoint.Vintern = 0.3 V"});
    ASSERT_EQ(engine.Solver.ModelType, DeviceTypeCode::Resistive);
    EXPECT_EQ(engine.OperatingPoint.OperatingPointType, "Vintern");
    EXPECT_EQ(engine.Solver.InternalVoltage, 1.0);
    const double expected = (c.rho * c.W + 1e-3 + 1e-3) / 1.0;
    EXPECT_NEAR(Scalar("Resistance"), expected, 1e-6 * expected);
    EXPECT_EQ(results.Scalars.Find("Jgen"), nullptr) << "no optics on a resistive device";
  }
}

}  // namespace

namespace {

// Incoherent light in a planar slab between two interfaces of reflectance r at normal
// incidence, single-pass transmission t = exp(-alpha W) (Born and Wolf 1999, multiple-beam
// sums without phase): R = r + (1-r)^2 r t^2 / (1 - r^2 t^2), T = (1-r)^2 t / (1 - r^2 t^2),
// A = 1 - R - T.
struct SlabRAT {
  double R, A, T;
};
SlabRAT IncoherentSlab(double r, double t) {
  const double d = 1.0 - r * r * t * t;
  const double R = r + (1 - r) * (1 - r) * r * t * t / d;
  const double T = (1 - r) * (1 - r) * t / d;
  return {R, 1.0 - R - T, T};
}

TEST_F(EngineCell, RATOfThePlanarWaferExampleIsTheIncoherentSlab) {
  Run("rat-planar-wafer.txt", {"Solver.SolutionType = 'RAT'"});
  EXPECT_TRUE(engine.Solver.RATOnly);
  EXPECT_FALSE(engine.Solver.SolveElectrical);
  OpticalResultMaps& maps = engine.Solver.Optics.frontResults;
  const SpectralTables& tables = GetSpectralTables();
  const std::vector<double>& R = maps.curves["R"].values;
  const std::vector<double>& A = maps.curves["A"].values;
  const std::vector<double>& T = maps.curves["T"].values;
  ASSERT_EQ(R.size(), tables.illumWavelengths.size());
  const double W = 180e-4;
  // What the lattice absorbs: the free carriers take their share alpha_FCA / alpha_total.
  std::vector<double> lattice(R.size());
  for (size_t i = 0; i < R.size(); ++i) {
    SCOPED_TRACE(tables.illumWavelengths[i]);
    const double alpha = tables.illumAlpha[i] + tables.illumAlphaFCA[i];
    const SlabRAT slab = IncoherentSlab(0.05, std::exp(-alpha * W));
    EXPECT_NEAR(R[i] + A[i] + T[i], 1.0, 1e-9);
    EXPECT_NEAR(R[i], slab.R, 1e-6);
    EXPECT_NEAR(T[i], slab.T, 1e-6);
    lattice[i] = slab.A * tables.illumAlpha[i] / alpha;
  }
  double Jgen = 0.0;
  ASSERT_FALSE(engine.Solver.Optics.FrontIllumination.IntegrateSpectrum(lattice, Jgen).hasError);
  EXPECT_NEAR(engine.Solver.GetJgen(), Jgen, 1e-5 * Jgen);
  EXPECT_NEAR(Scalar("Jgen"), 1000.0 * Jgen, 1e-2);
  EXPECT_EQ(Scalar("MeshSize"), static_cast<double>(engine.Solver.Domain.GetNumberOfMeshElements()));
  EXPECT_TRUE(results.PLA.empty()) << "no power losses without an electrical solution";
  EXPECT_EQ(results.Scalars.Find("Resistance"), nullptr);
}

}  // namespace

namespace {

// The step tables of the curves: suns on a logarithmic grid, QE wavelengths on a linear one
// over the optics' illumination grid (250 to 1200 nm), user wavelengths from cm to nm.
TEST_F(EngineCell, CurveGridsFollowTheirStepSizes) {
  ASSERT_FALSE(Init("cell-1D.txt", {"Solver.SolutionType = 'sunsVoc-curve'",
                                    "Solver.SunsVocCurve.SunsStepSize = 'standard'"})
                   .hasError);
  ASSERT_EQ(engine.SunsValues.size(), 18u);
  for (size_t k = 0; k < 18; ++k)
    EXPECT_NEAR(engine.SunsValues[k], 10.0 * std::pow(10.0, -5.0 * double(k) / 17.0),
                1e-12 * engine.SunsValues[k]);

  struct QECase {
    const char* step;
    size_t count;
    double spacing;  // nm
  };
  for (const QECase& c : {QECase{"coarse", 39, 25.0}, QECase{"fine", 191, 5.0}}) {
    SCOPED_TRACE(c.step);
    const MessageList read = Init("cell-1D.txt", {"Solver.SolutionType = 'QE-curve'", "Solver.QECurve.Type = 'biased'",
                                                  "Solver.QECurve.Side = 'front'", "Solver.QECurve.JgenMonochromatic = 1 mA/cm2",
                                                  std::string("Solver.QECurve.WavelengthStepSize = '") + c.step + "'"});
    ASSERT_FALSE(read.hasError) << read.errors.front();
    ASSERT_EQ(engine.QEWavelengths.size(), c.count);
    EXPECT_NEAR(engine.QEWavelengths.front(), 250.0, 1e-9);
    for (size_t k = 1; k < c.count; ++k)
      EXPECT_NEAR(engine.QEWavelengths[k] - engine.QEWavelengths[k - 1], c.spacing, 1e-9) << k;
  }
  ASSERT_FALSE(Init("cell-1D.txt", {"Solver.SolutionType = 'QE-curve'", "Solver.QECurve.Type = 'biased'",
                                    "Solver.QECurve.Side = 'front'", "Solver.QECurve.JgenMonochromatic = 1 mA/cm2", "Solver.QECurve.WavelengthStepSize = 'user'",
                                    "Solver.QECurve.WavelengthUser = [400 650 1100] nm"})
                   .hasError);
  ASSERT_EQ(engine.QEWavelengths.size(), 3u);
  EXPECT_NEAR(engine.QEWavelengths[0], 400.0, 1e-9);
  EXPECT_NEAR(engine.QEWavelengths[1], 650.0, 1e-9);
  EXPECT_NEAR(engine.QEWavelengths[2], 1100.0, 1e-9);
}

struct TransientStartCase {
  const char* label;
  Lines lines;
  const char* type;
  double Jterm;  // A/cm2
};

// The transient's start point: a given terminal current, or the first value of the terminal
// curve, which for open circuit is zero current.
TEST_F(EngineCell, TransientStartPointFollowsItsStartType) {
  const Lines common = {"Solver.SolutionType = 'transient'", "Solver.Transient.TimeSpan = 1e-3 s",
                        "Solver.Illumination.Enable = 0"};
  const TransientStartCase cases[] = {
      {"Jterm start",
       {"Solver.Transient.StartType = 'Jterm'", "Solver.Transient.JtermStart = -12 mA/cm2",
        "Solver.Transient.JVType = 'OC'"},
       "Jterm", -0.012},
      {"open circuit from the standard start",
       {"Solver.Transient.StartType = 'standard'", "Solver.Transient.JVType = 'OC'"},
       "Jterm", 0.0},
  };
  for (const TransientStartCase& c : cases) {
    Lines lines = common;
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const MessageList messages = Init("cell-1D.txt", lines);
    ASSERT_FALSE(messages.hasError) << c.label << ": " << messages.errors.front();
    EXPECT_EQ(engine.OperatingPoint.OperatingPointType, c.type) << c.label;
    EXPECT_NEAR(engine.OperatingPoint.TargetJterm, c.Jterm, 1e-15) << c.label;
    EXPECT_TRUE(engine.TransientJtermControlled) << c.label;
  }
}

// Reads of one engine: the flags of the second read are its own, not those of the first.
TEST_F(EngineCell, ASecondReadLowersTheFlagsTheFirstRaised) {
  ASSERT_FALSE(Init("cell-1D.txt", SinglePoint(0.3, true)).hasError);
  ASSERT_TRUE(engine.Solver.Optics.illuminationNeeded);
  ASSERT_FALSE(Init("cell-1D.txt", SinglePoint(0.3, false)).hasError);
  EXPECT_FALSE(engine.Solver.Illuminated);
  EXPECT_FALSE(engine.Solver.SolveOptics);
  EXPECT_FALSE(engine.Solver.Optics.illuminationNeeded);

  ASSERT_FALSE(Init("cell-1D.txt", {"Solver.SolutionType = 'RAT'"}).hasError);
  ASSERT_TRUE(engine.Solver.RATOnly);
  ASSERT_FALSE(Init("cell-1D.txt", {"Solver.SolutionType = 'light JV-curve'"}).hasError);
  EXPECT_FALSE(engine.Solver.RATOnly);
  EXPECT_TRUE(engine.Solver.Illuminated);
  EXPECT_TRUE(engine.Solver.SolveOptics);
  EXPECT_TRUE(engine.Solver.SolveElectrical);
}

}  // namespace

namespace {

// The loss analysis of the solved point: the quasi-neutral bulk's averages, and on the
// detailed stack an entry of every layer that recombines, in the layer's group; the power
// lost to recombination in a layer is its recombination current times at most the voltage
// across the device (no carrier recombines with more energy than it was given).
TEST_F(EngineCell, SinglePointResultsHoldTheLossAnalysisOfTheSolvedPoint) {
  Run("cell-1D.txt", SinglePoint(0.6, true));
  EXPECT_DOUBLE_EQ(Scalar("QFsplitAvg"), engine.Solver.Totals.QFSplitAverage);
  EXPECT_DOUBLE_EQ(Scalar("deltanAvg"), engine.Solver.Totals.DeltaNAverage);

  results.Clear();
  Run("cell-1D-detailed.txt", SinglePoint(0.6, true));
  const LossBreakdownRecord& totals = engine.Solver.Totals;
  ASSERT_FALSE(totals.Children.empty());
  int layersWritten = 0;
  for (const LossBreakdownRecord& layer : totals.Children) {
    const ScalarResult* current = results.CLA.Find(layer.Name + ": Auger recombination");
    if (layer.AugerCurrent <= 0.0) {
      EXPECT_EQ(current, nullptr) << layer.Name;
      continue;
    }
    ASSERT_NE(current, nullptr) << layer.Name;
    ++layersWritten;
    EXPECT_EQ(current->Group, layer.Name);
    EXPECT_NEAR(current->value, layer.AugerCurrent * 1000.0, 1e-12 * current->value) << layer.Name;
    const ScalarResult* power = results.PLA.Find(layer.Name + ": Auger recombination");
    ASSERT_NE(power, nullptr) << layer.Name;
    EXPECT_LE(power->value, current->value * 0.6 * (1.0 + 1e-6)) << layer.Name;
  }
  EXPECT_GE(layersWritten, 1);
}

}  // namespace

namespace {

// The engine as constructed, before any settings: one sun, Green's limit for both sides'
// light trapping, unscaled light, terminal records without external elements, and each Rtot
// model's coating list holding its own coating once.
TEST(hvCoreClass, ConstructionValuesBeforeAnySettings) {
  hvCoreClass engine;
  const EOSolverClass& s = engine.Solver;
  EXPECT_EQ(s.GenerationScale, 1.0);
  EXPECT_FALSE(s.SolveElectrical || s.SolveOptics || s.Illuminated || s.RATOnly);
  EXPECT_EQ(s.Optics.FrontZ.Type, "Green02-limit");
  EXPECT_EQ(s.Optics.RearZ.Type, "Green02-limit");
  EXPECT_EQ(s.Optics.FrontIllumination.Scale, 1.0);
  EXPECT_EQ(s.Optics.RearIllumination.Scale, 1.0);
  for (const CellJVClass* record : {&engine.OperatingPointRecord, &engine.JVRecord}) {
    EXPECT_EQ(record->Rseries, 0.0);
    EXPECT_EQ(record->Rshunt, 1e30);
    EXPECT_EQ(record->group, "JV");
  }
  for (const RtotClass* rtot : {&s.Optics.FrontRtot, &s.Optics.RearRtot})
    EXPECT_EQ(rtot->CoatingLayers, (std::vector<nkClass*>{const_cast<nkClass*>(&rtot->CoatingOptics)}));
  EXPECT_TRUE(s.SubdomainSolvers.empty());
}

// Without subcells every current loss the optics booked becomes a power loss at the solved
// split, indexed 1000 past its current loss.
TEST_F(EngineCell, PowerLossesFollowFromTheOpticalCurrentLossesAtTheSolvedSplit) {
  Run("cell-1D.txt", SinglePoint(0.55, true));
  ASSERT_FALSE(engine.Solver.Domain.subcellSkinsUsed);
  const double V = engine.Solver.Totals.QFSplitAverage;
  ASSERT_GT(V, 0.5);
  for (const char* name : {"usable illumination", "grid shading", "Text", "light-trapping (avoidable)",
                           "light-trapping (unavoidable)"}) {
    const ScalarResult* current = results.CLA.Find(name);
    const ScalarResult* power = results.PLA.Find(name);
    ASSERT_NE(current, nullptr) << name;
    ASSERT_NE(power, nullptr) << name;
    EXPECT_DOUBLE_EQ(power->value, current->value * V) << name;
    EXPECT_EQ(power->Unit, "mW/cm2");
    EXPECT_EQ(power->Group, current->Group) << name;
    EXPECT_EQ(power->Description, current->Description) << name;
    EXPECT_EQ(power->Index, current->Index + 1000) << name;
  }
  EXPECT_GT(results.CLA.Find("usable illumination")->value, 40.0);
}

}  // namespace

namespace {

// The detailed skins of the example on a quasi-neutral bulk: every detailed skin reports its
// mesh size; only a "single point" skin reports the lumped parameters of its presolve.
TEST_F(EngineCell, DetailedSkinsOnAQuasiNeutralBulkReportTheirMeshAndSinglePointParameters) {
  for (const char* model : {"single point", "injection dependent recombination"}) {
    SCOPED_TRACE(model);
    results.Clear();
    Lines lines = SinglePoint(0.6, true);
    lines.insert(lines.end(), {std::string("SkinFeature(1).Detailed.Multiscale.ModelType = '") + model + "'",
                               "SkinFeature(2).Detailed.Multiscale.ModelType = 'single point'"});
    lines.insert(lines.end(), {"ContactFeature(1).OhmicResistivity = 1 mOhmcm2",
                               "ContactFeature(2).OhmicResistivity = 1 mOhmcm2"});
    Run("cell-1D-detailed.txt", lines, {"Solver.Electrical.BulkModelType"});
    ASSERT_EQ(engine.Solver.ModelType, DeviceTypeCode::QuasiNeutral);
    const SkinFeatureClass& emitter = engine.Solver.Domain.skinFeatures.front();
    ASSERT_EQ(emitter.Name, "emitter");
    const double elements = static_cast<double>(emitter.detailedMesh.GetNumberOfElements());
    ASSERT_GT(elements, 10.0);
    EXPECT_EQ(Scalar("emitter: MeshSize"), elements);
    EXPECT_EQ(results.Scalars.Find("emitter: J0skin") != nullptr, std::string(model) == "single point");
    ASSERT_NE(results.Scalars.Find("back-surface field: J0skin"), nullptr);
    EXPECT_GT(Scalar("back-surface field: J0skin"), 0.0);
  }
}

}  // namespace

namespace {

// A lumped top cell in the front skin: the main cell's split prices no optical loss of a
// stack, so no power loss is derived and the index counter does not move past them.
TEST_F(EngineCell, WithASubcellNoPowerLossIsDerivedFromTheCurrentLosses) {
  const std::string layer = "SkinFeature(1).Layer(1).";
  Lines lines = SinglePoint(0.6, true);
  lines.insert(lines.end(), {layer + "Name = 'top cell'", layer + "Type = 'lumped-subcell'", layer + "Material = 'Si'",
                             layer + "Thickness = 500 nm", layer + "Subcell.JVType = 'two-diode'",
                             layer + "Subcell.J01 = 1e-13", layer + "Subcell.J02 = 0", layer + "Subcell.Rseries = 0",
                             layer + "Subcell.Rshunt = 1e11", layer + "Subcell.Jsc = 20"});
  Run("cell-1D.txt", lines);
  ASSERT_TRUE(engine.Solver.Domain.subcellSkinsUsed);
  ASSERT_NE(results.CLA.Find("usable illumination"), nullptr);
  EXPECT_TRUE(results.PLA.Find("usable illumination") == nullptr);
  EXPECT_TRUE(results.PLA.Find("Text") == nullptr);
  const int32_t before = ReserveResultIndices(0);
  ResultSet again;
  ASSERT_FALSE(engine.Solver.WriteSinglePointResults(again).hasError);
  EXPECT_LT(ReserveResultIndices(0), before + 1000);
}

}  // namespace
