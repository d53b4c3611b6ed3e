/*
 * Checks which settings of a parameter tree are active, which values they get and which settings
 * lines are read. A test declares a small catalogue of keys with options, defaults and conditions,
 * finalizes it, applies lines through the fixture and then looks at the nodes' active flags and
 * values, at the errors or at the used marks on the lines. Beyond the declared conditions,
 * built-in rules decide some settings from the solution type, from material use and from
 * neighbouring skin layers. Registered names, used materials and the bulk material are kept
 * outside the tree in shared state.
 */
#include <gtest/gtest.h>

#include <optional>

#include "FreshSettings.h"
#include "settings/ParameterClass.h"

namespace {

using Names = std::vector<std::string>;

// Keeps the applied lines as a member because applying marks them as used, and Used reads those
// marks afterwards. Each Apply replaces the lines, so Used speaks of the latest call even when a
// test works with several trees.
class ActivityRules : public FreshSettings {
 protected:
  MessageList Apply(ParameterClass& root, std::vector<std::string> texts) {
    lines.clear();
    for (const std::string& text : texts) lines.push_back(MakeLines({text}).front());
    return root.ApplySettingsLines(lines);
  }
  bool Used(const std::string& name) const {
    for (const SettingsFileEntry& line : lines)
      if (line.name == name) return line.used;
    // A mistyped key would otherwise pass wherever a test expects an unread line, since false is
    // returned for it too.
    ADD_FAILURE() << "no line " << name;
    return false;
  }

