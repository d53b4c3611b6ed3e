// The setting templates as a settings file meets them: copied by the generic catalogue into the
// feature, probe and mesh groups, read through the settings object and applied to its tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsObjectHelpers.h"

namespace {

// A complete cell of the given dimensions, device type and solution type, without features.
Lines Cell(int dimensions, const std::string& deviceType = "semiconductor device",
           const std::string& solutionType = "dark JV-curve") {
  // Settings that do not depend on the number of dimensions. Domain.Wz is among them because even
  // a one-dimensional cell has a depth.
  Lines lines = {"resultsfile='r.h5'",
                 "Syntax = 'generic'",
                 "Domain.DeviceType = '" + deviceType + "'",
                 "Domain.Dimensions = " + std::to_string(dimensions),
                 "Domain.Wz = 180 um",
                 "Solver.SolutionType = '" + solutionType + "'",
                 "Solver.Electrical.MetalModelType = 'constant-potential'",
                 "Bulk.Electrical.Recombination.Type = 'intrinsic'",
                 "Bulk.BackgroundDoping.NA = 1e15",
                 "Bulk.BackgroundDoping.ND = 0"};
  // The lateral sizes follow the dimension count: Cell(1) has Wz alone, Cell(2) adds Wx, and
  // Cell(3) adds both Wx and Wy.
  if (dimensions > 1) lines.push_back("Domain.Wx = 100 um");
  if (dimensions > 2) lines.push_back("Domain.Wy = 100 um");
  // Only the resistive device gets a resistivity line; the doping lines above stay in place for
  // both device types.
  if (deviceType == "resistive device") lines.push_back("Bulk.BackgroundDoping.Resistivity = 1");
  return lines;
}

// The key of a settings line written "key = value".
std::string KeyOf(const std::string& line) { return line.substr(0, line.find(" =")); }

// The tests compare whole error lists for equality, so this text has to match the reported message
// character by character.
std::string Missing(const std::string& key) { return "missing setting for required parameter '" + key + "'"; }

// Each test gets its own settings object, but all runs within a test share it. Tests with several
// runs therefore rely on a run not seeing the lines of the one before: a setting given in one run
// must be reported missing again in the next when its line is left out.
class SettingTemplatesApplied : public ::testing::Test {
 protected:
  // Active and Used describe the latest run, so a test has to ask them before it starts another.
  MessageList Run(const Lines& lines) { return ReadAndEvaluate(settings, lines); }
  // The key must name a node of the tree, since the lookup result is dereferenced directly. An
  // inactive node is still found, which is what lets the tests ask for one.
  bool Active(const std::string& key) { return settings.genericTree.Lookup(key)->active; }
  // Whether some setting took the last line of that name.
  bool Used(const std::string& key) const {
    // Searches from the end, so when a key is given twice the later line decides. A key without
    // any line gives false as well, so a false result says that a setting was ignored only if the
    // run contained a line for it.
    for (auto line = settings.settingsLines.rbegin(); line != settings.settingsLines.rend(); ++line)
      if (line->name == key) return line->used;
    return false;
  }
  // Runs the lines without each of the required ones in turn, which must fail with exactly
  // that one's missing-setting error, and then with all of them, which must pass; the tree
  // then holds the values of the complete run.
  void ExpectRequiredExactly(const Lines& base, const Lines& required) {
    // Four required lines make five runs: four with one line left out each, then the complete one.
    // Comparing the full error list also shows that nothing outside the required lines is asked
    // for.
    for (size_t skip = 0; skip < required.size(); ++skip) {
      Lines lines = base;
      for (size_t i = 0; i < required.size(); ++i)
        if (i != skip) lines.push_back(required[i]);
      EXPECT_EQ(Run(lines).errors, Lines{Missing(KeyOf(required[skip]))}) << required[skip];
    }
    // The complete run has to come last, because callers read values and activity from the tree
    // afterwards.
    const MessageList complete = Run(base + required);
    EXPECT_FALSE(complete.hasError) << (complete.hasError ? complete.errors.front() : "");
  }

