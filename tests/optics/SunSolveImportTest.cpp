// The import of a SunSolve export into the optics of the prepared optics cell (180 um at
// 298.15 K, AM1.5g from the front): the checks against the device and the illumination
// settings with their texts, the generation profile scaled to the file's current, and the
// Text-Z data with the films and collecting layers on each side of the absorber. Every
// fixture is written as plain JSON text, or gzip-compressed, and read as the core reads it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PreparedCell.h"
#include "SunSolveDocument.h"
#include "materials/PhysicalConstants.h"
#include "optics/ZClass.h"

namespace {

using namespace sunsolve;

// The one text that stands for a value of the wrong kind or a missing side object in the file.
// Layer faults that the import can name have their own messages instead.
const std::string kProblem = "problem when importing .sun file, please report bug";

// Each test gets a folder named after the process id and the test, so test processes running side
// by side do not overwrite each other's export. TearDown removes the folder with whatever Import
// left in it.
class SunSolveImport : public PreparedCellTest {
 protected:
  void TearDown() override {
    // The overload with an error code does not throw, so a test that never created the folder, or
    // a file that can not be removed, does not fail in the clean-up.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // Writes the document and prepares the cell with the SunSolve generation model.
  MessageList Import(const json& document, const Lines& extra = {}, bool gzip = false) {
    // An existing folder is no error here, which lets one test call Import several times. Plain
    // and compressed exports have different names, so one never takes the place of the other.
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (gzip ? "export.sun.gz" : "export.sun");
    // A failed write comes back as an error message like those of the import, so it shows up in
    // the comparison of texts instead of leaving an older file to be read.
    if (!WriteFile(document, path, gzip)) return MessageListWithError("test: can not write " + path.string());
    // The extra settings follow the two fixed ones. They are joined into one list, so the model,
    // the file and the extras are all given to the same Prepare call.
    return Prepare(Lines{"Optical.GenerationModelType = 'SunSolve'", "Optical.SunSolve.File = '" + path.string() + "'"} +
                   extra);
  }
  // Success gets a text of its own, so that the case tables can hold accepted and refused inputs
  // in the same error column and compare both with one check.
  static std::string FirstError(const MessageList& messages) {
    return messages.errors.empty() ? "no error" : messages.errors.front();
  }
  // Returns a reference into the document, so an assignment through it changes what the next
  // Import writes. After the document is assigned anew the reference has to be fetched again,
  // which is why the tests call this for each change.
  static json& D(json& document) { return document["data"][0]; }

  // The running test's info exists here because the framework builds the fixture for each test
  // while that test is current. Outside a running test the pointer would be null.
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("hv-sunsolve-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

}  // namespace

TEST_F(SunSolveImport, VersionsOutsideTheSupportedRangeAreRefused) {
  struct Case {
    double version;
    bool layers;
    std::string error;
  };
  // The versions lie on both sides of each limit without stating it exactly: 0.49 is too old and
  // 1.5 is accepted, 2.9 is accepted and 3.0 is too new. Collecting layers need more than a plain
  // import, so 1.5 fails with them while 2.9 passes.
  const std::vector<Case> cases = {
      {0.49, false, "trying to load an old SunSolve file which is not supported by Helvar3 anymore"},
      {3.0, false,
       "you are trying to import a SunSolve file which is too new for this Helvar3 version; please install the latest "
       "Helvar3 version"},
      {2.9, false, "no error"},
      {2.9, true, "no error"},
      {1.5, false, "no error"},
      {1.5, true,
       "the SunSolve filed is too old and not supporting the definition of collecting layers; redo the simulations with "
       "the current SunSolve version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.layers ? " with layers" : ""));
    // Each case starts from a fresh document, so the version is the one thing that differs from
    // the standard file.
    json document = File();
    document["version"] = c.version;
    EXPECT_EQ(FirstError(Import(document, c.layers ? kLayer : Lines{})), c.error);
  }
}

TEST_F(SunSolveImport, AFileWithoutProfileOrTextZDataIsRefused) {
  json document = File();
  // Both sources of generation are switched off by their flags alone while their data stay in the
  // file, so the flags decide and not the presence of the arrays.
  D(document)["isZDataEnabled_Front"] = false;
  D(document)["isGenerationProfilesEnabled"] = false;
  EXPECT_EQ(FirstError(Import(document)), "SunSolve file does neither contain a generation profile nor Text-Z data");
}

TEST_F(SunSolveImport, AutoTakesTheProfileForObliqueLightAndNamesTheLastReason) {
  json document = File();
  // A zenith of 30 degrees makes the front light oblique, which rules out Text-Z data. With no
  // input type given the import then falls back on the generation profile and says why in exactly
  // one warning.
  D(document)["front"]["zenith"] = 30.0;
  MessageList messages = Import(document);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ASSERT_EQ(messages.warnings.size(), 1u);
  EXPECT_EQ(messages.warnings[0],
            "SunSolve import: using generation profile of SunSolve file because either non-normal incidence or isotropic "
            "front light source was set in SunSolve, meaning that Helvar3 illumination settings are ignored");
  EXPECT_EQ(solver.generationModelType, "defined-generation");
  EXPECT_TRUE(solver.sunSolveImport.useGenerationProfile);

  // The document is still oblique from above. With the profile gone as well, the reason that was a
  // warning before becomes the first half of an error.
  D(document)["isGenerationProfilesEnabled"] = false;
  EXPECT_EQ(FirstError(Import(document)),
            "SunSolve import: Text-Z data can not be used as either non-normal incidence or isotropic front light source "
            "was set in SunSolve, but no generation profile is available in SunSolve file");
  // Rear light enabled in the settings but not in the file wins over the oblique front.
  EXPECT_EQ(FirstError(Import(document, {"Optical.RearIllumination.Enable = 1",
                                         "Optical.RearIllumination.Spectrum.Type = 'AM1.5g'"})),
            "SunSolve import: Text-Z data can not be used as no rear illumination was set in SunSolve but enabled in "
            "Helvar3, but no generation profile is available in SunSolve file");
  // Normal light with Text-Z data takes the Text-Z path without a message.
  messages = Import(File());
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_TRUE(messages.warnings.empty());
  EXPECT_EQ(solver.generationModelType, "Text-Z");
}

// Checks the limits within which a profile may be used. The thickness may differ by 0.4 % but not
// by 0.6 %, in either direction, while a temperature that differs by 1e-7 K is already refused.
TEST_F(SunSolveImport, TheProfileNeedsTheDevicesThicknessAndTemperature) {
  struct Case {
    std::string inputType;
    double W, T;
    std::string error;
  };
  // The two beginnings of the messages show which way led to the profile: 'auto' names what ruled
  // out Text-Z, the explicit input type names itself and points to Text-Z as the way out.
  const std::string oblique = "Text-Z data can not be used as either non-normal incidence or isotropic front light source "
                              "was set in SunSolve";
  const std::string profile = "Optical.SunSolve.InputType = 'generation-profile' can only be used if the ";
  const std::vector<Case> cases = {
      {"auto", kW * 1.004, 298.15, "no error"},
      {"auto", kW * 1.006, 298.15,
       oblique + ", but is required if the absorber thickness in SunSolve and Helvar3 are different"},
      {"auto", kW, 298.1500001, oblique + ", but is required if the temperature in SunSolve and Helvar3 are different"},
      {"generation-profile", kW * 0.996, 298.15, "no error"},
      {"generation-profile", kW * 0.994, 298.15,
       profile + "absorber thickness in SunSolve and Helvar3 are the same; use Text-Z input type instead"},
      {"generation-profile", kW, 298.1500001,
       profile + "temperature in SunSolve and Helvar3 are the same; use Text-Z input type instead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputType + " " + std::to_string(c.W) + " " + std::to_string(c.T));
    json document = File();
    // Oblique light keeps 'auto' from choosing Text-Z, where a different thickness or temperature
    // would not reach these checks.
    D(document)["front"]["zenith"] = 30.0;
    D(document)["Wcell"] = c.W;
    D(document)["temperature"] = c.T;
    EXPECT_EQ(FirstError(Import(document, {"Optical.SunSolve.InputType = '" + c.inputType + "'"})), c.error);
  }
}

// The raw rates of the two profiles differ, yet both must end at the same current, so the scale
// has to come from the file's current and not from the rates as given.
TEST_F(SunSolveImport, TheScaledProfileGeneratesTheFilesCurrent) {
  for (const bool shortProfile : {false, true}) {
    SCOPED_TRACE(shortProfile ? "zeta ends at 100 um" : "zeta to the rear");
    json document = File();
    if (shortProfile) {
      // This profile stops at 100 um, short of the rear. The slab integral below still runs over
      // the whole thickness and must give the full 0.040.
      D(document)["genProfile"]["zeta"] = {0.0, 1.0, 10.0, 100.0};
      D(document)["genProfile"]["generationRateZeta"] = {1e21, 5e20, 1e20, 1e19};
    }
    ASSERT_FALSE(Import(document, {"Optical.SunSolve.InputType = 'generation-profile'"}).hasError);
    const DefinedGPropsClass& defined = solver.DefinedGeneration;
    EXPECT_EQ(defined.Type, "profile");
    EXPECT_EQ(defined.rearIlluminated, 0);
    EXPECT_NEAR(defined.illuminationIntensity, 0.1, 1e-15);
    // The integral over the whole absorber is checked first on the imported profile alone. The
    // solver's own steps follow, so a failure there with this check passing lies in the hand-over
    // and not in the scaling.
    const double Jgen = defined.SlabGeneration(0.0, kW);
    EXPECT_NEAR(Jgen, 0.040, 1e-12 * 0.040);
    ASSERT_FALSE(solver.SolveIllumination().hasError);
    ASSERT_FALSE(solver.ComputeGenerationCurrent(1.0, false).hasError);
    EXPECT_NEAR(solver.jgFront, 0.040, 1e-9);
  }
}

TEST_F(SunSolveImport, ARearOnlyFileLightsTheRearAndBothSidesAddTheirIntensity) {
  json document = File();
  D(document)["rear"] = Side(180.0, 0.030);
  D(document)["rear"]["usedAM15G"] = false;
  D(document)["rear"]["usedAM0"] = true;
  D(document)["rear"]["scalingFactor"] = 0.5;
  // The front carries no current but its side object stays in the file, so its light still counts
  // in the intensity checked below.
  D(document)["front"]["Jgen"] = 0.0;
  D(document)["isZDataEnabled_Front"] = false;
  ASSERT_FALSE(Import(document, {"Optical.FrontIllumination.Enable = 0"}).hasError);
  EXPECT_EQ(solver.sunSolveImport.illuminatedSide, 1);
  // The intensities of both sides add up although the current comes from the rear alone: 0.1 for
  // the front plus 0.5 * 0.1367 = 0.06835 for the scaled AM0 rear gives 0.16835.
  EXPECT_NEAR(solver.sunSolveImport.illuminationIntensity, 0.1 + 0.5 * 0.1367, 1e-15);
  EXPECT_EQ(solver.DefinedGeneration.rearIlluminated, 1);
  // The settings passed here say nothing about the rear; after the import it counts as enabled all
  // the same, because the file is lit from there.
  EXPECT_TRUE(solver.RearIllumination.enabled);
  EXPECT_FALSE(solver.FrontIllumination.enabled);
  EXPECT_NEAR(solver.DefinedGeneration.SlabGeneration(0.0, kW), 0.030, 1e-12 * 0.030);

  // Without side objects the profile's current can not be read.
  D(document).erase("front");
  // The front key is missing altogether and the rear is present but null, so both ways of having
  // no side object are covered at once.
  D(document)["rear"] = nullptr;
  EXPECT_EQ(FirstError(Import(document, {"Optical.SunSolve.InputType = 'generation-profile'"})), kProblem);
}

TEST_F(SunSolveImport, ACompressedFileImportsAsThePlainOne) {
  // The three set-ups cover Text-Z data alone, Text-Z data with a collecting layer, and the
  // generation profile, so that each kind of imported data is compared.
  for (const Lines& extra : {Lines{}, kLayer, Lines{"Optical.SunSolve.InputType = 'generation-profile'"}}) {
    ASSERT_FALSE(Import(File(), extra, false).hasError);
    // The values are copied before the second import, which prepares the same solver again and
    // replaces them. Exact equality is right afterwards because both files unpack to the same
    // document.
    const double plainT = solver.FrontText.GetTransmittance(650), plainA = solver.FrontText.GetExternalAbsorptance(650);
    const double plainZ0 = solver.FrontZ.Z0, plainG = solver.DefinedGeneration.SlabGeneration(0.0, 0.001);
    const std::string plainType = solver.generationModelType;
    ASSERT_FALSE(Import(File(), extra, true).hasError);
    EXPECT_EQ(solver.generationModelType, plainType);
    EXPECT_EQ(solver.FrontText.GetTransmittance(650), plainT);
    EXPECT_EQ(solver.FrontText.GetExternalAbsorptance(650), plainA);
    EXPECT_EQ(solver.FrontZ.Z0, plainZ0);
    EXPECT_EQ(solver.DefinedGeneration.SlabGeneration(0.0, 0.001), plainG);
  }
}

TEST_F(SunSolveImport, TextZDataFillTheFrontTextAndZ) {
  const MessageList messages = Import(File());
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_EQ(solver.generationModelType, "Text-Z");
  EXPECT_NEAR(solver.FrontText.GetTransmittance(650), 0.9, 1e-12);
  // The file gives the facet angle in degrees and the Text keeps radians: 54.74 degrees become
  // about 0.9554.
  EXPECT_NEAR(solver.FrontText.facetAngle, 54.74 / 180 * 3.14159265359, 1e-12);
  // No collecting layers: no film absorption is read.
  EXPECT_EQ(solver.FrontText.GetExternalAbsorptance(650), 0.0);
  // The Type stays 'user' while the flag makes GetZ use the fitted parameters instead of the
  // curve, so both have to hold after an import.
  EXPECT_EQ(solver.FrontZ.Type, "user");
  EXPECT_TRUE(solver.FrontZ.UseParameterization);
  EXPECT_GT(solver.FrontZ.Z0, 10.0);
}

TEST_F(SunSolveImport, CollectingLayersCountOnTheirSideOfTheAbsorber) {
  struct Case {
    std::string cell;
    double subcell, skinLayer;
  };
  // Films 1a.1 and 2a.1 lie before the absorber (slab 3 is not counted), 4a.1 behind it.
  const double aext = 0.02 + 0.01;
  // Of the collecting film's absorption 0.008 can be collected, and 0.9 of that is 0.0072. The
  // named cell decides which absorptance receives it; the other one must stay zero.
  for (const Case& c : {Case{"SubCell", 0.9 * 0.008, 0.0}, Case{"MainCell", 0.0, 0.9 * 0.008}}) {
    SCOPED_TRACE(c.cell);
    const MessageList messages = Import(File(), kLayer + Lines{"Optical.SunSolve.CollectingLayer(1).Cell = '" + c.cell + "'"});
    ASSERT_FALSE(messages.hasError) << FirstError(messages);
    EXPECT_NEAR(solver.FrontText.GetExternalAbsorptance(650), aext, 1e-12);
    EXPECT_NEAR(solver.FrontText.GetGenerationAbsorptance(650), c.subcell, 1e-12);
    EXPECT_NEAR(solver.FrontText.GetSkinLayerGenerationAbsorptance(650), c.skinLayer, 1e-12);
    // The parasitic part is what is left of the films' 0.03 after the collected 0.0072, so 0.0228,
    // whichever cell gets the current.
    EXPECT_NEAR(solver.FrontText.GetParasiticAbsorptance(650), aext - 0.9 * 0.008, 1e-12);
  }
}

// Compared as text, "2" would come after "11", so film 2a.1 would seem to lie behind the absorber
// and drop out of the sum. Comparing the leading numbers keeps it in front.
TEST_F(SunSolveImport, LayerPositionsFromTenOnCountAsWholeNumbers) {
  // Absorber slab 11: film 2a.1 lies before it, film 12a.1 behind it on the rear.
  json document = File();
  json& records = D(document)["front"]["AllRATData"];
  // The absorber moves to position 11 and the last film to 12a.1, while the two front films stay
  // as they are. The expected front absorption is therefore the same 0.03 as with the absorber at
  // 3.
  records[2] = Slab("Central absorber in solar cell", "11", 40.0, 0.8);
  records[3] = Film("Rear passivation", "12a.1", 0.2, 0.005, 0.2, 0.005);
  const double aext = 0.02 + 0.01;  // 12a.1 is not in front of slab 11
  MessageList messages = Import(document, kLayer);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  EXPECT_NEAR(solver.FrontText.GetExternalAbsorptance(650), aext, 1e-12);
  // A collecting 12a.1 lies on the rear, which has no Text-Z data.
  messages = Import(document, {"Optical.SunSolve.CollectingLayer(1).IDType = 'film'",
                               "Optical.SunSolve.CollectingLayer(1).ID = '12a.1'",
                               "Optical.SunSolve.CollectingLayer(1).EtaColl = 0.9"});
  // The import stops here instead of ignoring the layer, since its collected current would
  // otherwise be missing without a word.
  EXPECT_EQ(FirstError(messages),
            "when importing a SunSolve file and defining collecting layers, all collecting layers must be at the "
            "illuminated side; any collection in a layer from light of the opposite side is currently neglected in "
            "Helvar3");
}

TEST_F(SunSolveImport, FaultyLayerDataGiveTheirOwnMessages) {
  json document = File();
  // The second record is film 2a.1, which kLayer selects. Its total current is set to zero and its
  // spectral arrays are left alone; a collecting layer without absorption gives a warning, not an
  // error.
  D(document)["front"]["AllRATData"][1]["Jtotal"] = 0.0;
  MessageList messages = Import(document, kLayer);
  ASSERT_FALSE(messages.hasError) << FirstError(messages);
  ASSERT_EQ(messages.warnings.size(), 1u);
  EXPECT_EQ(messages.warnings[0],
            "you defined layer 2a.1 of the SunSolve file to collect current, but this layer does have zero absorption in "
            "the SunSolve simulation");

  // The position is well formed but the file has no such film, so the message repeats the ID for
  // the user to find.
  EXPECT_EQ(FirstError(Import(File(), {"Optical.SunSolve.CollectingLayer(1).IDType = 'film'",
                                       "Optical.SunSolve.CollectingLayer(1).ID = '2b.1'",
                                       "Optical.SunSolve.CollectingLayer(1).EtaColl = 0.9"})),
            "when trying to import SunSolve file: film 2b.1 does not exist in the SunSolve file");

  document = File();
  // Seven values cannot be matched to the ten wavelengths, so the import refuses the array and
  // names it, its layer and both lengths.
  D(document)["front"]["AllRATData"][1]["AnonFCA"] = Constant(0.008, 7);
  EXPECT_EQ(FirstError(Import(document, kLayer)),
            "SunSolve import: array 'AnonFCA' of 'Film 2a.1' has 7 values, but 'wl' has 10; export the file again from "
            "SunSolve");

  document = File();
  // The absorber is found by its location name. Without it there is no position to compare the
  // films with, so no side can be assigned.
  D(document)["front"]["AllRATData"][2]["locationName"] = "Bulk";
  EXPECT_EQ(FirstError(Import(document, kLayer)),
            "SunSolve import: no layer with locationName 'Central absorber in solar cell' found, so collecting layers can "
            "not be assigned to a side");

  // Text in place of a flag and in place of a number: both must end in the general message and not
  // in an exception that leaves the import.
  for (const char* key : {"isZDataEnabled_Front", "Wcell"}) {
    SCOPED_TRACE(key);
    document = File();
    D(document)[key] = "yes";
    EXPECT_EQ(FirstError(Import(document)), kProblem);
  }
  document = File();
  // The collecting layer is needed for this case, because the films' absorption is not read
  // without one and the wrong value would go unnoticed.
  D(document)["front"]["AllRATData"][1]["Atotal"] = "none";
  EXPECT_EQ(FirstError(Import(document, kLayer)), kProblem);
}

// Follows the collected current through the solver by differences: a run without collecting layers
// is the base, and each later run may change the named cell's current only.
TEST_F(SunSolveImport, ACollectingLayersCurrentGoesToTheCellItNames) {
  // The file on the illumination grid, a lumped subcell in the front skin.
  const std::vector<double>& grid = GetSpectralTables().illumWavelengths;
  json document = File();
  // The file uses the solver's own wavelengths, so the expected current can be summed bin by bin
  // without an error from interpolation, which the tolerance of 1e-9 would not allow.
  D(document)["front"] = Side(0.0, 0.040, grid);
  const Lines subcell = LumpedSubcell();
  // Runs import, illumination and generation current in this order and stops at the first step
  // with an error. Errors are added as failures with their text, as a lambda called in the middle
  // of the test can not end it.
  auto solve = [&](const Lines& extra) {
    MessageList messages = Import(document, subcell + extra);
    if (!messages.hasError) messages.Merge(solver.SolveIllumination());
    if (!messages.hasError) messages.Merge(solver.ComputeGenerationCurrent(1.0, false));
    for (const std::string& text : messages.errors) ADD_FAILURE() << text;
  };
  solve({});
  // Without a lumped subcell there would be no second cell to receive the current, and the
  // comparisons below would say nothing.
  ASSERT_TRUE(domain.sides[1].HasLumpedSubcell);
  const double mainAlone = solver.jgMainCell, subcellAlone = solver.jgSubcellFront;
  double collected = 0.0;
  // Each bin's photon current times the collectable absorption 0.008 and the collection efficiency
  // 0.9, added over the grid.
  for (double phi : solver.FrontIllumination.photonCurrent) collected += 0.9 * phi * 0.008;
  // Keeps the checks meaningful: their tolerances scale with this value, and a sum of zero would
  // compare nothing.
  ASSERT_GT(collected, 1e-4);

  solve(kLayer + Lines{"Optical.SunSolve.CollectingLayer(1).Cell = 'SubCell'"});
  EXPECT_NEAR(solver.jgSubcellFront - subcellAlone, collected, 1e-9 * collected);
  // The main cell keeps its current, so collection in the film adds to the subcell and takes
  // nothing from the light that enters the absorber.
  EXPECT_NEAR(solver.jgMainCell, mainAlone, 1e-9 * mainAlone);
  solve(kLayer + Lines{"Optical.SunSolve.CollectingLayer(1).Cell = 'MainCell'"});
  EXPECT_NEAR(solver.jgMainCell - mainAlone, collected, 1e-9 * collected);
  EXPECT_NEAR(solver.jgSubcellFront, subcellAlone, 1e-9 * collected);
}