  SettingsLineList lines;
};

// The catalogue keys the built-in rules and the material bookkeeping read, with their
// options and conditions as the generic catalogue declares them.
void DeclareCatalogue(ParameterClass& root) {
  root.syntaxName = "generic";
  root.Lookup("Domain.DeviceType")->SetOptions({"semiconductor device", "resistive device", "semiconductor skin"});
  root.Lookup("Solver.SolutionType")
      ->SetOptions({"single JV-point", "Tc light JV", "dark JV-curve", "light JV-curve", "sunsVoc-curve", "QE-curve",
                    "Rs-curve", "Rs-MPP", "EL-PL", "transient", "skin single-point", "skin QE-curve", "Resistance",
                    "RAT", "meshing only"});
  // An empty path refers to a sibling, here Solver.SolutionType, while a path such as
  // Solver.Electrical below is taken from the root. The list names the options that satisfy the
  // condition; an empty list asks for a switch to be on.
  root.Lookup("Solver.SingleJVPoint")->AddCondition("", "SolutionType", {"single JV-point"});
  root.Lookup("Solver.SingleJVPoint.Type")
      ->SetOptions({"Vintern", "Vterm", "Jterm", "OC", "MPP", "Jsc", "pMPP", "intrinsic"});
  root.Lookup("Solver.SingleJVPoint.Vterm")->SetDouble("V").AddCondition("", "Type", {"Vterm"});
  root.Lookup("Solver.ELPL")->AddCondition("", "SolutionType", {"EL-PL"});
  root.Lookup("Solver.ELPL.Type")
      ->SetOptions({"PL", "EL-Vterm", "EL-Jterm", "general-Vterm", "general-Jterm", "general-MPP", "general-Jsc"});
  root.Lookup("Solver.Electrical")->AddConditionNot("", "SolutionType", {"RAT"});
  // The condition is given as words, without a key or option to compare, so the outcome rests with
  // a built-in rule.
  root.Lookup("Solver.Electrical.Enable")->SetBoolDefault(true).AddConditionText("not determined by the solution type");
  root.Lookup("Solver.Electrical.BulkModelType")
      ->SetOptionsDefault({"quasi-neutral", "full", "equivalent-circuit"}, "quasi-neutral")
      .AddCondition("Domain", "DeviceType", {"semiconductor device"});
  // Unlike the neighbouring switches this one has no default, so when the solution type leaves it
  // open and no line sets it, applying reports a missing setting.
  root.Lookup("Solver.Illumination.Enable")->SetBool().AddConditionText("if not determined by the solution type");
  root.Lookup("Solver.PhotonRecycling.Enable")->SetBoolDefault(false).AddCondition("Solver.Electrical", "Enable", {});
  root.Lookup("Solver.Luminescence.Enable")
      ->SetBoolDefault(false)
      .AddConditionText("not determined by solution type, or if photon recycling is enabled");
  root.Lookup("Bulk.Electrical")->AddCondition("Solver.Electrical", "Enable", {});
  root.Lookup("Bulk.Electrical.EQCInputType")
      ->SetOptionsDefault({"semiconductor properties", "J0"}, "semiconductor properties")
      .AddCondition("Solver.Electrical", "BulkModelType", {"equivalent-circuit"});
  // Silicon is the bulk unless a line says otherwise, which keeps user materials out of use in the
  // tests that leave Bulk.Material alone.
  root.Lookup("Bulk.Material")->SetStringDefault("Si");
  root.Lookup("Material.User")->SetIndexed("imat").SetNamedInstances();
  root.Lookup("Material.User.Name")->SetString();
  ParameterClass& user = *root.Lookup("Material.User");
  // ElectronAffinity and RelativePermittivity have no default: once the material is used for its
  // semiconductor properties, both need a line.
  user.Lookup("ElectronAffinity")->SetDouble("eV").SetBounds(0, true, 10, false, true);
  user.Lookup("RelativePermittivity")->SetDouble(" ").SetBounds(1, false, 100, false, true);
  user.Lookup("AugerModel")->SetOptionsDefault({"off", "Cn-Cp"}, "off");
  user.Lookup("MobilityModel")->SetOptionsDefault({"user-const"}, "user-const");
  // With the option 'DOS-bandgap', which is the default, the material also needs DOSModel and
  // BandGapModel; they become active by requirement and not by a condition of their own.
  user.Lookup("ni0Model")
      ->SetOptionsDefault({"DOS-bandgap", "user-const"}, "DOS-bandgap")
      .AddMaterialRequirement({"DOSModel", "BandGapModel"}, "DOS-bandgap");
  user.Lookup("DOSModel")->SetOptionsDefault({"user-const"}, "user-const");
  user.Lookup("BandGapModel")->SetOptionsDefault({"user-const"}, "user-const");
  user.Lookup("BandGap")->SetDouble("eV").AddCondition("", "BandGapModel", {"user-const"});
  user.Lookup("CradModel")
      ->SetOptionsDefault({"user-const", "from nk", "off"}, "user-const")
      .AddMaterialRequirement({"nkModel"}, "from nk");
  user.Lookup("Crad")->SetDouble("cm-3s-1").AddCondition("", "CradModel", {"user-const"});
  user.Lookup("nkModel")->SetOptionsDefault({"Tauc-Lorentz", "user"}, "user");
  user.Lookup("FCAModel")->SetOptionsDefault({"off", "user"}, "off").AddCondition("Solver.Illumination", "Enable", {});
  user.Lookup("IonsEnable")->SetBoolDefault(false);
  root.Lookup("Material.Si.ElectronAffinity")->SetDoubleDefault(4.05, "eV");
  root.Finalize();
}

}  // namespace