  hvSettingsClass settings;
};

// A contact without any geometry; each test adds the plane, and the outline where the dimensions
// call for one.
const Lines kContact = {"ContactFeature(1).Name = 'c'", "ContactFeature(1).OhmicResistivity = 1e-3 Ohmcm2"};
const std::string kGeometry = "ContactFeature(1).Geometry.";

}  // namespace

// An east plane is perpendicular to x, so its rectangle is described by y and z, and the x
// position and size given in the base lines are ignored without an error.
TEST_F(SettingTemplatesApplied, EastRectangleIn3DNeedsItsYAndZPositionsAndSizes) {
  const Lines base = Cell(3) + kContact +
                     Lines{kGeometry + "Plane = 'east'", kGeometry + "Shape = 'rectangle'",
                           kGeometry + "PositionX = 7", kGeometry + "SizeX = 7"};
  ExpectRequiredExactly(base, {kGeometry + "PositionY = 10", kGeometry + "PositionZ = 5", kGeometry + "SizeY = 20",
                               kGeometry + "SizeZ = 2"});
  // PositionX and SizeX have lines in this run, so for them both checks count. The other three
  // have no line, so for them only the activity check tells something.
  for (const char* name : {"PositionX", "SizeX", "Diameter", "PitchY", "PitchZ"}) {
    EXPECT_FALSE(Active(kGeometry + name)) << name;
    EXPECT_FALSE(Used(kGeometry + name)) << name;
  }
  // A length without a unit is read in um and held in cm: 2 becomes 2e-4.
  EXPECT_DOUBLE_EQ(settings.genericTree.Lookup(kGeometry + "SizeZ")->doubleValue, 2e-4);
}

TEST_F(SettingTemplatesApplied, OneDimensionalFeatureNeedsOnlyItsPlane) {
  // The whole list is this one error, so neither a shape nor a position or size is asked for in
  // one dimension.
  EXPECT_EQ(Run(Cell(1) + kContact).errors, Lines{Missing(kGeometry + "Plane")});

  // Every one of these lines has a plausible value, so the run below can show that they are
  // ignored because of the dimension count and not because of what they say.
  const Lines outline = {"Shape = 'rectangle'", "PositionX = 0", "PositionZ = 0", "SizeX = 10", "SizeZ = 1",
                         "Diameter = 5",        "RepetitionsX = 2", "RepetitionsZ = 2", "PitchX = 30", "PitchZ = 3"};
  Lines lines = Cell(1) + kContact + Lines{kGeometry + "Plane = 'north'"};
  for (const std::string& line : outline) lines.push_back(kGeometry + line);
  const MessageList messages = Run(lines);
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_TRUE(Active(kGeometry + "Plane"));
  // The run passed although none of these lines was taken: a line for an inactive setting is not
  // an error.
  for (const std::string& line : outline) {
    EXPECT_FALSE(Active(kGeometry + KeyOf(line))) << line;
    EXPECT_FALSE(Used(kGeometry + KeyOf(line))) << line;
  }
}

// The two ends of the range act differently: 0 repetitions is an error, while 301 only gives a
// warning with the same text. A pitch is asked for once there are 2 repetitions, but not when the
// repetitions line is absent.
TEST_F(SettingTemplatesApplied, RepetitionsNeedAPitchAndAreBounded) {
  const Lines base = Cell(2) + kContact +
                     Lines{kGeometry + "Plane = 'front'", kGeometry + "Shape = 'rectangle'", kGeometry + "PositionX = 0",
                           kGeometry + "SizeX = 10"};
  // The space before the closing parenthesis belongs to the message and is part of the comparison.
  const std::string bounds = "value of '" + kGeometry + "RepetitionsX' out of bounds (1 to 300 )";
  const struct {
    Lines lines;
    Lines errors;
    Lines warnings;
  } cases[] = {
      {{}, {}, {}},
      {{kGeometry + "RepetitionsX = 2"}, {Missing(kGeometry + "PitchX")}, {}},
      {{kGeometry + "RepetitionsX = 2", kGeometry + "PitchX = 100"}, {}, {}},
      {{kGeometry + "RepetitionsX = 0", kGeometry + "PitchX = 100"}, {bounds}, {}},
      {{kGeometry + "RepetitionsX = 301", kGeometry + "PitchX = 100"}, {}, {bounds}},
  };
  // Both out-of-range rows also give a pitch, so a missing pitch cannot add a second error to
  // their lists.
  for (const auto& row : cases) {
    const MessageList messages = Run(base + row.lines);
    const std::string label = row.lines.empty() ? "no repetitions" : row.lines.front();
    EXPECT_EQ(messages.errors, row.errors) << label;
    EXPECT_EQ(messages.warnings, row.warnings) << label;
  }
}

