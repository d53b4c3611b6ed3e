// The electro-optical solver on the example cells with real solvers: the open-circuit split
// of a non-contacted wafer against its closed form, area-weighted subdomains, a change of suns
// with the generation marked stale, optics-only solves and the refusal of intrinsic
// conditions outside the detailed solver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <tuple>

#include "EngineCell.h"
#include "foundation/HDF5FileClass.h"
#include "foundation/LoggerClass.h"
#include "support/AddressSanitizer.h"
#include "support/TempFolder.h"

namespace {

// The 1-D cell without contacts and metal, recombining only through a fixed bulk lifetime
// (no surface recombination at either skin), under a uniform defined generation.
Lines FixedLifetimeWafer(double tauMicroseconds, double G) {
  return {"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'OC'",
          "Solver.Illumination.Enable = 1", "Bulk.Electrical.Recombination.Type = 'fixed-lifetime'",
          "Bulk.Electrical.Recombination.FixedLifetime = " + std::to_string(tauMicroseconds) + " us",
          "Optical.GenerationModelType = 'defined-generation'", "Optical.DefinedGeneration.Type = 'uniform-G'",
          "Optical.DefinedGeneration.UniformG = " + std::to_string(G) + " cm-3s-1",
          "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2",
          "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = 0 A/cm2"};
}
const Lines kWaferDropped = {"ContactFeature", "MetalFeature", "Optical.", "Bulk.Electrical.Recombination",
                             "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0",
                             "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0"};

// Uniform generation G, lifetime tau and no surface recombination: dn = G tau everywhere, and
// the split is V = Vt ln((n0 + dn)(p0 + dn) / ni_eff^2). The equilibrium ni_eff holds while
// the injection stays far below the doping (1.5e16 cm-3): at dn = 1e15 the carriers' own
// band-gap narrowing already lowers the split by 0.2 mV.
TEST_F(EngineCell, ANonContactedWaferOpensAtTheSplitOfItsExcessCarriers) {
  struct Case {
    double tau;  // us
    double G;    // cm-3 s-1
  };
  for (const Case& c : {Case{10.0, 1e19}, Case{100.0, 1e18}, Case{1.0, 1e19}, Case{2000.0, 1e16}}) {
    SCOPED_TRACE(c.tau);
    const MessageList read = Init("cell-1D.txt", FixedLifetimeWafer(c.tau, c.G), kWaferDropped);
    ASSERT_FALSE(read.hasError) << read.errors.front();
    EOSolverClass& s = engine.Solver;
    ASSERT_FALSE(s.Domain.contacted);
    s.InternalVoltage = 0.3;  // overwritten by the solution
    ASSERT_FALSE(s.Solve(0, false, true).hasError);
    const MessageList solved = s.Solve(0, true, false);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
    const SemiconductorStateClass& bulk = s.Domain.bulkState;
    const double dn = c.G * c.tau * 1e-6;
    const double V = bulk.Vt * std::log((bulk.n0Eq + dn) * (bulk.p0Eq + dn) / (bulk.niEffEq * bulk.niEffEq));
    EXPECT_NEAR(s.InternalVoltage, V, 1e-4);
    EXPECT_NEAR(s.Totals.DeltaNAverage, dn, 1e-3 * dn);
  }
}

// An optics-only solve changes neither the totals nor the internal voltage of the point
// solved before it.
TEST_F(EngineCell, AnOpticsOnlySolveLeavesTheElectricalSolutionAlone) {
  Run("cell-1D.txt", SinglePoint(0.55, true));
  EOSolverClass& s = engine.Solver;
  const double J = s.Totals.TerminalCurrent, dn = s.Totals.DeltaNAverage, split = s.Totals.QFSplitAverage;
  s.InternalVoltage = 0.55;
  s.GenerationScale = 0.3;
  ASSERT_FALSE(s.Solve(0, false, true).hasError);
  EXPECT_NEAR(s.Jg, 0.3 * engine.Jgen, 1e-12);
  EXPECT_EQ(s.Totals.TerminalCurrent, J);
  EXPECT_EQ(s.Totals.DeltaNAverage, dn);
  EXPECT_EQ(s.Totals.QFSplitAverage, split);
  EXPECT_EQ(s.InternalVoltage, 0.55);
}

// Half the suns, marked stale: the next electrics-only solve recomputes the generation first,
// logs half the Jg, and at short circuit in low injection the collected current halves.
TEST_F(EngineCell, HalfTheSunsWithTheGenerationStaleHalvesJgAndTheShortCircuitCurrent) {
  Run("cell-1D.txt", SinglePoint(0.0, true));
  EOSolverClass& s = engine.Solver;
  const double Jg = s.Jg, Jsc = -s.Totals.TerminalCurrent;
  ASSERT_GT(Jsc, 0.03);
  s.GenerationScale = 0.5;
  s.GenerationChanged = true;
  s.InternalVoltage = 0.0;
  testing::internal::CaptureStdout();
  const MessageList solved = s.Solve(1, true, false);
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  EXPECT_FALSE(s.GenerationChanged);
  EXPECT_NEAR(s.Jg, 0.5 * Jg, 1e-12 * Jg);
  EXPECT_NE(log.find("generation current density Jg = " + FormatNumber(0.5 * Jg * 1000.0) + " mA/cm2"),
            std::string::npos)
      << log;
  EXPECT_NEAR(-s.Totals.TerminalCurrent, 0.5 * Jsc, 1e-3 * 0.5 * Jsc);
}

TEST_F(EngineCell, IntrinsicConditionsAreOnlySolvedOnTheDetailedDevice) {
  ASSERT_FALSE(Init("cell-1D.txt", SinglePoint(0.4, false)).hasError);
  const MessageList messages = engine.Solver.SolveIntrinsic(0);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors.front(),
            "internal: intrinsic conditions can currently only be solved for 1D detailed semiconductor device");
}

}  // namespace