TEST_F(ActivityRules, IlluminationFollowsTheSolutionType) {
  const std::string key = "Solver.Illumination.Enable";
  // A row gives the lines, the user's own illumination line, the expected value and whether that
  // line was read. Where the solution type decides, the user's line is ignored: dark JV-curve with
  // a line of 1 ends at false, unread. Where it leaves the choice open, as for Vterm, general-MPP
  // or transient, the line's value stands and is marked used.
  const struct {
    std::vector<std::string> lines;  // besides the device type
    std::optional<bool> illuminationLine;
    bool value;
    bool lineRead;
  } cases[] = {
      {{"Solver.SolutionType = 'dark JV-curve'"}, true, false, false},
      {{"Solver.SolutionType = 'light JV-curve'"}, std::nullopt, true, false},
      {{"Solver.SolutionType = 'RAT'"}, false, true, false},
      {{"Solver.SolutionType = 'meshing only'"}, std::nullopt, false, false},
      {{"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'Vterm'", "Solver.SingleJVPoint.Vterm = 0.6"},
       false, false, true},
      {{"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'MPP'"}, false, true, false},
      {{"Solver.SolutionType = 'single JV-point'", "Solver.SingleJVPoint.Type = 'intrinsic'"}, true, false, false},
      {{"Solver.SolutionType = 'EL-PL'", "Solver.ELPL.Type = 'general-MPP'"}, true, true, true},
      {{"Solver.SolutionType = 'EL-PL'", "Solver.ELPL.Type = 'PL'"}, false, true, false},
      {{"Solver.SolutionType = 'EL-PL'", "Solver.ELPL.Type = 'EL-Jterm'"}, true, false, false},
      {{"Solver.SolutionType = 'transient'"}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front() + (c.lines.size() > 1 ? ", " + c.lines[1] : std::string()));
    ParameterClass root;
    DeclareCatalogue(root);
    std::vector<std::string> texts = c.lines;
    texts.push_back("Domain.DeviceType = 'semiconductor device'");
    if (c.illuminationLine) texts.push_back(key + " = " + (*c.illuminationLine ? "1" : "0"));
    const MessageList messages = Apply(root, texts);
    ASSERT_FALSE(messages.hasError) << messages.errors[0];
    const ParameterClass& illumination = *root.Lookup(key);
    // The switch stays active with a value even when the solution type decides it and no line
    // exists, so conditions on it, like that of FCAModel, can be evaluated.
    EXPECT_TRUE(illumination.active);
    EXPECT_TRUE(illumination.valueSet);
    EXPECT_EQ(illumination.boolValue, c.value);
    if (c.illuminationLine) EXPECT_EQ(Used(key), c.lineRead);
  }

  ParameterClass root;
  DeclareCatalogue(root);
  // This is the Vterm row of the table without its illumination line: the choice is the user's,
  // there is no default, and so the missing line is an error.
  EXPECT_EQ(Apply(root, {"Domain.DeviceType = 'semiconductor device'", "Solver.SolutionType = 'single JV-point'",
                         "Solver.SingleJVPoint.Type = 'Vterm'", "Solver.SingleJVPoint.Vterm = 0.6"})
                .errors,
            Names{"missing setting for required parameter 'Solver.Illumination.Enable'"});
}