TEST_F(SettingTemplatesApplied, MetalShadingFractionIsAFractionWhileIlluminated) {
  // The fraction of 1.5 lies above the upper bound of 1, and the same lines serve both runs: the
  // value is refused under light and ignored in the dark.
  const Lines metal = {"MetalFeature(1).Name = 'finger'", "MetalFeature(1).Geometry.Plane = 'front'",
                       "MetalFeature(1).Electrical.Polarity = 'n-type'",
                       "MetalFeature(1).Optical.ShadingFraction = 1.5"};
  // A light JV-curve needs a generation model, so these lines are added to keep the bounds error
  // the only one.
  const MessageList lit =
      Run(Cell(1, "semiconductor device", "light JV-curve") + metal +
          Lines{"Optical.GenerationModelType = 'defined-generation'", "Optical.DefinedGeneration.Type = 'uniform-Jgen'",
                "Optical.DefinedGeneration.UniformJgen = 40"});
  EXPECT_EQ(lit.errors, Lines{"value of 'MetalFeature(1).Optical.ShadingFraction' out of bounds (0 to 1  )"});

  // Without illumination the shading fraction is inactive, and its value is then not checked
  // against the bounds.
  const MessageList dark = Run(Cell(1) + metal);
  EXPECT_FALSE(dark.hasError) << (dark.hasError ? dark.errors.front() : "");
  EXPECT_FALSE(Active("MetalFeature(1).Optical.ShadingFraction"));
  EXPECT_FALSE(Used("MetalFeature(1).Optical.ShadingFraction"));
}

// Zero breaks two separate rules: it lies below the range of 1e-4 to 10 um, which gives the
// warning, and it is not positive, which gives the error. The 'user' quality is what makes dzmin
// active and so subject to both.
TEST_F(SettingTemplatesApplied, UserMeshSizeMustBePositive) {
  const MessageList messages = Run(Cell(1) + Lines{"Bulk.Mesh.Quality = 'user'", "Bulk.Mesh.dzmin = 0"});
  EXPECT_EQ(messages.warnings, Lines{"value of 'Bulk.Mesh.dzmin' out of bounds (1e-4 to 10 um)"});
  EXPECT_EQ(messages.errors, Lines{"value of 'Bulk.Mesh.dzmin' must be greater than zero"});
}

TEST_F(SettingTemplatesApplied, DefaultMeshQualityNeedsNoSizes) {
  // The same zero as in the test above, but without a quality line. The quality falls back to
  // 'coarse', the sizes are inactive, and the zero goes unnoticed.
  const MessageList messages = Run(Cell(1) + Lines{"Bulk.Mesh.dzmin = 0"});
  EXPECT_FALSE(messages.hasError) << (messages.hasError ? messages.errors.front() : "");
  EXPECT_EQ(settings.genericTree.Lookup("Bulk.Mesh.Quality")->textValue, "coarse");
  for (const char* name : {"dzmin", "dzmax", "inflation", "resolution", "dxmin", "dymax"})
    EXPECT_FALSE(Active(std::string("Bulk.Mesh.") + name)) << name;
}

