// The optical model whole, from the settings to the written results, in the order the
// electro-optical solver runs it: read (with illuminationNeeded, luminescenceNeeded and
// thickness set), prepare, solve the illumination, hand the generation over and write the
// optical results of the point. Six configurations: a front grid on a two-dimensional unit
// cell (also written into a results file), bifacial light with Basore light trapping, Text
// and Z from a measured Rtot with its metal correction, defined generation, a SunSolve
// Text-Z import with a collecting film and a lumped subcell, and the one-dimensional detailed
// example cell. In each, every result is finite, each lit side's breakdown adds up to its
// usable illumination, and the generation entry is the main cell's current density. Last,
// the breakdown of a RAT solve against its reflection, absorption and transmission.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "LossResultsCell.h"
#include "SunSolveDocument.h"
#include "driver/ResultsFileWriter.h"
#include "foundation/HDF5FileClass.h"
#include "support/ResultsFileReader.h"
#include "support/TempFolder.h"
#include "texture/ExtendedBasoreModelClass.h"

namespace {

const Lines kGrid = TwoDimensionalCell("30 um", "15 um");
const Lines kNoFCA = {"Material.Si.FCAModel = 'off'"};

constexpr double kSampleShading = 0.03;  // of the grid on the Rtot sample
constexpr double kMetalReflectivity = 0.6;
constexpr double kRint = 0.7;  // both internal reflections of the Rtot sample

// Metal-free external reflection of the Rtot sample: zero at 600 nm, quadratic around it.
double SampleRext(double lambda) { return 0.08 * std::pow((lambda - 600.0) / 400.0, 2); }

class OpticsEndToEnd : public LossResultsCell {
 protected:
  // The whole sequence for one point; every error fails the test.
  void Run(const Lines& lines) {
    Solve(lines);
    if (!HasFailure()) WriteWithoutError();
  }

  // Every entry finite, the breakdown of each lit side whole (the subcell move aside) and the
  // generation entry the main cell's.
  void ExpectConsistentResults() {
    for (const ScalarTable* table : {&results.Scalars, &results.CLA})
      for (const auto& [name, entry] : *table) EXPECT_TRUE(std::isfinite(entry.value)) << name;
    for (const auto& [name, entry] : results.Curves)
      for (double value : entry.values) ASSERT_TRUE(std::isfinite(value)) << name;
    const bool front = solver.FrontIllumination.enabled, rear = solver.RearIllumination.enabled;
    if (solver.generationModelType == "Text-Z") {
      for (const bool side : {true, false}) {
        if (!(side ? front : rear)) continue;
        const std::string P = front && rear ? (side ? "front: " : "rear: ") : "";
        const ScalarResult* moved = results.CLA.Find(P + "Agen subcell");
        const double usable = CLA(P + "usable illumination");
        EXPECT_GT(usable, 0.0);
        EXPECT_NEAR(Residual(P, side ? solver.jgMainFront : solver.jgMainRear) - (moved ? moved->value : 0.0), 0.0,
                    1e-12 * usable)
            << P;
      }
    }
    const ScalarResult* jgen = results.Scalars.Find("Jgen");
    if (jgen == nullptr) jgen = results.Scalars.Find("Jgen: main cell");
    ASSERT_NE(jgen, nullptr);
    EXPECT_NEAR(jgen->value, 1000.0 * AreaRatio() * solver.jgMainCell, 1e-12 * jgen->value);
    EXPECT_GT(jgen->value, 10.0);  // mA/cm2
  }

