/*
 * Exercises the declared settings trees by applying short lists of settings lines to them and
 * checking what comes out: which nodes are active, which values and defaults they hold, which
 * errors and warnings are reported and which lines were used. Complete base files for a device, a
 * skin, a resistive device and a transient run are extended per case with a few lines, where a
 * later line overrides an earlier one of the same key. The fixture resets the tree before each
 * application and keeps the parsed lines, so activity, values and line use describe the latest
 * application and must be read before the next one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "GenericCatalogueFixture.h"
#include "foundation/ImageDataClass.h"
#include "settings/SettingsFileEntry.h"
#include "support/TempFolder.h"
#include "support/TiffFiles.h"

namespace {

using Lines = std::vector<std::string>;

// A one-dimensional semiconductor device under a light JV curve: every line such a file needs.
const Lines& DeviceFile() {
  // Built once on the first call and shared by reference, so cases extend a copy through With.
  // Cases that expect no error or no warning rely on these lines raising none themselves.
  static const Lines lines = {
      "Domain.DeviceType = 'semiconductor device'",
      "Domain.Dimensions = 1",
      "Domain.Wz = 180 um",
      "Solver.SolutionType = 'light JV-curve'",
      "Solver.Electrical.MetalModelType = 'finite-differences'",
      "Bulk.Electrical.Recombination.Type = 'intrinsic'",
      "Bulk.BackgroundDoping.NA = 1e15 cm-3",
      "Bulk.BackgroundDoping.ND = 0 cm-3",
      "Optical.GenerationModelType = 'defined-generation'",
      "Optical.DefinedGeneration.Type = 'uniform-Jgen'",
      "Optical.DefinedGeneration.UniformJgen = 40 mA/cm2",
      "PadFeature(1).Name = 'terminal'",
      "PadFeature(1).Geometry.Shape = 'full'",
      "PadFeature(1).Geometry.Plane = 'front'",
      "PadFeature(1).Electrical.Polarity = 'n-type'",
      "PadFeature(1).Electrical.ContactResistivity = 1e-3 Ohmcm2",
  };
  return lines;
}

// A semiconductor skin solved at one operating point.
const Lines& SkinFile() {
  // Gives no Domain.Dimensions or Domain.Wz, which a skin does not need, and no optical settings.
  // A case that switches to a solution type with generation has to add the optical lines itself.
  static const Lines lines = {
      "Domain.DeviceType = 'semiconductor skin'",
      "Solver.SolutionType = 'skin single-point'",
      "Solver.Illumination.Enable = 0",
      "Solver.Skin.Name = 'front'",
      "Solver.Skin.QFPsplit = 0.6 V",
      "Bulk.Electrical.Recombination.Type = 'intrinsic'",
      "Bulk.BackgroundDoping.NA = 1e15 cm-3",
      "Bulk.BackgroundDoping.ND = 0 cm-3",
  };
  return lines;
}

// A resistive device whose conductance is solved.
const Lines& ResistiveFile() {
  // Leaves out Bulk.BackgroundDoping.Resistivity on purpose, so the list is refused as it stands.
  // A case must either add the resistivity or exclude the bulk.
  static const Lines lines = {
      "Domain.DeviceType = 'resistive device'",
      "Domain.Dimensions = 1",
      "Domain.Wz = 180 um",
      "Solver.SolutionType = 'Resistance'",
      "Solver.Electrical.MetalModelType = 'finite-differences'",
      "PadFeature(1).Name = 'terminal'",
      "PadFeature(1).Geometry.Plane = 'front'",
      "PadFeature(1).Electrical.Polarity = 'n-type'",
      "PadFeature(1).Electrical.ContactResistivity = 1e-3 Ohmcm2",
  };
  return lines;
}

// Appends without removing the base line of the same key, and relies on the later line winning:
// 'Domain.Dimensions = 1' from the device file followed by 'Domain.Dimensions = 2' gives a
// two-dimensional device. The base is copied, so the shared lists stay as they are.
Lines With(const Lines& base, const Lines& more) {
  Lines all = base;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Compares whole texts, so units and spacing in a message must match exactly. It serves where the
// position of a message in the list is not part of the expectation.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Applies settings lines to a declared tree as the settings object does. Each application
// starts from the declared state, as a fresh settings object would.
class GenericCatalogueApply : public GenericCatalogueTest {
 protected:
  // Tests apply several lists in turn to the same tree; without the reset, values and activity
  // from one list would carry over into the next. The parsed entries go to the member so that
  // LineUsed can look at them afterwards.
  MessageList Apply(ParameterClass& tree, const Lines& texts) {
    tree.ResetToDefault();
    return ParseAndApply(tree, texts, lines);
  }

  // Applies the lines to the generic tree and expects no error.
  void ApplyValid(const Lines& texts) {
    // A failed ASSERT leaves only this helper, not the calling test, whose own checks still run
    // and may fail as a consequence. The empty check keeps the failure text from reading the front
    // of an empty list.
    const MessageList messages = Apply(generic, texts);
    ASSERT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
  }

  bool Active(const std::string& key) { return At(generic, key).active; }

  // The first entry of that name decides, so ask only about a key that is given once. A name that
  // no line has also yields false, so an expected false proves something only if the key is
  // spelled as in the list.
  bool LineUsed(const std::string& name) const {
    for (const SettingsFileEntry& entry : lines)
      if (entry.name == name) return entry.used;
    return false;
  }

  // Entries of the latest application with their used flags, filled through ParseAndApply.
  SettingsLineList lines;
};

}  // namespace

// Starts from an empty list to show that Syntax has no default to fall back on, then supplies it
// so that the output unit alone decides the result.
TEST_F(GenericCatalogueApply, GlobalSettingsRequireSyntaxAndCheckTheOutputUnit) {
  MessageList messages = Apply(global, {});
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "missing setting for required parameter 'Syntax'");

  messages = Apply(global, {"Syntax = 'generic'", "CoordinateOutputUnit = 'km'"});
  ASSERT_TRUE(messages.hasError);
  // The whole text is compared, so adding, removing or reordering a unit in the declaration
  // changes this expectation too.
  EXPECT_EQ(messages.errors.front(),
            "invalid option 'km' for parameter 'CoordinateOutputUnit' (valid options: 'm', 'cm', 'mm', 'um', 'nm')");

  // SaveMaps is not among these lines, so the value checked below is its default.
  messages = Apply(global, {"Syntax = 'generic'", "CoordinateOutputUnit = 'mm'"});
  EXPECT_FALSE(messages.hasError);
  EXPECT_EQ(At(global, "CoordinateOutputUnit").textValue, "mm");
  EXPECT_TRUE(At(global, "SaveMaps").boolValue);
}

// The skin list gives none of the domain sizes and must still apply without a missing-setting
// error, because an inactive setting is not asked for.
TEST_F(GenericCatalogueApply, ASkinDeviceNeedsNoDomainSize) {
  ApplyValid(SkinFile());
  for (const char* key : {"Domain.Dimensions", "Domain.Wz", "Domain.Wx", "Domain.Wy", "Domain.MultiDomain"})
    EXPECT_FALSE(Active(key)) << key;
  EXPECT_TRUE(Active("Solver.Skin"));
  EXPECT_TRUE(Active("Bulk.Electrical.Recombination")) << "a skin device models the bulk as a semiconductor";
  EXPECT_FALSE(Active("Bulk.Mesh"));
}

// OriginY is given although a two-dimensional domain has no y axis, while SizeY is left out. The
// first must be ignored without an error and the second must not be asked for.
TEST_F(GenericCatalogueApply, TwoDimensionsActivateWidthAndSubdomainsButNoDepthAxis) {
  ApplyValid(With(DeviceFile(), {"Domain.Dimensions = 2", "Domain.Wx = 100 um", "Domain.MultiDomain.Enable = 1",
                                 "Domain.MultiDomain.SubDomain(1).AreaFraction = 0.5",
                                 "Domain.MultiDomain.SubDomain(1).OriginX = 0 um",
                                 "Domain.MultiDomain.SubDomain(1).SizeX = 50 um",
                                 "Domain.MultiDomain.SubDomain(1).OriginY = 0 um"}));
  EXPECT_TRUE(Active("Domain.Wx"));
  EXPECT_TRUE(Active("Domain.MultiDomain"));
  EXPECT_FALSE(Active("Domain.Wy"));
  ParameterClass& subDomain = At(generic, "Domain.MultiDomain.SubDomain");
  // Ends the test before elements[0] is read if the list stayed empty.
  ASSERT_EQ(subDomain.elementCount, 1);
  // Settings of a numbered element are checked in the element's own children, because each element
  // carries its own activity.
  EXPECT_TRUE(subDomain.elements[0].children.at("SizeX").active);
  EXPECT_FALSE(subDomain.elements[0].children.at("OriginY").active);
  EXPECT_FALSE(subDomain.elements[0].children.at("SizeY").active);
  // A line for an inactive setting is not an error; it just stays unused.
  EXPECT_FALSE(LineUsed("Domain.MultiDomain.SubDomain(1).OriginY"));
}

// The group stays active because it holds the Enable switch itself, while the list below it goes
// inactive. The line for element 1 must then create no element: the count stays 0.
TEST_F(GenericCatalogueApply, DisabledSubdomainsStayInactive) {
  ApplyValid(With(DeviceFile(), {"Domain.Dimensions = 2", "Domain.Wx = 100 um", "Domain.MultiDomain.Enable = 0",
                                 "Domain.MultiDomain.SubDomain(1).AreaFraction = 0.5"}));
  EXPECT_TRUE(Active("Domain.MultiDomain"));
  EXPECT_FALSE(Active("Domain.MultiDomain.SubDomain"));
  EXPECT_EQ(At(generic, "Domain.MultiDomain.SubDomain").elementCount, 0);
  EXPECT_FALSE(LineUsed("Domain.MultiDomain.SubDomain(1).AreaFraction"));
}

TEST_F(GenericCatalogueApply, DomainValuesOutsideTheirBounds) {
  // The blanks before the closing bracket, as in '(1 to 3 )' and '(0 to 1  )', belong to the
  // compared messages and must not be trimmed. Wz = 0 lies below its bound of 0.1 um, which only
  // warns, and is then refused for not being positive. An AreaFraction of 0 equals its lower
  // bound, so its first error comes from the positive check; 1.2 is refused by the bound itself.
  const struct {
    Lines extra;
    const char* error;    // first error expected
    const char* warning;  // warning expected before it, or null
  } cases[] = {
      {{"Domain.Dimensions = 4"}, "value of 'Domain.Dimensions' out of bounds (1 to 3 )", nullptr},
      {{"Domain.Wz = 0 um"}, "value of 'Domain.Wz' must be greater than zero",
       "value of 'Domain.Wz' out of bounds (0.1 to 1e+3 um)"},
      {{"Domain.Dimensions = 2", "Domain.Wx = 100 um", "Domain.MultiDomain.Enable = 1",
        "Domain.MultiDomain.SubDomain(1).AreaFraction = 1.2", "Domain.MultiDomain.SubDomain(1).OriginX = 0 um",
        "Domain.MultiDomain.SubDomain(1).SizeX = 50 um"},
       "value of 'Domain.MultiDomain.SubDomain(1).AreaFraction' out of bounds (0 to 1  )",
       nullptr},
      {{"Domain.Dimensions = 2", "Domain.Wx = 100 um", "Domain.MultiDomain.Enable = 1",
        "Domain.MultiDomain.SubDomain(1).AreaFraction = 0", "Domain.MultiDomain.SubDomain(1).OriginX = 0 um",
        "Domain.MultiDomain.SubDomain(1).SizeX = 50 um"},
       "value of 'Domain.MultiDomain.SubDomain(1).AreaFraction' must be greater than zero",
       nullptr},
  };
  for (const auto& row : cases) {
    const MessageList messages = Apply(generic, With(DeviceFile(), row.extra));
    // Stops the test before front() is called on an empty error list.
    ASSERT_TRUE(messages.hasError) << row.error;
    EXPECT_EQ(messages.errors.front(), row.error);
    if (row.warning) {
      EXPECT_TRUE(Contains(messages.warnings, row.warning)) << row.warning;
    }
  }
}

// Bounds marked as warnings accept the value; those marked as errors refuse it.
TEST_F(GenericCatalogueApply, WarningBoundsAcceptTheValue) {
  // Overrides the solution type of the device file and adds what a QE curve requires, so that the
  // rows using it differ only in JgenMonochromatic.
  const Lines qeCurve = {"Solver.SolutionType = 'QE-curve'", "Solver.QECurve.Type = 'unbiased'",
                         "Solver.QECurve.Side = 'front'"};
  // JgenMonochromatic shows both kinds of bound on one setting: 150 is above the upper bound and
  // only warns, -1 is below the lower one and is refused, and 20 passes without a message. Keep
  // the line under test last in each row, since extra.back() labels the failures.
  const struct {
    Lines extra;
    bool error;
    const char* warning;  // key named by the expected warning, or null
  } cases[] = {
      {{"Domain.Wz = 0.05 um"}, false, "Domain.Wz"},
      {{"Solver.JVCurve.VtermStepSize = 'user'", "Solver.JVCurve.VtermUser = [-0.3, 0.7] V"}, false,
       "Solver.JVCurve.VtermUser"},
      {With(qeCurve, {"Solver.QECurve.JgenMonochromatic = 150 mA/cm2"}), false, "Solver.QECurve.JgenMonochromatic"},
      {With(qeCurve, {"Solver.QECurve.JgenMonochromatic = -1 mA/cm2"}), true, nullptr},
      {With(qeCurve, {"Solver.QECurve.JgenMonochromatic = 20 mA/cm2"}), false, nullptr},
  };
  for (const auto& row : cases) {
    const MessageList messages = Apply(generic, With(DeviceFile(), row.extra));
    EXPECT_EQ(messages.hasError, row.error) << row.extra.back();
    EXPECT_EQ(messages.hasWarning, row.warning != nullptr) << row.extra.back();
    if (row.warning) {
      ASSERT_FALSE(messages.warnings.empty());
      // rfind with start position 0 can match only at the beginning, so a result of 0 means that
      // the warning starts with this text. The limits that follow in the message are left
      // unchecked.
      EXPECT_EQ(messages.warnings.front().rfind(std::string("value of '") + row.warning + "' out of bounds", 0), 0u)
          << messages.warnings.front();
    }
  }
}

// Applies a device JV curve and then a skin QE curve, so groups that the first application
// activated must not linger in the second.
TEST_F(GenericCatalogueApply, SolutionTypeActivatesItsOwnGroupsOnly) {
  ApplyValid(DeviceFile());
  EXPECT_TRUE(Active("Solver.JVCurve"));
  EXPECT_FALSE(Active("Solver.JVCurve.VtermUser"));
  for (const char* key :
       {"Solver.SunsVocCurve", "Solver.SingleJVPoint", "Solver.QECurve", "Solver.ELPL", "Solver.Skin",
        "Solver.Transient", "Solver.IonPreBias"})
    EXPECT_FALSE(Active(key)) << key;
  EXPECT_TRUE(Active("Solver.RsCurve.VtermStepSize")) << "the Rs-curve step size has no condition";
  EXPECT_FALSE(Active("Solver.Tc.DeltaT"));
  // No line of the device file sets this switch, so the true value comes from the solution type.
  EXPECT_TRUE(At(generic, "Solver.Illumination.Enable").boolValue) << "forced by 'light JV-curve'";

  // Replaces the solution type of the skin list and adds the generation settings, which the skin
  // list does not contain.
  ApplyValid(With(SkinFile(), {"Solver.SolutionType = 'skin QE-curve'", "Solver.QECurve.Type = 'biased'",
                               "Solver.QECurve.JgenMonochromatic = 1 mA/cm2",
                               "Optical.GenerationModelType = 'defined-generation'",
                               "Optical.DefinedGeneration.Type = 'uniform-G'",
                               "Optical.DefinedGeneration.UniformG = 1e18 cm-3s-1"}));
  EXPECT_TRUE(Active("Solver.QECurve"));
  EXPECT_TRUE(Active("Solver.Skin"));
  // A skin needs no illuminated side here, whereas a biased QE curve of a device is refused
  // without one, as the last row of SolverErrors shows.
  EXPECT_FALSE(Active("Solver.QECurve.Side"));
}

TEST_F(GenericCatalogueApply, SolverErrors) {
  // Each row leaves or breaks one thing, and its message must be the first error. In SunsUser =
  // [0.1, 0] the first value is valid, so a single zero element is enough to refuse the whole
  // vector.
  const struct {
    Lines extra;
    const char* error;
  } cases[] = {
      {{"Solver.SolutionType = 'Tc light JV'"}, "missing setting for required parameter 'Solver.Tc.DeltaT'"},
      {{"Solver.SolutionType = 'RsCurve'"},
       "invalid option 'RsCurve' for parameter 'Solver.SolutionType' (valid options: 'single JV-point', 'Tc light "
       "JV', 'dark JV-curve', 'light JV-curve', 'sunsVoc-curve', 'QE-curve', 'Rs-curve', 'Rs-MPP', 'EL-PL', "
       "'transient', 'skin single-point', 'skin QE-curve', 'Resistance', 'RAT', 'meshing only')"},
      {{"Solver.SolutionType = 'sunsVoc-curve'", "Solver.SunsVocCurve.SunsStepSize = 'user'",
        "Solver.SunsVocCurve.SunsUser = [0.1, 0]"},
       "value of 'Solver.SunsVocCurve.SunsUser' must be greater than zero"},
      {{"Solver.SolutionType = 'QE-curve'", "Solver.QECurve.Type = 'biased'"},
       "missing setting for required parameter 'Solver.QECurve.Side'"},
  };
  for (const auto& row : cases) {
    const MessageList messages = Apply(generic, With(DeviceFile(), row.extra));
    ASSERT_TRUE(messages.hasError) << row.error;
    EXPECT_EQ(messages.errors.front(), row.error);
  }
  // Repeats the first row with DeltaT supplied, which shows that the missing temperature step was
  // its only error.
  EXPECT_FALSE(Apply(generic, With(DeviceFile(), {"Solver.SolutionType = 'Tc light JV'", "Solver.Tc.DeltaT = 2 K"}))
                   .hasError);
}

// The solution type wins over the explicit 'Enable = 1': the setting stays active but holds false,
// and its line counts as unused although nothing is reported as an error.
TEST_F(GenericCatalogueApply, DarkCurveKeepsIlluminationOffAgainstItsLine) {
  ApplyValid(With(DeviceFile(), {"Solver.SolutionType = 'dark JV-curve'", "Solver.Illumination.Enable = 1"}));
  const ParameterClass& illumination = At(generic, "Solver.Illumination.Enable");
  EXPECT_TRUE(illumination.active);
  EXPECT_FALSE(illumination.boolValue);
  EXPECT_FALSE(LineUsed("Solver.Illumination.Enable"));
  EXPECT_TRUE(Active("Solver.JVCurve"));
}

// MetalModelType comes from the device file and ExternalCircuit.Enable from the added line. Both
// belong to groups that this solution type switches off, so they are skipped without an error.
TEST_F(GenericCatalogueApply, OpticsOnlyLeavesTheElectricalGroupsInactive) {
  ApplyValid(With(DeviceFile(), {"Solver.SolutionType = 'RAT'", "ExternalCircuit.Enable = 1"}));
  for (const char* key : {"Solver.Electrical", "ExternalCircuit", "Bulk.Electrical", "Solver.PhotonRecycling.Enable"})
    EXPECT_FALSE(Active(key)) << key;
  EXPECT_FALSE(LineUsed("Solver.Electrical.MetalModelType"));
  EXPECT_FALSE(LineUsed("ExternalCircuit.Enable"));
}

// Goes through the requirements one by one: without a type the type is missing, with 'Vterm' the
// voltage is missing, and 'OC' needs no further value.
TEST_F(GenericCatalogueApply, IonPreBiasTakesTheOperatingPointOfItsOwnType) {
  const Lines preBias = With(DeviceFile(), {"Solver.Electrical.IonModelType = 'pre-bias'"});
  MessageList messages = Apply(generic, preBias);
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "missing setting for required parameter 'Solver.IonPreBias.Type'");

  messages = Apply(generic, With(preBias, {"Solver.IonPreBias.Type = 'Vterm'"}));
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "missing setting for required parameter 'Solver.IonPreBias.Vterm'");

  ApplyValid(With(preBias, {"Solver.IonPreBias.Type = 'OC'"}));
  EXPECT_TRUE(Active("Solver.IonPreBias"));
  EXPECT_FALSE(Active("Solver.IonPreBias.Vterm"));
  EXPECT_FALSE(Active("Solver.SingleJVPoint"));
  // GenerationScale is not given in any of the lines, so 1 is its default.
  EXPECT_DOUBLE_EQ(At(generic, "Solver.IonPreBias.GenerationScale").doubleValue, 1);
}

namespace {

// Extends the device file, whose 'light JV-curve' is overridden by 'transient'. Illumination is
// off, which keeps GenerationScale inactive. The static list calls DeviceFile on first use, so the
// base is built before it is copied.
const Lines& TransientFile() {
  static const Lines lines = With(DeviceFile(), {"Solver.SolutionType = 'transient'", "Solver.Illumination.Enable = 0",
                                                 "Solver.Transient.StartType = 'standard'",
                                                 "Solver.Transient.TimeSpan = 1 s", "Solver.Transient.JVType = 'OC'"});
  return lines;
}

}  // namespace

// With the start type 'standard' no generation scale for the start is wanted; 'OC' activates it,
// and as no line sets it, it takes its default of 1.
TEST_F(GenericCatalogueApply, TransientBoundsAndStart) {
  ApplyValid(TransientFile());
  EXPECT_FALSE(Active("Solver.Transient.GenerationScaleStart"));
  EXPECT_FALSE(Active("Solver.Transient.GenerationScale")) << "illumination is off";
  EXPECT_TRUE(At(generic, "Solver.Transient.SnapshotTimes").doubleVector.empty());

  ApplyValid(With(TransientFile(), {"Solver.Transient.StartType = 'OC'"}));
  EXPECT_TRUE(Active("Solver.Transient.GenerationScaleStart"));
  EXPECT_DOUBLE_EQ(At(generic, "Solver.Transient.GenerationScaleStart").doubleValue, 1);

  // Both flags are checked in each row, so the transient list itself must stay free of warnings.
  // Theta may be 0 but not 1.2; Inflation is refused at 0.9 but only warned about at 2.5; a zero
  // among the snapshot times is refused even when another entry is positive.
  const struct {
    const char* line;
    bool error;
    bool warning;
  } cases[] = {
      {"Solver.Transient.Theta = 1.2", true, false},
      {"Solver.Transient.Theta = 0", false, false},
      {"Solver.Transient.Inflation = 0.9", true, false},
      {"Solver.Transient.Inflation = 2.5", false, true},
      {"Solver.Transient.MaxInitialTimeStep = 1e-3 s", false, true},
      {"Solver.Transient.SnapshotTimes = [0.5, 0] s", true, false},
  };
  for (const auto& row : cases) {
    const MessageList messages = Apply(generic, With(TransientFile(), {row.line}));
    EXPECT_EQ(messages.hasError, row.error) << row.line;
    EXPECT_EQ(messages.hasWarning, row.warning) << row.line;
  }
}

// The J0 of the skin's contacted recombination is what brings the SkinJ0nieff group to life.
// Within it, 1e10 passes silently and 1.5e10 is accepted with a warning.
TEST_F(GenericCatalogueApply, SkinJ0NieffFollowsAJ0RecombinationLine) {
  const Lines j0Skin = With(DeviceFile(), {"SkinFeature(1).Name = 'front'", "SkinFeature(1).Geometry.Plane = 'front'",
                                           "SkinFeature(1).Lumped.Electrical.ContactedRecombination.ModelType = 'J0'",
                                           "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0 = 1e-13",
                                           "Solver.Electrical.SkinJ0nieff.Type = 'user-const'"});
  const struct {
    const char* line;
    bool warning;
  } cases[] = {
      {"Solver.Electrical.SkinJ0nieff.Const = 1e10 cm-3", false},
      {"Solver.Electrical.SkinJ0nieff.Const = 1.5e10 cm-3", true},
  };
  for (const auto& row : cases) {
    const MessageList messages = Apply(generic, With(j0Skin, {row.line}));
    ASSERT_FALSE(messages.hasError) << row.line;
    EXPECT_EQ(messages.hasWarning, row.warning) << row.line;
    EXPECT_TRUE(Active("Solver.Electrical.SkinJ0nieff.Const"));
  }
  // The plain device file has no J0 line, so after the reset the group must be inactive again.
  ApplyValid(DeviceFile());
  EXPECT_FALSE(Active("Solver.Electrical.SkinJ0nieff")) << "no recombination is given by a J0";
}

// The device file sets no temperature, so the first value is the default in kelvin. 400 K exceeds
// the upper bound of 350 K, which only warns.
TEST_F(GenericCatalogueApply, TemperatureDefaultsAndWarns) {
  ApplyValid(DeviceFile());
  EXPECT_DOUBLE_EQ(At(generic, "Thermal.T").doubleValue, 298.15);
  const MessageList messages = Apply(generic, With(DeviceFile(), {"Thermal.T = 400 K"}));
  EXPECT_FALSE(messages.hasError);
  EXPECT_TRUE(Contains(messages.warnings, "value of 'Thermal.T' out of bounds (250 to 350 K)"));
}

// Drops one of the four lines at a time, so each one is shown to be required on its own and not
// only as part of the set.
TEST_F(GenericCatalogueApply, ExternalCircuitRequiresAllFourElements) {
  const Lines circuit = {"ExternalCircuit.Rseries = 0.5 Ohmcm2", "ExternalCircuit.Rshunt = 1e4 Ohmcm2",
                         "ExternalCircuit.DiodeJ0 = 1e-9 Acm-2", "ExternalCircuit.DiodeIdeality = 2"};
  Lines enabled = With(DeviceFile(), {"ExternalCircuit.Enable = 1"});
  ApplyValid(With(enabled, circuit));
  for (size_t left = 0; left < circuit.size(); ++left) {
    Lines some = enabled;
    for (size_t k = 0; k < circuit.size(); ++k)
      if (k != left) some.push_back(circuit[k]);
    const MessageList messages = Apply(generic, some);
    // Cuts the line at its first blank to get the key: 'ExternalCircuit.Rseries = 0.5 Ohmcm2' has
    // it at index 23, which leaves 'ExternalCircuit.Rseries'.
    const std::string key = circuit[left].substr(0, circuit[left].find(' '));
    ASSERT_TRUE(messages.hasError) << key;
    EXPECT_EQ(messages.errors.front(), "missing setting for required parameter '" + key + "'");
  }
  // The list now holds Rseries twice; the later, negative value counts and is refused.
  EXPECT_TRUE(Apply(generic, With(With(enabled, circuit), {"ExternalCircuit.Rseries = -0.1 Ohmcm2"})).hasError);
  // Without the Enable line the circuit is off, so its elements are neither active nor required.
  ApplyValid(DeviceFile());
  EXPECT_FALSE(Active("ExternalCircuit.Rseries"));
}

// A resistive bulk is described by its resistivity directly, without the choice of SettingType,
// and excluding the bulk lifts that requirement.
TEST_F(GenericCatalogueApply, ResistiveBulkNeedsItsResistivityUnlessExcluded) {
  MessageList messages = Apply(generic, ResistiveFile());
  ASSERT_TRUE(messages.hasError);
  EXPECT_EQ(messages.errors.front(), "missing setting for required parameter 'Bulk.BackgroundDoping.Resistivity'");

  ApplyValid(With(ResistiveFile(), {"Bulk.BackgroundDoping.Resistivity = 1 Ohmcm"}));
  EXPECT_FALSE(Active("Bulk.BackgroundDoping.SettingType"));
  EXPECT_FALSE(Active("Bulk.Electrical.Recombination")) << "a resistive bulk has no recombination";

  ApplyValid(With(ResistiveFile(), {"Bulk.Exclude = 1"}));
  EXPECT_FALSE(Active("Bulk.BackgroundDoping.Resistivity"));

  // In a semiconductor device the resistivity is asked for only with the doping type.
  ApplyValid(With(DeviceFile(), {"Bulk.BackgroundDoping.SettingType = 'dopingtype-resistivity'",
                                 "Bulk.BackgroundDoping.DopingType = 'p-type'",
                                 "Bulk.BackgroundDoping.Resistivity = 1 Ohmcm"}));
  // The NA line of the device file is still in the list, but the chosen setting type makes it
  // inactive instead of a conflict.
  EXPECT_FALSE(Active("Bulk.BackgroundDoping.NA"));
}

// The two ends of the NA range differ: 2e17 is above 1e17 and is accepted with a warning, while a
// negative concentration is refused.
TEST_F(GenericCatalogueApply, BackgroundDopingBounds) {
  MessageList messages = Apply(generic, With(DeviceFile(), {"Bulk.BackgroundDoping.NA = 2e17 cm-3"}));
  EXPECT_FALSE(messages.hasError);
  EXPECT_TRUE(Contains(messages.warnings, "value of 'Bulk.BackgroundDoping.NA' out of bounds (0 to 1e+17 cm-3)"))
      << (messages.warnings.empty() ? "" : messages.warnings.front());
  messages = Apply(generic, With(DeviceFile(), {"Bulk.BackgroundDoping.NA = -1 cm-3"}));
  EXPECT_TRUE(messages.hasError);
}

// The bulk's material requirements are recorded when its Material line is read; the
// illumination that 'light JV-curve' forces on always asks for the optical models.
TEST_F(GenericCatalogueApply, EquivalentCircuitByJ0NeedsNoSemiconductorProperties) {
  // The same nine names are checked both ways: absent when the bulk is given by a J0, present for
  // the default bulk model. A misspelled name would pass the first check but fail the second.
  const Lines nine = {"ElectronAffinity", "RelativePermittivity", "AugerModel", "MobilityModel", "ni0Model",
                      "DOSModel",         "BandGapModel",         "CradModel",  "IonsEnable"};
  // Silicon's own ni0Model would otherwise add its DOS and band-gap models to the same list
  // when the Material group is applied.
  const Lines siliconBulk = With(DeviceFile(), {"Bulk.Material = 'Si'", "Material.Si.ni0Model = 'user-const'",
                                                "Material.Si.ni0 = 9.65e9 cm-3"});
  ApplyValid(With(siliconBulk, {"Solver.Electrical.BulkModelType = 'equivalent-circuit'",
                                "Bulk.Electrical.EQCInputType = 'J0'", "Bulk.Electrical.J0 = 1e-13 A/cm2"}));
  EXPECT_FALSE(Active("Bulk.Electrical.Recombination"));
  // Taken as a copy, so the application further down cannot change it. The index operator would
  // yield an empty list if nothing had been recorded for 'Si', and the nine absence checks would
  // then pass for no reason; finding FCAModel rules that out.
  const std::vector<std::string> byJ0 = SettingsRegistry::materialRequirements["Si"];
  EXPECT_TRUE(Contains(byJ0, "FCAModel"));
  for (const std::string& setting : nine) EXPECT_FALSE(Contains(byJ0, setting)) << setting;

  ApplyValid(siliconBulk);
  const std::vector<std::string> quasiNeutral = SettingsRegistry::materialRequirements["Si"];
  for (const std::string& setting : nine) EXPECT_TRUE(Contains(quasiNeutral, setting)) << setting;
}

// Calls the reset directly, because Apply would parse new lines right after it. The size check
// before it makes sure that there are two values to clear.
TEST_F(GenericCatalogueApply, ResetToDefaultEmptiesTheSnapshotTimes) {
  ApplyValid(With(TransientFile(), {"Solver.Transient.SnapshotTimes = [1e-3, 2e-3] s"}));
  EXPECT_EQ(At(generic, "Solver.Transient.SnapshotTimes").doubleVector.size(), 2u);
  generic.ResetToDefault();
  EXPECT_TRUE(At(generic, "Solver.Transient.SnapshotTimes").doubleVector.empty());
}

// Uses the same image lines twice and changes only the recombination type, so the type alone
// decides whether the file is imported.
TEST_F(GenericCatalogueApply, LifetimeImagesAreImportedOnlyForTheirType) {
  TempFolder folder;
  const std::filesystem::path image = folder / "tau.tif";
  // Gives every pixel its own value, so swapped rows and columns would show: row 2, column 3 holds
  // 100 + 20 + 3 = 123, while row 3, column 2 would be 132.
  WriteTiff(image, TiffLayout{}, [](uint32_t r, uint32_t c) { return static_cast<float>(100 + 10 * r + c); });
  const Lines images = {"Bulk.Electrical.Recombination.LifetimeImages.ImageList(1).File = '" + image.string() + "'",
                        "Bulk.Electrical.Recombination.LifetimeImages.ImageList(1).GenerationRate = 1e17 cm-3s-1",
                        "Bulk.Electrical.Recombination.LifetimeImages.PixelSize = 50 um"};
  ApplyValid(With(With(DeviceFile(), images), {"Bulk.Electrical.Recombination.Type = 'lifetime-images'"}));
  ParameterClass& list = At(generic, "Bulk.Electrical.Recombination.LifetimeImages.ImageList");
  ASSERT_EQ(list.elementCount, 1);
  const ParameterClass& file = list.elements[0].children.at("File");
  // The checks on the pointer and the sizes end the test before the pixel access below could go
  // through a null pointer or past the 3 rows and 4 columns.
  ASSERT_NE(file.imageData, nullptr);
  ASSERT_EQ(file.imageData->rows.size(), 3u);
  ASSERT_EQ(file.imageData->rows[0].size(), 4u);
  EXPECT_DOUBLE_EQ(file.imageData->rows[2][3], 123);
  // MinimumLifetime has no line here, so this is its default.
  EXPECT_DOUBLE_EQ(At(generic, "Bulk.Electrical.Recombination.LifetimeImages.MinimumLifetime").doubleValue, 1e-6);

  // The image lines remain in the list but the type now asks for a constant lifetime. The image
  // group must be inactive and its lines unused, without an error.
  ApplyValid(With(With(DeviceFile(), images), {"Bulk.Electrical.Recombination.Type = 'lifetime-curve'",
                                               "Bulk.Electrical.Recombination.LifetimeCurve.Type = 'const'",
                                               "Bulk.Electrical.Recombination.LifetimeCurve.Const = 1000 us"}));
  EXPECT_FALSE(Active("Bulk.Electrical.Recombination.LifetimeImages"));
  EXPECT_FALSE(LineUsed("Bulk.Electrical.Recombination.LifetimeImages.PixelSize"));
}