namespace {

// The 1-D example cell as a 2-D strip of 100 um: every feature covers its whole plane, so each
// column is the 1-D cell.
Lines Strip(Lines lines) {
  lines.insert(lines.begin(), {"Domain.Dimensions = 2", "Domain.Wx = 100 um"});
  for (const char* feature : {"SkinFeature(1)", "SkinFeature(2)", "ContactFeature(1)", "ContactFeature(2)",
                              "MetalFeature(1)", "MetalFeature(2)"})
    lines.push_back(std::string(feature) + ".Geometry.Shape = 'full'");
  return lines;
}
const Lines kStripDropped = {"Domain.Dimensions"};

// Two identical subdomains with fractions 0.3 and 0.7 give the totals of the one domain.
// Only the one domain writes its solver's spatial results: those of several subdomains would not
// describe one device.
TEST_F(EngineCell, AreaWeightedIdenticalSubdomainsGiveTheTotalsOfOne) {
  TempFolder folder;
  HDF5FileClass file;
  ASSERT_FALSE(file.CreateFile(folder.path / "maps.h5").hasError);
  ASSERT_FALSE(file.Close().hasError);
  results.resultsFile = &file;
  results.saveSpatial = true;
  Run("cell-1D.txt", Strip(SinglePoint(0.6, true)), kStripDropped);
  const LossBreakdownRecord one = engine.Solver.Totals;
  ASSERT_EQ(engine.Solver.SubdomainSolvers.size(), 1u);
  EXPECT_TRUE(results.hasSpatial);

  ResultSet two;
  two.resultsFile = &file;
  two.saveSpatial = true;
  two.SetPathPrefix("two/");
  Lines lines = Strip(SinglePoint(0.6, true));
  lines.insert(lines.end(), {"Domain.MultiDomain.Enable = 1", "Domain.MultiDomain.SubDomain(1).AreaFraction = 0.3",
                             "Domain.MultiDomain.SubDomain(1).OriginX = 0 um",
                             "Domain.MultiDomain.SubDomain(1).SizeX = 100 um",
                             "Domain.MultiDomain.SubDomain(2).AreaFraction = 0.7",
                             "Domain.MultiDomain.SubDomain(2).OriginX = 0 um",
                             "Domain.MultiDomain.SubDomain(2).SizeX = 100 um"});
  const MessageList read = Init("cell-1D.txt", lines, kStripDropped);
  ASSERT_FALSE(read.hasError) << read.errors.front();
  ASSERT_EQ(engine.Solver.SubdomainSolvers.size(), 2u);
  const MessageList run = engine.RunSimulation(two, 1);
  ASSERT_FALSE(run.hasError) << run.errors.front();
  const LossBreakdownRecord& sum = engine.Solver.Totals;
  for (const auto& [label, a, b] : {std::tuple{"J", one.TerminalCurrent, sum.TerminalCurrent},
                                    std::tuple{"split", one.QFSplitAverage, sum.QFSplitAverage},
                                    std::tuple{"dn", one.DeltaNAverage, sum.DeltaNAverage},
                                    std::tuple{"Auger", one.AugerCurrent, sum.AugerCurrent},
                                    std::tuple{"generated power", one.GeneratedPower, sum.GeneratedPower}})
    EXPECT_NEAR(b, a, 1e-9 * std::abs(a)) << label;
  EXPECT_NEAR(two.Scalars.Find("Jterm")->value, results.Scalars.Find("Jterm")->value,
              1e-9 * std::abs(results.Scalars.Find("Jterm")->value));
  EXPECT_FALSE(two.hasSpatial);
}

}  // namespace

