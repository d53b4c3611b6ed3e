// The optical solver's settings read on the silicon cell of OpticsCell.txt: grids, tables,
// luminescence weights, the combinations it refuses, and the repeated reads of a sweep.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>

#include "OpticsSettings.h"
#include "optics/OSolverClass.h"
#include "support/DarkCellLines.h"

namespace {

// 0.018 cm is 180 um. The solver gets it as its thickness, and the user Z test divides by it to
// turn absorption-thickness products into absorption coefficients in cm-1.
constexpr double CellThickness = 0.018;  // cm

// A user material with the Tauc-Lorentz model: no absorption below its gap (1.2 eV, 1033 nm).
const Lines kUserMaterial = [] {
  // A lambda called on the spot builds the list, because the lines of the model have to be
  // appended to those that UserMaterialLines() returns before the constant is fixed.
  Lines lines = UserMaterialLines();
  for (const char* line : {"Bulk.Material = 'myMat'", "Material.User(1).nkModel = 'Tauc-Lorentz'",
                           "Material.User(1).Tauc-Lorentz.A = 122 eV", "Material.User(1).Tauc-Lorentz.E0 = 3.45 eV",
                           "Material.User(1).Tauc-Lorentz.Eg = 1.2 eV", "Material.User(1).Tauc-Lorentz.C = 2.54 eV",
                           "Material.User(1).Tauc-Lorentz.eps_inf = 1.15", "Material.User(1).FCAModel = 'off'"})
    lines.push_back(line);
  return lines;
}();

const Lines kLuminescence = {"Solver.Luminescence.Enable = 1"};
// Internal optics of both sides for the Basore model.
const Lines kBasore = {"Optical.TextZ.FrontZ.Type = 'Basore'",     "Optical.TextZ.Basore.Front.Rint = 0.9",
                       "Optical.TextZ.Basore.Front.Diffuse = 1",    "Optical.TextZ.Basore.Front.Appp = 0.01",
                       "Optical.TextZ.Basore.Rear.Rint = 0.8",      "Optical.TextZ.Basore.Rear.Diffuse = 1",
                       "Optical.TextZ.FrontText.FacetAngle = 54.74 deg", "Optical.TextZ.RearText.FacetAngle = 54.74 deg"};
// The rear text is given a constant along with the rear light, since a lit side has its text and Z
// groups read while an unlit one does not.
const Lines kRearLight = {"Optical.RearIllumination.Enable = 1",
                          "Optical.TextZ.RearText.Text.Type = 'const'",
                          "Optical.TextZ.RearText.Text.Const = 0.9"};

// An empty vector counts as free of NaN, so a table that a refused read left empty still passes
// ExpectFiniteTables. Tests that need a filled table check its size themselves.
bool HasNaN(const std::vector<double>& values) {
  return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

// Fixture for reads of the whole optical node. ReadSolver evaluates the settings anew for each
// call, while tests that call Node once and then InitializeSolver repeatedly read the same
// evaluated tree again, optionally with a value changed in between. The spectral tables are
// reached through GetSpectralTables() and not through a solver, so they reflect the latest read of
// whichever solver.
class OSolverSettings : public OpticsSettingsTest {
 protected:
  // Evaluates the cell with the lines and initialises the solver as the electro-optical
  // solver does; the solver's own messages are returned (settings errors fail the test).
  MessageList ReadSolver(OSolverClass& solver, const Lines& extra, bool illumination = true,
                         bool luminescence = false) {
    ParameterClass& optical = Node(extra, "Optical");
    return InitializeSolver(solver, optical, illumination, luminescence);
  }
  static MessageList InitializeSolver(OSolverClass& solver, ParameterClass& optical, bool illumination,
                                      bool luminescence) {
    // The needs and the thickness are inputs of Initialize and must be set before it. They are set
    // apart from the settings: a test may ask for luminescence here without
    // Solver.Luminescence.Enable among its lines. Clearing solver.changed first makes its value
    // after the call tell about this read alone; the local flag only satisfies the signature.
    solver.illuminationNeeded = illumination;
    solver.luminescenceNeeded = luminescence;
    solver.thickness = CellThickness;
    solver.changed = false;
    bool changed = false;
    return solver.Initialize(optical, &changed);
  }
  static void ExpectNoError(const MessageList& messages) {
    // Failures are added without stopping the test, so all errors of a read are reported together.
    // Warnings are not looked at.
    for (const std::string& text : messages.errors) ADD_FAILURE() << text;
  }
  static void ExpectOnlyError(const MessageList& messages, const std::string& text) {
    // The whole list is compared, so a missing error, a different text or a second error after the
    // expected one fails. Warnings are not compared.
    EXPECT_EQ(messages.errors, std::vector<std::string>{text});
  }
  // No table holds a NaN after a read, whatever it returned.
  static void ExpectFiniteTables() {
    const SpectralTables& t = GetSpectralTables();
    for (const auto* v : {&t.illumWavelengths, &t.illumN, &t.illumK, &t.illumAlpha, &t.illumAlphaFCA,
                          &t.lumWavelengths, &t.lumN, &t.lumK, &t.lumAlpha, &t.lumAlphaFCA, &t.allWavelengths})
      EXPECT_FALSE(HasNaN(*v));
  }
};

}  // namespace

TEST_F(OSolverSettings, SiliconBulkGetsTheDefaultGridsAndItsConstantsOnThem) {
  OSolverClass solver;
  ExpectNoError(ReadSolver(solver, kLuminescence, true, true));
  const SpectralTables& t = GetSpectralTables();
  // The default grids step by 5 nm and include both ends: (1200 - 250) / 5 + 1 = 191 and (1300 -
  // 900) / 5 + 1 = 81. They share the 61 points from 900 to 1200 nm, so the merged grid has 191 +
  // 81 - 61 = 211.
  ASSERT_EQ(t.illumWavelengths.size(), 191u);
  EXPECT_EQ(t.illumWavelengths.front(), 250);
  EXPECT_NEAR(t.illumWavelengths[1], 255, 1e-9);
  EXPECT_EQ(t.illumWavelengths.back(), 1200);
  ASSERT_EQ(t.lumWavelengths.size(), 81u);
  EXPECT_EQ(t.lumWavelengths.front(), 900);
  EXPECT_EQ(t.lumWavelengths.back(), 1300);
  EXPECT_EQ(t.allWavelengths.size(), 211u);
  EXPECT_TRUE(std::is_sorted(t.allWavelengths.begin(), t.allWavelengths.end()));
  ASSERT_EQ(t.illumAlpha.size(), 191u);
  ASSERT_EQ(t.illumN.size(), 191u);
  ASSERT_EQ(t.lumAlpha.size(), 81u);
  // Green's silicon: alpha(600 nm) = 4.1e3 /cm, n(600 nm) = 3.94.
  EXPECT_NEAR(t.illumAlpha[70], 4.1e3, 0.1e3);
  // Index 70 of the illumination grid is 250 + 70 * 5 = 600 nm.
  EXPECT_NEAR(t.illumN[70], 3.94, 0.02);
  EXPECT_EQ(solver.temperature, 298.15);
  EXPECT_EQ(solver.bulkMaterial, "Si");
  EXPECT_TRUE(solver.textZNeeded);
  EXPECT_TRUE(solver.fcaFromModel);
  ExpectFiniteTables();
}

TEST_F(OSolverSettings, UserRangesAreReadInNanometres) {
  OSolverClass solver;
  ExpectNoError(ReadSolver(solver,
                           kLuminescence + Lines{"Optical.Illumination.WavelengthRangeType = 'user'",
                                                 "Optical.Illumination.WavelengthRangeUser = [800 400 400 600] nm",
                                                 "Optical.Luminescence.WavelengthRangeType = 'user'",
                                                 "Optical.Luminescence.WavelengthRangeUser = [1000 950 950 1100] nm"},
                           true, true));
  const SpectralTables& t = GetSpectralTables();
  // The illumination range comes back sorted with the repeated 400 dropped, so [800 400 400 600]
  // becomes 400, 600, 800. The bins of the spectrum are laid around these points, and the photon
  // currents below have one entry for each.
  ASSERT_EQ(t.illumWavelengths.size(), 3u);
  EXPECT_NEAR(t.illumWavelengths[0], 400, 1e-9);
  EXPECT_NEAR(t.illumWavelengths[1], 600, 1e-9);
  EXPECT_NEAR(t.illumWavelengths[2], 800, 1e-9);
  ASSERT_EQ(t.lumWavelengths.size(), 4u);  // the user's order and repeats are kept
  EXPECT_NEAR(t.lumWavelengths[0], 1000, 1e-9);
  EXPECT_NEAR(t.lumWavelengths[2], 950, 1e-9);
  EXPECT_EQ(solver.FrontIllumination.photonCurrent.size(), 3u);
  // The merged grid counts the repeated 950 once: 400, 600 and 800 from the illumination plus 950,
  // 1000 and 1100 from the luminescence.
  EXPECT_EQ(t.allWavelengths.size(), 6u);
}

TEST_F(OSolverSettings, RangesOfFewerThanTwoWavelengthsAreRefused) {
  // The first row has two entries but one distinct wavelength, the second a single entry. Together
  // they show that the number of different values decides for both ranges, not the length of the
  // list.
  const struct {
    Lines lines;
    const char* message;
  } cases[] = {
      {{"Optical.Illumination.WavelengthRangeType = 'user'", "Optical.Illumination.WavelengthRangeUser = [800 800] nm"},
       "'Optical.Illumination.WavelengthRangeUser' must hold at least two different wavelengths"},
      {{"Optical.Luminescence.WavelengthRangeType = 'user'", "Optical.Luminescence.WavelengthRangeUser = [1000] nm"},
       "'Optical.Luminescence.WavelengthRangeUser' must hold at least two different wavelengths"},
  };
  for (const auto& row : cases) {
    OSolverClass solver;
    const MessageList messages = ReadSolver(solver, kLuminescence + row.lines, true, true);
    ExpectOnlyError(messages, row.message);
    // A refused read must leave the solver uninitialised, so that its state is not taken for a
    // finished read.
    EXPECT_FALSE(solver.initialised);
    ExpectFiniteTables();
  }
}

TEST_F(OSolverSettings, UnregisteredBulkMaterialIsRefused) {
  ParameterClass& optical = Node({}, "Optical");
  // The name is written into the tree after Node has evaluated it. That way it reaches the
  // solver's own check instead of having to get through the evaluation of the settings first.
  settings.FindParameter("Bulk.Material")->textValue = "Unobtainium";
  OSolverClass solver;
  const MessageList messages = InitializeSolver(solver, optical, true, false);
  ExpectOnlyError(messages, "the bulk material 'Unobtainium' set by Bulk.Material is not defined");
  EXPECT_FALSE(solver.initialised);
}

TEST_F(OSolverSettings, OtherBulkMaterialNeedsAUserLuminescenceRange) {
  OSolverClass solver;
  // The default luminescence range is meant for silicon, so the same material is refused here and
  // accepted below once a user range is given.
  ExpectOnlyError(ReadSolver(solver, kLuminescence + kUserMaterial, true, true),
                  "for a bulk material other than 'Si,' a 'user' Optical.Luminescence.WavelengthRangeType must "
                  "be set when enabling luminescence modeling");
  OSolverClass withRange;
  ExpectNoError(ReadSolver(withRange,
                           kLuminescence + kUserMaterial +
                               Lines{"Optical.Luminescence.WavelengthRangeType = 'user'",
                                     "Optical.Luminescence.WavelengthRangeUser = [700 750 800] nm"},
                           true, true));
  EXPECT_EQ(GetSpectralTables().lumWavelengths.size(), 3u);
  EXPECT_FALSE(withRange.fcaFromModel);
  // With the free-carrier model off the table is still filled, with one zero for each of the 191
  // illumination wavelengths, so it can be indexed like the other tables.
  EXPECT_EQ(GetSpectralTables().illumAlphaFCA, std::vector<double>(191, 0.0));
}

TEST_F(OSolverSettings, AcceptanceAngleWarnsWhenLargeAndStopsAtPi) {
  const struct {
    const char* angle;
    std::vector<std::string> errors, warnings;
  } cases[] = {
      {"0.5", {}, {}},
      {"2", {}, {"a non-small OpticsAcceptanceAngle was set, but the luminescence model is only valid for small values << pi"}},
      {"3.5",
       {"the OpticsAcceptanceAngle must be smaller than pi, otherwise the luminescence model will produce "
        "unphysical results and errors"},
       {}},
  };
  // 0.5 passes silently, 2 is below pi and gives only a warning, and 3.5 is above pi and gives
  // only the error. Comparing both lists in every row also shows that the error does not bring the
  // warning along.
  for (const auto& row : cases) {
    OSolverClass solver;
    const MessageList messages = ReadSolver(
        solver, kLuminescence + Lines{std::string("Optical.Luminescence.OpticsAcceptanceAngle = ") + row.angle}, true,
        true);
    EXPECT_EQ(messages.errors, row.errors) << row.angle;
    EXPECT_EQ(messages.warnings, row.warnings) << row.angle;
  }
}

// A 55 um sensor absorbs 1 - exp(-alpha * 0.0055) of the light, alpha being the bulk's; the
// default optics transmits everything.
TEST_F(OSolverSettings, TypicalSiliconSensorWeightsAreTheSensorAbsorptionTimesTheAngle) {
  // The user material is chosen for its gap at 1033 nm: 700 and 900 nm are absorbed, while 1100
  // and 1200 nm have an absorption coefficient of exactly zero. There the weight is 0.5 * (1 -
  // exp(0)) = 0, which allows an exact comparison.
  OSolverClass solver;
  ExpectNoError(ReadSolver(solver, kLuminescence + kUserMaterial +
                                       Lines{"Optical.Luminescence.OpticsAcceptanceAngle = 0.5",
                                             "Optical.Luminescence.WavelengthRangeType = 'user'",
                                             "Optical.Luminescence.WavelengthRangeUser = [700 900 1100 1200] nm"},
                           true, true));
  const SpectralTables& t = GetSpectralTables();
  ASSERT_EQ(solver.detectionWeights.size(), 4u);
  // Weights and lumAlpha share the index of the luminescence grid. The thickness 0.0055 is in cm,
  // to match absorption coefficients in cm-1.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(solver.detectionWeights[i], 0.5 * (1 - std::exp(-t.lumAlpha[i] * 0.0055)), 1e-14) << i;
  EXPECT_GT(solver.detectionWeights[0], solver.detectionWeights[1]);
  EXPECT_GT(solver.detectionWeights[1], 0);
  EXPECT_EQ(t.lumAlpha[2], 0);  // below the gap
  EXPECT_EQ(solver.detectionWeights[2], 0);
  EXPECT_EQ(solver.detectionWeights[3], 0);
}

TEST_F(OSolverSettings, UserSensorAndOpticsCurvesMultiplyTheWeights) {
  OSolverClass solver;
  ExpectNoError(ReadSolver(solver, kLuminescence + Lines{"Optical.Luminescence.OpticsAcceptanceAngle = 0.5",
                                                         "Optical.Luminescence.OpticsTransmission.Type = 'const'",
                                                         "Optical.Luminescence.OpticsTransmission.Const = 0.8",
                                                         "Optical.Luminescence.SensorEQE.Type = 'user'",
                                                         "Optical.Luminescence.SensorEQE.User.Type = 'XY'",
                                                         "Optical.Luminescence.SensorEQE.User.X = [900 1300] nm",
                                                         "Optical.Luminescence.SensorEQE.User.Y = [0.9 0.1]"},
                           true, true));
  ASSERT_EQ(solver.detectionWeights.size(), 81u);
  // Each weight is angle times transmission times sensor efficiency. The efficiency runs linearly
  // from 0.9 at 900 nm to 0.1 at 1300 nm, so index 40, at 900 + 40 * 5 = 1100 nm, lies midway with
  // 0.5. The three weights are 0.36, 0.2 and 0.04.
  EXPECT_NEAR(solver.detectionWeights.front(), 0.5 * 0.8 * 0.9, 1e-12);
  EXPECT_NEAR(solver.detectionWeights[40], 0.5 * 0.8 * 0.5, 1e-12);  // 1100 nm
  EXPECT_NEAR(solver.detectionWeights.back(), 0.5 * 0.8 * 0.1, 1e-12);
}

// The rear light is essential here: the types are compared only when both sides are lit, and an
// unlit rear would have its Z replaced by the ideal one instead of causing an error.
TEST_F(OSolverSettings, DifferentZTypesOnTwoLitSidesAreRefused) {
  OSolverClass solver;
  const MessageList messages =
      ReadSolver(solver, kRearLight + kBasore + Lines{"Optical.TextZ.RearZ.Type = 'parameterization'",
                                            "Optical.TextZ.RearZ.Z0 = 20", "Optical.TextZ.RearZ.Zinf = 1.5",
                                            "Optical.TextZ.RearZ.Zp = 1"});
  ExpectOnlyError(messages, "FrontZ and RearZ must have identical types for optical modelling consistency");
}

TEST_F(OSolverSettings, AnUnlitSideHasIdealZAndIsNotRead) {
  OSolverClass solver;
  // A type left over from before the read. Since the rear is unlit, the read must overwrite it
  // with the ideal limit rather than leave it standing.
  solver.RearZ.Type = "Basore";
  ExpectNoError(ReadSolver(solver, kBasore));
  EXPECT_EQ(solver.FrontZ.Type, "Basore");
  EXPECT_EQ(solver.RearZ.Type, "Green02-limit");
  EXPECT_TRUE(solver.FrontText.initialised);
  // False means that the rear groups were skipped, even though kBasore holds rear settings too.
  EXPECT_FALSE(solver.RearText.initialised);
  EXPECT_FALSE(solver.RearZ.initialised);
  EXPECT_FALSE(solver.RearIllumination.enabled);
  EXPECT_NEAR(solver.FrontIllumination.usableCurrent * 1000, 46.56, 0.05);
}

TEST_F(OSolverSettings, UserZKeepsItsCurveWithTheFittedParameters) {
  Lines lines = {"Optical.TextZ.FrontZ.Type = 'user'", "Optical.TextZ.FrontZ.User.Type = 'XY'"};
  std::string x = "Optical.TextZ.FrontZ.User.X = [", y = "Optical.TextZ.FrontZ.User.Y = [";
  for (int i = 0; i < 20; ++i) {
    // Twenty points spaced evenly on a logarithmic scale, from 0.05 to 0.05 * 400 = 20, so that
    // weak and strong absorption both constrain the fit.
    const double aw = 0.05 * std::pow(400.0, i / 19.0);
    // The X axis is an absorption coefficient, so the product is divided by the thickness: 0.05 /
    // 0.018 is about 2.8 cm-1 and 20 / 0.018 about 1111 cm-1. The solver has to multiply by the
    // same thickness to recover the fit's variable.
    x += std::to_string(aw / CellThickness) + " ";
    y += std::to_string(ZParameterization(40, 0.8, 2.0, aw)) + " ";
  }
  lines.push_back(x + "] cm-1");
  lines.push_back(y + "]");
  OSolverClass solver;
  ExpectNoError(ReadSolver(solver, lines));
  EXPECT_EQ(solver.FrontZ.Type, "user");
  // The fit must not switch the side over to the parameterization. The parameters are filled in
  // beside the curve, and each is checked to 5 % of the value that generated the points.
  EXPECT_FALSE(solver.FrontZ.UseParameterization);
  EXPECT_NEAR(solver.FrontZ.Z0, 40, 2);
  EXPECT_NEAR(solver.FrontZ.Zp, 0.8, 0.04);
  EXPECT_NEAR(solver.FrontZ.Zinf, 2.0, 0.1);
}

TEST_F(OSolverSettings, SunSolveWithoutADocumentIsAnImportProblem) {
  // The SunSolve import itself is tested with its files; a tree without a read document
  // stops the read and leaves the import marked active.
  ParameterClass& optical = Node({}, "Optical");
  // Set directly in the evaluated tree, so the solver meets the import type with no document
  // behind it.
  optical.Lookup("GenerationModelType")->textValue = "SunSolve";
  OSolverClass solver;
  ExpectOnlyError(InitializeSolver(solver, optical, true, false), "problem when importing .sun file, please report bug");
  EXPECT_TRUE(solver.sunSolveImport.importActive);
}

// --- One solver read again and again, as in a sweep ---

TEST_F(OSolverSettings, UnchangedBasoreGroupsKeepTheirInternalReflection) {
  ParameterClass& optical = Node(kBasore, "Optical");
  OSolverClass solver;
  // The tree stays the same over the three reads. A read that adjusted Rint or the parasitic
  // absorption in place would apply the adjustment again each time, hence the exact comparisons in
  // every pass.
  for (int read = 0; read < 3; ++read) {
    ExpectNoError(InitializeSolver(solver, optical, true, false));
    EXPECT_EQ(solver.FrontBasore.Rint, 0.9) << read;
    EXPECT_EQ(solver.FrontBasore.firstGridAppp, std::vector<double>(191, 0.01)) << read;
    // The second grid has the 81 default luminescence points even though these reads do not ask
    // for luminescence.
    EXPECT_EQ(solver.FrontBasore.secondGridAppp.size(), 81u);
  }
}

TEST_F(OSolverSettings, ASideLitAgainAfterAnUnlitReadIsLitAgain) {
  ParameterClass& optical = Node({}, "Optical");
  OSolverClass solver;
  // Only the need for illumination changes, not the settings. The dark read switches the side off,
  // and the third must switch it on again although its group looks unchanged since the first read.
  for (bool illumination : {true, false, true}) {
    ExpectNoError(InitializeSolver(solver, optical, illumination, false));
    EXPECT_EQ(solver.FrontIllumination.enabled, illumination);
  }
  EXPECT_NEAR(solver.FrontIllumination.usableCurrent * 1000, 46.56, 0.05);
}

TEST_F(OSolverSettings, ChangingOnlyTheUserRangeRebinsLikeAFreshSolver) {
  const Lines user = {"Optical.Illumination.WavelengthRangeType = 'user'"};
  OSolverClass swept;
  ExpectNoError(ReadSolver(swept, user + Lines{"Optical.Illumination.WavelengthRangeUser = [300 400 500] nm"}));
  // The illumination group is the same as before and only the grid grows from three to five
  // points. Skipping the group as unchanged would leave three stale bins.
  ExpectNoError(ReadSolver(swept, user + Lines{"Optical.Illumination.WavelengthRangeUser = [300 350 400 450 1100] nm"}));
  OSolverClass fresh;
  ExpectNoError(ReadSolver(fresh, user + Lines{"Optical.Illumination.WavelengthRangeUser = [300 350 400 450 1100] nm"}));
  EXPECT_EQ(swept.FrontIllumination.wavelengths.size(), 5u);
  EXPECT_EQ(swept.FrontIllumination.wavelengths, fresh.FrontIllumination.wavelengths);
  EXPECT_EQ(swept.FrontIllumination.photonCurrent, fresh.FrontIllumination.photonCurrent);
  EXPECT_EQ(swept.FrontIllumination.usableCurrent, fresh.FrontIllumination.usableCurrent);
  // The tables are shared, so this size comes from the read of the fresh solver, which was the
  // last one.
  EXPECT_EQ(GetSpectralTables().illumAlpha.size(), 5u);
}

TEST_F(OSolverSettings, FreeCarrierAbsorptionFollowsTheModelOfEachRead) {
  OSolverClass solver;
  ExpectNoError(ReadSolver(solver, {"Material.Si.FCAModel = 'Si-BakerFinch2014'"}));
  EXPECT_TRUE(solver.fcaFromModel);
  // The same solver is read again, so both the flag and the table must drop what the silicon model
  // left behind.
  ExpectNoError(ReadSolver(solver, {"Material.Si.FCAModel = 'off'"}));
  EXPECT_FALSE(solver.fcaFromModel);
  EXPECT_EQ(GetSpectralTables().illumAlphaFCA, std::vector<double>(191, 0.0));
}

TEST_F(OSolverSettings, ChangedFlagRisesOnlyWhenAGroupChanged) {
  ParameterClass& optical = Node({}, "Optical");
  OSolverClass solver;
  ExpectNoError(InitializeSolver(solver, optical, true, false));
  EXPECT_TRUE(solver.changed);  // the first read
  ExpectNoError(InitializeSolver(solver, optical, true, false));
  EXPECT_FALSE(solver.changed);
  // Changing the value in the evaluated tree keeps all other groups untouched, so this one group
  // must be enough to raise the flag. Half of 0.1 W/cm2 per sun gives the 0.05 below.
  optical.Lookup("FrontIllumination.Scale")->doubleValue = 0.5;
  ExpectNoError(InitializeSolver(solver, optical, true, false));
  EXPECT_TRUE(solver.changed);
  EXPECT_DOUBLE_EQ(solver.FrontIllumination.incidentPower, 0.05);
}

TEST_F(OSolverSettings, RepeatedReadsHoldFlatMemory) {
  ParameterClass& optical = Node(kBasore, "Optical");
  OSolverClass solver;
  // Ten reads first, so that buffers allocated once or grown to their final size are not counted
  // as growth.
  for (int read = 0; read < 10; ++read) ExpectNoError(InitializeSolver(solver, optical, true, true));
  const size_t before = mallinfo2().uordblks;
  for (int read = 0; read < 100; ++read) ExpectNoError(InitializeSolver(solver, optical, true, true));
  const size_t after = mallinfo2().uordblks;
  // The allowance of 65536 bytes over 100 reads is about 655 bytes per read. Losing a single table
  // of 191 doubles, 1528 bytes, in each read would add up to 152800 bytes and fail.
  EXPECT_LT(after, before + 64 * 1024) << "bytes in use grew from " << before << " to " << after;
}

TEST_F(OSolverSettings, AFailedFitOfAUserZIsReturnedWhileTheReadGoesOn) {
  std::string x = "Optical.TextZ.FrontZ.User.X = [", y = "Optical.TextZ.FrontZ.User.Y = [";
  for (int i = 0; i < 12; ++i) {
    x += std::to_string((0.05 + i * 1.5) / CellThickness) + " ";
    // The values jump between 2 and 8 from point to point, which no smooth curve in the three Z
    // parameters can follow, so the fit is bound to fail.
    y += i % 2 ? "8 " : "2 ";
  }
  OSolverClass solver;
  // A recognisable value set beforehand, to show that a failed fit leaves the parameter as it was
  // instead of storing a partial result.
  solver.FrontZ.Z0 = 7;
  const MessageList messages =
      ReadSolver(solver, {"Optical.TextZ.FrontZ.Type = 'user'", "Optical.TextZ.FrontZ.User.Type = 'XY'", x + "] cm-1",
                          y + "]", "Optical.ScaleGeneration = 0.97"});
  ExpectOnlyError(messages, "fitting of Z-parameters failed, please check your Z inputs");
  EXPECT_EQ(solver.FrontZ.Z0, 7);
  EXPECT_EQ(solver.scaleGeneration, 0.97);  // read after the fit
  EXPECT_FALSE(solver.initialised);         // so the next read starts afresh
}