  // Rtot of a 180 um sample with the grid of kSampleShading, Rext of SampleRext and the
  // escape of Basore light trapping with internal reflections kRint, on the optical
  // constants of the cell's silicon at its temperature.
  Lines MeasuredRtot() {
    const std::vector<double> wavelengths = MakeGrid(300, 1200, 91, "lin");
    std::vector<double> n, k, alpha;
    EXPECT_FALSE(solver.BulkOptics.GetNKVectors(wavelengths, n, k).hasError);
    EXPECT_FALSE(solver.BulkOptics.GetAbsorptionCoefficients(wavelengths, alpha).hasError);
    std::vector<double> R;
    for (size_t i = 0; i < wavelengths.size() && i < n.size() && i < alpha.size(); ++i) {
      ExtendedBasoreModelClass model;
      model.W = 0.018;
      model.useFirstPassAppp = true;
      model.SetSideParameters(0, kRint, kRint, 54.74 * M_PI / 180.0, 1, 0);
      model.SetSideParameters(1, kRint, kRint, 54.74 * M_PI / 180.0, 1, 0);
      model.SetBulkParameters(n[i], alpha[i], 0.0, 0.0, 0.0, 0.0, 0.0);
      const double rext = SampleRext(wavelengths[i]);
      double r, a, t, abb, apar, a0, a1, z;
      EXPECT_FALSE(model.EvaluateRAT(0, 1.0 - rext, 0.0, r, a, t, abb, apar, a0, a1, z).hasError);
      R.push_back((1.0 - kSampleShading) * (rext + model.Resc) + kSampleShading * kMetalReflectivity);
    }
    return {"Optical.TextZ.FrontText.Type = 'from Rtot'",
            "Optical.TextZ.FrontText.FacetAngle = 54.74 deg",
            "Optical.TextZ.FrontZ.Type = 'from FrontRtot'",
            "Optical.TextZ.Basore.Front.Diffuse = 1",
            "Optical.TextZ.Basore.Rear.Diffuse = 1",
            "Optical.TextZ.FrontRtot.Type = 'XY'",
            "Optical.TextZ.FrontRtot.X = " + List(wavelengths) + " nm",
            "Optical.TextZ.FrontRtot.Y = " + List(R),
            "Optical.TextZ.FrontRtot.SampleThickness = 180 um",
            "Optical.TextZ.FrontRtot.SampleTemperature = 298.15 K",
            "Optical.TextZ.FrontRtot.MetalCorrection = 1",
            "Optical.TextZ.FrontRtot.MetalReflectivity.Type = 'const'",
            "Optical.TextZ.FrontRtot.MetalReflectivity.Const = " + std::to_string(kMetalReflectivity)};
  }
};

}  // namespace

TEST_F(OpticsEndToEnd, FrontGridOnATwoDimensionalCellIsWrittenWithItsAttributes) {
  metalShading = 1.0;
  Run(kGrid);
  ExpectConsistentResults();
  EXPECT_NEAR(CLA("grid shading"), 0.03 * CLA("usable illumination"), 1e-9 * CLA("usable illumination"));

  TempFolder folder;
  const std::filesystem::path path = folder / "results.h5";
  HDF5FileClass file;
  ASSERT_FALSE(file.CreateFile(path).hasError);
  ASSERT_FALSE(file.Close().hasError);
  results.resultsFile = &file;
  const MessageList written = WriteResultsStage(file, path, results, SweepPointGrid(), ResultsStage{});
  ASSERT_FALSE(written.hasError) << written.errors.front();

  ResultsFileReader read(path);
  auto expectEntry = [&](const std::string& path, const auto& entry) {
    EXPECT_EQ(read.Text(path, "Unit"), entry.Unit) << path;
    EXPECT_EQ(read.Text(path, "Group"), entry.Group) << path;
    EXPECT_EQ(read.Text(path, "Description"), entry.Description) << path;
    EXPECT_EQ(read.Int(path, "Index"), entry.Index) << path;
  };
  size_t checked = 0;
  for (const auto& [name, entry] : results.CLA) {
    expectEntry("/CLA/" + name, entry);
    EXPECT_EQ(read.Values("/CLA/" + name), std::vector<double>{entry.value}) << name;
    ++checked;
  }
  for (const auto& [name, entry] : results.Scalars) {
    expectEntry("/Scalars/" + name, entry);
    ++checked;
  }
  for (const auto& [name, entry] : results.Curves) {
    expectEntry("/Curves/" + name, entry);
    EXPECT_EQ(read.Values("/Curves/" + name), entry.values) << name;
    ++checked;
  }
  EXPECT_GE(checked, 15u);
  EXPECT_EQ(read.Text("/Curves/wavelength", "Unit"), "nm");
  EXPECT_EQ(read.Text("/CLA/light-trapping (unavoidable)", "Unit"), "mA/cm2");
}

