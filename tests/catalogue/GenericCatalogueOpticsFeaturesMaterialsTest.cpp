/*
 * Applies small sets of settings lines to the generic tree and checks what it makes of them for
 * optics, numbered features and materials. A test joins its own lines to a base cell, applies
 * them, and then asks for resolved values, for which settings are active and for which lines were
 * read. The tree and the parsed lines belong to the fixture and are replaced by the next
 * application, so a query speaks of the latest one. Applying therefore has to come before any
 * query, and the messages have to be taken from the call that produced them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/GenericCatalogueFixture.h"
#include "support/DarkCellLines.h"

namespace {

using Lines = std::vector<std::string>;

// Takes the base by value, so the shared constants stay as they are and each test extends its own
// copy. The added lines go last, and that order matters: of two lines with the same name the later
// one counts. This is how tests change a setting of the base cell, for example 'Green02-limit' for
// the front light trapping into '2D-grating-limit', without removing the first line.
Lines Join(Lines base, const Lines& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// A one-dimensional dark cell: the least a generic settings file needs.
const Lines kDarkCell = DarkCellLines();

// The same cell under front illumination, optics by Text-Z.
const Lines kFrontLitCell = Join(kDarkCell, {
                                                "Solver.SolutionType = 'light JV-curve'",
                                                "Optical.GenerationModelType = 'Text-Z'",
                                                "Optical.FrontIllumination.Enable = 1",
                                                "Optical.TextZ.FrontZ.Type = 'Green02-limit'",
                                                "Optical.TextZ.FrontText.Text.Type = 'const'",
                                                "Optical.TextZ.FrontText.Text.Const = 0.96",
                                            });

// A user material with every property a quasi-neutral bulk of it requires.
const Lines kUserMaterial = UserMaterialLines();

// Adds applying and querying to the catalogue fixture. `Apply` rebuilds the trees and refills
// `lines`; `Node`, `Active` and `Used` then read that state. References from `Node` point into the
// live tree, so a value to be compared across two applications must be copied first.
class AppliedCatalogue : public GenericCatalogueTest {
 protected:
  // Declares the catalogue afresh, as each settings object does, and applies the lines once.
  MessageList Apply(const Lines& texts) {
    // The threshold lives in the registry and not in the trees, so it is put back by hand before
    // the settings are declared again.
    SettingsRegistry::declaredThreshold = INT32_MAX;
    // Declaring again lets one test apply several files in turn, each starting from the declared
    // defaults instead of the values the previous file left. The templates from `SetUp` are
    // reused.
    DeclareGenericCatalogue(global, generic, *templates);
    // `ParseAndApply` clears `lines` before it fills them, and applying marks the entries of this
    // same list as used, which is what `Used` reads afterwards.
    return ParseAndApply(generic, texts, lines);
  }

  // Applies lines that must pass without any message.
  void ApplyCleanly(const Lines& texts) {
    // Both lists are reported one message at a time and without ending the test, so a single run
    // shows everything that came up. A line that was ignored because its setting is inactive
    // produces no message, so tests that care about this also ask `Used`.
    const MessageList messages = Apply(texts);
    for (const std::string& text : messages.errors) ADD_FAILURE() << "error: " << text;
    for (const std::string& text : messages.warnings) ADD_FAILURE() << "warning: " << text;
  }

  // The node of a key as the applied tree names it (elements by index); fails the test for a
  // key the walk did not name, so that a mistyped key cannot pass as an inactive setting.
  ParameterClass& Node(const std::string& key) {
    // The lookup can stop short of the full key and still return a node, so the name of what it
    // found has to be compared with what was asked. The key must not be empty, because its last
    // character is read next.
    ParameterClass* node = generic.Lookup(key);
    // A key ending in a parenthesis asks for an element itself. For 'Material.User-Si(1)' the text
    // before the last '(' is 'Material.User-Si', the name expected of the node. Searching from the
    // end keeps any index earlier in the path.
    if (key.back() == ')') {
      // An element carries its group's name; a missing element leaves the lookup at the group.
      EXPECT_EQ(node->fullName, key.substr(0, key.rfind('('))) << key;
      // The group and its elements share one name, so the name check alone would accept the group
      // when the element is missing. Only the group has the type code `Indexed`, which tells the
      // two apart.
      EXPECT_NE(node->typeCode, ParameterTypeCode::Indexed) << key << " is no element";
    } else {
      // Below an element the full name includes the index, as in
      // 'SkinFeature(2).Lumped.Electrical', so the whole key can be compared.
      EXPECT_EQ(node->fullName, key);
    }
    // The checks above do not end the test, so after a failure the caller still gets the node
    // where the lookup stopped.
    return *node;
  }
  bool Active(const std::string& key) { return Node(key).active; }

  // Whether the line of that name was read; of repeated lines only the last one can be.
  bool Used(const std::string& name) const {
    // Searching from the end finds the line that counts when a test has overridden one of the base
    // cell's lines. The flag of the earlier line with that name is not looked at.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
      if (line->name == name) return line->used;
    // Returning false alone would satisfy every `EXPECT_FALSE(Used(...))` with a mistyped name, so
    // an unknown name is a failure of its own.
    ADD_FAILURE() << "no line " << name;
    return false;
  }

  // The lines of the latest application in file order, repeated names included. Only entries the
  // parser marked valid are in it.
  SettingsLineList lines;
};

// Compares element by element, with the position in the failure text. The size is asserted first
// because the loop indexes both vectors; a mismatch leaves this helper only, and the calling test
// goes on.
void ExpectValues(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << what << " [" << i << "]";
}

// Counts entries equal to the whole text, including the unit and the closing semicolon. A text
// that is merely contained in an entry does not count.
size_t Count(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

}  // namespace

// A complete file of the kind a user would write, with illumination, two skins and a contact. It
// checks unit conversion, which optical groups wake up for front illumination alone, and finally
// that no line was left unread.
TEST_F(AppliedCatalogue, AFrontJunctionCellAppliesWithoutMessages) {
  ApplyCleanly({
      "Domain.DeviceType = 'semiconductor device'",
      "Domain.Dimensions = 1",
      "Domain.Wz = 180 um",
      "Solver.SolutionType = 'light JV-curve'",
      "Solver.Electrical.MetalModelType = 'constant-potential'",
      "Solver.Electrical.SkinJ0nieff.Type = 'user-T'",
      "Solver.Electrical.SkinJ0nieff.T = 298.15 K",
      "Bulk.Electrical.Recombination.Type = 'intrinsic'",
      "Bulk.BackgroundDoping.NA = 1e15",
      "Bulk.BackgroundDoping.ND = 0",
      "Bulk.Material = 'Si'",
      "Optical.GenerationModelType = 'Text-Z'",
      "Optical.FrontIllumination.Enable = 1",
      "Optical.FrontIllumination.Spectrum.Type = 'AM1.5g'",
      "Optical.TextZ.FrontZ.Type = 'Green02-limit'",
      "Optical.TextZ.FrontText.Text.Type = 'XY'",
      "Optical.TextZ.FrontText.Text.X = [300 600 900 1200] nm",
      "Optical.TextZ.FrontText.Text.Y = [0.90 0.97 0.96 0.95]",
      "Optical.TextZ.FrontText.Aext.Type = 'XY'",
      "Optical.TextZ.FrontText.Aext.X = [300 400 500] nm",
      "Optical.TextZ.FrontText.Aext.Y = [0.1 0.02 0]",
      "SkinFeature(1).Name = 'front emitter'",
      "SkinFeature(1).Geometry.Plane = 'front'",
      "SkinFeature(1).Lumped.Electrical.RsheetEnable = 1",
      "SkinFeature(1).Lumped.Electrical.Rsheet = 100 Ohm",
      "SkinFeature(1).Lumped.Electrical.ConductionType = 'n-type'",
      "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.ModelType = 'J0'",
      "SkinFeature(1).Lumped.Electrical.NonContactedRecombination.J0 = 20e-15",
      "SkinFeature(2).Name = 'rear BSF'",
      "SkinFeature(2).Geometry.Plane = 'rear'",
      "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.ModelType = 'J0'",
      "SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0 = 10 fA/cm2",
      "ContactFeature(1).Name = 'rear contact'",
      "ContactFeature(1).Geometry.Plane = 'rear'",
      "ContactFeature(1).OhmicResistivity = 1 mOhmcm2",
  });
  // The curves resolve in internal units: wavelengths in cm.
  const ParameterClass& text = Node("Optical.TextZ.FrontText.Text");
  ExpectValues(text.curveX, {300e-7, 600e-7, 900e-7, 1200e-7}, "Text X");
  ExpectValues(text.curveY, {0.90, 0.97, 0.96, 0.95}, "Text Y");
  ExpectValues(Node("Optical.TextZ.FrontText.Aext").curveY, {0.1, 0.02, 0}, "Aext Y");
  // No line mentions Agen, so it resolves to its declared constant, which appears as a curve with
  // a single Y value.
  ExpectValues(Node("Optical.TextZ.FrontText.Agen").curveY, {0}, "Agen, the declared constant");
  EXPECT_EQ(Node("Optical.FrontIllumination.Spectrum.Type").textValue, "AM1.5g");
  EXPECT_TRUE(Active("Optical.FrontIllumination.Spectrum"));
  EXPECT_FALSE(Active("Optical.RearIllumination.Spectrum"));
  EXPECT_TRUE(Active("Optical.TextZ.FrontZ"));
  EXPECT_FALSE(Active("Optical.TextZ.RearZ"));
  EXPECT_FALSE(Active("Optical.TextZ.RearText"));
  EXPECT_FALSE(Active("Optical.TextZ.Basore"));
  EXPECT_FALSE(Active("Optical.DefinedGeneration"));
  EXPECT_FALSE(Active("Optical.SunSolve"));
  EXPECT_EQ(Node("SkinFeature").elementCount, 2);
  // The unit is converted on reading: 10 fA/cm2 is 10e-15 A/cm2, hence 1e-14. In the same way the
  // contact's 1 mOhmcm2 below becomes 1e-3 Ohm cm2.
  EXPECT_DOUBLE_EQ(Node("SkinFeature(2).Lumped.Electrical.NonContactedRecombination.J0").doubleValue, 1e-14);
  EXPECT_DOUBLE_EQ(Node("ContactFeature(1).OhmicResistivity").doubleValue, 1e-3);
  EXPECT_EQ(Node("Material.Si.MobilityModel").textValue, "Si-Schindler2014");
  EXPECT_TRUE(Active("Material.Si.FCAModel")) << "illumination asks for free-carrier absorption";
  // Applying without messages does not prove that every line had an effect, since lines for
  // inactive settings are skipped silently. This loop closes that gap for the whole file.
  for (const SettingsFileEntry& line : lines) EXPECT_TRUE(line.used) << line.name;
}

TEST_F(AppliedCatalogue, IlluminationRequiresTheGenerationModel) {
  const MessageList light = Apply(Join(kDarkCell, {"Solver.SolutionType = 'light JV-curve'"}));
  // The exact count shows that the missing model type is reported alone, without a train of errors
  // from the settings that depend on it.
  ASSERT_EQ(light.errors.size(), 1u);
  EXPECT_EQ(light.errors[0], "missing setting for required parameter 'Optical.GenerationModelType'");
  // In the dark the whole generation model is inactive and a line for it is not read.
  ApplyCleanly(Join(kDarkCell, {"Optical.GenerationModelType = 'Text-Z'", "Optical.ScaleGeneration = 2"}));
  EXPECT_FALSE(Active("Optical.GenerationModelType"));
  EXPECT_FALSE(Active("Optical.ScaleGeneration"));
  EXPECT_FALSE(Active("Optical.FrontIllumination"));
  EXPECT_FALSE(Used("Optical.GenerationModelType"));
}

// A plain number is read as mA/cm2 and stored in A/cm2, so 150 becomes 0.15. The upper bound of
// 1e5 mA/cm2 is 100 A/cm2, and 150 passes because the stored 0.15 is compared with it; comparing
// the typed 150 with 100 would give a warning. The later 2e5 is 200 A/cm2 and does exceed the
// bound.
TEST_F(AppliedCatalogue, UniformCurrentDensityBoundsHoldInAmperesPerSquareCentimetre) {
  const Lines uniform = Join(kDarkCell, {"Solver.SolutionType = 'light JV-curve'",
                                         "Optical.GenerationModelType = 'defined-generation'",
                                         "Optical.DefinedGeneration.Type = 'uniform-Jgen'"});
  ApplyCleanly(Join(uniform, {"Optical.DefinedGeneration.UniformJgen = 150"}));
  EXPECT_DOUBLE_EQ(Node("Optical.DefinedGeneration.UniformJgen").doubleValue, 0.15);
  EXPECT_TRUE(Active("Optical.DefinedGeneration.UniformJgenFrontSubcell"));
  EXPECT_FALSE(Active("Optical.DefinedGeneration.UniformG"));
  EXPECT_FALSE(Active("Optical.FrontIllumination")) << "defined generation needs no illumination settings";
  // The wavelength range stays active although the settings of the front illumination are not.
  EXPECT_TRUE(Active("Optical.Illumination.WavelengthRangeType"));

  const MessageList high = Apply(Join(uniform, {"Optical.DefinedGeneration.UniformJgen = 2e5"}));
  // Leaving the bounds is a warning and not an error, so the file still applies.
  EXPECT_FALSE(high.hasError);
  EXPECT_EQ(high.warnings,
            std::vector<std::string>{
                "value of 'Optical.DefinedGeneration.UniformJgen' out of bounds (0 to 1e+5 mA/cm2)"});
}

// Here the bounds of 0.1 to 100 are in mA/cm2, while the value is stored in A/cm2. Comparing
// stored numbers would go wrong both ways: 40 is stored as 0.04 and would seem too low, and 150 is
// stored as 0.15 and would seem to fit. The test expects the first to pass and the second to be
// warned about.
TEST_F(AppliedCatalogue, KnownJgenIsBoundedInItsOwnUnit) {
  const Lines corrected =
      Join(kDarkCell,
           {"Solver.SolutionType = 'light JV-curve'", "Optical.GenerationModelType = 'defined-generation'",
            "Optical.DefinedGeneration.Type = 'uniform-G'", "Optical.DefinedGeneration.UniformG = 2e17",
            "Optical.CorrectToKnownJgen = 1"});
  const MessageList missing = Apply(corrected);
  ASSERT_TRUE(missing.hasError);
  EXPECT_EQ(missing.errors[0], "missing setting for required parameter 'Optical.Jgen'");

  ApplyCleanly(Join(corrected, {"Optical.Jgen = 40"}));
  EXPECT_DOUBLE_EQ(Node("Optical.Jgen").doubleValue, 0.04);

  const MessageList high = Apply(Join(corrected, {"Optical.Jgen = 150"}));
  EXPECT_FALSE(high.hasError);
  EXPECT_EQ(high.warnings,
            std::vector<std::string>{"value of 'Optical.Jgen' out of bounds (0.1 to 100 mAcm-2)"});

  // Zero also lies below the lower bound of 0.1, but it is an error and not just a warning.
  const MessageList zero = Apply(Join(corrected, {"Optical.Jgen = 0"}));
  ASSERT_TRUE(zero.hasError);
  EXPECT_EQ(zero.errors[0], "value of 'Optical.Jgen' must be greater than zero");
}

// Other curves, such as the front transmission of the base cell, accept 'const'; the spectrum
// leaves it out of its options. Choosing it is an error that lists the valid types, whereas a
// stray `Const` line is passed over without a message and the type stays 'AM1.5g'.
TEST_F(AppliedCatalogue, ASpectrumIsNeverAConstant) {
  const MessageList constant =
      Apply(Join(kFrontLitCell, {"Optical.FrontIllumination.Spectrum.Type = 'const'"}));
  ASSERT_TRUE(constant.hasError);
  EXPECT_EQ(
      constant.errors[0],
      "invalid option 'const' for parameter 'Optical.FrontIllumination.Spectrum.Type' (valid options: 'XY', "
      "'file', 'AM1.5g', 'AM0', 'monochromatic')");

  ApplyCleanly(Join(kFrontLitCell, {"Optical.FrontIllumination.Spectrum.Const = 5"}));
  EXPECT_EQ(Node("Optical.FrontIllumination.Spectrum.Type").textValue, "AM1.5g");
  EXPECT_FALSE(Used("Optical.FrontIllumination.Spectrum.Const"));

  // A monochromatic spectrum needs its wavelength and flux, in the copy whose type names it.
  const MessageList mono =
      Apply(Join(kFrontLitCell, {"Optical.FrontIllumination.Spectrum.Type = 'monochromatic'"}));
  // The flux is missing as well, but only the first error is compared, so this relies on the
  // wavelength being reported first.
  ASSERT_TRUE(mono.hasError);
  EXPECT_EQ(mono.errors[0],
            "missing setting for required parameter 'Optical.FrontIllumination.Spectrum.MonoWavelength'");
}

// The same rectangle is applied in two and in three dimensions. In two, a given PositionY is
// ignored without a message; in three, leaving it out is an error. The 3D lines add `Domain.Wy` so
// that the domain itself is complete.
TEST_F(AppliedCatalogue, TheIlluminatedAreaHasNoYInTwoDimensions) {
  const Lines area = Join(kFrontLitCell, {"Optical.FrontIllumination.Shape = 'rectangle'",
                                          "Optical.FrontIllumination.PositionX = 0 um",
                                          "Optical.FrontIllumination.SizeX = 500 um", "Domain.Wx = 1000 um"});
  ApplyCleanly(Join(area, {"Domain.Dimensions = 2", "Optical.FrontIllumination.PositionY = 3 um"}));
  EXPECT_TRUE(Active("Optical.FrontIllumination.PositionX"));
  EXPECT_FALSE(Active("Optical.FrontIllumination.PositionY"));
  EXPECT_FALSE(Active("Optical.FrontIllumination.SizeY"));
  EXPECT_FALSE(Used("Optical.FrontIllumination.PositionY"));

  const MessageList threeD = Apply(Join(area, {"Domain.Dimensions = 3", "Domain.Wy = 1000 um"}));
  ASSERT_TRUE(threeD.hasError);
  EXPECT_EQ(threeD.errors[0], "missing setting for required parameter 'Optical.FrontIllumination.PositionY'");
}

// For both QE solution types the monochromatic group is active while its own switch and wavelength
// are not, so the `Enable = 1` in the file is not read. The solution type is joined last to
// override the 'light JV-curve' of the base cell, and the skin solver lines are given for both
// types to keep the loop uniform.
TEST_F(AppliedCatalogue, TheMonochromaticSwitchBelongsToTheQESolutionTypes) {
  const Lines qe = Join(kFrontLitCell, {"Solver.QECurve.Type = 'biased'", "Solver.QECurve.Side = 'front'",
                                        "Solver.QECurve.JgenMonochromatic = 1",
                                        "Optical.MonochromaticIllumination.Enable = 1"});
  for (const char* type : {"QE-curve", "skin QE-curve"}) {
    const Lines skinSolver = {"Solver.Skin.Name = 'front'", "Solver.Skin.QFPsplit = 0.6"};
    ApplyCleanly(Join(Join(qe, skinSolver), {std::string("Solver.SolutionType = '") + type + "'"}));
    EXPECT_TRUE(Active("Optical.MonochromaticIllumination")) << type;
    EXPECT_FALSE(Active("Optical.MonochromaticIllumination.Enable")) << type;
    EXPECT_FALSE(Active("Optical.MonochromaticIllumination.Wavelength")) << type;
    EXPECT_FALSE(Used("Optical.MonochromaticIllumination.Enable")) << type;
  }
  // Otherwise the switch is read, and switched on it needs its side, wavelength and flux.
  const MessageList light = Apply(Join(kFrontLitCell, {"Optical.MonochromaticIllumination.Enable = 1"}));
  ASSERT_TRUE(light.hasError);
  EXPECT_EQ(light.errors[0],
            "missing setting for required parameter 'Optical.MonochromaticIllumination.Side'");
}

// The added type replaces 'Green02-limit' from the base cell and brings its own requirement, the
// spacing. Once that is given, 0.8 um is stored as 0.8e-4 cm, and the lattice type falls back to
// 'hexagonal' because no line sets it.
TEST_F(AppliedCatalogue, TheGratingLimitNeedsItsLatticeSpacing) {
  const Lines grating = Join(kFrontLitCell, {"Optical.TextZ.FrontZ.Type = '2D-grating-limit'"});
  const MessageList missing = Apply(grating);
  ASSERT_TRUE(missing.hasError);
  EXPECT_EQ(missing.errors[0],
            "missing setting for required parameter 'Optical.TextZ.FrontZ.LatticeSpacing'");

  ApplyCleanly(Join(grating, {"Optical.TextZ.FrontZ.LatticeSpacing = 0.8 um"}));
  EXPECT_DOUBLE_EQ(Node("Optical.TextZ.FrontZ.LatticeSpacing").doubleValue, 0.8e-4);
  EXPECT_TRUE(Active("Optical.TextZ.FrontZ.LatticeType"));
  EXPECT_EQ(Node("Optical.TextZ.FrontZ.LatticeType").textValue, "hexagonal");
  EXPECT_FALSE(Active("Optical.TextZ.FrontZ.Z0"));
}

// Front illumination is switched off and luminescence is detected at the rear, so only the rear
// needs a model. The base cell's front lines are still in the file but must go unread, and the
// rear lines are required although no light enters there.
TEST_F(AppliedCatalogue, ASideIsModelledWhereLightEntersOrLuminescenceLeaves) {
  ApplyCleanly(Join(kFrontLitCell, {
                                       "Optical.FrontIllumination.Enable = 0",
                                       "Solver.Luminescence.Enable = 1",
                                       "Optical.Luminescence.DetectionSide = 'rear'",
                                       "Optical.TextZ.RearZ.Type = 'Green02-limit'",
                                       "Optical.TextZ.RearText.Text.Type = 'const'",
                                       "Optical.TextZ.RearText.Text.Const = 0.9",
                                   }));
  EXPECT_TRUE(Active("Optical.Luminescence"));
  EXPECT_FALSE(Active("Optical.TextZ.FrontZ"));
  EXPECT_FALSE(Active("Optical.TextZ.FrontText"));
  EXPECT_TRUE(Active("Optical.TextZ.RearZ"));
  EXPECT_TRUE(Active("Optical.TextZ.RearText"));
  EXPECT_FALSE(Used("Optical.TextZ.FrontZ.Type"));
}

// A resistive device keeps the illumination and the front transmission but drops the light
// trapping, so the base cell's line for its type stays unread.
TEST_F(AppliedCatalogue, LightTrappingBelongsToSemiconductorDevices) {
  ApplyCleanly(Join(kFrontLitCell, {"Domain.DeviceType = 'resistive device'",
                                    "Bulk.BackgroundDoping.Resistivity = 1 Ohmcm"}));
  EXPECT_TRUE(Active("Optical.FrontIllumination.Enable"));
  EXPECT_FALSE(Active("Optical.TextZ.FrontZ"));
  EXPECT_TRUE(Active("Optical.TextZ.FrontText"));
  EXPECT_FALSE(Used("Optical.TextZ.FrontZ.Type"));
}

// Both choices are made for the front side, yet both need the rear reflection, even though no line
// switches on rear illumination. They differ in the front reflection, which only the second one
// asks for.
TEST_F(AppliedCatalogue, EitherSidesLightTrappingCanAskForTheRearReflection) {
  const Lines rearRtot = {
      "Optical.TextZ.RearRtot.Type = 'const'",           "Optical.TextZ.RearRtot.Const = 0.1",
      "Optical.TextZ.RearRtot.MetalCorrection = 0",      "Optical.TextZ.RearRtot.SampleTemperature = 298 K",
      "Optical.TextZ.RearRtot.SampleThickness = 180 um", "Optical.TextZ.Basore.Front.Diffuse = 1",
      "Optical.TextZ.Basore.Rear.Diffuse = 1",
  };
  for (const char* frontZ : {"from RearRtot", "from FrontRtot and RearRtot"}) {
    Lines file = Join(kFrontLitCell, rearRtot);
    file.push_back(std::string("Optical.TextZ.FrontZ.Type = '") + frontZ + "'");
    const bool both = std::string(frontZ) == "from FrontRtot and RearRtot";
    // The front reflection and the facet angle are added for the second type only. That the first
    // type applies without messages thus also shows that it does not require them.
    if (both)
      file = Join(file, {"Optical.TextZ.FrontRtot.Type = 'const'", "Optical.TextZ.FrontRtot.Const = 0.1",
                         "Optical.TextZ.FrontRtot.MetalCorrection = 0",
                         "Optical.TextZ.FrontRtot.SampleTemperature = 298 K",
                         "Optical.TextZ.FrontRtot.SampleThickness = 180 um",
                         "Optical.TextZ.FrontText.FacetAngle = 54 deg"});
    ApplyCleanly(file);
    EXPECT_TRUE(Active("Optical.TextZ.RearRtot")) << frontZ;
    // Compared with `both`, so the first type has to leave the front reflection inactive and the
    // second has to activate it.
    EXPECT_EQ(Active("Optical.TextZ.FrontRtot"), both) << frontZ;
    EXPECT_FALSE(Active("Optical.TextZ.RearText")) << "the rear transmission is not needed";
    EXPECT_TRUE(Active("Optical.TextZ.Basore")) << frontZ;
    EXPECT_FALSE(Active("Optical.TextZ.Basore.Front.Rint")) << "only the Basore type itself asks for Rint";
  }
}

// The cell is lit from the rear only, so the Basore type is set on the rear side. `RintIdeal = 1`
// does not switch `Rint` off: the 0.9 is still read and stored. `RintFirst` remains inactive since
// no line sets `RintFirstEnable`, although that switch itself is available.
TEST_F(AppliedCatalogue, TheBasoreTypeActivatesRintEvenWithIdealInternalReflection) {
  ApplyCleanly(Join(kFrontLitCell, {
                                       "Optical.FrontIllumination.Enable = 0",
                                       "Optical.RearIllumination.Enable = 1",
                                       "Optical.TextZ.RearZ.Type = 'Basore'",
                                       "Optical.TextZ.RearText.Text.Type = 'const'",
                                       "Optical.TextZ.RearText.Text.Const = 0.9",
                                       "Optical.TextZ.RearText.FacetAngle = 0 deg",
                                       "Optical.TextZ.Basore.Rear.RintIdeal = 1",
                                       "Optical.TextZ.Basore.Rear.Rint = 0.9",
                                       "Optical.TextZ.Basore.Front.Rint = 0.8",
                                       "Optical.TextZ.Basore.Front.Diffuse = 1",
                                       "Optical.TextZ.Basore.Rear.Diffuse = 0",
                                   }));
  EXPECT_TRUE(Active("Optical.TextZ.Basore.Rear.Rint"));
  EXPECT_DOUBLE_EQ(Node("Optical.TextZ.Basore.Rear.Rint").doubleValue, 0.9);
  EXPECT_TRUE(Active("Optical.TextZ.Basore.Rear.RintFirstEnable"));
  EXPECT_FALSE(Active("Optical.TextZ.Basore.Rear.RintFirst"));
  EXPECT_TRUE(Active("Optical.TextZ.RearText.FacetAngle")) << "the Basore model needs the facet angle";
}

// Both names are refused for the type of a side's transmission, and the message must list the four
// types that are accepted.
TEST_F(AppliedCatalogue, TheSubcellLimitsAreNoSideTextType) {
  for (const char* type : {"SQ subcell limit", "Beer-Lambert subcell limit"}) {
    const MessageList messages =
        Apply(Join(kFrontLitCell, {std::string("Optical.TextZ.FrontText.Type = '") + type + "'"}));
    ASSERT_TRUE(messages.hasError) << type;
    EXPECT_EQ(messages.errors[0],
              std::string("invalid option '") + type +
                  "' for parameter 'Optical.TextZ.FrontText.Type' (valid options: 'Text', "
                  "'from Rtot', 'detailed', 'local')");
  }
}

// One skin lies on the front and one on the east edge, and the 'local' types are chosen for the
// front only. Local light trapping activates the internal optics of the front skin, and local
// transmission its external optics. The edge skin has no optics lines at all, so it would also
// cause missing-setting errors if it were asked for them.
TEST_F(AppliedCatalogue, LocalTypesHandTheOpticsToTheSkinsOfThatSide) {
  const Lines skins = Join(kFrontLitCell, {
                                              "Domain.Dimensions = 2",
                                              "Domain.Wx = 1000 um",
                                              "SkinFeature(1).Name = 'front'",
                                              "SkinFeature(1).Geometry.Plane = 'front'",
                                              "SkinFeature(1).Geometry.Shape = 'full'",
                                              "SkinFeature(2).Name = 'east edge'",
                                              "SkinFeature(2).Geometry.Plane = 'east'",
                                              "SkinFeature(2).Geometry.Shape = 'full'",
                                          });
  const Lines frontSkinOptics = {
      "SkinFeature(1).Lumped.Optical.Internal.Rint = 0.9",
      "SkinFeature(1).Lumped.Optical.Internal.Diffuse = 1",
      "SkinFeature(1).Lumped.Optical.External.Text.Type = 'const'",
      "SkinFeature(1).Lumped.Optical.External.Text.Const = 0.97",
      "SkinFeature(1).Lumped.Optical.External.FacetAngle = 54 deg",
  };
  // The expected state of the front skin's two optics groups for each choice of local type. The
  // first line of a case must be the one that sets the type, because it labels the failures.
  const struct {
    Lines lines;
    bool internal;
    bool external;
  } cases[] = {
      // Local light trapping, and the front transmission with its facet angle for the Basore fit.
      {{"Optical.TextZ.FrontZ.Type = 'local'", "Optical.TextZ.FrontText.FacetAngle = 54 deg"}, true, false},
      {{"Optical.TextZ.FrontText.Type = 'local'"}, false, true},
  };
  for (const auto& c : cases) {
    // The front skin gets both halves of its optics in each case, so the half that is not needed
    // has to be ignored without a message.
    ApplyCleanly(Join(Join(skins, frontSkinOptics), c.lines));
    const std::string what = c.lines[0];
    EXPECT_EQ(Active("SkinFeature(1).Lumped.Optical.Internal"), c.internal) << what;
    EXPECT_EQ(Active("SkinFeature(1).Lumped.Optical.External"), c.external) << what;
    EXPECT_FALSE(Active("SkinFeature(2).Lumped.Optical.Internal")) << what;
    EXPECT_FALSE(Active("SkinFeature(2).Lumped.Optical.External")) << what;
  }
  // Without the skin's own optics a local type cannot be resolved.
  const MessageList missing = Apply(
      Join(skins, {"Optical.TextZ.FrontZ.Type = 'local'", "Optical.TextZ.FrontText.FacetAngle = 54 deg"}));
  ASSERT_TRUE(missing.hasError);
  EXPECT_EQ(missing.errors[0],
            "missing setting for required parameter 'SkinFeature(1).Lumped.Optical.Internal.Rint'");
}

// With the metal model of the dark cell the pad lines are skipped and not even an element is
// created, hence the count of 0. Querying 'PadFeature(1)' through `Node` would fail at that point,
// so the first half asks about the group and the line only.
TEST_F(AppliedCatalogue, PadsExistOnlyWithFiniteDifferenceMetal) {
  const Lines pad =
      Join(kDarkCell, {"PadFeature(1).Name = 'busbar pad'", "PadFeature(1).Geometry.Plane = 'front'",
                       "PadFeature(1).Electrical.Polarity = 'n-type'",
                       "PadFeature(1).Electrical.ContactResistivity = 1e-3"});
  ApplyCleanly(pad);
  EXPECT_FALSE(Active("PadFeature"));
  EXPECT_FALSE(Used("PadFeature(1).Name"));
  EXPECT_EQ(Node("PadFeature").elementCount, 0);

  ApplyCleanly(Join(pad, {"Solver.Electrical.MetalModelType = 'finite-differences'"}));
  EXPECT_TRUE(Active("PadFeature"));
  EXPECT_TRUE(Used("PadFeature(1).Name"));
  EXPECT_EQ(Node("PadFeature(1).Name").textValue, "busbar pad");
  EXPECT_DOUBLE_EQ(Node("PadFeature(1).Electrical.ContactResistivity").doubleValue, 1e-3);
}

// Each kind of feature has its own numbering: skin 1 and contact 1 exist side by side as separate
// nodes with their own values. An index need not start at 1, and it is kept as written, so a lone
// `MetalFeature(2)` gives the index list {2} and is not renumbered.
TEST_F(AppliedCatalogue, FeatureGroupsNumberTheirElementsApart) {
  ApplyCleanly(
      Join(kDarkCell,
           {"SkinFeature(1).Name = 'front'", "SkinFeature(1).Geometry.Plane = 'front'",
            "ContactFeature(1).Name = 'rear contact'", "ContactFeature(1).Geometry.Plane = 'rear'",
            "ContactFeature(1).OhmicResistivity = 1e-3", "MetalFeature(2).Name = 'finger'",
            "MetalFeature(2).Geometry.Plane = 'front'", "MetalFeature(2).Electrical.Polarity = 'n-type'"}));
  ParameterClass& skin = Node("SkinFeature(1)");
  ParameterClass& contact = Node("ContactFeature(1)");
  EXPECT_NE(&skin, &contact);
  EXPECT_EQ(Node("SkinFeature").elementCount, 1);
  EXPECT_EQ(Node("ContactFeature").elementCount, 1);
  EXPECT_EQ(Node("MetalFeature").elementIndices, std::vector<int32_t>{2});
  EXPECT_EQ(Node("SkinFeature(1).Name").textValue, "front");
  EXPECT_EQ(Node("ContactFeature(1).Name").textValue, "rear contact");
  EXPECT_EQ(Node("SkinFeature(1).Geometry.Plane").textValue, "front");
  EXPECT_EQ(Node("ContactFeature(1).Geometry.Plane").textValue, "rear");
  // Elements carry the settings of their own kind only: a skin has no contact resistivity, and a
  // contact has no lumped skin model.
  EXPECT_EQ(skin.children.count("OhmicResistivity"), 0u);
  EXPECT_EQ(contact.children.count("Lumped"), 0u);
}

// PositionZ is not an inactive setting but one a probe does not have at all, so the child count is
// checked; `Active` would fail on the unknown key. Its line is skipped without a message, while
// PositionY exists and keeps its default of 0.
TEST_F(AppliedCatalogue, AProbeHasNoDepth) {
  ApplyCleanly(Join(kDarkCell, {"Probe(1).Name = 'p1'", "Probe(1).Plane = 'front'",
                                "Probe(1).PositionX = 10 um", "Probe(1).PositionZ = 5 um"}));
  EXPECT_TRUE(Used("Probe(1).PositionX"));
  EXPECT_FALSE(Used("Probe(1).PositionZ"));
  ParameterClass& probe = Node("Probe(1)");
  EXPECT_EQ(probe.children.count("PositionZ"), 0u);
  EXPECT_DOUBLE_EQ(Node("Probe(1).PositionY").doubleValue, 0);
  std::vector<std::string> used;
  // Writing the settings back out must give the X position once, in the form 'name = value unit;',
  // and must not bring the ignored depth line back.
  generic.CollectSettingsLines(used);
  EXPECT_EQ(Count(used, "Probe(1).PositionX = 10 um;"), 1u);
  for (const std::string& line : used) EXPECT_EQ(line.find("PositionZ"), std::string::npos) << line;

  const MessageList noPlane = Apply(Join(kDarkCell, {"Probe(1).Name = 'p1'"}));
  ASSERT_TRUE(noPlane.hasError);
  EXPECT_EQ(noPlane.errors[0], "missing setting for required parameter 'Probe(1).Plane'");
}

// Only the name is given, so the mobility model and the electron affinity come from the declared
// defaults. The narrowing model is among the settings of such a material, the ion switch is not.
TEST_F(AppliedCatalogue, UserSiliconTakesTheSiliconDefaults) {
  ApplyCleanly(Join(kDarkCell, {"Bulk.Material = 'poly2'", "Material.User-Si(1).Name = 'poly2'"}));
  EXPECT_TRUE(Active("Material.User-Si(1).MobilityModel"));
  EXPECT_EQ(Node("Material.User-Si(1).MobilityModel").textValue, "Si-Schindler2014");
  EXPECT_DOUBLE_EQ(Node("Material.User-Si(1).ElectronAffinity").doubleValue, 4.05);
  // Elements are stored from position 0, so element (1) is `elements[0]`. The addresses are
  // compared: the name 'poly2', which the bulk refers to, must lead to this very node.
  EXPECT_EQ(GetRegisteredParameter("poly2"), &generic.Lookup("Material.User-Si")->elements[0]);
  ParameterClass& userSi = Node("Material.User-Si(1)");
  EXPECT_EQ(userSi.children.count("BGNModel"), 1u);
  EXPECT_EQ(userSi.children.count("IonsEnable"), 0u);
}

// The two coefficients count only under the model 'Cn-Cp'. Without it a given AugerCp is ignored;
// with it both are needed, and AugerCp is the first one reported. The choice holds per material:
// the user material switching to 'Cn-Cp' leaves the AugerCp line for Si unread.
TEST_F(AppliedCatalogue, AugerCoefficientsFollowTheAugerModel) {
  const Lines bulk = Join(Join(kDarkCell, kUserMaterial), {"Bulk.Material = 'myMat'"});
  ApplyCleanly(Join(bulk, {"Material.User(1).AugerCp = 1e-31"}));
  EXPECT_FALSE(Active("Material.User(1).AugerCp"));
  EXPECT_FALSE(Used("Material.User(1).AugerCp"));

  const MessageList missing = Apply(Join(bulk, {"Material.User(1).AugerModel = 'Cn-Cp'"}));
  ASSERT_TRUE(missing.hasError);
  EXPECT_EQ(missing.errors[0], "missing setting for required parameter 'Material.User(1).AugerCp'");

  ApplyCleanly(Join(bulk, {"Material.User(1).AugerModel = 'Cn-Cp'", "Material.User(1).AugerCp = 1e-31",
                           "Material.User(1).AugerCn = 2.8e-31", "Material.Si.AugerCp = 1e-31"}));
  EXPECT_TRUE(Active("Material.User(1).AugerCp"));
  EXPECT_TRUE(Active("Material.User(1).AugerCn"));
  EXPECT_FALSE(Active("Material.Si.AugerCp"));
  EXPECT_FALSE(Used("Material.Si.AugerCp"));

  // Silicon offers no coefficient model of its own choosing.
  const MessageList silicon = Apply(Join(kDarkCell, {"Material.Si.AugerModel = 'Cn-Cp'"}));
  ASSERT_TRUE(silicon.hasError);
  EXPECT_EQ(silicon.errors[0],
            "invalid option 'Cn-Cp' for parameter 'Material.Si.AugerModel' (valid options: 'Si-Niewelt2021', "
            "'Si-Richter2012', 'Si-Sinton1987', 'Si-Altermatt2011')");
}

// Choosing the database activates the table group with its database part, whose material and
// dataset names come from defaults, but not the `n` entry beside it. Applying the plain dark cell
// afterwards shows that the choice does not carry over to the next file.
TEST_F(AppliedCatalogue, SiliconOpticalConstantsFromTheDatabase) {
  ApplyCleanly(Join(kDarkCell, {"Material.Si.nkModel = 'database'"}));
  EXPECT_TRUE(Active("Material.Si.nk"));
  EXPECT_TRUE(Active("Material.Si.nk.Database"));
  EXPECT_EQ(Node("Material.Si.nk.Database.MaterialName").textValue, "Si");
  EXPECT_EQ(Node("Material.Si.nk.Database.DatasetName").textValue, "Green2021");
  EXPECT_FALSE(Active("Material.Si.nk.n"));

  ApplyCleanly(kDarkCell);
  EXPECT_FALSE(Active("Material.Si.nk")) << "the default 'Si-Green2021' needs no table";
}

TEST_F(AppliedCatalogue, MobileIonsNeedTheirFourSettings) {
  const Lines ions =
      Join(Join(kDarkCell, kUserMaterial), {"Bulk.Material = 'myMat'", "Material.User(1).IonsEnable = 1"});
  const MessageList missing = Apply(ions);
  ASSERT_TRUE(missing.hasError);
  EXPECT_EQ(missing.errors[0], "missing setting for required parameter 'Material.User(1).AnionMobility'");

  // An anion mobility of 0 is a valid value and gives neither an error nor a warning. The
  // densities are accepted with and without the unit.
  ApplyCleanly(Join(ions, {"Material.User(1).AnionMobility = 0", "Material.User(1).CationMobility = 1e-9",
                           "Material.User(1).N0an = 1e17 cm-3", "Material.User(1).N0cat = 1e17"}));
  for (const char* key : {"Material.User(1).AnionMobility", "Material.User(1).CationMobility",
                          "Material.User(1).N0an", "Material.User(1).N0cat"})
    EXPECT_TRUE(Active(key)) << key;
}

// The same line is given to a user material and to a user silicon. The first does not have the
// setting, so its line stays unread; the second does, and both lines pass without a message.
TEST_F(AppliedCatalogue, BandGapNarrowingIsASiliconModel) {
  ApplyCleanly(Join(Join(kDarkCell, kUserMaterial),
                    {"Bulk.Material = 'myMat'", "Material.User-Si(1).Name = 'poly'",
                     "Material.User(1).BGNModel = 'off'", "Material.User-Si(1).BGNModel = 'off'"}));
  EXPECT_EQ(Node("Material.User(1)").children.count("BGNModel"), 0u);
  EXPECT_EQ(Node("Material.User-Si(1)").children.count("BGNModel"), 1u);
  EXPECT_FALSE(Used("Material.User(1).BGNModel"));
  EXPECT_EQ(Node("Material.Si.BGNModel").textValue, "Si-Schenk1998");
}

// Goes through the default models, another model for the densities of states, user densities and a
// user intrinsic density. In each case the line with 1.00494 is ignored and the multiplier keeps
// its declared value of 1.
TEST_F(AppliedCatalogue, TheBandGapMultiplierIsNeverActive) {
  const Lines models[] = {
      {},
      {"Material.Si.DOSModel = 'Si-Green1990'"},
      {"Material.Si.DOSModel = 'user-const'", "Material.Si.Nc = 2.8e19", "Material.Si.Nv = 1.8e19"},
      {"Material.Si.ni0Model = 'user-const'", "Material.Si.ni0 = 9.65e9"},
  };
  for (const Lines& model : models) {
    ApplyCleanly(Join(Join(kDarkCell, model), {"Material.Si.BandGapMultiplier = 1.00494"}));
    EXPECT_FALSE(Active("Material.Si.BandGapMultiplier"));
    EXPECT_FALSE(Used("Material.Si.BandGapMultiplier"));
    EXPECT_DOUBLE_EQ(Node("Material.Si.BandGapMultiplier").doubleValue, 1);
  }
}

TEST_F(AppliedCatalogue, DensitiesOfStatesAcceptTheDensityUnit) {
  const Lines bulk = Join(Join(kDarkCell, kUserMaterial), {"Bulk.Material = 'myMat'"});
  ApplyCleanly(Join(bulk, {"Material.User(1).Nc = 2.8e19 cm-3"}));
  // Copied as a number because the next application declares the tree again and overwrites the
  // node.
  const double withUnit = Node("Material.User(1).Nc").doubleValue;
  ApplyCleanly(Join(bulk, {"Material.User(1).Nc = 2.8e19"}));
  EXPECT_DOUBLE_EQ(Node("Material.User(1).Nc").doubleValue, withUnit);
  EXPECT_DOUBLE_EQ(withUnit, 2.8e19);
  // One cm-3 is 1e6 m-3, so 1.8e25 m-3 is stored as 1.8e19.
  ApplyCleanly(Join(bulk, {"Material.User(1).Nv = 1.8e25 m-3"}));
  EXPECT_DOUBLE_EQ(Node("Material.User(1).Nv").doubleValue, 1.8e19);
  // A mobility unit after a density is now refused.
  EXPECT_TRUE(Apply(Join(bulk, {"Material.User(1).Nc = 2.8e19 cm2V-1s-1"})).hasError);
}

// With the bulk described by its J0, a user material needs no more than a name, and its
// semiconductor properties are neither required nor active. Appending 'quasi-neutral' overrides
// the bulk model of the same file, and the electron affinity is then the first property reported
// missing.
TEST_F(AppliedCatalogue, ABulkGivenByJ0NeedsNoSemiconductorProperties) {
  const Lines j0Bulk = Join(kDarkCell, {"Material.User(1).Name = 'myMat'", "Bulk.Material = 'myMat'",
                                        "Solver.Electrical.BulkModelType = 'equivalent-circuit'",
                                        "Bulk.Electrical.EQCInputType = 'J0'", "Bulk.Electrical.J0 = 1e-13"});
  ApplyCleanly(j0Bulk);
  for (const char* key : {"Material.User(1).ElectronAffinity", "Material.User(1).RelativePermittivity",
                          "Material.User(1).MobilityModel", "Material.User(1).HoleMobility"})
    EXPECT_FALSE(Active(key)) << key;

  const MessageList quasiNeutral = Apply(Join(j0Bulk, {"Solver.Electrical.BulkModelType = 'quasi-neutral'"}));
  ASSERT_TRUE(quasiNeutral.hasError);
  EXPECT_EQ(quasiNeutral.errors[0],
            "missing setting for required parameter 'Material.User(1).ElectronAffinity'");
}
