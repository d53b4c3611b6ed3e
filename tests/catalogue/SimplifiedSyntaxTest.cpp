/*
 * Checks how the simplified trees are declared, without applying any lines: their keys and order,
 * options, units, bounds, conditions, disabled settings and help texts. The tests select a syntax
 * and compare the tree with tables written out here, many of them switching syntaxes in turn on
 * one tree, which relies on each selection replacing the previous one completely. Conditions are
 * compared through Resolved, which turns the relative names in the records into full setting
 * names. SideRows, IBCPolarityRows and Concat assemble the expected child orders from the parts
 * that the trees have in common.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SimplifiedSyntaxFixture.h"

namespace {

using Names = std::vector<std::string>;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SimplifiedSyntaxTest : public SimplifiedSyntaxFixture {};

// Every dotted key below the node.
std::set<std::string> AllKeys(const ParameterClass& node, const std::string& path = "") {
  // Groups are listed as well as settings, and paths are relative to the starting node, so a
  // copied group can be compared directly with its source.
  std::set<std::string> keys;
  for (const auto& [key, child] : node.children) {
    // The first level gets no leading dot: "Solver" at the top, then "Solver.Electrical" one level
    // down.
    const std::string childPath = path.empty() ? key : path + "." + key;
    keys.insert(childPath);
    keys.merge(AllKeys(child, childPath));
  }
  return keys;
}

// The full name of the setting a condition of the node names.
std::string Controlling(ParameterClass& node, const ParameterConditionRecord& condition) {
  // A condition stores its controlling setting relative to a base path, so the name has to be
  // looked up from the node that holds it. The condition of ExternalCircuit.Rseries on "Enable"
  // resolves to "ExternalCircuit.Enable".
  return node.LookupRelative(condition.basePath.parts, condition.controllingName)->fullName;
}

// A condition as resolved in the tree: controlling setting, values, and how it combines.
struct ResolvedCondition {
  std::string controlling;
  // Empty for a condition on a switch, which names no values.
  Names values;
  // The listed values are then the excluded ones: a negated 'full' on a contact shape admits
  // 'line', 'dot' and 'dash'.
  bool negated = false;
  // Joins the condition to the preceding one with OR; otherwise both have to hold.
  bool alternative = false;
  // Values are compared in order, so {"dash", "dot"} and {"dot", "dash"} count as different.
  bool operator==(const ResolvedCondition& other) const {
    return controlling == other.controlling && values == other.values && negated == other.negated &&
           alternative == other.alternative;
  }
};

// Lets a failed comparison print readable conditions, for example NOT RearContactShape in [ 'full'
// ]. It sits in the namespace of the struct so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const ResolvedCondition& c) {
  out << (c.alternative ? "OR " : "") << (c.negated ? "NOT " : "") << c.controlling << " in [";
  for (const std::string& v : c.values) out << " '" << v << "'";
  return out << " ]";
}

// Lists only the records held by the node itself, in their order. The order matters because an OR
// refers to what precedes it.
std::vector<ResolvedCondition> Resolved(ParameterClass& node) {
  std::vector<ResolvedCondition> result;
  for (const ParameterConditionRecord& c : node.conditions)
    result.push_back({Controlling(node, c), c.values, c.negated, c.alternative});
  return result;
}

// The groups that come first in the child order of all three trees.
const Names kCopiedGroups = {"Solver", "ExternalCircuit", "Bulk", "Optical", "Thermal"};

// Keeps the order of the parts and any duplicates, since the result is compared position by
// position with childOrder.
Names Concat(std::initializer_list<Names> parts) {
  Names all;
  for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The rows of one side in declaration order. A unit cell places contacts by pitch and spacing and
// has 19 rows; a full cell counts them instead and adds two edge distances and an edge skin, which
// makes 22.
Names SideRows(const std::string& side, bool unitCell) {
  Names rows = {side + "ContactShape", side + "ContactWidth"};
  if (unitCell)
    rows.insert(rows.end(), {side + "ContactPitch", side + "ContactSpacing"});
  else
    rows.insert(rows.end(), {side + "ContactNumber", side + "ContactNumberY"});
  rows.insert(rows.end(), {side + "ContactLength", side + "Contact", side + "MetalShape", side + "FingerWidth",
                           side + "FingerShadingFraction", side + "MetalRsheet", side + "MetalPolarity",
                           side + "BusbarWidth", side + "BusbarContactEnable", side + "BusbarShadingFraction"});
  // The edge distances belong between the busbar shading and the busbar contact, so they cannot
  // simply be appended at the end.
  if (!unitCell) rows.insert(rows.end(), {side + "EdgeDistanceX", side + "EdgeDistanceY"});
  rows.insert(rows.end(), {side + "BusbarContact", "Full" + side + "Skin", "Local" + side + "Skin",
                           "Local" + side + "ContactSkin", "Local" + side + "BusbarSkin"});
  if (!unitCell) rows.push_back("Local" + side + "EdgeSkin");
  return rows;
}

// Follows the declaration order, in which the pad comes after the skins rather than next to the
// busbar.
Names IBCPolarityRows(const std::string& p) {
  return {p + "Contact", p + "Finger", p + "Busbar", p + "Skin", "Local" + p + "ContactSkin", p + "Pad"};
}

}  // namespace

TEST_F(SimplifiedSyntaxTest, NameSelectsTreeIndexAndRootName) {
  const struct {
    std::string name;
    // The expected return value of Select.
    int32_t index;
    const char* ownKey;  // a setting only this tree has
  } cases[] = {
      {kUnit, SyntaxIndex::ContactUnitCell, "UnitCellType"},
      {kFull, SyntaxIndex::ContactFullCell, "FullCellDomainType"},
      {"IBC", SyntaxIndex::IBC, "DomainType"},
      // Any other text is taken as IBC; the contact-cell names compare exactly.
      {"", SyntaxIndex::IBC, "DomainType"},
      {"generic", SyntaxIndex::IBC, "DomainType"},
      {"Front and rear contact unit cell", SyntaxIndex::IBC, "DomainType"},
      {"front and rear contact full cell ", SyntaxIndex::IBC, "DomainType"},
  };
  for (const auto& c : cases) {
    // The quotes make the empty name and the trailing blank visible in a failure message.
    SCOPED_TRACE("'" + c.name + "'");
    EXPECT_EQ(Select(c.name), c.index);
    // The text is stored as given, even where it is only taken as IBC: selecting "generic" yields
    // the IBC index but keeps "generic" as the name.
    EXPECT_EQ(tree.syntaxName, c.name);
    EXPECT_EQ(tree.valueText, "semiconductor device");
    EXPECT_NE(tree.FindNode(c.ownKey), nullptr);
    // The top node keeps an empty name, so full names carry no syntax prefix.
    EXPECT_EQ(At("CellThickness").fullName, "CellThickness");
    // The root pointer has to be this tree, not some other object in which the node was declared
    // or copied.
    EXPECT_EQ(At("Probe").rootNode, &tree);
  }
}

TEST_F(SimplifiedSyntaxTest, ReselectionLeavesNothingOfTheEarlierTree) {
  // The second tree must equal the same tree selected into an empty root.
  const struct {
    const char* first;
    const char* second;
    // Written as plain numbers: 1 for the unit cell, 2 for the full cell and 3 for IBC. The case
    // that selects IBC twice shows that a repeated selection does not add rows to the existing
    // ones.
    int32_t index;
  } cases[] = {{"IBC", kUnit, 1}, {kUnit, kFull, 2}, {kFull, "IBC", 3}, {"IBC", "IBC", 3}, {kFull, kUnit, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    // Built new for each case, so it has never held another syntax.
    ParameterClass fresh;
    SelectSyntaxTree(fresh, c.second, generic, *templates);
    Select(c.first);
    EXPECT_EQ(Select(c.second), c.index);
    EXPECT_EQ(AllKeys(tree), AllKeys(fresh));
    // AllKeys returns a set, which hides order and repetition; comparing childOrder reveals a row
    // that was moved or entered twice.
    EXPECT_EQ(tree.childOrder, fresh.childOrder);
    EXPECT_EQ(tree.syntaxName, c.second);
  }
  // Both trees compared above come from the same function, so a few IBC keys are also checked by
  // name.
  Select("IBC");
  EXPECT_EQ(Select(kUnit), 1);
  for (const char* ibcOnly :
       {"DomainType", "PContact", "NPShunt", "GapSkin", "FingerPitch", "PBusbarPerimeterSkin"})
    EXPECT_EQ(tree.FindNode(ibcOnly), nullptr) << ibcOnly;
}

TEST_F(SimplifiedSyntaxTest, ContactCellTreesDeclareTheirOwnRowsInOrder) {
  Select(kUnit);
  // Comparing the whole list catches missing, additional and misplaced rows at once: 5 + 3 + 19 +
  // 19 + 2 = 48 for the unit cell, and 5 + 5 + 22 + 22 + 9 = 63 for the full cell below.
  EXPECT_EQ(tree.childOrder, Concat({kCopiedGroups,
                                     {"UnitCellType", "BusbarPitch", "CellThickness"},
                                     SideRows("Front", true),
                                     SideRows("Rear", true),
                                     {"Probe", "Material"}}));
  for (const char* fullOnly : {"FullCellDomainType", "CellSizeX", "FrontContactNumber", "FrontEdgeDistanceX",
                               "LocalFrontEdgeSkin", "BusbarNumber", "WestEdgeSkin"})
    EXPECT_EQ(tree.FindNode(fullOnly), nullptr) << fullOnly;

  Select(kFull);
  EXPECT_EQ(tree.childOrder,
            Concat({kCopiedGroups,
                    {"FullCellDomainType", "CellSizeX", "CellSizeY", "RedundantLineEnable", "CellThickness"},
                    SideRows("Front", false),
                    SideRows("Rear", false),
                    {"BusbarNumber", "EdgeDistanceBusbar", "CellOverlap", "WestEdgeSkin", "EastEdgeSkin",
                     "SouthEdgeSkin", "NorthEdgeSkin", "Probe", "Material"}}));
  for (const char* unitOnly : {"UnitCellType", "BusbarPitch", "FrontContactPitch", "RearContactSpacing"})
    EXPECT_EQ(tree.FindNode(unitOnly), nullptr) << unitOnly;
}

TEST_F(SimplifiedSyntaxTest, IBCTreeDeclaresItsRowsInOrder) {
  Select("IBC");
  // 5 copied groups, 16 general rows, 6 for each polarity and 11 at the end make 44. All P rows
  // come before the N rows.
  EXPECT_EQ(
      tree.childOrder,
      Concat({kCopiedGroups,
              {"DomainType", "CellThickness", "FingerPitch", "FingerNumber", "BusbarPitch", "BusbarNumber",
               "IncludeSolderPads", "FingersPerPad", "PadNumber", "PadEdgeDistance", "FingersToOuterPad",
               "CellSizeX", "CellSizeY", "OuterFingerPolarity", "FullFrontSkin", "NPShunt"},
              IBCPolarityRows("P"),
              IBCPolarityRows("N"),
              {"GapSkin", "PBusbarPerimeterSkin", "NBusbarPerimeterSkin", "WestPerimeterSkin", "EastPerimeterSkin",
               "WestEdgeSkin", "EastEdgeSkin", "SouthEdgeSkin", "NorthEdgeSkin", "Probe", "Material"}}));
  EXPECT_EQ(At("NPShunt").childOrder, (Names{"Enable", "OhmicResistivity", "J02"}));
  EXPECT_EQ(At("NBusbar").childOrder,
            (Names{"SkinWidth", "Width", "ContactEnable", "Contact", "ShadingFraction", "Rsheet"}));
  EXPECT_EQ(At("PPad").childOrder, (Names{"SkinSizeX", "SkinSizeY", "SizeX", "SizeY", "ContactResistivity"}));
  EXPECT_EQ(At("NFinger").childOrder, (Names{"Width", "ShadingFraction", "Length", "Rsheet"}));
  // Settings added to a copy follow the copied ones.
  EXPECT_EQ(At("PContact").childOrder.back(), "Width");
  // The one row beyond the template is the Width checked above.
  EXPECT_EQ(At("PContact").childOrder.size(), templates->contactResistivity.children.size() + 1);
  // The two rows beyond the template are WidthFromPitch and Width.
  EXPECT_EQ(At("NSkin").childOrder.size(), templates->skin.children.size() + 2);
}

TEST_F(SimplifiedSyntaxTest, MetalShapeOffersShingleOnlyInTheFullCell) {
  const struct {
    const char* syntax;
    Names options;
  } cases[] = {{kUnit, {"full", "H-pattern"}}, {kFull, {"full", "H-pattern", "shingle"}}};
  for (const auto& c : cases) {
    Select(c.syntax);
    for (const char* key : {"FrontMetalShape", "RearMetalShape"}) {
      EXPECT_EQ(At(key).typeCode, ParameterTypeCode::Option) << key;
      // The order of the options counts as well; a refused option is reported with the valid ones
      // in this order.
      EXPECT_EQ(At(key).options, c.options) << c.syntax << " " << key;
      // Without a default the shape has to be given in the settings lines.
      EXPECT_FALSE(At(key).hasDefault) << key;
    }
    EXPECT_EQ(At("RearContactShape").options, (Names{"full", "line", "dot", "dash"}));
    EXPECT_EQ(At("RearMetalPolarity").options, (Names{"n-type", "p-type"}));
  }
  Select("IBC");
  EXPECT_EQ(At("DomainType").options,
            (Names{"standard", "busbar-enhanced", "pad-enhanced", "full", "multi-domain"}));
  EXPECT_EQ(At("OuterFingerPolarity").options, (Names{"n-type", "p-type"}));
}

TEST_F(SimplifiedSyntaxTest, SettingsCarryTheirUnitsDefaultsAndBounds) {
  // Bounds in internal units (cm for lengths); "none" is no default.
  const struct {
    const char* syntax;
    const char* key;
    int32_t type;
    const char* unit;
    // The textual form of the default, with six decimals for a Double.
    const char* defaultText;
    // FrontContactPitch, for example, is entered in um, but its bounds of 1e-3 and 0.5 cm
    // correspond to 10 and 5000 um.
    double lower;
    // True if a value below the bound is an error, false if it only causes a warning; upperError
    // does the same for the upper bound.
    bool lowerError;
    double upper;
    bool upperError;
    // Independent of the lower bound: RearEdgeDistanceY and LocalFrontEdgeSkin.Width both start at
    // 0, but only the edge distance may actually be 0.
    bool positive;
  } cases[] = {
      {kUnit, "FrontFingerShadingFraction", ParameterTypeCode::Double, " ", "none", 0, true, 1, true, false},
      {kUnit, "RearBusbarShadingFraction", ParameterTypeCode::Double, " ", "1.000000", 0, true, 1, true, false},
      {kUnit, "BusbarPitch", ParameterTypeCode::Double, "mm", "none", 1, false, 10, false, true},
      {kUnit, "FrontContactPitch", ParameterTypeCode::Double, "um", "none", 1e-3, true, 0.5, false, true},
      {kUnit, "RearContactSpacing", ParameterTypeCode::Double, "um", "none", 1e-3, false, 0.5, false, true},
      {kUnit, "FrontMetalRsheet", ParameterTypeCode::Double, "Ohm", "none", 0.001, false, 1, false, true},
      {kUnit, "CellThickness", ParameterTypeCode::Double, "um", "none", 1e-5, false, 0.05, false, true},
      {kUnit, "LocalRearSkin.Width", ParameterTypeCode::Double, "um", "none", 1e-4, false, 0.03, false, true},
      {kFull, "CellSizeY", ParameterTypeCode::Double, "cm", "none", 1, false, 25, false, true},
      {kFull, "FrontContactNumber", ParameterTypeCode::Int, "", "none", 1, true, 1000, false, true},
      {kFull, "RearContactNumberY", ParameterTypeCode::Int, "", "none", 1, true, 3000, false, true},
      {kFull, "RearEdgeDistanceY", ParameterTypeCode::Double, "um", "none", 0, true, 0.1, false, false},
      {kFull, "BusbarNumber", ParameterTypeCode::Int, "", "none", 1, true, 20, false, true},
      {kFull, "CellOverlap", ParameterTypeCode::Double, "um", "none", 0, true, 0.5, false, false},
      {kFull, "LocalFrontEdgeSkin.Width", ParameterTypeCode::Double, "um", "none", 0, true, 0.3, false, true},
      {"IBC", "PFinger.ShadingFraction", ParameterTypeCode::Double, " ", "1.000000", 0, true, 1, true, false},
      {"IBC", "NBusbar.ShadingFraction", ParameterTypeCode::Double, " ", "1.000000", 0, true, 1, true, false},
      {"IBC", "FingerPitch", ParameterTypeCode::Double, "mm", "none", 0.05, false, 2, false, true},
      {"IBC", "FingerNumber", ParameterTypeCode::Int, "", "none", 20, false, 500, false, true},
      {"IBC", "FingersPerPad", ParameterTypeCode::Int, "", "none", 1, true, 100, false, true},
      {"IBC", "NPShunt.OhmicResistivity", ParameterTypeCode::Double, "Ohmcm", "none", 0, true, 1e10, false, true},
      {"IBC", "NPShunt.J02", ParameterTypeCode::Double, "A/cm", "none", 0, true, 1e-7, false, false},
      {"IBC", "NPad.SizeX", ParameterTypeCode::Double, "um", "none", 5e-3, true, 0.2, false, true},
      {"IBC", "PPad.ContactResistivity", ParameterTypeCode::Double, "Ohmcm2", "none", 1e-6, false, 1, false, true},
      {"IBC", "GapSkin.Width", ParameterTypeCode::Double, "um", "none", 1e-4, false, 0.01, false, true},
      {"IBC", "NBusbarPerimeterSkin.Width", ParameterTypeCode::Double, "um", "none", 1e-3, false, 0.5, false,
       true},
      {"IBC", "EastPerimeterSkin.Width", ParameterTypeCode::Double, "um", "none", 1e-3, false, 0.2, false, true},
  };
  for (const auto& c : cases) {
    Select(c.syntax);
    const ParameterClass& node = At(c.key);
    SCOPED_TRACE(std::string(c.syntax) + ": " + c.key);
    EXPECT_EQ(node.typeCode, c.type);
    // The unit is compared for Double settings only; the empty text in the Int rows is never
    // looked at.
    if (c.type == ParameterTypeCode::Double) {
      EXPECT_EQ(node.unit.declaredUnit, c.unit);
    }
    EXPECT_EQ(node.hasDefault ? node.textDefault : "none", c.defaultText);
    // The bounds below mean nothing unless they were declared, so the test stops here if they were
    // not.
    ASSERT_TRUE(node.hasBounds);
    // The added 1 leaves a tolerance of 1e-12 when the bound is 0, where a purely relative one
    // would vanish. No upper bound in the table is 0, so the next line can do without it.
    EXPECT_NEAR(node.lowerBound, c.lower, 1e-12 * (1 + c.lower));
    EXPECT_NEAR(node.upperBound, c.upper, 1e-12 * c.upper);
    EXPECT_EQ(node.lowerIsError, c.lowerError);
    EXPECT_EQ(node.upperIsError, c.upperError);
    EXPECT_EQ(node.mustBePositive, c.positive);
  }
  Select(kUnit);
  // The table compared the default as text; this checks the number that is stored along with it.
  EXPECT_DOUBLE_EQ(At("FrontBusbarShadingFraction").doubleDefault, 1);
  EXPECT_EQ(At("FrontBusbarContactEnable").typeCode, ParameterTypeCode::Bool);
  // Whether a busbar is contacted has to be stated; the same holds for the IBC switches checked
  // below.
  EXPECT_FALSE(At("FrontBusbarContactEnable").hasDefault);
  Select(kFull);
  EXPECT_TRUE(At("RedundantLineEnable").hasDefault);
  EXPECT_FALSE(At("RedundantLineEnable").boolDefault);
  Select("IBC");
  EXPECT_DOUBLE_EQ(At("PFinger.ShadingFraction").doubleDefault, 1);
  EXPECT_FALSE(At("IncludeSolderPads").hasDefault);
  EXPECT_FALSE(At("PBusbar.ContactEnable").hasDefault);
}

TEST_F(SimplifiedSyntaxTest, IlluminationShapeAndSkinConductionTypeAreDisabled) {
  const Names shape = {"Shape", "PositionX", "PositionY", "SizeX", "SizeY", "Diameter"};
  const struct {
    const char* syntax;
    Names disabledSkins;  // skins whose conduction type the metal polarity sets
    // Skins whose conduction type remains a setting of its own. FullFrontSkin changes sides: its
    // type is disabled in the contact cells but stays open in the IBC cell.
    Names keptSkins;
  } cases[] = {
      {kUnit,
       {"FullFrontSkin", "LocalFrontSkin", "LocalFrontContactSkin", "LocalFrontBusbarSkin", "FullRearSkin",
        "LocalRearSkin", "LocalRearContactSkin", "LocalRearBusbarSkin"},
       {}},
      {kFull,
       {"FullFrontSkin", "LocalFrontSkin", "LocalFrontContactSkin", "LocalFrontBusbarSkin", "LocalFrontEdgeSkin",
        "FullRearSkin", "LocalRearSkin", "LocalRearContactSkin", "LocalRearBusbarSkin", "LocalRearEdgeSkin"},
       {"WestEdgeSkin", "EastEdgeSkin", "SouthEdgeSkin", "NorthEdgeSkin"}},
      {"IBC",
       {"PSkin", "LocalPContactSkin", "NSkin", "LocalNContactSkin"},
       {"FullFrontSkin", "GapSkin", "PBusbarPerimeterSkin", "WestEdgeSkin"}},
  };
  for (const auto& c : cases) {
    Select(c.syntax);
    SCOPED_TRACE(c.syntax);
    for (const char* side : {"Optical.FrontIllumination.", "Optical.RearIllumination."}) {
      for (const std::string& setting : shape) EXPECT_TRUE(At(side + setting).disabled) << side << setting;
      // The illumination itself can still be switched on; only its shape and position are closed.
      EXPECT_FALSE(At(std::string(side) + "Enable").disabled) << side;
    }
    EXPECT_EQ(At("Optical").sameAsText,
              "same as 'generic' Optical settings, except that illumination shape settings are not supported");
    for (const std::string& skin : c.disabledSkins)
      EXPECT_TRUE(At(skin + ".Lumped.Electrical.ConductionType").disabled) << skin;
    for (const std::string& skin : c.keptSkins)
      EXPECT_FALSE(At(skin + ".Lumped.Electrical.ConductionType").disabled) << skin;
  }
  // The sources of the copies are left as they were.
  EXPECT_FALSE(generic.FindNode("Optical.FrontIllumination.Shape")->disabled);
  // Disabling has to act on the copy, because the same template also supplies skins that keep
  // their conduction type.
  EXPECT_FALSE(templates->skin.FindNode("Lumped.Electrical.ConductionType")->disabled);
  // Enable is added to the copies as well; in the template it would also reach skins without a
  // switch, such as PSkin.
  EXPECT_EQ(templates->skin.children.count("Enable"), 0u);
}

TEST_F(SimplifiedSyntaxTest, SkinSwitchesAreListedFirstAndGateTheirSkin) {
  // Skin, whether its Enable needs a non-'full' contact shape (the shape named), its width.
  const struct {
    const char* syntax;
    const char* skin;
    const char* enableCondition;  // null: none, else the resolved controlling setting
    Names enableValues;
    bool enableNegated;
    // Whether a Width row was added behind the copied ones.
    bool hasWidth;
  } cases[] = {
      {kUnit, "LocalFrontSkin", "FrontContactShape", {"full"}, true, true},
      {kUnit, "LocalRearContactSkin", "RearContactShape", {"full"}, true, false},
      {kUnit, "LocalFrontBusbarSkin", nullptr, {}, false, false},
      {kFull, "LocalRearEdgeSkin", "RearContactShape", {"full"}, true, true},
      {kFull, "LocalRearSkin", "RearContactShape", {"full"}, true, true},
      {kFull, "SouthEdgeSkin", nullptr, {}, false, false},
      {"IBC", "LocalNContactSkin", nullptr, {}, false, false},
      {"IBC", "GapSkin", nullptr, {}, false, true},
      {"IBC", "WestPerimeterSkin", "DomainType", {"full", "multi-domain"}, false, true},
      {"IBC", "NorthEdgeSkin", "DomainType", {"full", "multi-domain"}, false, false},
  };
  Names templateOrder;
  for (const auto& [key, child] : templates->skin.children) templateOrder.push_back(key);
  for (const auto& c : cases) {
    Select(c.syntax);
    SCOPED_TRACE(std::string(c.syntax) + ": " + c.skin);
    ParameterClass& skin = At(c.skin);
    ASSERT_FALSE(skin.childOrder.empty());
    // Enable is not part of the template, so it has to be put in front of the copied rows rather
    // than appended.
    EXPECT_EQ(skin.childOrder.front(), "Enable");
    if (c.hasWidth)
      EXPECT_EQ(skin.childOrder.back(), "Width");
    else
      EXPECT_EQ(skin.children.count("Width"), 0u);
    // The template rows plus Enable, and plus Width where the skin has one.
    EXPECT_EQ(skin.childOrder.size(), templates->skin.children.size() + (c.hasWidth ? 2 : 1));
    ParameterClass& enable = At(std::string(c.skin) + ".Enable");
    EXPECT_EQ(enable.typeCode, ParameterTypeCode::Bool);
    EXPECT_TRUE(enable.hasDefault);
    EXPECT_FALSE(enable.boolDefault);
    // Exactly one condition is expected if a setting is named, and none otherwise. The same kind
    // of skin can differ between trees: SouthEdgeSkin.Enable is unconditional in the full cell,
    // while NorthEdgeSkin.Enable depends on the domain type in the IBC cell.
    if (c.enableCondition)
      EXPECT_EQ(Resolved(enable),
                (std::vector<ResolvedCondition>{{c.enableCondition, c.enableValues, c.enableNegated, false}}));
    else
      EXPECT_TRUE(enable.conditions.empty());
    for (const std::string& key : skin.childOrder) {
      // The switch cannot depend on itself.
      if (key == "Enable") continue;
      ParameterClass& child = At(std::string(c.skin) + "." + key);
      // Width has no counterpart in the template, so the pointer is null and no copied conditions
      // are expected; the gate is then its only condition.
      const ParameterClass* source = templates->skin.FindNode(key);
      const size_t copied = source ? source->conditions.size() : 0;
      // Layer is the one row without a gate and keeps just the conditions it has in the template.
      if (key == "Layer") {
        EXPECT_EQ(child.conditions.size(), copied);
        continue;
      }
      // The copied conditions, then exactly one gate on the skin's own Enable.
      ASSERT_EQ(child.conditions.size(), copied + 1) << key;
      // The gate is expected behind the copied conditions, so the last record is the one to
      // examine.
      const ParameterConditionRecord& gate = child.conditions.back();
      EXPECT_EQ(Controlling(child, gate), std::string(c.skin) + ".Enable") << key;
      // A gate without values, negation or OR asks only that the switch is on, in addition to the
      // copied conditions.
      EXPECT_FALSE(gate.hasValues || gate.negated || gate.alternative) << key;
    }
  }
  // Skins without a switch are not gated.
  Select("IBC");
  // PSkin has no switch, so its rows carry the template's conditions and nothing more.
  EXPECT_EQ(At("PSkin").children.count("Enable"), 0u);
  EXPECT_EQ(At("PSkin.OpticalModelType").conditions.size(),
            templates->skin.FindNode("OpticalModelType")->conditions.size());
}

TEST_F(SimplifiedSyntaxTest, ContactCellConditionsNameTheSettingsOfTheirSide) {
  // Shorthand for an expected condition. The defaults describe a plain one that is neither negated
  // nor joined with OR, and no values means a switch that must be on.
  const auto on = [](std::string name, Names values, bool negated = false, bool alternative = false) {
    return ResolvedCondition{std::move(name), std::move(values), negated, alternative};
  };
  const struct {
    const char* syntax;
    std::string key;
    // The complete list in order; an empty one states that the setting is unconditional.
    // FrontBusbarWidth has none in the full cell, whereas RearBusbarWidth in the unit cell needs
    // 'busbar-enhanced'.
    std::vector<ResolvedCondition> conditions;
  } cases[] = {
      {kUnit, "UnitCellType", {}},
      {kUnit, "BusbarPitch", {on("UnitCellType", {"busbar-enhanced"})}},
      {kUnit, "RearContactWidth", {on("RearContactShape", {"full"}, true)}},
      {kUnit, "RearContactPitch", {on("RearContactShape", {"full"}, true)}},
      {kUnit, "FrontContactSpacing", {on("FrontContactShape", {"dash", "dot"})}},
      {kUnit, "RearContactLength", {on("RearContactShape", {"dash"})}},
      {kUnit, "RearFingerWidth", {on("RearMetalShape", {"full"}, true)}},
      {kUnit, "FrontFingerShadingFraction", {on("FrontMetalShape", {"full"}, true)}},
      {kUnit, "RearMetalRsheet", {on("Solver.Electrical.MetalModelType", {"finite-differences"})}},
      {kUnit, "FrontMetalPolarity", {on("Solver.Electrical.Enable", {})}},
      {kUnit, "RearBusbarWidth", {on("UnitCellType", {"busbar-enhanced"})}},
      {kUnit, "FrontBusbarContactEnable", {on("UnitCellType", {"busbar-enhanced"})}},
      {kUnit, "RearBusbarShadingFraction", {on("UnitCellType", {"busbar-enhanced"})}},
      {kUnit, "RearBusbarContact", {on("RearBusbarContactEnable", {})}},
      {kUnit, "FrontContact", {}},
      {kUnit, "FullRearSkin", {}},
      {kFull, "FrontBusbarWidth", {}},
      {kFull, "RearBusbarContactEnable", {}},
      {kFull, "RearContactNumber", {on("RearContactShape", {"full"}, true)}},
      {kFull, "FrontContactNumberY", {on("FrontContactShape", {"dash", "dot"})}},
      {kFull, "RearEdgeDistanceX", {on("RearContactShape", {"full"}, true)}},
      {kFull,
       "BusbarNumber",
       {on("FrontMetalShape", {"H-pattern"}), on("RearMetalShape", {"H-pattern"}, false, true)}},
      {kFull,
       "EdgeDistanceBusbar",
       {on("FrontMetalShape", {"shingle"}), on("RearMetalShape", {"shingle"}, false, true)}},
      {kFull, "CellOverlap", {on("FrontMetalShape", {"shingle"}), on("RearMetalShape", {"shingle"}, false, true)}},
      {kFull, "CellSizeX", {}},
  };
  for (const auto& c : cases) {
    Select(c.syntax);
    SCOPED_TRACE(std::string(c.syntax) + ": " + c.key);
    // The match is exact, so an additional condition fails just as a missing one does.
    EXPECT_EQ(Resolved(At(c.key)), c.conditions);
  }
}

TEST_F(SimplifiedSyntaxTest, IBCSettingsOutsideTheStandardCellDependOnTheDomainType) {
  // Every setting that a 'standard' domain leaves inactive, with its own conditions resolved.
  const auto on = [](std::string name, Names values, bool negated = false, bool alternative = false) {
    return ResolvedCondition{std::move(name), std::move(values), negated, alternative};
  };
  // The two domain types that describe a whole cell and share most of their settings.
  const Names fullTypes = {"full", "multi-domain"};
  Select("IBC");
  // Only a setting's own conditions are listed, so some depend on the domain type indirectly:
  // PadNumber names just IncludeSolderPads, which in turn requires 'full' or 'multi-domain'. The
  // list is not const because the loops below append to it.
  std::vector<std::pair<std::string, std::vector<ResolvedCondition>>> cases = {
      {"FingerPitch", {on("DomainType", {"standard", "busbar-enhanced", "pad-enhanced"})}},
      {"FingerNumber", {on("DomainType", fullTypes)}},
      {"BusbarPitch", {on("DomainType", {"busbar-enhanced", "pad-enhanced"})}},
      {"BusbarNumber", {on("DomainType", fullTypes)}},
      {"IncludeSolderPads", {on("DomainType", fullTypes)}},
      {"FingersPerPad", {on("DomainType", {"pad-enhanced"})}},
      {"PadNumber", {on("IncludeSolderPads", {})}},
      {"PadEdgeDistance", {on("DomainType", {"full"}), on("IncludeSolderPads", {})}},
      {"FingersToOuterPad", {on("DomainType", {"multi-domain"}), on("IncludeSolderPads", {})}},
      {"CellSizeX", {on("DomainType", fullTypes)}},
      {"CellSizeY", {on("DomainType", fullTypes)}},
      {"OuterFingerPolarity", {on("DomainType", fullTypes)}},
      {"NPShunt.J02", {on("NPShunt.Enable", {})}},
      {"PSkin.Width", {on("PSkin.WidthFromPitch", {}, true)}},
  };
  for (const char* p : {"P", "N"}) {
    // The std::string makes s + key a concatenation; two character pointers could not be added.
    const std::string s = p;
    // Covers the remaining four domain types, from 'busbar-enhanced' to 'multi-domain'.
    const auto notStandard = on("DomainType", {"standard"}, true);
    for (const char* key :
         {"Finger.Length", "Busbar.SkinWidth", "Busbar.Width", "Busbar.ContactEnable", "Busbar.ShadingFraction"})
      cases.push_back({s + key, {notStandard}});
    // The contact names only its switch; in a standard cell it is inactive because the switch is.
    cases.push_back({s + "Busbar.Contact", {on(s + "Busbar.ContactEnable", {})}});
    // Both conditions have to hold. The domain types are listed rather than using notStandard,
    // because 'busbar-enhanced' is left out as well.
    cases.push_back({s + "Busbar.Rsheet",
                     {on("Solver.Electrical.MetalModelType", {"finite-differences"}),
                      on("DomainType", {"pad-enhanced", "full", "multi-domain"})}});
    cases.push_back({s + "Finger.Rsheet", {on("Solver.Electrical.MetalModelType", {"finite-differences"})}});
    // These pad settings apply to a pad-enhanced domain or wherever solder pads are included,
    // while the Y sizes below apply to the pad-enhanced domain only.
    for (const char* key : {"Pad.SkinSizeX", "Pad.SizeX", "Pad.ContactResistivity"})
      cases.push_back({s + key, {on("DomainType", {"pad-enhanced"}), on("IncludeSolderPads", {}, false, true)}});
    for (const char* key : {"Pad.SkinSizeY", "Pad.SizeY"})
      cases.push_back({s + key, {on("DomainType", {"pad-enhanced"})}});
    // An empty list: these settings are needed for every domain type.
    for (const char* always : {"Finger.Width", "Finger.ShadingFraction", "Contact.Width", "Skin.WidthFromPitch"})
      cases.push_back({s + always, {}});
  }
  for (const char* skin :
       {"PBusbarPerimeterSkin", "NBusbarPerimeterSkin", "WestPerimeterSkin", "EastPerimeterSkin", "WestEdgeSkin",
        "EastEdgeSkin", "SouthEdgeSkin", "NorthEdgeSkin"}) {
    // Both the skin group and its switch carry the domain condition, so each is checked
    // separately.
    cases.push_back({skin, {on("DomainType", fullTypes)}});
    cases.push_back({std::string(skin) + ".Enable", {on("DomainType", fullTypes)}});
  }
  for (const auto& [key, conditions] : cases) EXPECT_EQ(Resolved(At(key)), conditions) << key;
}

TEST_F(SimplifiedSyntaxTest, CopiedGroupsProbesAndMaterialsComeFromTheirSources) {
  for (const char* syntax : {kUnit, kFull, "IBC"}) {
    Select(syntax);
    SCOPED_TRACE(syntax);
    const struct {
      const char* key;
      const char* sameAs;
    } copies[] = {
        {"Solver", "same as 'generic' Solver settings"},
        {"ExternalCircuit", "same as 'generic' ExternalCircuit settings"},
        {"Bulk", "same as 'generic' Bulk settings"},
        {"Thermal", "same as 'generic' Thermal settings"},
        {"Material", "same as 'generic' Material settings"},
    };
    for (const auto& copy : copies) {
      EXPECT_TRUE(At(copy.key).hasSameAsText) << copy.key;
      EXPECT_EQ(At(copy.key).sameAsText, copy.sameAs);
    }
    // Both sets hold paths relative to Bulk, so they match if the merged mesh settings were copied
    // along with the rest.
    EXPECT_EQ(AllKeys(At("Bulk")), AllKeys(*generic.FindNode("Bulk")));
    EXPECT_EQ(At("ExternalCircuit.Rseries").fullName, "ExternalCircuit.Rseries");
    EXPECT_EQ(At("Material.User").typeCode, ParameterTypeCode::Indexed);
    EXPECT_EQ(At("Material.User").indexName, "imat");
    // The conditions of a copied group name settings inside the simplified tree.
    ParameterClass& rseries = At("ExternalCircuit.Rseries");
    EXPECT_EQ(Controlling(rseries, rseries.conditions.front()), "ExternalCircuit.Enable");

    ParameterClass& probe = At("Probe");
    EXPECT_EQ(probe.typeCode, ParameterTypeCode::Indexed);
    EXPECT_EQ(probe.indexName, "iprobe");
    EXPECT_EQ(probe.childOrder, (Names{"Name", "Plane", "PositionX", "PositionY", "Type"}));
    EXPECT_EQ(
        probe.description,
        "a probe senses the surface potential at the defined position; a scalar output for the skin potential, "
        "or, if a metal feature is present, of the metal potential is produced");
    // Comparing through std::string tests the text, not the address of the literal. One contact
    // and one skin are picked that exist in the selected tree.
    const char* contact = std::string(syntax) == "IBC" ? "NBusbar.Contact" : "RearBusbarContact";
    EXPECT_EQ(At(contact).sameAsText, "same as 'generic' ContactFeature settings");
    // A busbar contact is a copy without additions, unlike PContact, which also gets a Width.
    EXPECT_EQ(AllKeys(At(contact)), AllKeys(templates->contactResistivity));
    const char* skin = std::string(syntax) == "IBC" ? "GapSkin" : "LocalRearSkin";
    // The reference text remains even though Enable and Width were added to this copy.
    EXPECT_EQ(At(skin).sameAsText, "same as 'generic' SkinFeature settings");
  }
}

TEST_F(SimplifiedSyntaxTest, HelpTextsKeepTheirWording) {
  const struct {
    const char* syntax;
    const char* key;
    // Compared character by character, so a change of wording in the declarations has to be
    // repeated here.
    const char* help;
  } cases[] = {
      {kUnit, "RearContactShape", "contact shape of front side; 'dot' is approximated by a square"},
      {kUnit, "FrontMetalRsheet",
       "sheet resistance of the metal finger (= finger line resistance [Ohm/cm] * finger width [cm]"},
      {kUnit, "RearBusbarShadingFraction",
       "shading fraction of the front busbars to account for reflected and scattered light still contributing to "
       "generation"},
      {kUnit, "LocalFrontSkin", "additional skin aligned to the contact geometry, with a user-defined width"},
      {kFull, "LocalRearEdgeSkin", "additional skin along the perimeter of the cell"},
      {kFull, "EdgeDistanceBusbar", "distance between edge and (the edge of) the busbar"},
      {"IBC", "NPShunt.OhmicResistivity",
       "line-specific shunt resistiviy (in Ohm times cm) for neighboring n/p skins"},
      {"IBC", "NBusbar.Rsheet",
       "sheet resistance of the metal fingers (= finger line resistance [Ohm/cm] * finger width [cm]"},
      {"IBC", "LocalNContactSkin", "additional skin aligned to the finger and busbar contact geometry"},
      {"IBC", "NBusbarPerimeterSkin", "skin properties between the outer N-busbar region and the cell edge"},
  };
  for (const auto& c : cases) {
    Select(c.syntax);
    EXPECT_EQ(At(c.key).description, c.help) << c.key;
  }
  Select("IBC");
  // Only a part of the longer description is searched for, so the rest of it can change without
  // failing this test.
  EXPECT_NE(At("DomainType").description.find("'standard' reults in a simple 2D unit cell"), std::string::npos);
  EXPECT_EQ(At("LocalPContactSkin.Enable").description, "");
  Select(kUnit);
  // A skin declared without a help text of its own keeps the description of the template, while an
  // added setting such as LocalFrontSkin.Width has an empty one.
  EXPECT_EQ(At("LocalFrontBusbarSkin").description, templates->skin.description);
  EXPECT_EQ(At("LocalFrontSkin.Width").description, "");
}

TEST_F(SimplifiedSyntaxTest, DeclarationsSetTheIndexOnlyForTheirOwnNames) {
  const struct {
    // Chooses which of the two declaring functions is called.
    bool contactCell;
    const char* name;
    // Differs from the expected result where the function must write the index, and equals it
    // where the function must leave it alone.
    int32_t before;
    // The contact cell declaration writes the index for its two names and otherwise keeps it, so
    // "" leaves ContactFullCell in place. The IBC declaration sets IBC whatever the name, even for
    // kUnit.
    int32_t after;
  } cases[] = {
      {true, kUnit, SyntaxIndex::IBC, SyntaxIndex::ContactUnitCell},
      {true, kFull, SyntaxIndex::Generic, SyntaxIndex::ContactFullCell},
      {true, "IBC", SyntaxIndex::IBC, SyntaxIndex::IBC},
      {true, "", SyntaxIndex::ContactFullCell, SyntaxIndex::ContactFullCell},
      {false, kUnit, SyntaxIndex::Generic, SyntaxIndex::IBC},
      {false, "", SyntaxIndex::ContactFullCell, SyntaxIndex::IBC},
  };
  for (const auto& c : cases) {
    ParameterClass declared;
    // Passed by reference and both read and written by the case, so each one starts from its own
    // value.
    int32_t index = c.before;
    if (c.contactCell)
      DeclareContactCellSyntax(declared, c.name, generic, *templates, index);
    else
      DeclareIBCSyntax(declared, c.name, generic, *templates, index);
    EXPECT_EQ(index, c.after) << c.name;
    // The device type is entered even when the name is not one of the function's own and the index
    // stays unchanged.
    EXPECT_EQ(declared.valueText, "semiconductor device");
  }
}