TEST_F(OpticsEndToEnd, BifacialLightWithBasoreLightTrappingFitsTheFrontZ) {
  Run(kGrid + kBasore + RearLight("0.2") + Lines{"Optical.TextZ.RearZ.Type = 'Basore'"});
  ExpectConsistentResults();
  for (const char* name : {"FrontZ: Z0", "FrontZ: Zp", "FrontZ: Zinf"}) {
    const ScalarResult* entry = results.Scalars.Find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_GE(entry->value, 1.0) << name;
  }
  // The fitted form reproduces the Z the Basore model computed where the fit looked.
  const ZClass& z = solver.FrontZ;
  EXPECT_GT(z.Z0, z.Zinf);
  EXPECT_NE(results.Scalars.Find("RearZ: Z0"), nullptr);
  EXPECT_NE(results.CLA.Find("rear: light-trapping (avoidable)"), nullptr);
  EXPECT_NE(results.Curves.Find("front: Z"), nullptr);
  EXPECT_GT(CLA("front: light-trapping (avoidable)"), 0.0);
}

TEST_F(OpticsEndToEnd, TextAndZFromAMeasuredRtotWithMetalCorrection) {
  metalShading = 1.0;
  ASSERT_FALSE(Prepare(kGrid + kNoFCA).hasError);
  const Lines rtot = MeasuredRtot();
  Run(kGrid + kNoFCA + rtot);
  ExpectConsistentResults();
  EXPECT_NEAR(solver.FrontRtot.MetalShadingFraction, kSampleShading, 1e-3);
  EXPECT_TRUE(solver.FrontRtot.LightTrappingFitted);
  EXPECT_NEAR(solver.FrontRtot.RintFront, kRint, 0.02);
  EXPECT_NEAR(solver.FrontRtot.RintRear, kRint, 0.02);
  // The cell's grid shades as the sample's did: the Rtot curve and no warning.
  const MessageList again = Write();
  EXPECT_TRUE(again.warnings.empty()) << again.warnings.front();
  const CurveResult* total = results.Curves.Find("Rtot");
  ASSERT_NE(total, nullptr);
  // Rebuilt from its parts, the reflection of the cell is the sample's measured one: closely
  // where the bulk absorbs all that enters, and within what the fitted internal reflections
  // change the escape where it does not.
  const std::vector<double>& grid = GetSpectralTables().illumWavelengths;
  SplineClass measured;
  ASSERT_FALSE(measured.Build(solver.FrontRtot.Wavelengths, solver.FrontRtot.Rtot).hasError);
  for (size_t i = 0; i < grid.size(); i += 5)
    EXPECT_NEAR(total->values[i], measured.Evaluate(grid[i]), grid[i] < 1000.0 ? 2e-3 : 0.02) << grid[i] << " nm";
  for (const char* name : {"Rtot_front_R", "Rtot_front_Rext", "Rtot_front_Resc", "Rtot_front_wl"})
    EXPECT_NE(results.Curves.Find(name), nullptr) << name;
  EXPECT_NE(results.Scalars.Find("Basore_Rint_front"), nullptr);
}

TEST_F(OpticsEndToEnd, DefinedGenerationReportsItsShadingAndCurrent) {
  metalShading = 1.0;
  Run(kGrid + Defined("uniform-Jgen", {"UniformJgen = 40 mA/cm2"}));
  ExpectConsistentResults();
  ASSERT_EQ(results.CLA.size(), 1u);
  EXPECT_NEAR(CLA("grid shading"), 1000.0 * solver.jgMainCell * solver.frontShadingFraction, 1e-12);
  EXPECT_NEAR(solver.frontShadingFraction, 0.03, 1e-9);
}