TEST_F(SettingTemplatesApplied, ProbeNeedsItsPlaneAndDefaultsItsPosition) {
  EXPECT_EQ(Run(Cell(1) + Lines{"Probe(1).Name = 'p'"}).errors, Lines{Missing("Probe(1).Plane")});

  const MessageList messages = Run(Cell(1) + Lines{"Probe(1).Name = 'p'", "Probe(1).Plane = 'rear'"});
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  // Taken after the run, since the probe element comes from its settings lines. An active setting
  // with lineMissing set holds its default, here 0, which tells it apart from a 0 written in a
  // line.
  const ParameterClass& positionX = *settings.genericTree.Lookup("Probe(1).PositionX");
  EXPECT_TRUE(positionX.active);
  EXPECT_TRUE(positionX.lineMissing);
  EXPECT_EQ(positionX.doubleValue, 0.0);
  EXPECT_EQ(settings.genericTree.Lookup("Probe(1).Type")->textValue, "surface");
}

namespace {

// Has to stay above kSkinBase and kDetailed, which are built from it: constants at namespace scope
// in one file are initialized in the order of their definitions.
const std::string kSkin = "SkinFeature(1).";
// A J0 recombination line asks for the intrinsic density the skin's J0 refers to.
const Lines kSkinJ0Density = {"Solver.Electrical.SkinJ0nieff.Type = 'user-T'",
                              "Solver.Electrical.SkinJ0nieff.T = 298.15 K"};
// A name and a plane are enough geometry for a skin because the tests using it run in one
// dimension.
const Lines kSkinBase = {kSkin + "Name = 's'", kSkin + "Geometry.Plane = 'front'"};
const Lines kDetailed = {kSkin + "ElectricalModelType = 'detailed'",
                         kSkin + "Detailed.Multiscale.ModelType = 'single point'"};

}  // namespace

// The layers are complete enough to pass with the solver enabled, so the two runs differ in the
// Enable line alone, and any change in activity comes from it.
TEST_F(SettingTemplatesApplied, DisabledElectricalSolverDeactivatesTheSkinsElectricalSettings) {
  const Lines layers = {kSkin + "Layer(1).Name = 'emitter'",      kSkin + "Layer(1).Type = 'near-surface'",
                        kSkin + "Layer(2).Name = 'poly'",         kSkin + "Layer(2).Type = 'transport'",
                        kSkin + "Layer(2).ConductionType = 'n-type'", kSkin + "Layer(2).Thickness = 20 nm",
                        kSkin + "Layer(2).Interface.BarrierHeightType = 'flat-bands'"};
  const struct {
    const char* enable;
    bool active;
  } cases[] = {{"0", false}, {"1", true}};
  for (const auto& row : cases) {
    const MessageList messages =
        Run(Cell(1) + kSkinBase + kDetailed + layers + Lines{std::string("Solver.Electrical.Enable = ") + row.enable});
    ASSERT_FALSE(messages.hasError) << row.enable << ": " << messages.errors.front();
    // One key each for the skin's model choice, its lumped group, a layer's surface recombination
    // and the interface between two layers, so the switch is seen at every level of the skin.
    for (const char* key : {"ElectricalModelType", "Lumped.Electrical", "Layer(1).SurfaceRecombination",
                            "Layer(2).Interface"})
      EXPECT_EQ(Active(kSkin + key), row.active) << row.enable << " " << key;
    // Inactive in both runs: the first layer has no layer below it to form an interface with.
    EXPECT_FALSE(Active(kSkin + "Layer(1).Interface"));
  }
}

