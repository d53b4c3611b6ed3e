/*
 * Checks what applying settings lines to a selected syntax tree does: which messages come back and
 * which settings end up active. A case takes a complete base description, appends a few lines
 * through Apply, reads the errors with OnlyError and then looks at the tree with Active or At.
 * Apply selects the syntax anew on each call, so no case builds on the values of the one before.
 * It also keeps the parsed lines, so a test can apply them once more to the same tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimplifiedSyntaxFixture.h"

namespace {

using Names = std::vector<std::string>;

// Complete descriptions that apply without a message; a case appends lines, and a later
// line for the same setting wins.
const Names kUnitCellLines = {
    "UnitCellType = 'standard'",     "CellThickness = 160",         "FrontContactShape = 'line'",
    "FrontContactWidth = 30",        "FrontContactPitch = 1200",    "FrontContact.OhmicResistivity = 1e-3",
    "FrontMetalShape = 'H-pattern'", "FrontFingerWidth = 40",       "FrontFingerShadingFraction = 0.9",
    "FrontMetalPolarity = 'n-type'", "RearContactShape = 'full'",   "RearContact.OhmicResistivity = 1e-3",
    "RearMetalShape = 'full'",       "RearMetalPolarity = 'p-type'"};

// Gives cell sizes and contact counts where the unit cell gives a pitch. The busbar lines are
// needed because these settings carry no condition here, and both contact switches are 0 so that
// no busbar contact has to be described.
const Names kFullCellLines = {"FullCellDomainType = 'full'",
                              "CellSizeX = 15.6",
                              "CellSizeY = 15.6",
                              "CellThickness = 160",
                              "FrontContactShape = 'line'",
                              "FrontContactWidth = 30",
                              "FrontContactNumber = 100",
                              "FrontContact.OhmicResistivity = 1e-3",
                              "FrontMetalShape = 'H-pattern'",
                              "FrontFingerWidth = 40",
                              "FrontFingerShadingFraction = 0.9",
                              "FrontMetalPolarity = 'n-type'",
                              "FrontBusbarWidth = 1000",
                              "FrontBusbarContactEnable = 0",
                              "FrontEdgeDistanceX = 100",
                              "FrontEdgeDistanceY = 100",
                              "RearContactShape = 'full'",
                              "RearContact.OhmicResistivity = 1e-3",
                              "RearMetalShape = 'full'",
                              "RearMetalPolarity = 'p-type'",
                              "RearBusbarWidth = 1000",
                              "RearBusbarContactEnable = 0",
                              "BusbarNumber = 3"};

// The two skins cover both ways of giving a width: PSkin states it, while NSkin.WidthFromPitch = 1
// makes NSkin.Width inactive, so that one may be left out.
const Names kIBCStandardLines = {
    "DomainType = 'standard'",          "CellThickness = 160", "FingerPitch = 1",         "PContact.Width = 100",
    "PContact.OhmicResistivity = 1e-3", "PFinger.Width = 200", "PSkin.Width = 600",       "NContact.Width = 100",
    "NContact.OhmicResistivity = 1e-3", "NFinger.Width = 200", "NSkin.WidthFromPitch = 1"};

// Writes the polarity-dependent lines once and prefixes them with P and N: 7 common lines plus 2
// times 12 give 31.
Names IBCPadEnhancedLines() {
  Names lines = {
      "DomainType = 'pad-enhanced'", "CellThickness = 160", "FingerPitch = 1",         "BusbarPitch = 30",
      "FingersPerPad = 4",           "PSkin.Width = 600",   "NSkin.WidthFromPitch = 1"};
  for (const std::string p : {"P", "N"})
    for (const char* line :
         {"Contact.Width = 100", "Contact.OhmicResistivity = 1e-3", "Finger.Width = 200", "Finger.Length = 15",
          "Busbar.SkinWidth = 800", "Busbar.Width = 600", "Busbar.ContactEnable = 0", "Pad.SkinSizeX = 1200",
          "Pad.SkinSizeY = 1200", "Pad.SizeX = 1000", "Pad.SizeY = 1000", "Pad.ContactResistivity = 1e-3"})
      lines.push_back(p + line);
  return lines;
}

class SimplifiedSyntaxLines : public SimplifiedSyntaxFixture {
 protected:
  // Selects the syntax and applies the base lines followed by the extra ones.
  MessageList Apply(const std::string& syntax, Names base, const Names& extra = {}) {
    // Selecting first rebuilds the tree, so values and active flags left by an earlier case cannot
    // influence this one.
    Select(syntax);
    // base is a by-value copy, so appending leaves the shared constants alone. The extra lines
    // must come last to override: with "FrontContactShape = 'dot'" appended, the earlier 'line' of
    // kUnitCellLines loses.
    base.insert(base.end(), extra.begin(), extra.end());
    // The member outlives the call; without clearing it, a second Apply would replay the lines of
    // the first.
    lines.clear();
    for (const std::string& text : base) {
      SettingsFileEntry entry;
      ParseSettingsLine(entry, text);
      // A line that does not parse fails here, with its text, rather than surfacing later as a
      // puzzling missing setting.
      EXPECT_TRUE(entry.valid) << text;
      lines.push_back(entry);
    }
    return tree.ApplySettingsLines(lines);
  }

  // Reflects the last application of lines. For an undeclared key At has already failed the test,
  // so a misspelt name cannot slip through an EXPECT_FALSE.
  bool Active(const std::string& key) { return At(key).active; }

  // The entries of the latest Apply, kept so that they can be applied again without a new
  // selection.
  SettingsLineList lines;
};

// The one error of the list, or "" when there is none.
std::string OnlyError(const MessageList& messages) {
  // Returning early avoids calling front() on an empty list. Warnings are not looked at, so an
  // empty result means no errors, not no messages.
  if (messages.errors.empty()) return "";
  // With several errors this check fails but the first text is still returned, so the caller's
  // comparison shows it too.
  EXPECT_EQ(messages.errors.size(), 1u);
  return messages.errors.front();
}

}  // namespace

TEST_F(SimplifiedSyntaxLines, CompleteCellDescriptionsApplyWithoutMessages) {
  const struct {
    const char* syntax;
    Names lines;
  } cases[] = {{kUnit, kUnitCellLines},
               {kFull, kFullCellLines},
               {"IBC", kIBCStandardLines},
               {"IBC", IBCPadEnhancedLines()}};
  for (const auto& c : cases) {
    const MessageList messages = Apply(c.syntax, c.lines);
    // The streamed front() is evaluated only when the expectation fails, and then the list has an
    // entry.
    EXPECT_TRUE(messages.errors.empty()) << c.syntax << ": " << messages.errors.front();
    EXPECT_TRUE(messages.warnings.empty()) << c.syntax << ": " << messages.warnings.front();
  }
}

TEST_F(SimplifiedSyntaxLines, ShingleMetalIsRefusedForTheUnitCellAndAcceptedForTheFullCell) {
  // The appended line overrides the 'full' of the base description, and the message quotes the
  // options this tree declares.
  EXPECT_EQ(OnlyError(Apply(kUnit, kUnitCellLines, {"RearMetalShape = 'shingle'"})),
            "invalid option 'shingle' for parameter 'RearMetalShape' (valid options: 'full', 'H-pattern')");
  // Shingle metal asks for its busbar edge distance and the cell overlap.
  const Names shingle = {"RearMetalShape = 'shingle'", "RearFingerWidth = 40", "RearFingerShadingFraction = 1"};
  // CellOverlap is missing as well, yet a single error is expected; it names EdgeDistanceBusbar,
  // which is declared before CellOverlap.
  EXPECT_EQ(OnlyError(Apply(kFull, kFullCellLines, shingle)),
            "missing setting for required parameter 'EdgeDistanceBusbar'");
  Names complete = shingle;
  complete.insert(complete.end(), {"EdgeDistanceBusbar = 500", "CellOverlap = 1000"});
  const MessageList messages = Apply(kFull, kFullCellLines, complete);
  EXPECT_EQ(OnlyError(messages), "");
  EXPECT_EQ(At("RearMetalShape").textValue, "shingle");
  EXPECT_TRUE(Active("EdgeDistanceBusbar"));
  EXPECT_TRUE(Active("CellOverlap"));
  EXPECT_TRUE(Active("BusbarNumber"));  // the front metal is still an H-pattern
  // The base lines alone bring the rear metal back to 'full', so neither side is shingle and both
  // settings have to drop out again.
  ASSERT_FALSE(Apply(kFull, kFullCellLines).hasError);
  EXPECT_FALSE(Active("EdgeDistanceBusbar"));
  EXPECT_FALSE(Active("CellOverlap"));
}

TEST_F(SimplifiedSyntaxLines, IlluminationShapeLinesNeverTakeEffect) {
  // The shape lines name settings that exist in the tree but are disabled, so they raise no error
  // and change nothing. The Enable line is the counterpart that does take effect, which shows that
  // the lines were really applied.
  const Names shapeLines = {"Optical.FrontIllumination.Enable = 1",
                            "Optical.FrontIllumination.Shape = 'rectangle'", "Optical.FrontIllumination.SizeX = 1",
                            "Optical.RearIllumination.Diameter = 2"};
  const struct {
    const char* syntax;
    Names base;
  } cases[] = {{kUnit, kUnitCellLines}, {kFull, kFullCellLines}, {"IBC", kIBCStandardLines}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.syntax);
    EXPECT_EQ(OnlyError(Apply(c.syntax, c.base, shapeLines)), "");
    EXPECT_TRUE(Active("Optical.FrontIllumination.Enable"));
    EXPECT_TRUE(At("Optical.FrontIllumination.Enable").boolValue);
    for (const char* key : {"Optical.FrontIllumination.Shape", "Optical.FrontIllumination.SizeX",
                            "Optical.RearIllumination.Diameter"})
      EXPECT_FALSE(Active(key)) << key;
    // This is the default from the generic tree; the line asking for 'rectangle' has not replaced
    // it.
    EXPECT_EQ(At("Optical.FrontIllumination.Shape").textValue, "full");
    // Every sweep point applies the lines again to the same tree.
    ASSERT_FALSE(tree.ApplySettingsLines(lines).hasError);
    // The second application ran without a new selection, so a disabled mark lost during the first
    // one would show here.
    EXPECT_FALSE(Active("Optical.FrontIllumination.Shape"));
    EXPECT_TRUE(At("Optical.FrontIllumination.Shape").disabled);
  }
}

TEST_F(SimplifiedSyntaxLines, ShadingFractionsAreFractions) {
  // Both ends belong to the range: 0 and 1 pass, while -0.1 and 1.5 are errors. The two blanks
  // before the closing bracket are part of the compared text; the unit of these settings is itself
  // a blank.
  const struct {
    const char* syntax;
    Names base;
    const char* line;
    const char* error;
  } cases[] = {
      {kUnit, kUnitCellLines, "FrontFingerShadingFraction = 1.5",
       "value of 'FrontFingerShadingFraction' out of bounds (0 to 1  )"},
      {kUnit, kUnitCellLines, "FrontFingerShadingFraction = -0.1",
       "value of 'FrontFingerShadingFraction' out of bounds (0 to 1  )"},
      {kUnit, kUnitCellLines, "FrontFingerShadingFraction = 0", ""},
      {"IBC", kIBCStandardLines, "PFinger.ShadingFraction = 1.2",
       "value of 'PFinger.ShadingFraction' out of bounds (0 to 1  )"},
      {"IBC", kIBCStandardLines, "NFinger.ShadingFraction = 1", ""},
  };
  // OnlyError returns a std::string, so the comparison with the literal is by text and not by
  // pointer.
  for (const auto& c : cases) EXPECT_EQ(OnlyError(Apply(c.syntax, c.base, {c.line})), c.error) << c.line;

  // The base lines give no shading fraction, so the value read below is the declared default.
  ASSERT_FALSE(Apply("IBC", kIBCStandardLines).hasError);
  EXPECT_TRUE(Active("PFinger.ShadingFraction"));
  EXPECT_DOUBLE_EQ(At("PFinger.ShadingFraction").doubleValue, 1);
}

TEST_F(SimplifiedSyntaxLines, ContactShapeDecidesTheContactAndLocalSkinSettings) {
  // A full-area front contact has no width or pitch, and its local skins cannot be switched on.
  ASSERT_EQ(OnlyError(Apply(kUnit, kUnitCellLines, {"FrontContactShape = 'full'", "LocalFrontSkin.Enable = 1"})),
            "");
  for (const char* key :
       {"FrontContactWidth", "FrontContactPitch", "FrontContactSpacing", "LocalFrontSkin.Enable",
        "LocalFrontSkin.Width", "LocalFrontSkin.Geometry.DepthType", "LocalFrontContactSkin.Enable"})
    EXPECT_FALSE(Active(key)) << key;
  // Neither of these depends on the contact shape, so a full-area contact leaves them active.
  EXPECT_TRUE(Active("LocalFrontBusbarSkin.Enable"));
  EXPECT_TRUE(Active("FullFrontSkin.Geometry.DepthType"));

  // Each list switches on a dependent setting and leaves its value out, and the expected error
  // names that value. 'dash' needs spacing and length, so giving the spacing moves the error on to
  // the length.
  const struct {
    const char* syntax;
    Names base;
    Names extra;
    const char* error;
  } cases[] = {
      {kUnit,
       kUnitCellLines,
       {"LocalFrontSkin.Enable = 1"},
       "missing setting for required parameter 'LocalFrontSkin.Width'"},
      {kUnit,
       kUnitCellLines,
       {"FrontContactShape = 'dot'"},
       "missing setting for required parameter 'FrontContactSpacing'"},
      {kUnit,
       kUnitCellLines,
       {"FrontContactShape = 'dash'", "FrontContactSpacing = 500"},
       "missing setting for required parameter 'FrontContactLength'"},
      {kFull,
       kFullCellLines,
       {"FrontContactShape = 'dot'"},
       "missing setting for required parameter 'FrontContactNumberY'"},
      {kFull,
       kFullCellLines,
       {"LocalFrontEdgeSkin.Enable = 1"},
       "missing setting for required parameter 'LocalFrontEdgeSkin.Width'"},
      {kFull,
       kFullCellLines,
       {"LocalFrontEdgeSkin.Enable = 1", "LocalFrontEdgeSkin.Width = 0"},
       "value of 'LocalFrontEdgeSkin.Width' must be greater than zero"},
  };
  // A width of 0 satisfies the lower bound of 0 but breaks the separate rule that the value be
  // positive, hence the different wording of the last case.
  for (const auto& c : cases) EXPECT_EQ(OnlyError(Apply(c.syntax, c.base, c.extra)), c.error) << c.error;

  // A dot has a spacing but no length.
  ASSERT_EQ(OnlyError(Apply(kUnit, kUnitCellLines, {"FrontContactShape = 'dot'", "FrontContactSpacing = 500"})),
            "");
  EXPECT_TRUE(Active("FrontContactSpacing"));
  EXPECT_FALSE(Active("FrontContactLength"));
  ASSERT_EQ(OnlyError(Apply(kUnit, kUnitCellLines, {"LocalFrontSkin.Enable = 1", "LocalFrontSkin.Width = 50"})),
            "");
  EXPECT_TRUE(Active("LocalFrontSkin.Geometry.DepthType"));
  // Stays inactive although its skin is switched on, because the simplified tree disables the
  // conduction type of this skin.
  EXPECT_FALSE(Active("LocalFrontSkin.Lumped.Electrical.ConductionType"));
}

TEST_F(SimplifiedSyntaxLines, BusbarSettingsBelongToCellsWithBusbars) {
  ASSERT_FALSE(Apply(kUnit, kUnitCellLines).hasError);
  // The base lines choose the 'standard' unit cell, while these settings require
  // 'busbar-enhanced'. FrontBusbarContact follows indirectly, through its inactive switch.
  for (const char* key : {"BusbarPitch", "FrontBusbarWidth", "FrontBusbarContactEnable",
                          "FrontBusbarShadingFraction", "FrontBusbarContact"})
    EXPECT_FALSE(Active(key)) << key;

  // The rear switch is given and the front one left out, so the expected error can only concern
  // the front. The pitch of 156 mm is 15.6 cm, above the upper bound of 10 cm; that gives a
  // warning, which OnlyError does not report.
  const Names busbarEnhanced = {"UnitCellType = 'busbar-enhanced'", "BusbarPitch = 156", "FrontBusbarWidth = 1000",
                                "RearBusbarWidth = 1000", "RearBusbarContactEnable = 0"};
  EXPECT_EQ(OnlyError(Apply(kUnit, kUnitCellLines, busbarEnhanced)),
            "missing setting for required parameter 'FrontBusbarContactEnable'");
  Names contacted = busbarEnhanced;
  contacted.insert(contacted.end(),
                   {"FrontBusbarContactEnable = 1", "FrontBusbarContact.OhmicResistivity = 1e-2"});
  ASSERT_EQ(OnlyError(Apply(kUnit, kUnitCellLines, contacted)), "");
  EXPECT_TRUE(Active("FrontBusbarContact.OhmicResistivity"));
  // The rear switch is 0, so only the front busbar needs a contact description.
  EXPECT_FALSE(Active("RearBusbarContact"));
  EXPECT_DOUBLE_EQ(At("FrontBusbarShadingFraction").doubleValue, 1);

  // The full cell always has busbars, so their contact switch has to be given.
  Names withoutSwitch;
  // rfind with start position 0 can match only at the beginning, which makes it a prefix test:
  // "FrontBusbarContactEnable = 0" yields 0 and is dropped, "RearBusbarContactEnable = 0" yields
  // npos and stays.
  for (const std::string& line : kFullCellLines)
    if (line.rfind("FrontBusbarContactEnable", 0) != 0) withoutSwitch.push_back(line);
  EXPECT_EQ(OnlyError(Apply(kFull, withoutSwitch)),
            "missing setting for required parameter 'FrontBusbarContactEnable'");
  // Without an H-pattern there is no busbar count.
  ASSERT_EQ(OnlyError(Apply(kFull, kFullCellLines, {"FrontMetalShape = 'full'"})), "");
  // The rear metal of the base lines is 'full' too, so neither half of the OR condition holds.
  EXPECT_FALSE(Active("BusbarNumber"));
}

TEST_F(SimplifiedSyntaxLines, StandardIBCCellLeavesBusbarPadAndFullCellSettingsInactive) {
  // Choosing the finite-differences metal model meets one of the two conditions on the busbar
  // sheet resistance, so its absence below is due to the domain type alone. The same choice makes
  // the finger sheet resistances required, which is why they are given.
  ASSERT_FALSE(Apply("IBC", kIBCStandardLines,
                     {"Solver.Electrical.MetalModelType = 'finite-differences'", "PFinger.Rsheet = 0.01",
                      "NFinger.Rsheet = 0.01"})
                   .hasError);
  // Not everything here is ruled out by the domain type: the GapSkin entries wait for
  // GapSkin.Enable, which is off by default, and NSkin.Width gives way to WidthFromPitch = 1.
  Names inactive = {"FingerNumber",
                    "BusbarPitch",
                    "BusbarNumber",
                    "IncludeSolderPads",
                    "FingersPerPad",
                    "PadNumber",
                    "PadEdgeDistance",
                    "FingersToOuterPad",
                    "CellSizeX",
                    "CellSizeY",
                    "OuterFingerPolarity",
                    "PBusbarPerimeterSkin",
                    "NBusbarPerimeterSkin.Enable",
                    "WestPerimeterSkin",
                    "EastPerimeterSkin",
                    "WestEdgeSkin",
                    "EastEdgeSkin.Enable",
                    "SouthEdgeSkin",
                    "NorthEdgeSkin",
                    "GapSkin.Width",
                    "GapSkin.Geometry.DepthType",
                    "NSkin.Width"};
  for (const std::string p : {"P", "N"})
    for (const char* key : {"Finger.Length", "Busbar.SkinWidth", "Busbar.Width", "Busbar.ContactEnable",
                            "Busbar.Contact", "Busbar.ShadingFraction", "Busbar.Rsheet", "Pad.SkinSizeX",
                            "Pad.SkinSizeY", "Pad.SizeX", "Pad.SizeY", "Pad.ContactResistivity"})
      inactive.push_back(p + key);
  for (const std::string& key : inactive) EXPECT_FALSE(Active(key)) << key;
  // The counterpart keeps the test from passing on a tree where everything is inactive. A switch
  // such as GapSkin.Enable is itself active even while it is off.
  for (const char* key : {"FingerPitch", "PFinger.Rsheet", "NFinger.ShadingFraction", "PSkin.Width",
                          "GapSkin.Enable", "LocalNContactSkin.Enable", "NPShunt.Enable", "Probe", "Material"})
    EXPECT_TRUE(Active(key)) << key;
}

TEST_F(SimplifiedSyntaxLines, PadEnhancedIBCBoundsDistinguishErrorsFromWarnings) {
  // The number format of the bounds is the framework's; the cases check which message it is.
  const struct {
    const char* line;
    const char* setting;
    // True for a value below the lower bound, false for one above the upper bound, which only
    // warns. A pad size of 40 um is 0.004 cm, under 0.005 cm; 2500 um is 0.25 cm, over 0.2 cm.
    bool error;
  } cases[] = {
      {"FingersPerPad = 0", "FingersPerPad", true},
      {"FingersPerPad = 150", "FingersPerPad", false},
      {"PPad.SizeX = 40", "PPad.SizeX", true},
      {"NPad.SizeX = 2500", "NPad.SizeX", false},
  };
  for (const auto& c : cases) {
    const MessageList messages = Apply("IBC", IBCPadEnhancedLines(), {c.line});
    const std::string expected = std::string("value of '") + c.setting + "' out of bounds (";
    // These two are ASSERTs because front() is called on one of the lists below; they also make
    // sure that the message is not reported in both.
    ASSERT_EQ(messages.errors.size(), c.error ? 1u : 0u) << c.line;
    ASSERT_EQ(messages.warnings.size(), c.error ? 0u : 1u) << c.line;
    const std::string& text = c.error ? messages.errors.front() : messages.warnings.front();
    // Only the part up to the opening bracket is compared; substr returns the whole text if it is
    // shorter.
    EXPECT_EQ(text.substr(0, expected.size()), expected) << c.line;
  }
  // Busbar sheet resistance needs a pad-enhanced or full domain besides the metal model.
  const Names metalLines = {"Solver.Electrical.MetalModelType = 'finite-differences'", "PFinger.Rsheet = 0.01",
                            "NFinger.Rsheet = 0.01"};
  // NBusbar.Rsheet is missing as well; the single error names the P setting, whose group is
  // declared first.
  EXPECT_EQ(OnlyError(Apply("IBC", IBCPadEnhancedLines(), metalLines)),
            "missing setting for required parameter 'PBusbar.Rsheet'");
  Names busbarEnhanced = metalLines;
  // Overrides the 'pad-enhanced' of the base. The busbar sheet resistance does not apply to this
  // domain type, so the error above goes away without a value being given, and the pad lines left
  // in the base cause no error either.
  busbarEnhanced.push_back("DomainType = 'busbar-enhanced'");
  ASSERT_EQ(OnlyError(Apply("IBC", IBCPadEnhancedLines(), busbarEnhanced)), "");
  for (const char* key : {"PBusbar.Rsheet", "NBusbar.Rsheet", "PPad.SkinSizeX", "NPad.SizeY", "FingersPerPad"})
    EXPECT_FALSE(Active(key)) << key;
  for (const char* key : {"BusbarPitch", "PFinger.Length", "NBusbar.SkinWidth", "PBusbar.ShadingFraction"})
    EXPECT_TRUE(Active(key)) << key;
}