namespace {

// The strip with a probe on each face and the terminal voltage taken between the named ones.
Lines ProbedStrip(const std::string& n, const std::string& p, const Lines& more = {}) {
  Lines lines = Strip(SinglePoint(0.6, true));
  lines.insert(lines.end(), {"Probe(1).Name = 'front probe'", "Probe(1).Plane = 'front'",
                             "Probe(1).PositionX = 50 um", "Probe(2).Name = 'rear probe'", "Probe(2).Plane = 'rear'",
                             "Probe(2).PositionX = 50 um", "Solver.Electrical.JVVoltage.Type = 'Probe'",
                             "Solver.Electrical.JVVoltage.NProbe = '" + n + "'",
                             "Solver.Electrical.JVVoltage.PProbe = '" + p + "'"});
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

TEST_F(EngineCell, ProbeVoltageSettingsNameTheirMissingProbeOrTheCircuitInTheWay) {
  const ErrorCase cases[] = {
      {"both missing", ProbedStrip("n", "p"),
       "the Probe with the name 'p' defined for Solver.Electrical.JVVoltage.PProbe does not exist"},
      {"only NProbe missing", ProbedStrip("n", "rear probe"),
       "the Probe with the name 'n' defined for Solver.Electrical.JVVoltage.NProbe does not exist"},
      {"external circuit on", ProbedStrip("front probe", "rear probe", {"ExternalCircuit.Enable = 1",
                                                                         "ExternalCircuit.Rseries = 0 Ohmcm2",
                                                                         "ExternalCircuit.Rshunt = 1e4 Ohmcm2",
                                                                         "ExternalCircuit.DiodeJ0 = 0 A/cm2",
                                                                         "ExternalCircuit.DiodeIdeality = 1"}),
       "if the JVVoltage type is set to 'Probe', ExternalCircuit must be disabled"},
  };
  for (const ErrorCase& c : cases) {
    const MessageList messages = Init("cell-1D.txt", c.lines, kStripDropped);
    ASSERT_EQ(messages.errors.size(), 1u) << c.label;
    EXPECT_EQ(messages.errors.front(), c.error) << c.label;
  }
}

// Between probes the terminal voltage is the difference of the probes' potentials, without
// any series resistance. The probes sense the skins, beyond the contacts: the delivered
// current J raises the skins' split above the applied voltage by |J| (rho_c,front + rho_c,rear).
TEST_F(EngineCell, TheTerminalVoltageBetweenProbesIsTheDifferenceOfTheirPotentials) {
  Run("cell-1D.txt", ProbedStrip("front probe", "rear probe"), kStripDropped);
  const CellJVClass& record = engine.OperatingPointRecord;
  EXPECT_TRUE(engine.ProbeVoltageMode);
  EXPECT_TRUE(record.probeVoltage);
  EXPECT_EQ(record.Rseries, 0.0);
  EXPECT_EQ(record.model.Rseries, 0.0);
  EXPECT_FALSE(record.model.freeFlags[4]) << "the series resistance is not fitted";
  EXPECT_TRUE(engine.JVRecord.probeVoltage);
  EXPECT_EQ(engine.JVRecord.Rseries, 0.0);
  EXPECT_FALSE(engine.JVRecord.model.freeFlags[4]);

  ASSERT_EQ(engine.ProbeValues.count("Probe: front probe"), 1u);
  ASSERT_EQ(engine.ProbeValues.count("Probe: rear probe"), 1u);
  const double V = engine.GetProbeVoltage();
  EXPECT_EQ(V, engine.ProbeValues["Probe: front probe"] - engine.ProbeValues["Probe: rear probe"]);
  const double J = engine.Solver.Totals.TerminalCurrent;
  ASSERT_LT(J, -0.01);
  EXPECT_NEAR(std::abs(V), 0.6 + std::abs(J) * (1e-3 + 1e-3), 1e-9);
  EXPECT_EQ(record.points.back().Vterm, V);

  results.Clear();
  Run("cell-1D.txt", Strip(SinglePoint(0.6, true)), kStripDropped);
  EXPECT_FALSE(engine.ProbeVoltageMode);
  EXPECT_EQ(engine.GetProbeVoltage(), 0.0);
}

}  // namespace

namespace {

// Resident set size of this process in bytes.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0.0, resident = 0.0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

struct SavingCase {
  const char* label;
  Lines lines;
  Lines dropped;
  int64_t minElements, maxElements;
  bool maps, spatial;
};

// The automatic saving is decided from the element count of the real mesh: maps up to
// 100,000 elements, spatial results up to 10,000. The fine 2-D mesh runs an optics-only
// point, which decides the saving as every point does, without a costly electrical solve.
TEST_F(EngineCell, AutomaticSavingFollowsTheElementCountOfTheMesh) {
  Lines fine = Strip({"Solver.SolutionType = 'RAT'"});
  fine.insert(fine.end(), {"Domain.Wx = 1000 um", "Bulk.Mesh.Quality = 'user'", "Bulk.Mesh.dxmin = 1 um",
                           "Bulk.Mesh.dxmax = 2 um", "Bulk.Mesh.dymin = 1 um", "Bulk.Mesh.dymax = 2 um",
                           "Bulk.Mesh.dzmin = 1 um", "Bulk.Mesh.dzmax = 5 um", "Bulk.Mesh.inflation = 1.5",
                           "Bulk.Mesh.resolution = 5"});
  fine.erase(std::find(fine.begin(), fine.end(), "Domain.Wx = 100 um"));
  const SavingCase cases[] = {
      {"1-D wafer", SinglePoint(0.5, false), {}, 1, 10000, true, true},
      {"2-D fine mesh", fine, kStripDropped, 10001, 100000, true, false},
  };
  TempFolder folder;
  for (const SavingCase& c : cases) {
    SCOPED_TRACE(c.label);
    HDF5FileClass file;
    ASSERT_FALSE(file.CreateFile(folder.path / "saving.h5").hasError);
    ASSERT_FALSE(file.Close().hasError);
    ResultSet point;
    point.resultsFile = &file;
    point.saveMapsAutomatic = point.saveSpatialAutomatic = true;
    const MessageList read = Init("cell-1D.txt", c.lines, c.dropped);
    ASSERT_FALSE(read.hasError) << read.errors.front();
    const int64_t N = engine.Solver.Domain.GetNumberOfMeshElements();
    ASSERT_GE(N, c.minElements);
    ASSERT_LE(N, c.maxElements) << N;
    const MessageList run = engine.RunSimulation(point, 1);
    ASSERT_FALSE(run.hasError) << run.errors.front();
    EXPECT_EQ(point.saveMaps, c.maps);
    EXPECT_EQ(point.saveSpatial, c.spatial);
    EXPECT_FALSE(point.saveMapsAutomatic);
    EXPECT_FALSE(point.saveSpatialAutomatic);
  }
}

// A point of a sweep (verbosity 1) logs neither its mesh size nor its headline; a single
// point (verbosity 2) logs both.
TEST_F(EngineCell, OnlyASinglePointLogsItsMeshSizeAndHeadline) {
  for (const int verbosity : {1, 2}) {
    ResultSet point;
    ASSERT_FALSE(Init("cell-1D.txt", SinglePoint(0.5, true)).hasError);
    testing::internal::CaptureStdout();
    const MessageList run = engine.RunSimulation(point, verbosity);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(run.hasError) << run.errors.front();
    const bool single = verbosity == 2;
    EXPECT_EQ(log.find("mesh size = ") != std::string::npos, single) << log;
    EXPECT_EQ(log.find("Vterm = 0.5 V") != std::string::npos, single) << log;
    EXPECT_EQ(point.Scalars.Find("MeshSize") != nullptr, true);
  }
}

// A hundred re-initialisations and solves of a 2-D quasi-neutral device: every one builds
// the solvers anew, and what the earlier ones built is all released.
TEST_F(EngineCell, HundredReinitialisationsAndSolvesKeepResidentMemoryFlat) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's quarantine keeps freed blocks resident";
  double tenth = 0.0;
  for (int k = 1; k <= 100; ++k) {
    ResultSet point;
    const MessageList read = Init("cell-1D.txt", Strip(SinglePoint(0.4 + 0.001 * k, true)), kStripDropped);
    ASSERT_FALSE(read.hasError) << k << ": " << read.errors.front();
    const MessageList run = engine.RunSimulation(point, 0);
    ASSERT_FALSE(run.hasError) << k << ": " << run.errors.front();
    if (k == 10) tenth = ResidentBytes();
  }
  const double hundredth = ResidentBytes();
  ASSERT_GT(tenth, 0.0);
  EXPECT_LT(hundredth, 1.02 * tenth) << "10th " << tenth << " bytes, 100th " << hundredth << " bytes";
}

}  // namespace