TEST_F(ActivityRules, LuminescenceAndElectricalSwitches) {
  ParameterClass root;
  DeclareCatalogue(root);
  ASSERT_FALSE(Apply(root, {"Domain.DeviceType = 'semiconductor device'", "Solver.SolutionType = 'EL-PL'",
                            "Solver.ELPL.Type = 'EL-Vterm'", "Solver.Luminescence.Enable = 0"})
                   .hasError);
  EXPECT_TRUE(root.Lookup("Solver.Luminescence.Enable")->boolValue) << "EL-PL always solves luminescence";
  EXPECT_FALSE(Used("Solver.Luminescence.Enable"));

  // Here the solution type no longer forces luminescence; photon recycling does, against the
  // line's 0, on a tree that has already been through the EL-PL run.
  ASSERT_FALSE(Apply(root, {"Domain.DeviceType = 'semiconductor device'", "Solver.SolutionType = 'light JV-curve'",
                            "Solver.PhotonRecycling.Enable = 1", "Solver.Luminescence.Enable = 0"})
                   .hasError);
  EXPECT_TRUE(root.Lookup("Solver.Luminescence.Enable")->boolValue) << "photon recycling needs luminescence";

  ParameterClass dark;
  DeclareCatalogue(dark);
  ASSERT_FALSE(Apply(dark, {"Domain.DeviceType = 'semiconductor device'", "Solver.SolutionType = 'dark JV-curve'",
                            "Solver.Luminescence.Enable = 1"})
                   .hasError);
  EXPECT_TRUE(dark.Lookup("Solver.Luminescence.Enable")->boolValue);
  EXPECT_TRUE(Used("Solver.Luminescence.Enable"));

  // Applied again with another solution type, as a sweep over it does: what the electrical
  // group held before is inactive now.
  ASSERT_FALSE(Apply(root, {"Domain.DeviceType = 'semiconductor device'", "Solver.SolutionType = 'RAT'",
                            "Solver.PhotonRecycling.Enable = 1"})
                   .hasError);
  EXPECT_FALSE(root.Lookup("Solver.Electrical")->active);
  EXPECT_FALSE(root.Lookup("Solver.Electrical.Enable")->active);
  // Solver.Electrical.Enable defaults to true, but its group is shut off by RAT, and the inactive
  // switch then fails the conditions of Bulk.Electrical and of photon recycling in turn. The
  // photon recycling line is left unread without raising an error.
  EXPECT_FALSE(root.Lookup("Bulk.Electrical")->active) << "a condition on an inactive setting does not hold";
  EXPECT_FALSE(root.Lookup("Solver.PhotonRecycling.Enable")->active);
  EXPECT_FALSE(Used("Solver.PhotonRecycling.Enable"));
}

TEST_F(ActivityRules, ConditionsCombineFromLeftToRight) {
  // Evaluation starts from true and takes the conditions in the order they were added. For a =
  // false, b = true, AOrB gives (true and false) or true = true, whereas OrBThenA gives (true or
  // true) and false = false. This row alone tells the two orders apart; in the other rows both
  // settings agree.
  const struct {
    bool a, b;
    bool aOrB;      // AddCondition(A), then AddConditionOr(B)
    bool orBThenA;  // AddConditionOr(B), then AddCondition(A): (true or B) and A
  } cases[] = {
      {false, true, true, false}, {true, false, true, true}, {false, false, false, false}, {true, true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    ParameterClass root;
    root.Lookup("G.A")->SetBool();
    root.Lookup("G.B")->SetBool();
    root.Lookup("G.AOrB")->SetDoubleDefault(1, "").AddCondition("", "A", {}).AddConditionOr("", "B", {});
    // Added first, the alternative has no effect, because true or B is true whatever B is; the
    // setting follows A.
    root.Lookup("G.OrBThenA")->SetDoubleDefault(1, "").AddConditionOr("", "B", {}).AddCondition("", "A", {});
    root.Finalize();
    ASSERT_FALSE(Apply(root, {std::string("G.A = ") + (c.a ? "1" : "0"), std::string("G.B = ") + (c.b ? "1" : "0")})
                     .hasError);
    EXPECT_EQ(root.Lookup("G.AOrB")->active, c.aOrB);
    EXPECT_EQ(root.Lookup("G.OrBThenA")->active, c.orBThenA);
  }
}

TEST_F(ActivityRules, NegatedAndAlternativeConditionsOnOptions) {
  // The fourth row is the telling one: with Enable off, Type is inactive, so even the negated
  // condition on it fails although its text 'XY' differs from 'const', while Kind, which has no
  // condition, stays active and satisfies the alternative.
  const struct {
    bool enable;
    const char* type;
    bool notConst;     // AddConditionNot(Type, 'const'); Type is active only while Enable holds
    bool enableOrXY;   // AddCondition(Enable), then AddConditionOr(Kind, 'XY')
  } cases[] = {
      {true, "const", false, true},
      {true, "XY", true, true},
      {true, "file", true, true},
      {false, "XY", false, true},
      {false, "file", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.enable ? "on " : "off ") + c.type);
    ParameterClass root;
    root.Lookup("G.Enable")->SetBool();
    root.Lookup("G.Type")->SetOptions({"const", "XY", "file"}).AddCondition("", "Enable", {});
    root.Lookup("G.Kind")->SetOptions({"const", "XY", "file"});
    root.Lookup("G.NotConst")->SetDoubleDefault(1, "").AddConditionNot("", "Type", {"const"});
    root.Lookup("G.EnableOrXY")->SetDoubleDefault(1, "").AddCondition("", "Enable", {}).AddConditionOr("", "Kind", {"XY"});
    root.Finalize();
    const std::string type = std::string("'") + c.type + "'";
    ASSERT_FALSE(Apply(root, {std::string("G.Enable = ") + (c.enable ? "1" : "0"), "G.Type = " + type, "G.Kind = " + type})
                     .hasError);
    EXPECT_EQ(root.Lookup("G.NotConst")->active, c.notConst);
    EXPECT_EQ(root.Lookup("G.EnableOrXY")->active, c.enableOrXY);
  }
}