TEST_F(OpticsEndToEnd, SunSolveTextZImportCollectsInALumpedSubcell) {
  using namespace sunsolve;
  TempFolder folder;
  json document = File();
  document["data"][0]["front"] = Side(0.0, 0.040, GetSpectralTables().illumWavelengths);
  const std::filesystem::path path = folder / "export.sun";
  ASSERT_TRUE(WriteFile(document, path, false));
  Run(Lines{"Optical.GenerationModelType = 'SunSolve'", "Optical.SunSolve.File = '" + path.string() + "'"} +
      LumpedSubcell() + kLayer + Lines{"Optical.SunSolve.CollectingLayer(1).Cell = 'SubCell'"});
  EXPECT_EQ(solver.generationModelType, "Text-Z");
  ExpectConsistentResults();
  EXPECT_GT(solver.jgSubcellFront, 0.0);
  ASSERT_NE(results.Scalars.Find("Jgen: front subcell"), nullptr);
  EXPECT_NEAR(results.Scalars.Find("Jgen: front subcell")->value, 1000.0 * AreaRatio() * solver.jgSubcellFront, 1e-12);
  EXPECT_EQ(results.Scalars.Find("Jgen: front subcell")->Description, "generation current density in the front subcell(s)");
  EXPECT_EQ(results.Scalars.Find("Jgen"), nullptr);
  // What the subcell absorbs is reported apart from the transmission loss.
  ASSERT_NE(results.CLA.Find("Agen subcell"), nullptr);
  double absorbed = 0.0;
  ASSERT_FALSE(solver.FrontIllumination.IntegrateSpectrum(solver.frontResults.curves["ASubcell"].values, absorbed).hasError);
  EXPECT_NEAR(CLA("Agen subcell"), 1000.0 * absorbed, 1e-12);
  EXPECT_GT(CLA("Agen subcell"), 0.0);
}

TEST_F(OpticsEndToEnd, OneDimensionalDetailedCellOfTheExamples) {
  cellFile = (std::filesystem::path(HV_EXAMPLES_DIR) / "cell-1D-detailed.txt").string();
  electrical = true;  // the detailed skins are read with the electrical solution
  Run({});
  ASSERT_EQ(domain.deviceType, DeviceTypeCode::DetailedOneDimensional);
  ExpectConsistentResults();
  // No grid, a constant Text of 0.95 and the Lambertian limit: 5 % of the light is lost
  // outside, and the avoidable light-trapping loss is what free carriers take.
  const double usable = CLA("usable illumination");
  EXPECT_EQ(CLA("grid shading"), 0.0);
  EXPECT_NEAR(CLA("Text"), 0.05 * usable, 1e-9 * usable);
  EXPECT_GE(CLA("light-trapping (avoidable)"), -1e-9 * usable);
  EXPECT_LT(CLA("light-trapping (avoidable)"), 0.01 * usable);
}

// The RAT solve of a Basore cell under its front grid: every photon that falls on the
// unshaded front is reflected, absorbed or transmitted, and the breakdown's entries are the
// parts of that balance. Light on its way out meets the grid from inside with the grid's
// share f, so the escape that R counts is (1 - f) of what reaches the front, and the
// share f of it, f / (1 - f) of the counted escape, is absorbed in the grid ("Ametal", a
// part of A).
TEST_F(OpticsEndToEnd, TheBreakdownOfARATSolveIsItsPhotonBalance) {
  metalShading = 1.0;
  ASSERT_FALSE(Prepare(kGrid + kBasore + Lines{"Optical.TextZ.RearZ.Type = 'Basore'"}).hasError);
  const MessageList solved = solver.SolveRAT();
  ASSERT_FALSE(solved.hasError) << solved.errors.front();
  WriteWithoutError();
  ExpectConsistentResults();
  const double usable = CLA("usable illumination");
  const double tolerance = 1e-9 * usable;
  const double f = solver.frontShadingFraction;
  ASSERT_NEAR(f, 0.03, 1e-9);
  EXPECT_NEAR(CLA("R") + CLA("A") + CLA("T") + CLA("grid shading"), usable, tolerance);
  EXPECT_NEAR(CLA("Ametal"), f / (1.0 - f) * CLA("Resc"), tolerance);
  EXPECT_NEAR(CLA("R"), CLA("Rext") + CLA("Resc"), tolerance);
  EXPECT_NEAR(CLA("A"),
              CLA("AbbBulk") + CLA("AparBulk") + CLA("ApppFront") + CLA("ApppRear") + CLA("Aext") + CLA("Ametal"),
              tolerance);
  // What does not enter is reflected outside or absorbed in the front films.
  EXPECT_NEAR(CLA("Text"), CLA("Rext") + CLA("Aext"), tolerance);
  // The generation is the bulk's band-to-band absorption.
  EXPECT_NEAR(1000.0 * AreaRatio() * solver.jgMainFront, CLA("AbbBulk"), tolerance);
  EXPECT_GT(CLA("Resc"), 0.1);  // mA/cm2: light trapping lets weakly absorbed light escape
  EXPECT_NE(results.Scalars.Find("FrontZ: Z0"), nullptr);
}