namespace {

// The emitter of the detailed example solved alone as a semiconductor skin, at a bulk-side
// split and a net current through it, for both polarities of its doping. The skin's own
// current counts positive towards its contact, so the same setting drives the n-type skin
// with +J and the p-type skin with -J; "Jskin" reports the net current of the setting's
// sign for both.
TEST_F(EngineCell, SemiconductorSkinCurrentTakesItsSignFromThePolarity) {
  double written[2] = {0.0, 0.0}, imposed[2] = {0.0, 0.0};
  int32_t polarity[2] = {-1, -1};
  const char* doping[2] = {"n-type", "p-type"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(doping[k]);
    const MessageList read = Init("cell-1D-detailed.txt",
                                  {"Domain.DeviceType = 'semiconductor skin'", "Solver.SolutionType = 'skin single-point'",
                                   "Solver.Skin.Name = 'emitter'", "Solver.Skin.QFPsplit = 0.6 V",
                                   "Solver.Skin.Jskin = 5 mA/cm2", "Solver.Illumination.Enable = 0",
                                   std::string("SkinFeature(1).Layer(1).DopingProfile.DopingType = '") + doping[k] + "'"},
                                  {"Domain.DeviceType", "SkinFeature(1).Layer(1).DopingProfile.DopingType"});
    ASSERT_FALSE(read.hasError) << read.errors.front();
    EOSolverClass& s = engine.Solver;
    ASSERT_EQ(s.ModelType, DeviceTypeCode::SemiconductorSkin);
    s.InternalVoltage = engine.OperatingPoint.TargetVintern;
    s.SkinCurrentDensity = engine.OperatingPoint.TargetJterm;
    const MessageList solved = s.Solve(0, true, false);
    ASSERT_FALSE(solved.hasError) << solved.errors.front();
    ResultSet point;
    ASSERT_FALSE(s.WriteSinglePointResults(point).hasError);
    ASSERT_NE(point.Scalars.Find("Jskin"), nullptr);
    written[k] = point.Scalars.Find("Jskin")->value;
    polarity[k] = s.SkinRecords.front().polarity;
    imposed[k] = s.SkinRecords.front().current;
  }
  EXPECT_EQ(polarity[0], 1);
  EXPECT_EQ(polarity[1], 0);
  // The skin's boundary-shift search meets its current to about 1e-4 relative.
  EXPECT_NEAR(imposed[0], 5e-3, 5e-6);
  EXPECT_NEAR(imposed[1], -5e-3, 5e-6);
  EXPECT_NEAR(written[0], 5.0, 5e-3);
  EXPECT_NEAR(written[1], 5.0, 5e-3);
}

}  // namespace