TEST_F(ActivityRules, DeviceTypeConditionsReadTheTreesDeviceType) {
  ParameterClass root;
  DeclareCatalogue(root);
  ASSERT_FALSE(Apply(root, {"Domain.DeviceType = 'resistive device'", "Solver.SolutionType = 'Resistance'",
                            "Solver.Electrical.BulkModelType = 'full'"})
                   .hasError);
  // The root node carries the chosen device type as its own text. 'full' is a valid option, yet
  // its line goes unread because BulkModelType belongs to semiconductor devices.
  EXPECT_EQ(root.valueText, "resistive device");
  EXPECT_FALSE(root.Lookup("Solver.Electrical.BulkModelType")->active);
  EXPECT_FALSE(Used("Solver.Electrical.BulkModelType"));

  ParameterClass negated;
  negated.Lookup("Domain.DeviceType")->SetOptions({"semiconductor device", "resistive device"});
  negated.Lookup("Solver.X")->SetDoubleDefault(1, "").AddConditionNot("Domain", "DeviceType", {"resistive device"});
  negated.Finalize();
  // A device-type condition can only name the types it accepts. The negated form is refused on
  // applying, even though 'semiconductor device' would satisfy it.
  EXPECT_EQ(Apply(negated, {"Domain.DeviceType = 'semiconductor device'"}).errors,
            Names{"internal: negative dependency not possible for devicetype"});
}