// A detailed skin of a semiconductor device starts with its near-surface layer; a transport
// layer over it meets it through an interface, one over a second transport layer through a
// junction when their conduction types differ.
TEST_F(SettingTemplatesApplied, TransportLayerMeetsANearSurfaceLayerByInterfaceAndAnOppositeOneByJunction) {
  const auto layer = [](int k) { return kSkin + "Layer(" + std::to_string(k) + ")."; };
  // Gives each transport layer both an interface line and a junction line. Which of the two is
  // taken then shows how the layer meets the one below, and the other must be ignored without an
  // error.
  const auto transport = [&](int k, const std::string& name, const std::string& conduction) {
    return Lines{layer(k) + "Name = '" + name + "'", layer(k) + "Type = 'transport'",
                 layer(k) + "ConductionType = '" + conduction + "'", layer(k) + "Thickness = 20 nm",
                 layer(k) + "Interface.BarrierHeightType = 'flat-bands'",
                 layer(k) + "JunctionResistivity.OhmicResistivity = 1e-3"};
  };
  const Lines nearSurface = {layer(1) + "Name = 'emitter'", layer(1) + "Type = 'near-surface'"};
  const struct {
    const char* name;
    Lines below;
    // It is 2 directly over the near-surface layer and 3 when a lower transport layer lies between
    // them.
    int upper;  // index of the transport layer looked at
    bool interface;
    bool junction;
  } cases[] = {
      {"over near-surface", nearSurface, 2, true, false},
      {"over p-type transport", nearSurface + transport(2, "lower", "p-type"), 3, false, true},
      {"over n-type transport", nearSurface + transport(2, "lower", "n-type"), 3, false, false},
  };
  // The upper layer is n-type in every row. Over a p-type lower layer it gets a junction, over an
  // n-type one neither a junction nor an interface, and over the near-surface layer only the
  // interface.
  for (const auto& row : cases) {
    const MessageList messages =
        Run(Cell(1) + kSkinBase + kDetailed + row.below + transport(row.upper, "upper", "n-type"));
    ASSERT_FALSE(messages.hasError) << row.name << ": " << messages.errors.front();
    const std::string upper = layer(row.upper);
    EXPECT_EQ(Active(upper + "Interface"), row.interface) << row.name;
    EXPECT_EQ(Used(upper + "Interface.BarrierHeightType"), row.interface) << row.name;
    EXPECT_EQ(Active(upper + "JunctionResistivity"), row.junction) << row.name;
    EXPECT_EQ(Used(upper + "JunctionResistivity.OhmicResistivity"), row.junction) << row.name;
  }
}

TEST_F(SettingTemplatesApplied, DopingProfileRefusesIncompleteIonizationWhichTheActiveProfileAccepts) {
  const Lines layer = kSkinBase + Lines{kSkin + "Layer(1).Name = 'emitter'", kSkin + "Layer(1).Type = 'near-surface'"};
  // The message lists the valid options in order, so adding, removing or reordering options of
  // this setting changes the expected text.
  EXPECT_EQ(Run(Cell(1) + layer + Lines{kSkin + "Layer(1).DopingProfile.Type = 'incomplete-ionization'"}).errors,
            Lines{"invalid option 'incomplete-ionization' for parameter 'SkinFeature(1).Layer(1).DopingProfile.Type' "
                  "(valid options: 'const', 'XY', 'file', 'box', 'gauss', 'erfc', 'off')"});

  // The same option on the same layer passes here, so the refusal above belongs to the doping
  // profile and not to the layer.
  const MessageList messages = Run(Cell(1) + layer +
                                   Lines{kSkin + "Layer(1).ActiveProfile.Type = 'incomplete-ionization'",
                                         kSkin + "Layer(1).ActiveProfile.DopingType = 'n-type'"});
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_EQ(settings.genericTree.Lookup(kSkin + "Layer(1).ActiveProfile.Type")->textValue, "incomplete-ionization");
}

// Parentheses otherwise mark an element number, as in Layer(1). In 'J0(V)' they are part of the
// name, so the key must be looked up as written and not split into a group and an index.
TEST_F(SettingTemplatesApplied, RecombinationCurveNameWithParenthesesIsAnOrdinaryKey) {
  const std::string recombination = kSkin + "Lumped.Electrical.ContactedRecombination.";
  const MessageList messages =
      Run(Cell(1) + kSkinBase + kSkinJ0Density +
          Lines{recombination + "ModelType = 'J0(V)'", recombination + "J0(V).Type = 'const'",
                recombination + "J0(V).Const = 2e-13"});
  ASSERT_FALSE(messages.hasError) << messages.errors.front();
  EXPECT_TRUE(Used(recombination + "J0(V).Type"));
  std::vector<double> x, y;
  // A curve of type 'const' comes back as a single point at x = 0 that holds the constant.
  ASSERT_FALSE(settings.genericTree.Lookup(recombination + "J0(V)")->GetCurveData(x, y).hasError);
  EXPECT_EQ(x, std::vector<double>{0.0});
  ASSERT_EQ(y.size(), 1u);
  EXPECT_DOUBLE_EQ(y[0], 2e-13);
  // Choosing 'J0(V)' leaves the plain J0 value inactive, so it is not asked for either.
  EXPECT_FALSE(Active(recombination + "J0"));
}