TEST_F(ActivityRules, MaterialPropertiesAreReadOnlyWhenAUseRequiresThem) {
  const std::vector<std::string> device = {"Domain.DeviceType = 'semiconductor device'",
                                           "Solver.SolutionType = 'dark JV-curve'", "Material.User(1).Name = 'poly'",
                                           "Material.User(1).BandGapModel = 'user-const'"};
  {
    // The bulk is silicon: the user material is named but not used.
    ParameterClass root;
    DeclareCatalogue(root);
    ASSERT_FALSE(Apply(root, device).hasError);
    EXPECT_FALSE(root.Lookup("Material.User(1).BandGapModel")->active);
    EXPECT_FALSE(root.Lookup("Material.User(1).ElectronAffinity")->active);
    EXPECT_FALSE(Used("Material.User(1).BandGapModel"));
    // Naming the material is enough to register it, used or not. Instance (1) is element 0, and
    // silicon is registered under the name of its own node.
    EXPECT_EQ(GetRegisteredParameter("poly"), root.Lookup("Material.User")->GetElement(0));
    EXPECT_EQ(GetRegisteredParameter("Si"), root.Lookup("Material.Si"));
  }
  {
    ParameterClass root;
    DeclareCatalogue(root);
    std::vector<std::string> texts = device;
    texts.push_back("Bulk.Material = 'poly'");
    // RelativePermittivity, BandGap and Crad have no line either, but just one error comes back,
    // for the first gap in declaration order.
    EXPECT_EQ(Apply(root, texts).errors,
              Names{"missing setting for required parameter 'Material.User(1).ElectronAffinity'"});
  }
  ParameterClass root;
  DeclareCatalogue(root);
  std::vector<std::string> texts = device;
  for (const char* line : {"Bulk.Material = 'poly'", "Material.User(1).ElectronAffinity = 4", "Material.User(1).RelativePermittivity = 11.7",
                           "Material.User(1).BandGap = 1.5", "Material.User(1).Crad = 1e-3", "Material.User(1).nkModel = 'user'"})
    texts.push_back(line);
  // The list is shared state that the earlier Apply calls in this test may have added to; clearing
  // it makes the result below that of one call.
  SettingsRegistry::usedMaterials.clear();
  const MessageList messages = Apply(root, texts);
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  for (const char* setting : {"ElectronAffinity", "AugerModel", "ni0Model", "DOSModel", "BandGapModel", "BandGap",
                              "CradModel", "Crad", "IonsEnable"})
    EXPECT_TRUE(root.Lookup(std::string("Material.User(1).") + setting)->active) << setting;
  EXPECT_TRUE(Used("Material.User(1).BandGapModel"));
  // Two routes could open nkModel, optical use and CradModel = 'from nk'; the dark curve closes
  // the first and the default 'user-const' the second, so its line stays unread.
  EXPECT_FALSE(root.Lookup("Material.User(1).nkModel")->active) << "dark: no optical properties";
  EXPECT_FALSE(Used("Material.User(1).nkModel"));
  EXPECT_DOUBLE_EQ(root.Lookup("Material.User(1).BandGap")->doubleValue, 1.5);
  EXPECT_EQ(SettingsRegistry::usedMaterials, Names{"poly"});
  EXPECT_EQ(SettingsRegistry::bulkMaterial, "poly");
}

TEST_F(ActivityRules, AnEquivalentCircuitBulkGivenByJ0NeedsNoSemiconductorProperties) {
  // Poly is the bulk here and none of its properties is set, so a property without a default that
  // becomes required shows up as an error.
  const std::vector<std::string> base = {
      "Domain.DeviceType = 'semiconductor device'", "Solver.SolutionType = 'dark JV-curve'",
      "Solver.Electrical.BulkModelType = 'equivalent-circuit'", "Bulk.Material = 'poly'", "Material.User(1).Name = 'poly'"};
  {
    ParameterClass root;
    DeclareCatalogue(root);
    std::vector<std::string> texts = base;
    texts.push_back("Bulk.Electrical.EQCInputType = 'J0'");
    ASSERT_FALSE(Apply(root, texts).hasError);
    for (const char* setting : {"ElectronAffinity", "RelativePermittivity", "BandGapModel", "CradModel"})
      EXPECT_FALSE(root.Lookup(std::string("Material.User(1).") + setting)->active) << setting;
  }
  {
    ParameterClass root;
    DeclareCatalogue(root);
    std::vector<std::string> texts = base;
    texts.push_back("Bulk.Electrical.EQCInputType = 'J0'");
    texts.push_back("Solver.Luminescence.Enable = 1");
    EXPECT_EQ(Apply(root, texts).errors, Names{"missing setting for required parameter 'Material.User(1).Crad'"})
        << "CradModel is required, and its default 'user-const' needs Crad";
    EXPECT_TRUE(root.Lookup("Material.User(1).CradModel")->active);
    EXPECT_FALSE(root.Lookup("Material.User(1).ElectronAffinity")->active);
  }
  ParameterClass root;
  DeclareCatalogue(root);
  std::vector<std::string> texts = base;
  // This is also the default of EQCInputType. It brings the semiconductor properties back into
  // use, and the first of them without a value is reported.
  texts.push_back("Bulk.Electrical.EQCInputType = 'semiconductor properties'");
  EXPECT_EQ(Apply(root, texts).errors,
            Names{"missing setting for required parameter 'Material.User(1).ElectronAffinity'"});
}

namespace {

// Skins with layers, and the Text-Z settings the side rules read.
void DeclareSkins(ParameterClass& root) {
  root.syntaxName = "generic";
  // The two sides start from different defaults, front 'local' and rear 'SQ subcell limit', so
  // external lumped optics depends on the side without any Text-Z line.
  root.Lookup("Optical.TextZ.FrontText.Type")->SetOptionsDefault({"local", "SQ subcell limit"}, "local");
  root.Lookup("Optical.TextZ.RearText.Type")->SetOptionsDefault({"local", "SQ subcell limit"}, "SQ subcell limit");
  root.Lookup("SkinFeature")->SetIndexed("iskin");
  ParameterClass& skin = *root.Lookup("SkinFeature");
  skin.Lookup("Geometry.Plane")->SetOptions({"front", "rear"});
  skin.Lookup("Lumped.Optical.Internal")->AddConditionText("internal lumped optics of a side");
  skin.Lookup("Lumped.Optical.Internal.Rint")->SetDoubleDefault(0.9, " ");
  skin.Lookup("Lumped.Optical.External")->AddConditionText("external lumped optics of a local side");
  skin.Lookup("Lumped.Optical.External.Aext")->SetDoubleDefault(0, " ");
  // Layer is indexed inside the indexed skin, which gives keys with two numbers such as
  // SkinFeature(1).Layer(2).Interface.
  skin.Lookup("Layer")->SetIndexed("ilayer");
  skin.Lookup("Layer.Type")->SetOptions({"near-surface", "semiconductor", "optical", "transport"});
  skin.Lookup("Layer.Interface")->AddConditionText("the previous layer is near-surface or semiconductor");
  skin.Lookup("Layer.Interface.Seff")->SetDoubleDefault(0, "cm/s");
  root.Finalize();
}

}  // namespace

TEST_F(ActivityRules, SkinRulesFollowTheSideAndThePreviousLayer) {
  ParameterClass root;
  DeclareSkins(root);
  const MessageList messages = Apply(
      root, {"SkinFeature(1).Geometry.Plane = 'front'", "SkinFeature(1).Layer(1).Type = 'near-surface'",
             "SkinFeature(1).Layer(2).Type = 'optical'", "SkinFeature(1).Layer(3).Type = 'semiconductor'",
             "SkinFeature(1).Layer(4).Type = 'transport'", "SkinFeature(2).Geometry.Plane = 'rear'",
             "SkinFeature(2).Layer(1).Type = 'semiconductor'"});
  ASSERT_FALSE(messages.hasError) << messages.errors[0];
  // The type of the layer before is what counts: skin 1 runs near-surface, optical, semiconductor,
  // transport, so layers 2 and 4 have an interface. Layer 3 is a semiconductor itself but follows
  // an optical layer and has none.
  const struct {
    const char* key;
    bool active;
  } cases[] = {
      {"SkinFeature(1).Layer(1).Interface", false},  // the first layer has none
      {"SkinFeature(1).Layer(2).Interface", true},
      {"SkinFeature(1).Layer(3).Interface", false},
      {"SkinFeature(1).Layer(4).Interface", true},
      {"SkinFeature(2).Layer(1).Interface", false},
      {"SkinFeature(1).Lumped.Optical.Internal", true},
      {"SkinFeature(2).Lumped.Optical.Internal", true},
      {"SkinFeature(1).Lumped.Optical.External", true},   // the front Text-Z type is 'local'
      {"SkinFeature(2).Lumped.Optical.External", false},  // the rear one is not
  };
  for (const auto& c : cases) EXPECT_EQ(root.Lookup(c.key)->active, c.active) << c.key;
  EXPECT_DOUBLE_EQ(root.Lookup("SkinFeature(1).Layer(2).Interface.Seff")->doubleValue, 0);
  EXPECT_TRUE(root.Lookup("SkinFeature(1).Layer(2).Interface.Seff")->active);
}