TEST_F(SettingTemplatesApplied, MisContactWithPropertiesNeedsBarrierAndTunnelSettings) {
  const std::string contact = "ContactFeature(1).";
  const Lines base = Cell(1) + Lines{contact + "Name = 'c'", contact + "Geometry.Plane = 'rear'",
                                     contact + "CurrentTransportModel = 'MIS'"};
  // EffectiveMass is not in the list because it has a default, checked below as 1.0. The checks
  // after this call read the tree of the complete run.
  ExpectRequiredExactly(base, {contact + "OhmicResistivity = 1e-3", contact + "SchottkyBarrier = 0.3",
                               contact + "TunnelBarrier = 3.1", contact + "TunnelThickness = 1.5"});
  EXPECT_FALSE(Active(contact + "J0"));
  EXPECT_DOUBLE_EQ(settings.genericTree.Lookup(contact + "EffectiveMass")->doubleValue, 1.0);
}

TEST_F(SettingTemplatesApplied, FullBulkModelDeactivatesTheWholeContactCopyOfASemiconductorDevice) {
  const std::string contact = "ContactFeature(1).";
  const Lines lines = {contact + "Name = 'c'", contact + "Geometry.Plane = 'rear'",
                       contact + "OhmicResistivity = 1e-3", "Solver.Electrical.BulkModelType = 'full'"};
  // The lines are the same for both devices, full bulk model included, so only the device type
  // decides whether the contact settings apply.
  const struct {
    const char* deviceType;
    bool active;
  } cases[] = {{"semiconductor device", false}, {"resistive device", true}};
  for (const auto& row : cases) {
    const MessageList messages = Run(Cell(1, row.deviceType) + lines);
    ASSERT_FALSE(messages.hasError) << row.deviceType << ": " << messages.errors.front();
    EXPECT_EQ(Active(contact + "CurrentTransportModel"), row.active) << row.deviceType;
    EXPECT_EQ(Active(contact + "OhmicResistivity"), row.active) << row.deviceType;
    EXPECT_EQ(Used(contact + "OhmicResistivity"), row.active) << row.deviceType;
    // Inactive for both devices. For the resistive one this is because no line selects the MIS
    // transport model, which these settings need.
    for (const char* name : {"MISInputType", "J0", "SchottkyBarrier", "TunnelBarrier", "TunnelThickness",
                             "EffectiveMass"})
      EXPECT_FALSE(Active(contact + name)) << row.deviceType << " " << name;
  }
}

TEST_F(SettingTemplatesApplied, ResistiveDeviceHasNoLumpedRecombination) {
  const std::string electrical = kSkin + "Lumped.Electrical.";
  // The contacted copy uses J0 and the other one Seff, so the two groups are checked with
  // different models.
  const Lines lines = {electrical + "ContactedRecombination.ModelType = 'J0'",
                       electrical + "ContactedRecombination.J0 = 1e-14",
                       electrical + "NonContactedRecombination.ModelType = 'Seff'",
                       electrical + "NonContactedRecombination.Seff = 10"};
  const struct {
    const char* deviceType;
    bool active;
  } cases[] = {{"resistive device", false}, {"semiconductor device", true}};
  for (const auto& row : cases) {
    // The density lines are there for the J0 model of the semiconductor device; they do not
    // disturb the resistive run, which must pass as well.
    const MessageList messages = Run(Cell(1, row.deviceType) + kSkinBase + kSkinJ0Density + lines);
    ASSERT_FALSE(messages.hasError) << row.deviceType << ": " << messages.errors.front();
    for (const char* copy : {"ContactedRecombination", "NonContactedRecombination"}) {
      EXPECT_EQ(Active(electrical + copy), row.active) << row.deviceType << " " << copy;
      EXPECT_EQ(Used(electrical + copy + ".ModelType"), row.active) << row.deviceType << " " << copy;
    }
  }
}
