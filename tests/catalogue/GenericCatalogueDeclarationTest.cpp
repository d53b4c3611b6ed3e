/*
 * Holds the generic settings catalogue against tables of expected values: child order, full names,
 * types, units, defaults, bounds, options, activity conditions, markers and help texts. The tests
 * read one declared tree, generic, by dotted path, and a loop walks each table row by row.
 * ForEachNode walks complement the tables by covering whole subtrees, so a setting that no row
 * names can still fail a count or a unit check. The templates are read as well, because options
 * added to a copy must not reach the template. Node ids, the threshold and the built-in material
 * names live in SettingsRegistry rather than in a tree, so the test that declares a second
 * catalogue has to set the threshold first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "catalogue/DeclarationChecks.h"
#include "catalogue/GenericCatalogueFixture.h"

namespace {

using Names = std::vector<std::string>;
using Condition = ExpectedCondition;
// Operators for the condition tables. Text differs from the other three: the place of the setting
// name holds a sentence instead, as in the SkinFeature.Lumped.Optical.Internal row.
constexpr auto And = Condition::And, Not = Condition::Not, Or = Condition::Or, Text = Condition::Text;

// Type codes for the second column of the ExpectedSetting table. D and DV are the two codes whose
// settings carry a unit kind, which is why the unit walk further down counts just these types.
constexpr int32_t B = ParameterTypeCode::Bool, D = ParameterTypeCode::Double, S = ParameterTypeCode::Text,
                  DV = ParameterTypeCode::DoubleVector, F = ParameterTypeCode::File;

// The six children of a curve group in declaration order. The list stands alone for a plain curve
// such as Material.User.FCA and heads a longer list for curves with extra settings, so a change to
// the curve group's children is made here once.
const Names kCurve = {"Type", "Const", "X", "Y", "File", "DataGroup"};

// Works on a copy of kCurve and appends the extra names behind it. CurveWith({"MonoWavelength",
// "MonoFlux"}) gives eight names with MonoWavelength in seventh place; an empty list gives the
// plain six.
Names CurveWith(const Names& more) {
  Names names = kCurve;
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

// Twenty-two names shared by Material.User, Material.Si and Material.User-Si. The rows add names
// only in front of or behind this block, so a setting declared in the middle of it for one
// material alone would fail that material's row.
const Names kMaterialTemplate = {"ElectronAffinity",
                                 "RelativePermittivity",
                                 "AugerModel",
                                 "AugerCp",
                                 "AugerCn",
                                 "MobilityModel",
                                 "HoleMobility",
                                 "ElectronMobility",
                                 "ni0Model",
                                 "ni0",
                                 "DOSModel",
                                 "Nc",
                                 "Nv",
                                 "BandGapModel",
                                 "BandGap",
                                 "CradModel",
                                 "Crad",
                                 "nkModel",
                                 "Tauc-Lorentz",
                                 "nk",
                                 "FCAModel",
                                 "FCA"};

// Joins the parts in the order given and keeps repeats, so a name listed twice by mistake shows up
// as a failed comparison instead of vanishing. An empty part adds nothing.
Names Concat(std::vector<Names> parts) {
  Names all;
  for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

// Compares childOrder as a whole vector, so a missing, extra, renamed or swapped child fails the
// row. A row covers direct children only; deeper levels need rows of their own, as
// Optical.TextZ.Basore and Optical.TextZ.Basore.Front show.
TEST_F(GenericCatalogueTest, TopGroupsOpticsFeaturesAndMaterialsListTheirChildrenInDeclarationOrder) {
  // Area settings shared by the front, rear and monochromatic illumination groups. They are
  // expected behind each group's own settings: FrontIllumination has Enable, Scale and Spectrum
  // first and these six after them, nine in all.
  const Names area = {"Shape", "PositionX", "PositionY", "SizeX", "SizeY", "Diameter"};
  const Names illumination = Concat({{"Enable", "Scale", "Spectrum"}, area});
  // One list serves both Basore.Front and Basore.Rear, so the two sides cannot drift apart without
  // a failure.
  const Names internalOptics = {"RintIdeal", "Rint",    "RintFirstEnable", "RintFirst",
                                "Diffuse",   "Scatter", "ApppType",        "Appp"};
  // The Rtot groups are curves with seven settings behind the six curve children, thirteen in all,
  // and FrontRtot and RearRtot must agree.
  const Names rtot = CurveWith({"MetalCorrection", "MetalReflectivity", "Extrapolation", "SurfaceMorphology",
                                "TextureAngle", "SampleTemperature", "SampleThickness"});
  // Template plus three silicon settings, 25 names. Material.User-Si expects Name in front of the
  // same list, 26 names, while Material.User has Name, the template and five ion settings, 28
  // names.
  const Names silicon =
      Concat({kMaterialTemplate, {"BGNModel", "BandGapMultiplier", "IncompleteIonizationModel"}});
  // An empty path stands for the root of the generic tree, whose children are the top groups. The
  // other paths are written without instance numbers and so address the declarations.
  const struct {
    const char* path;
    Names children;
  } cases[] = {
      {"",
       {"Domain", "Solver", "Thermal", "ExternalCircuit", "Bulk", "Optical", "SkinFeature", "ContactFeature",
        "MetalFeature", "PadFeature", "Probe", "Material"}},
      {"Optical",
       {"Luminescence", "GenerationModelType", "DefinedGeneration", "CorrectToKnownJgen", "Jgen",
        "ScaleGeneration", "FrontIllumination", "RearIllumination", "MonochromaticIllumination",
        "Illumination", "TextZ", "SunSolve"}},
      {"Optical.Luminescence",
       {"ReabsorptionModelType", "Scale", "OpticsAcceptanceAngle", "OpticsTransmission", "SensorEQE",
        "DetectionSide", "WavelengthRangeType", "WavelengthRangeUser"}},
      {"Optical.Luminescence.SensorEQE", {"Type", "User"}},
      {"Optical.DefinedGeneration",
       {"Type", "UniformG", "UniformJgen", "UniformJgenFrontSubcell", "UniformJgenRearSubcell", "Profile",
        "IlluminationSide", "IlluminationIntensity"}},
      {"Optical.DefinedGeneration.Profile", CurveWith({"Cumulative"})},
      {"Optical.FrontIllumination", illumination},
      {"Optical.RearIllumination", illumination},
      {"Optical.FrontIllumination.Spectrum", CurveWith({"MonoWavelength", "MonoFlux"})},
      {"Optical.MonochromaticIllumination", Concat({{"Enable", "Side", "Wavelength", "Flux"}, area})},
      {"Optical.Illumination", {"WavelengthRangeType", "WavelengthRangeUser"}},
      {"Optical.TextZ", {"FrontZ", "RearZ", "Basore", "FrontText", "RearText", "FrontRtot", "RearRtot"}},
      {"Optical.TextZ.FrontZ", {"Type", "LatticeSpacing", "LatticeType", "User", "Z0", "Zinf", "Zp"}},
      {"Optical.TextZ.RearZ", {"Type", "LatticeSpacing", "LatticeType", "User", "Z0", "Zinf", "Zp"}},
      {"Optical.TextZ.Basore", {"Front", "Rear"}},
      {"Optical.TextZ.Basore.Front", internalOptics},
      {"Optical.TextZ.Basore.Rear", internalOptics},
      {"Optical.TextZ.FrontText",
       {"Type", "Text", "Aext", "Agen", "FacetAngle", "IncludeShading", "Detailed", "Layer"}},
      {"Optical.TextZ.RearText",
       {"Type", "Text", "Aext", "Agen", "FacetAngle", "IncludeShading", "Detailed", "Layer"}},
      {"Optical.TextZ.RearText.Detailed", {"SurfaceMorphology", "TextureAngle"}},
      {"Optical.TextZ.FrontText.Layer", {"Material", "Thickness", "EtaColl", "Cell"}},
      {"Optical.TextZ.FrontRtot", rtot},
      {"Optical.TextZ.RearRtot", rtot},
      {"Optical.TextZ.RearRtot.MetalReflectivity", kCurve},
      {"Optical.SunSolve", {"File", "InputType", "CollectingLayer"}},
      {"Optical.SunSolve.CollectingLayer", {"IDType", "ID", "EtaColl", "Cell"}},
      {"SkinFeature",
       {"Name", "Geometry", "OpticalModelType", "ElectricalModelType", "Lumped", "Layer", "Detailed"}},
      {"ContactFeature",
       {"Name", "Geometry", "CurrentTransportModel", "OhmicResistivity", "MISInputType", "J0",
        "SchottkyBarrier", "TunnelBarrier", "TunnelThickness", "EffectiveMass"}},
      {"MetalFeature", {"Name", "Geometry", "Electrical", "Optical"}},
      {"PadFeature", {"Name", "Geometry", "Electrical", "Optical"}},
      {"PadFeature.Electrical", {"Polarity", "ContactResistivity"}},
      {"Probe", {"Name", "Plane", "PositionX", "PositionY", "Type"}},
      {"Material", {"User", "User-Si", "Si"}},
      {"Material.User", Concat({{"Name"},
                                kMaterialTemplate,
                                {"IonsEnable", "AnionMobility", "CationMobility", "N0an", "N0cat"}})},
      {"Material.Si", silicon},
      {"Material.User-Si", Concat({{"Name"}, silicon})},
      {"Material.Si.Tauc-Lorentz", {"A", "E0", "Eg", "C", "eps_inf"}},
      {"Material.Si.nk", {"Database", "n", "k"}},
      {"Material.User-Si.nk.Database", {"MaterialName", "DatasetName"}},
      {"Material.User.FCA", kCurve},
  };
  for (const auto& c : cases) {
    // The test on the first character sends the empty path to the root itself and leaves At for
    // real paths. Both branches yield a reference to a node in the tree, so nothing is copied.
    ParameterClass& node = *c.path ? At(c.path) : generic;
    // A failed row does not stop the loop. The path in the message is what tells the rows apart,
    // since several of them expect the same list.
    EXPECT_EQ(node.childOrder, c.children) << c.path;
  }
}

// Looks at created elements instead of declarations: "SkinFeature(1)" is the first instance of the
// list, whereas "SkinFeature" in the other tests is the declaration that instances are made from.
TEST_F(GenericCatalogueTest, FeatureElementsTakeTheFeatureTemplateFirstAndThenTheirKind) {
  // Must run before the lookups below. The paths there carry the index (1), which names an element
  // that exists only once an instance has been added to the group.
  for (const char* group : {"SkinFeature", "ContactFeature", "MetalFeature", "PadFeature", "Probe"})
    At(group).AddInstance();
  // Sixteen geometry settings from the feature template. A contact has exactly these, while a skin
  // is expected to have DepthType and DepthUser behind them, eighteen in all; this is the order of
  // template first and kind second that the test is about.
  const Names geometry = {"Shape",  "Plane",  "PositionX", "PositionY",    "PositionZ",    "SizeX",
                          "SizeY",  "SizeZ",  "Diameter",  "RepetitionsX", "RepetitionsY", "RepetitionsZ",
                          "PitchX", "PitchY", "PitchZ",    "Inverse"};
  const struct {
    const char* path;
    Names children;
  } cases[] = {
      {"SkinFeature(1).Geometry", Concat({geometry, {"DepthType", "DepthUser"}})},
      {"ContactFeature(1).Geometry", geometry},
      {"SkinFeature(1).Lumped.Optical.External", {"Type", "Text", "Aext", "Agen", "FacetAngle"}},
      {"MetalFeature(1).Electrical", {"Polarity", "Rsheet"}},
      {"Probe(1)", {"Name", "Plane", "PositionX", "PositionY", "Type"}},
  };
  // Lookup resolves the indexed path, and its result is dereferenced at once, so each path in the
  // table has to name an element that is there.
  for (const auto& c : cases) EXPECT_EQ(generic.Lookup(c.path)->childOrder, c.children) << c.path;
  // The skin's copy of the external optics keeps the single type of its template.
  EXPECT_EQ(generic.Lookup("SkinFeature(1).Lumped.Optical.External.Type")->options, Names{"Text"});
}

// Keys are written without an index, while the declared full name shows the list's index name in
// parentheses right behind the list group. SkinFeature.Name therefore reads
// SkinFeature(iskin).Name, and the index stays with the group, not with the setting at the end.
TEST_F(GenericCatalogueTest, IndexNamesStandInTheDeclaredFullNames) {
  // Metal and pad features share the index name imet, and the two user material lists share imat.
  // For a list deeper in the tree only the list itself gets an index: Optical and TextZ stay bare
  // in front of FrontText.Layer(ilay). The last row has no list on its path, so key and full name
  // are equal.
  const struct {
    const char* key;
    const char* fullName;
  } cases[] = {
      {"SkinFeature.Name", "SkinFeature(iskin).Name"},
      {"ContactFeature.J0", "ContactFeature(icont).J0"},
      {"MetalFeature.Name", "MetalFeature(imet).Name"},
      {"PadFeature.Name", "PadFeature(imet).Name"},
      {"Probe.Plane", "Probe(iprobe).Plane"},
      {"Material.User.Nc", "Material.User(imat).Nc"},
      {"Material.User-Si.BGNModel", "Material.User-Si(imat).BGNModel"},
      {"Optical.TextZ.FrontText.Layer.Cell", "Optical.TextZ.FrontText.Layer(ilay).Cell"},
      {"Optical.SunSolve.CollectingLayer.IDType", "Optical.SunSolve.CollectingLayer(icl).IDType"},
      {"Material.Si.nk.Database.DatasetName", "Material.Si.nk.Database.DatasetName"},
  };
  for (const auto& c : cases) EXPECT_EQ(At(c.key).fullName, c.fullName) << c.key;
  // The two user material lists have named instances and also hold a Name child. Having that child
  // is not what sets the flag: SkinFeature has a Name too and must still report false.
  EXPECT_TRUE(At("Material.User").namedInstances);
  EXPECT_TRUE(At("Material.User-Si").namedInstances);
  EXPECT_FALSE(At("SkinFeature").namedInstances);
  // Material.Si sits beside the two user material lists but takes no index, which is why its
  // settings keep full names such as Material.Si.nk.Database.DatasetName.
  EXPECT_EQ(At("Material.Si").typeCode, ParameterTypeCode::Group) << "silicon is a plain group";
}

// Units and default texts are expected as declared, bounds in internal units, so one row can mix
// both: Optical.Jgen is declared in mAcm-2 with bounds 0.1 * milli and 100 * milli, that is 1e-4
// and 0.1 A/cm2. The UniformJgen rows have a plain 100 as upper bound, which is 100 A/cm2, so the
// two kinds of row must not be brought into line with each other.
TEST_F(GenericCatalogueTest, TypesUnitsDefaultsAndBounds) {
  // Factors from declared to internal units: 1500 * nm is 1.5e-4 cm and 10 * um is 1e-3 cm. The
  // degree factor is the rounded 0.0174533, which makes 90 * deg 1.570797 instead of pi/2 =
  // 1.570796; a more exact constant would shift the expected bounds by about 7e-7.
  const double um = 1e-4, nm = 1e-7, milli = 1e-3, deg = 0.0174533;
  // Bounds in internal units (cm, A/cm2, W/cm2, rad); a row without bounds has lower = upper = 0.
  const ExpectedSetting cases[] = {
      {"Optical.Luminescence.Scale", D, " ", "1.000000", true, 0, true, 1e15, false, true},
      {"Optical.Luminescence.OpticsAcceptanceAngle", D, "sr", "1.000000", true, 0, false, 1, false, true},
      {"Optical.Luminescence.WavelengthRangeUser", DV, "nm", "none", true, 250 * nm, false, 1500 * nm, false,
       true},
      {"Optical.DefinedGeneration.UniformG", D, "cm-3s-1", "none", true, 0, true, 1e19, false, true},
      // Bounds set before the unit hold in A/cm2.
      {"Optical.DefinedGeneration.UniformJgen", D, "mA/cm2", "none", true, 0, true, 100, false, true},
      {"Optical.DefinedGeneration.UniformJgenFrontSubcell", D, "mA/cm2", "0.000000", true, 0, true, 100,
       false, true},
      {"Optical.DefinedGeneration.UniformJgenRearSubcell", D, "mA/cm2", "0.000000", true, 0, true, 100, false,
       true},
      {"Optical.DefinedGeneration.Profile.Cumulative", B, "", "0", false, 0, false, 0, false, false},
      {"Optical.DefinedGeneration.IlluminationIntensity", D, "mW/cm2", "100.000000", true, 0, true,
       1000 * milli, false, false},
      {"Optical.CorrectToKnownJgen", B, "", "0", false, 0, false, 0, false, false},
      {"Optical.Jgen", D, "mAcm-2", "none", true, 0.1 * milli, false, 100 * milli, false, true},
      {"Optical.ScaleGeneration", D, " ", "1.000000", true, 0.01, false, 5, false, true},
      {"Optical.FrontIllumination.Enable", B, "", "0", false, 0, false, 0, false, false},
      {"Optical.RearIllumination.Scale", D, " ", "1.000000", true, 0, true, 10, false, false},
      {"Optical.RearIllumination.Spectrum.MonoWavelength", D, "nm", "none", true, 250 * nm, false, 2000 * nm,
       false, true},
      {"Optical.FrontIllumination.Spectrum.MonoFlux", D, "cm-2s-1", "none", true, 1e15, false, 1e18, false,
       true},
      {"Optical.FrontIllumination.PositionX", D, "um", "none", true, -1e6 * um, false, 1e6 * um, false,
       false},
      {"Optical.RearIllumination.SizeY", D, "um", "none", true, um, false, 1e6 * um, false, true},
      {"Optical.MonochromaticIllumination.Enable", B, "", "0", false, 0, false, 0, false, false},
      {"Optical.MonochromaticIllumination.Flux", D, "cm-2s-1", "none", true, 1e15, false, 1e18, false, true},
      {"Optical.MonochromaticIllumination.Diameter", D, "um", "none", true, um, false, 1e6 * um, false, true},
      {"Optical.Illumination.WavelengthRangeUser", DV, "nm", "none", true, 250 * nm, false, 1500 * nm, false,
       true},
      {"Optical.TextZ.FrontZ.LatticeSpacing", D, "um", "none", true, 0.1 * um, false, 10 * um, false, true},
      {"Optical.TextZ.RearZ.Z0", D, " ", "none", true, 1, true, 100, false, true},
      {"Optical.TextZ.FrontZ.Zp", D, " ", "none", true, 1, true, 10, false, true},
      {"Optical.TextZ.Basore.Front.Rint", D, " ", "none", true, 0, true, 1, true, false},
      {"Optical.TextZ.Basore.Rear.RintIdeal", B, "", "0", false, 0, false, 0, false, false},
      {"Optical.TextZ.FrontText.IncludeShading", B, "", "0", false, 0, false, 0, false, false},
      {"Optical.TextZ.RearText.FacetAngle", D, "deg", "none", true, 0, true, 90 * deg, true, false},
      {"Optical.TextZ.FrontText.Detailed.TextureAngle", D, "deg", "none", true, 0, true, 90 * deg, true,
       true},
      {"Optical.TextZ.RearText.Layer.Material", S, "", "none", false, 0, false, 0, false, false},
      {"Optical.TextZ.RearText.Layer.Thickness", D, "nm", "none", true, 0, true, 3000 * nm, false, true},
      {"Optical.TextZ.FrontText.Layer.EtaColl", D, "frac", "0.000000", true, 0, true, 1, true, false},
      {"Optical.TextZ.FrontRtot.MetalCorrection", B, "", "none", false, 0, false, 0, false, false},
      {"Optical.TextZ.RearRtot.TextureAngle", D, "deg", "none", true, 0, true, 90 * deg, true, true},
      {"Optical.TextZ.RearRtot.SampleTemperature", D, "K", "none", true, 280, false, 320, false, true},
      {"Optical.TextZ.FrontRtot.SampleThickness", D, "um", "none", true, 10 * um, false, 2000 * um, false,
       true},
      {"Optical.SunSolve.File", F, "", "none", false, 0, false, 0, false, false},
      {"Optical.SunSolve.CollectingLayer.ID", S, "", "", false, 0, false, 0, false, false},
      {"Optical.SunSolve.CollectingLayer.EtaColl", D, " ", "none", true, 0, true, 1, true, false},
      {"PadFeature.Optical.ShadingFraction", D, " ", "1.000000", true, 0, true, 1, true, false},
      {"Probe.PositionX", D, "um", "0.000000", true, -1e6 * um, false, 1e6 * um, false, false},
      {"Material.User.Name", S, "", "none", false, 0, false, 0, false, false},
      {"Material.User.ElectronAffinity", D, "eV", "none", true, 0, true, 10, false, true},
      {"Material.User.RelativePermittivity", D, " ", "none", true, 1, false, 100, false, true},
      {"Material.User.AugerCp", D, "cm6s-1", "none", true, 0, false, 1e10, false, true},
      {"Material.User.ElectronMobility", D, "cm2V-1s-1", "none", true, 1, false, 1e4, false, true},
      {"Material.User.ni0", D, "cm-3", "none", true, 1e8, false, 1e13, false, true},
      {"Material.User.BandGap", D, "eV", "none", true, 0.5, false, 4, false, true},
      {"Material.User.Crad", D, "cm-3s-1", "none", true, 0, true, 1e20, false, false},
      {"Material.User.Tauc-Lorentz.Eg", D, "eV", "none", true, 0, false, 10, false, true},
      {"Material.User.Tauc-Lorentz.eps_inf", D, " ", "1.000000", true, 0, true, 50, false, true},
      {"Material.User.nk.Database.MaterialName", S, "", "none", false, 0, false, 0, false, false},
      {"Material.User.nk.Database.DatasetName", S, "", "default", false, 0, false, 0, false, false},
      {"Material.User.IonsEnable", B, "", "0", false, 0, false, 0, false, false},
      {"Material.User.AnionMobility", D, "cm2V-1s-1", "none", true, 0, true, 1e-7, false, false},
      {"Material.User.CationMobility", D, "cm2V-1s-1", "none", true, 0, true, 1e-7, false, false},
      {"Material.Si.ElectronAffinity", D, "eV", "4.050000", true, 0, true, 10, false, true},
      {"Material.Si.RelativePermittivity", D, " ", "11.680000", true, 1, false, 100, false, true},
      {"Material.User-Si.RelativePermittivity", D, " ", "11.680000", true, 1, false, 100, false, true},
      {"Material.Si.BandGapMultiplier", D, " ", "1.000000", true, 0.9, false, 1.1, false, true},
      {"Material.Si.nk.Database.MaterialName", S, "", "Si", false, 0, false, 0, false, false},
      {"Material.User-Si.nk.Database.DatasetName", S, "", "Green2021", false, 0, false, 0, false, false},
  };
  // The whole row goes along with the node, so the helper has the key at hand together with the
  // expected values.
  for (const auto& c : cases) ExpectSetting(At(c.key), c);
  // The table checks the default as text, "100.000000" in mW/cm2. This line checks the stored
  // number, which is converted: 100 * 1e-3 = 0.1 W/cm2.
  EXPECT_DOUBLE_EQ(At("Optical.DefinedGeneration.IlluminationIntensity").doubleDefault, 0.1) << "W/cm2";
}

// Covers the density settings of the material groups, with the unit checked on samples from all
// three materials and the bounds on the user material.
TEST_F(GenericCatalogueTest, DensitiesOfStatesAndIonConcentrationsAreDensities) {
  // Declared in the mobility unit they would refuse "2.8e19 cm-3" with a unit error.
  for (const char* key : {"Material.User.Nc", "Material.User.Nv", "Material.Si.Nc", "Material.User-Si.Nv",
                          "Material.User.N0an", "Material.User.N0cat"}) {
    const ParameterClass& node = At(key);
    // Three checks pin down the unit: its text, the kind the unit table assigns to it, and the
    // factor. The factor 1 means that cm-3 is already the internal unit, so the bounds below are
    // plain numbers without a conversion.
    EXPECT_EQ(node.unit.declaredUnit, "cm-3") << key;
    EXPECT_EQ(node.unit.kindName, "volumeDensity") << key;
    EXPECT_DOUBLE_EQ(node.unit.declaredFactor, 1) << key;
  }
  // One end of the range is checked for each of four settings. The value 2.8e19 from the comment
  // above lies well above the lower bound 1e17 of Nc.
  EXPECT_DOUBLE_EQ(At("Material.User.Nc").lowerBound, 1e17);
  EXPECT_DOUBLE_EQ(At("Material.User.Nv").upperBound, 1e21);
  EXPECT_DOUBLE_EQ(At("Material.User.N0an").lowerBound, 1e12);
  EXPECT_DOUBLE_EQ(At("Material.User.N0cat").upperBound, 1e19);
  // FindNode is used here because absence is the expected result and it reports that as a null
  // pointer. The ion settings come behind the template in Material.User, so finding one in a
  // silicon material would mean that they had slipped into the shared part.
  EXPECT_EQ(generic.FindNode("Material.Si.N0an"), nullptr) << "ions belong to user materials alone";
  EXPECT_EQ(generic.FindNode("Material.User-Si.IonsEnable"), nullptr);
}

// Walks the complete generic tree instead of a table, so a newly declared number with a misspelt
// unit fails here without anyone adding a row. The path in the message leads to the setting.
TEST_F(GenericCatalogueTest, EveryUnitIsKnownToTheUnitTable) {
  // Counts the visited settings so that the test cannot pass by visiting nothing.
  int doubles = 0;
  ForEachNode(generic, "", [&](const ParameterClass& node, const std::string& path) {
    // Other types are skipped, since settings such as switches, texts and files have no unit to
    // look up. Curve groups are skipped too, but their numeric children are nodes of their own and
    // are visited separately.
    if (node.typeCode != ParameterTypeCode::Double && node.typeCode != ParameterTypeCode::DoubleVector)
      return;
    ++doubles;
    // An empty kind name means the declared unit was not recognised. The single blank declared for
    // dimensionless numbers such as Optical.ScaleGeneration has to be recognised as well, because
    // those settings are doubles and get no exception here.
    EXPECT_FALSE(node.unit.kindName.empty()) << path << " unit '" << node.unit.declaredUnit << "'";
  });
  // A floor and not an exact count, so declaring more settings needs no change here, while a walk
  // that ends early or a tree that lost a large group is noticed.
  EXPECT_GT(doubles, 300);
}

// Checks each curve through its children: unit and bounds sit on X and Y, the constant on Const
// and the default choice on Type. The curve node itself is only asked for its type code and, for
// one constant default, its resolved values.
TEST_F(GenericCatalogueTest, CurveGroupsTakeTheirUnitsBoundsAndDefaults) {
  const double nm = 1e-7, um = 1e-4;
  const struct {
    const char* key;
    const char* xUnit;
    const char* yUnit;
    const char* typeDefault;
    // X bounds are internal values, unlike the unit text beside them: for a wavelength axis 250 *
    // nm is 2.5e-5 cm. Optical.TextZ.RearZ.User has its axis in cm-1, which needs no factor, so
    // its 1e7 stands as it is.
    double xLower;
    double xUpper;
    // False where zero is a valid position on the axis, as for the generation profile, whose range
    // starts at 0. The wavelength axes in the table have it set.
    bool xPositive;
    double yLower;
    // Tells whether a value below the lower bound is an error. It varies independently of the
    // bound itself: the n curve has lower bound 1 without an error, the k curve has 0 with one.
    bool yLowerError;
    double yUpper;
    bool yUpperError;
    bool yPositive;
  } curves[] = {
      {"Optical.Luminescence.OpticsTransmission", "nm", " ", "const", 250 * nm, 1800 * nm, true, 0, true, 1,
       true, false},
      {"Optical.Luminescence.SensorEQE.User", "nm", " ", "none", 250 * nm, 1800 * nm, true, 0, true, 1, true,
       true},
      {"Optical.DefinedGeneration.Profile", "um", "cm-3s-1", "none", 0, 1000 * um, false, 0, true, 1e24,
       false, false},
      {"Optical.FrontIllumination.Spectrum", "nm", "mWcm-2nm-1", "AM1.5g", 250 * nm, 5000 * nm, true, 0, true,
       0.1, false, false},
      {"Optical.TextZ.RearZ.User", "cm-1", " ", "none", 0, 1e7, false, 1, false, 100, false, true},
      {"Optical.TextZ.FrontText.Text", "nm", " ", "none", 200 * nm, 1800 * nm, true, 0, true, 1, true, false},
      {"Optical.TextZ.RearText.Aext", "nm", " ", "const", 200 * nm, 2500 * nm, true, 0, true, 1, true, false},
      {"Optical.TextZ.FrontRtot", "nm", " ", "none", 200 * nm, 2500 * nm, true, 0, true, 1, true, false},
      {"Optical.TextZ.RearRtot.MetalReflectivity", "nm", " ", "const", 200 * nm, 2500 * nm, true, 0, true, 1,
       true, true},
      {"Material.User.nk.n", "nm", "", "none", 200 * nm, 1500 * nm, true, 1, false, 10, false, true},
      {"Material.Si.nk.k", "nm", "", "none", 200 * nm, 1500 * nm, true, 0, true, 1e5, false, false},
      {"Material.User-Si.FCA", "nm", "cm-1", "none", 200 * nm, 1500 * nm, true, 0, true, 1e6, false, true},
  };
  for (const auto& c : curves) {
    const ParameterClass& curve = At(c.key);
    // Stops the test when the node is not a curve. The lines below fetch X, Y, Const and Type with
    // at(), which throws on a missing key, and the exception would hide which row was wrong.
    ASSERT_EQ(curve.typeCode, ParameterTypeCode::Curve) << c.key;
    const ParameterClass& x = curve.children.at("X");
    const ParameterClass& y = curve.children.at("Y");
    EXPECT_EQ(x.unit.declaredUnit, c.xUnit) << c.key;
    EXPECT_EQ(y.unit.declaredUnit, c.yUnit) << c.key;
    // Const is expected in the unit of Y, because a constant curve takes its Y value from it, as
    // the transmission curve below shows.
    EXPECT_EQ(curve.children.at("Const").unit.declaredUnit, c.yUnit) << c.key;
    // The expected "const" marks curves that start out with a constant, such as Aext and
    // MetalReflectivity, and "AM1.5g" a built-in spectrum.
    EXPECT_EQ(DefaultText(curve.children.at("Type")), c.typeDefault) << c.key;
    // Bounds are compared with EXPECT_DOUBLE_EQ, which allows a few units in the last place.
    // Products such as 250 * 1e-7 are not exact in binary, so a plain comparison could fail on
    // rounding alone.
    EXPECT_DOUBLE_EQ(x.lowerBound, c.xLower) << c.key;
    EXPECT_DOUBLE_EQ(x.upperBound, c.xUpper) << c.key;
    EXPECT_EQ(x.mustBePositive, c.xPositive) << c.key;
    EXPECT_DOUBLE_EQ(y.lowerBound, c.yLower) << c.key;
    EXPECT_EQ(y.lowerIsError, c.yLowerError) << c.key;
    EXPECT_DOUBLE_EQ(y.upperBound, c.yUpper) << c.key;
    EXPECT_EQ(y.upperIsError, c.yUpperError) << c.key;
    EXPECT_EQ(y.mustBePositive, c.yPositive) << c.key;
  }
  // A constant default is kept as declared and already resolves the curve.
  const ParameterClass& transmission = At("Optical.Luminescence.OpticsTransmission");
  // Const holds 1, and the curve already has the single Y value 1.0 without any input having been
  // read, so the default must be resolved during declaration.
  EXPECT_DOUBLE_EQ(transmission.children.at("Const").doubleDefault, 1);
  EXPECT_EQ(transmission.curveY, std::vector<double>{1.0});
  EXPECT_DOUBLE_EQ(At("Optical.TextZ.FrontRtot.MetalReflectivity.Const").doubleDefault, 1);
}

// Options are compared as an ordered list together with the default, so both a changed choice and
// a changed position fail. A default of "none" is not a choice: no row that expects it has "none"
// among its options.
TEST_F(GenericCatalogueTest, OptionLists) {
  // The ten choices for the front and the rear side. Both sides offer the same list, including the
  // entry that names the other side's Rtot, so it is written once.
  const Names lightTrapping = {"user",           "parameterization", "4n2-limit",
                               "Green02-limit",  "2D-grating-limit", "Basore",
                               "from FrontRtot", "from RearRtot",    "from FrontRtot and RearRtot",
                               "local"};
  // "Text" is the only choice the template brings along; the three behind it are added to the
  // Text-Z copies. The end of this test checks that the template and the skin did not receive
  // them.
  const Names sideText = {"Text", "from Rtot", "detailed", "local"};
  // Rows that look alike are meant to differ. Detailed.SurfaceMorphology lists Rantex,
  // Rantex-default, planar, while the Rtot setting of the same name lists Rantex-default, planar,
  // Rantex; sharing one list would fail one of them. CradModel likewise has "off" for user
  // materials and "Si-Nguyen2014" for silicon.
  const struct {
    const char* key;
    Names options;
    const char* defaultText;
  } cases[] = {
      {"Optical.Luminescence.ReabsorptionModelType", {"Text-Z", "ideal"}, "ideal"},
      {"Optical.Luminescence.SensorEQE.Type", {"typical-Si", "user"}, "typical-Si"},
      {"Optical.Luminescence.DetectionSide", {"front", "rear"}, "front"},
      {"Optical.Luminescence.WavelengthRangeType", {"auto", "user"}, "auto"},
      {"Optical.GenerationModelType", {"defined-generation", "Text-Z", "SunSolve"}, "none"},
      {"Optical.DefinedGeneration.Type", {"uniform-G", "uniform-Jgen", "profile"}, "none"},
      {"Optical.DefinedGeneration.IlluminationSide", {"front", "rear"}, "front"},
      {"Optical.FrontIllumination.Spectrum.Type", {"XY", "file", "AM1.5g", "AM0", "monochromatic"}, "AM1.5g"},
      {"Optical.RearIllumination.Spectrum.Type", {"XY", "file", "AM1.5g", "AM0", "monochromatic"}, "AM1.5g"},
      {"Optical.RearIllumination.Shape", {"full", "rectangle", "circle"}, "full"},
      {"Optical.MonochromaticIllumination.Side", {"front", "rear"}, "none"},
      {"Optical.MonochromaticIllumination.Shape", {"full", "rectangle", "circle"}, "full"},
      {"Optical.Illumination.WavelengthRangeType", {"auto", "user"}, "auto"},
      {"Optical.TextZ.FrontZ.Type", lightTrapping, "none"},
      {"Optical.TextZ.RearZ.Type", lightTrapping, "none"},
      {"Optical.TextZ.RearZ.LatticeType", {"hexagonal", "square"}, "hexagonal"},
      {"Optical.TextZ.Basore.Front.ApppType", {"user"}, "user"},
      {"Optical.TextZ.FrontText.Type", sideText, "Text"},
      {"Optical.TextZ.RearText.Type", sideText, "Text"},
      {"Optical.TextZ.FrontText.Detailed.SurfaceMorphology", {"Rantex", "Rantex-default", "planar"}, "none"},
      {"Optical.TextZ.RearText.Layer.Cell", {"MainCell", "SubCell"}, "MainCell"},
      {"Optical.TextZ.FrontRtot.Extrapolation", {"const", "linear", "quadratic", "RT-TMM"}, "quadratic"},
      {"Optical.TextZ.RearRtot.SurfaceMorphology", {"Rantex-default", "planar", "Rantex"}, "none"},
      {"Optical.SunSolve.InputType", {"auto", "Text-Z", "generation-profile"}, "auto"},
      {"Optical.SunSolve.CollectingLayer.IDType", {"interface", "film", "slab"}, "none"},
      {"Optical.SunSolve.CollectingLayer.Cell", {"MainCell", "SubCell"}, "MainCell"},
      {"Material.User.AugerModel", {"off", "Cn-Cp"}, "off"},
      {"Material.User.MobilityModel", {"user-const"}, "user-const"},
      {"Material.User.ni0Model", {"DOS-bandgap", "user-const"}, "DOS-bandgap"},
      {"Material.User.DOSModel", {"user-const"}, "user-const"},
      {"Material.User.BandGapModel", {"user-const"}, "user-const"},
      {"Material.User.CradModel", {"user-const", "from nk", "off"}, "user-const"},
      {"Material.User.nkModel", {"Tauc-Lorentz", "user"}, "user"},
      {"Material.User.FCAModel", {"off", "user"}, "off"},
      {"Material.Si.AugerModel",
       {"Si-Niewelt2021", "Si-Richter2012", "Si-Sinton1987", "Si-Altermatt2011"},
       "Si-Niewelt2021"},
      {"Material.Si.BGNModel",
       {"Si-Schenk1998", "Si-Schenk1998_LI", "Si-Yan-Cuevas2014", "off"},
       "Si-Schenk1998"},
      {"Material.Si.MobilityModel",
       {"Si-Schindler2014", "Si-Klaassen1992", "user-const"},
       "Si-Schindler2014"},
      {"Material.Si.DOSModel", {"Si-Green1990", "Si-Couderc2014", "user-const"}, "Si-Couderc2014"},
      {"Material.Si.BandGapModel", {"Paessler2002", "user-const"}, "Paessler2002"},
      {"Material.Si.IncompleteIonizationModel", {"off", "Si-Altermatt2006"}, "off"},
      {"Material.Si.CradModel", {"user-const", "Si-Nguyen2014", "from nk"}, "Si-Nguyen2014"},
      {"Material.Si.nkModel",
       {"user", "Si-Green2021", "Si-Schinke2015_Green2008", "database"},
       "Si-Green2021"},
      {"Material.Si.FCAModel", {"Si-BakerFinch2014", "off", "user"}, "Si-BakerFinch2014"},
      {"Material.User-Si.MobilityModel",
       {"Si-Schindler2014", "Si-Klaassen1992", "user-const"},
       "Si-Schindler2014"},
      {"Material.User-Si.AugerModel",
       {"Si-Niewelt2021", "Si-Richter2012", "Si-Sinton1987", "Si-Altermatt2011"},
       "Si-Niewelt2021"},
  };
  for (const auto& c : cases) {
    const ParameterClass& node = At(c.key);
    EXPECT_EQ(node.typeCode, ParameterTypeCode::Option) << c.key;
    // The vectors must match element by element, so appending an option at the end or inserting it
    // in the middle are different results.
    EXPECT_EQ(node.options, c.options) << c.key;
    EXPECT_EQ(DefaultText(node), c.defaultText) << c.key;
  }
  // The added options belong to the Text-Z copies only.
  EXPECT_EQ(templates->lumpedOptics.FindNode("External.Type")->options, Names{"Text"});
  // Follows the external optics from their own template into the skin template and, one line
  // further, into the declared skin group. Each step must still have the one option, so the copy
  // behind Optical.TextZ.FrontText cannot share its option list with any of them.
  EXPECT_EQ(templates->skin.FindNode("Lumped.Optical.External.Type")->options, Names{"Text"});
  EXPECT_EQ(At("SkinFeature.Lumped.Optical.External.Type").options, Names{"Text"});
}

// A condition has an operator, a group, a setting and values; an empty value list goes with an
// on/off setting such as Enable. An empty group and "." both refer to the group that holds the
// key, ".." to the one above it: for Material.Si.nk.Database, ".." with nkModel means
// Material.Si.nkModel. Other groups are given by full path.
TEST_F(GenericCatalogueTest, ActivityConditions) {
  // Two of the three GenerationModelType choices. The illumination groups are active for these and
  // stay inactive for "defined-generation", which gets its generation rate without any incoming
  // light.
  const Names textZAndSunSolve = {"Text-Z", "SunSolve"};
  // Four of the ten light-trapping choices activate the Basore group, on either side. The three
  // that read from Rtot count along with "Basore" itself, whereas "local" does not.
  const Names basoreTypes = {"Basore", "from FrontRtot", "from RearRtot", "from FrontRtot and RearRtot"};
  const Names bothRtot = {"from FrontRtot and RearRtot"};
  // A side is in use when its illumination is enabled, when luminescence is detected there or when
  // the QE curve is taken from there. Two arguments are needed because paths spell the side
  // "Front" and option values spell it "front".
  const auto sideUsed = [](const std::string& side, const std::string& plane) {
    return std::vector<Condition>{{And, "Optical." + side + "Illumination", "Enable", {}},
                                  {Or, "Optical.Luminescence", "DetectionSide", {plane}},
                                  {Or, "Solver.QECurve", "Side", {plane}}};
  };
  // Adds the device type behind the side conditions, working on its own copy of the list. FrontZ
  // and RearZ get four conditions this way, while FrontText and RearText use the three of sideUsed
  // alone.
  const auto withDeviceType = [](std::vector<Condition> conditions) {
    conditions.push_back({And, "Domain", "DeviceType", {"semiconductor device"}});
    return conditions;
  };
  // Narrower than basoreTypes: the first Basore settings are needed only when the front or the
  // rear uses "Basore" itself. Both sides are asked because the settings of one surface matter for
  // light trapped from either side.
  const std::vector<Condition> eitherBasore = {{And, "Optical.TextZ.FrontZ", "Type", {"Basore"}},
                                               {Or, "Optical.TextZ.RearZ", "Type", {"Basore"}}};
  // Conditions the copy brought from its template come first and the catalogue's own follow. For
  // Basore.Rear.Rint this gives three: not RintIdeal, then Basore in FrontZ, or Basore in RearZ.
  // Swapping the two parts would put the template's condition behind the Or.
  const auto afterCopied = [&](std::vector<Condition> copied) {
    copied.insert(copied.end(), eitherBasore.begin(), eitherBasore.end());
    return copied;
  };
  // Active when either light-trapping type reads this side's Rtot, or when this side's own type is
  // "local" or "Basore", and in addition the side's Text type is not "local". The last condition
  // gets there by naming the other three of the four Text choices.
  const auto facetAngle = [&](const std::string& side) {
    // For "Front" this yields "from FrontRtot", which has to match the spelling in the option list
    // of the light-trapping type exactly.
    const std::string fromSide = "from " + side + "Rtot";
    return std::vector<Condition>{
        {And, "Optical.TextZ.FrontZ", "Type", {fromSide, bothRtot[0]}},
        {Or, "Optical.TextZ.RearZ", "Type", {fromSide, bothRtot[0]}},
        {Or, "Optical.TextZ." + side + "Z", "Type", {"local", "Basore"}},
        {And, "Optical.TextZ." + side + "Text", "Type", {"Text", "detailed", "from Rtot"}}};
  };
  // Rtot is needed when the side's Text is derived from it or when a light-trapping type on either
  // side reads it. The combined choice is expected as two entries of its own, five in total,
  // whereas facetAngle has both choices in one value list; the two forms are declared differently
  // and are not interchangeable here.
  const auto rtot = [&](const std::string& side) {
    const std::string fromSide = "from " + side + "Rtot";
    return std::vector<Condition>{{And, "Optical.TextZ." + side + "Text", "Type", {"from Rtot"}},
                                  {Or, "Optical.TextZ.FrontZ", "Type", {fromSide}},
                                  {Or, "Optical.TextZ.RearZ", "Type", {fromSide}},
                                  {Or, "Optical.TextZ.FrontZ", "Type", bothRtot},
                                  {Or, "Optical.TextZ.RearZ", "Type", bothRtot}};
  };
  // An empty list means the setting declares no condition of its own. It does not repeat those of
  // its group: FrontZ has four conditions and FrontZ.Type is expected to have none. References are
  // kept in the form they were declared, so FrontText.Text points to its group with an empty
  // string and FrontText.Aext with the full path.
  const struct {
    const char* key;
    std::vector<Condition> conditions;
  } cases[] = {
      {"Optical", {}},
      {"Optical.Luminescence", {{And, "Solver.Luminescence", "Enable", {}}}},
      {"Optical.Luminescence.OpticsTransmission", {}},
      {"Optical.Luminescence.SensorEQE.User", {{And, "", "Type", {"user"}}}},
      {"Optical.Luminescence.WavelengthRangeUser", {{And, "", "WavelengthRangeType", {"user"}}}},
      {"Optical.GenerationModelType", {{And, "Solver.Illumination", "Enable", {}}}},
      {"Optical.DefinedGeneration", {{And, "", "GenerationModelType", {"defined-generation"}}}},
      {"Optical.DefinedGeneration.Type", {}},
      {"Optical.DefinedGeneration.UniformG", {{And, "", "Type", {"uniform-G"}}}},
      {"Optical.DefinedGeneration.UniformJgenRearSubcell", {{And, "", "Type", {"uniform-Jgen"}}}},
      {"Optical.DefinedGeneration.Profile", {{And, "", "Type", {"profile"}}}},
      {"Optical.DefinedGeneration.IlluminationIntensity", {}},
      {"Optical.CorrectToKnownJgen", {{And, "Solver.Illumination", "Enable", {}}}},
      {"Optical.Jgen", {{And, "", "CorrectToKnownJgen", {}}}},
      {"Optical.ScaleGeneration", {{And, "Solver.Illumination", "Enable", {}}}},
      {"Optical.FrontIllumination", {{And, ".", "GenerationModelType", textZAndSunSolve}}},
      {"Optical.RearIllumination", {{And, ".", "GenerationModelType", textZAndSunSolve}}},
      {"Optical.FrontIllumination.Enable", {}},
      {"Optical.RearIllumination.Spectrum", {{And, "", "Enable", {}}}},
      {"Optical.FrontIllumination.Spectrum.Type", {}},
      {"Optical.RearIllumination.Spectrum.MonoFlux", {{And, "", "Type", {"monochromatic"}}}},
      {"Optical.FrontIllumination.PositionX", {{Not, "", "Shape", {"full"}}}},
      {"Optical.FrontIllumination.PositionY",
       {{Not, "", "Shape", {"full"}}, {And, "Domain", "Dimensions", {"3"}}}},
      {"Optical.RearIllumination.SizeY",
       {{And, "", "Shape", {"rectangle"}}, {And, "Domain", "Dimensions", {"3"}}}},
      {"Optical.FrontIllumination.Diameter", {{And, "", "Shape", {"circle"}}}},
      {"Optical.MonochromaticIllumination", {{And, "", "GenerationModelType", textZAndSunSolve}}},
      {"Optical.MonochromaticIllumination.Enable",
       {{Not, "Solver", "SolutionType", {"QE-curve", "skin QE-curve"}}}},
      {"Optical.MonochromaticIllumination.Side", {{And, "", "Enable", {}}}},
      {"Optical.MonochromaticIllumination.Wavelength", {{And, "", "Enable", {}}}},
      {"Optical.MonochromaticIllumination.Shape", {}},
      {"Optical.MonochromaticIllumination.SizeX", {{And, "", "Shape", {"rectangle"}}}},
      {"Optical.MonochromaticIllumination.PositionY",
       {{Not, "", "Shape", {"full"}}, {And, "Domain", "Dimensions", {"3"}}}},
      {"Optical.Illumination", {}},
      {"Optical.Illumination.WavelengthRangeUser", {{And, "", "WavelengthRangeType", {"user"}}}},
      {"Optical.TextZ",
       {{And, "Optical", "GenerationModelType", {"Text-Z"}},
        {Or, "Optical.Luminescence", "ReabsorptionModelType", {"Text-Z"}}}},
      {"Optical.TextZ.FrontZ", withDeviceType(sideUsed("Front", "front"))},
      {"Optical.TextZ.RearZ", withDeviceType(sideUsed("Rear", "rear"))},
      {"Optical.TextZ.FrontZ.Type", {}},
      {"Optical.TextZ.RearZ.LatticeSpacing", {{And, "", "Type", {"2D-grating-limit"}}}},
      {"Optical.TextZ.FrontZ.LatticeType", {{And, "", "Type", {"2D-grating-limit"}}}},
      {"Optical.TextZ.FrontZ.User", {{And, "", "Type", {"user"}}}},
      {"Optical.TextZ.RearZ.Zinf", {{And, "", "Type", {"parameterization"}}}},
      {"Optical.TextZ.Basore",
       {{And, "Optical.TextZ.FrontZ", "Type", basoreTypes},
        {Or, "Optical.TextZ.RearZ", "Type", basoreTypes}}},
      {"Optical.TextZ.Basore.Front", {}},
      {"Optical.TextZ.Basore.Front.RintIdeal", eitherBasore},
      {"Optical.TextZ.Basore.Rear.Rint", afterCopied({{Not, "", "RintIdeal", {}}})},
      {"Optical.TextZ.Basore.Front.RintFirstEnable", afterCopied({{Not, "", "RintIdeal", {}}})},
      {"Optical.TextZ.Basore.Rear.RintFirst", {{And, "", "RintFirstEnable", {}}}},
      {"Optical.TextZ.Basore.Rear.Appp", {{And, "", "ApppType", {"user"}}}},
      {"Optical.TextZ.FrontText", sideUsed("Front", "front")},
      {"Optical.TextZ.RearText", sideUsed("Rear", "rear")},
      {"Optical.TextZ.FrontText.Type", {}},
      {"Optical.TextZ.FrontText.Text", {{And, "", "Type", {"Text"}}}},
      {"Optical.TextZ.RearText.IncludeShading", {{And, "Optical.TextZ.RearText", "Type", {"from Rtot"}}}},
      {"Optical.TextZ.FrontText.Aext", {{Not, "Optical.TextZ.FrontText", "Type", {"local"}}}},
      {"Optical.TextZ.RearText.Agen", {{Not, "Optical.TextZ.RearText", "Type", {"local"}}}},
      {"Optical.TextZ.FrontText.FacetAngle", facetAngle("Front")},
      {"Optical.TextZ.RearText.FacetAngle", facetAngle("Rear")},
      {"Optical.TextZ.FrontText.Detailed", {{And, "Optical.TextZ.FrontText", "Type", {"detailed"}}}},
      {"Optical.TextZ.RearText.Detailed.SurfaceMorphology", {}},
      {"Optical.TextZ.FrontText.Detailed.TextureAngle", {{And, "", "SurfaceMorphology", {"Rantex"}}}},
      {"Optical.TextZ.RearText.Layer", {{And, "Optical.TextZ.RearText", "Type", {"detailed"}}}},
      {"Optical.TextZ.RearText.Layer.Cell", {}},
      {"Optical.TextZ.FrontRtot", rtot("Front")},
      {"Optical.TextZ.RearRtot", rtot("Rear")},
      {"Optical.TextZ.FrontRtot.MetalCorrection", {}},
      {"Optical.TextZ.RearRtot.MetalReflectivity", {{And, "", "MetalCorrection", {}}}},
      {"Optical.TextZ.FrontRtot.SurfaceMorphology", {{And, ".", "Extrapolation", {"RT-TMM"}}}},
      {"Optical.TextZ.RearRtot.TextureAngle", {{And, "", "SurfaceMorphology", {"Rantex"}}}},
      {"Optical.TextZ.FrontRtot.SampleThickness", {}},
      {"Optical.SunSolve", {{And, "", "GenerationModelType", {"SunSolve"}}}},
      {"Optical.SunSolve.CollectingLayer", {}},
      {"SkinFeature", {}},
      {"ContactFeature", {}},
      {"MetalFeature", {}},
      {"PadFeature", {{And, "Solver.Electrical", "MetalModelType", {"finite-differences"}}}},
      {"Probe", {}},
      {"SkinFeature.Lumped.Optical.Internal",
       {{And, "Optical.TextZ.FrontZ", "Type", {"local"}},
        {Or, "Optical.TextZ.RearZ", "Type", {"local"}},
        {Text, "", "this skin is placed at the front or rear side", {}}}},
      {"Material", {}},
      {"Material.User", {}},
      {"Material.User.AugerCp", {{And, "", "AugerModel", {"Cn-Cp"}}}},
      {"Material.Si.AugerCn", {{And, "", "AugerModel", {"Cn-Cp"}}}},
      {"Material.User.HoleMobility", {{And, "", "MobilityModel", {"user-const"}}}},
      {"Material.User.ni0", {{And, "", "ni0Model", {"user-const"}}}},
      {"Material.User.Nc", {{And, "", "DOSModel", {"user-const"}}}},
      {"Material.User.BandGap", {{And, "", "BandGapModel", {"user-const"}}}},
      {"Material.User.Crad", {{And, "", "CradModel", {"user-const"}}}},
      {"Material.User.Tauc-Lorentz", {{And, "", "nkModel", {"Tauc-Lorentz"}}}},
      {"Material.User.Tauc-Lorentz.A", {}},
      {"Material.User.nk", {{And, "", "nkModel", {"user", "database"}}}},
      {"Material.Si.nk.Database", {{And, "..", "nkModel", {"database"}}}},
      {"Material.User.nk.n", {{And, "..", "nkModel", {"user"}}}},
      {"Material.User-Si.nk.k", {{And, "..", "nkModel", {"user"}}}},
      {"Material.Si.FCAModel", {{And, "Solver.Illumination", "Enable", {}}}},
      {"Material.User.FCA", {{And, "", "FCAModel", {"user"}}}},
      {"Material.User.IonsEnable", {}},
      {"Material.User.N0an", {{And, "", "IonsEnable", {}}}},
      {"Material.User.CationMobility", {{And, "", "IonsEnable", {}}}},
      {"Material.Si.BandGapMultiplier", {{And, "", "DOSModel", {"DOS-bandgap"}}}},
      {"Material.Si.BGNModel", {}},
  };
  // The key is passed separately because a list of conditions alone does not say which setting it
  // belongs to.
  for (const auto& c : cases) ExpectConditions(At(c.key), c.conditions, c.key);
}

// Combines named rows with counts over a subtree. The rows show that the expected nodes carry the
// mark or the requirement, and the counts show that no other node below Optical, or below
// Material.Si for the requirement, does.
TEST_F(GenericCatalogueTest, MarkersAndMaterialRequirements) {
  for (const char* key :
       {"Optical.SunSolve.InputType", "Optical.TextZ.FrontRtot.MetalReflectivity",
        "Optical.TextZ.RearRtot.MetalReflectivity", "Material.User.DOSModel", "Material.User.BandGapModel",
        "Material.Si.DOSModel", "Material.User-Si.BandGapModel", "Material.Si.BandGapMultiplier",
        "Material.User-Si.BandGapMultiplier"})
    EXPECT_EQ(At(key).marker, 1) << key;
  // Sums work as counts here, since a marked node adds 1 and an unmarked one 0, and the
  // requirement flag adds 1 or 0 in the same way.
  int marked = 0;
  int withRequirement = 0;
  ForEachNode(At("Optical"), "Optical", [&](const ParameterClass& node, const std::string&) {
    marked += node.marker;
    withRequirement += node.hasMaterialRequirement;
  });
  // A marker that a template carried into its copies would raise this number above three, and one
  // that was dropped would lower it.
  EXPECT_EQ(marked, 3) << "InputType and the two metal reflectivities";
  EXPECT_EQ(withRequirement, 0);
  // The trigger is the option value at which the listed settings of the same material are required
  // as well. With ni0Model at "DOS-bandgap" these are DOSModel and BandGapModel; with CradModel at
  // "from nk" it is nkModel.
  const struct {
    const char* key;
    const char* trigger;
    Names settings;
  } cases[] = {
      {"Material.User.ni0Model", "DOS-bandgap", {"DOSModel", "BandGapModel"}},
      {"Material.User.CradModel", "from nk", {"nkModel"}},
      {"Material.Si.ni0Model", "DOS-bandgap", {"DOSModel", "BandGapModel"}},
      {"Material.Si.CradModel", "from nk", {"nkModel"}},
      {"Material.User-Si.CradModel", "from nk", {"nkModel"}},
  };
  for (const auto& c : cases) {
    const ParameterClass& node = At(c.key);
    EXPECT_TRUE(node.hasMaterialRequirement) << c.key;
    EXPECT_EQ(node.materialRequirementValue, c.trigger) << c.key;
    EXPECT_EQ(node.requiredMaterialSettings, c.settings) << c.key;
  }
  // The counter is used a second time, so it starts again from zero and does not lean on the
  // result of the Optical walk.
  withRequirement = 0;
  ForEachNode(At("Material.Si"), "", [&](const ParameterClass& node, const std::string&) {
    withRequirement += node.hasMaterialRequirement;
  });
  // Exactly ni0Model and CradModel, the two Material.Si rows of the table above.
  EXPECT_EQ(withRequirement, 2);
}

// Texts are compared character for character, so any edit to a declared help text, spelling
// included, has to be made here too.
TEST_F(GenericCatalogueTest, HelpTexts) {
  // Neighbouring string literals are joined without a separator, so the blank between two words
  // must sit inside one of them. The rows taken from the templates hold pointers into the
  // templates' own strings, which must therefore stay unchanged until the loop has run.
  const struct {
    const char* key;
    const char* text;
  } exact[] = {
      {"Optical.GenerationModelType",
       "how to model generation, either by user-defined generation rate, or using the Text-Z model; if "
       "selecting "
       "'SunSolve', ray-tracing results from the SunSolve ray tracer can be easily imported to Helvar3"},
      {"Optical.DefinedGeneration.UniformJgen",
       "generation current density; for tandem: in the main cell containting the bulk material"},
      {"Optical.CorrectToKnownJgen",
       "scales the generation profile to match a known generation current density; useful to correct for "
       "numerical errors (from interpolation and integration); note that this is current density AFTER "
       "scaling "
       "with FrontIllumination.Scale / RearIllumination.Scale, but before ScaleGeneration"},
      {"Optical.Luminescence.ReabsorptionModelType",
       "how to account for reasborption: either modeled via the 'Text-Z' model, or assuming ideal Lambertian "
       "surfaces"},
      {"Optical.Luminescence.SensorEQE.Type",
       "EQE of the sensor / camera / detector; 'typical-Si' assumes Lambert-Beer absorption in a 55um thick "
       "Si "
       "sensor"},
      {"Optical.SunSolve.InputType",
       "whether to use the generation profile or the Text-Z properties from the SunSolve file; if set to "
       "'auto', "
       "Helvar3 chooses the best option (prioritizing Text-Z) depending on availbility of the data in the "
       "SunSolve file"},
      {"Optical.SunSolve.CollectingLayer",
       "list of layers which where used in the SunSunSolve simulation and should contribute to current in "
       "the "
       "Helvar3 simulation"},
      {"Optical.SunSolve.CollectingLayer.IDType",
       "wether this layer uses the absorption data of an 'interface', 'film' or 'slab' of the SunSolve "
       "simulation"},
      {"Optical.SunSolve.CollectingLayer.EtaColl",
       "the collection efficiency of this layer; this fraction of the non-FCA absorption simulated in "
       "SunSunsolve "
       "contributes to current in Helvar3"},
      {"Optical.FrontIllumination.Spectrum", "illumination spectrum"},
      {"Optical.RearIllumination.Spectrum.MonoFlux", "photon flux for monochromatic illumination"},
      {"Optical.MonochromaticIllumination",
       "additional monochromatic illumination; used e.g. by QE solution types"},
      {"Optical.TextZ.FrontZ", "light-trapping / pathlength enhancement settings for front illumination"},
      {"Optical.TextZ.FrontText.Type",
       "'Text': directly set Text (and Aext and Agen); 'SQ subcell limit': (for tandem only) assume 100% "
       "generation / zero transmission above, and 100% transmission below the subcell material's band-gap; "
       "'Beer-Lambert subcell limit': (for tandem only) assume zero reflection and parasitic absorption and "
       "determine Agen from material's absorption coefficient and subcell layer thickness using Beer-Lambert "
       "law"},
      {"Optical.TextZ.RearText.Aext",
       "absorption in illuminated side films during first light pass (usually non-zero only for "
       "short-wavelength "
       "region); if Text is determined from Rtot, Aext must still be defined here, as Aext can not (yet) "
       "automatically be determined from the total reflection"},
      {"Optical.TextZ.FrontRtot.MetalCorrection",
       "automatically correct Rtot for metal reflection and thereby determine metal shading fraction "
       "(assumes "
       "metal-free Reflection to be zero at mimimum Rtot); set to 0 if Rtot was measured on a non-metallized "
       "region"},
      {"Optical.TextZ.RearRtot.Extrapolation",
       "how to to extrapolate (for wavelengths with aW < 4) to discriminate Rext and Resc; 'RT-TMM' fits a "
       "simple "
       "ray-tracing plus TMM simulation assuming a single optical layer with unknown thickness and n, "
       "assuming "
       "k=0 (between reflection minimum and aW = 4) ; 'quadratic' and 'linear' fits the reflection between 4 "
       "< aW "
       "< 12 and extrapolates; 'const' uses the value for aW = 4; this is not working well for tandem yet"},
      {"Probe",
       "a probe senses the surface potential at the defined position; a scalar output for the skin "
       "potential, "
       "or, if a metal feature is present, of the metal potential is produced"},
      {"PadFeature", "pad features"},
      {"Material.User.FCA", "FCA absoprtion coefficient as a function of wavelength"},
      {"Material.User.Nc", "conduction band density of states"},
      {"Material.User.N0cat", "average concentration of cations"},
      {"Material.User-Si",
       "user-defined material with defaults to 'Si' properties; useful e.g. to define a poly-Si material "
       "with Si "
       "absorption (FCA) models, but different mobilities"},
      // The relation ni0(300K) = 9.65 cm-3 given here once was off by 1e9.
      {"Material.Si.BandGapMultiplier",
       "multiplier for the bandgap when calculating ni0 from DOS; can be used to match a known ni0 value; "
       "for "
       "Si, when using the Green1990 DOS model and the Paessler2002 bandgap model, this should be set to "
       "1.00494 "
       "to match ni0(300K) = 9.65e9 cm-3"},
      // Copies keep the template's texts where the catalogue sets none of its own.
      {"Optical.TextZ.FrontText.Agen",
       templates->lumpedOptics.FindNode("External.Agen")->description.c_str()},
      {"Optical.TextZ.Basore.Rear.Rint",
       templates->lumpedOptics.FindNode("Internal.Rint")->description.c_str()},
      {"Material.Si.CradModel",
       "how to determine the radiative recombination coefficient Crad = Brad,low*ni^2"},
      // Rows without help text.
      {"Optical", ""},
      {"Optical.Luminescence", ""},
      {"Optical.FrontIllumination", ""},
      {"Optical.FrontIllumination.Shape", ""},
      {"Optical.TextZ", ""},
      {"Optical.TextZ.Basore.Front", ""},
      {"Optical.TextZ.RearText.Layer.Material", ""},
      {"Material.User.ElectronAffinity", ""},
      {"Material.Si.AugerModel", ""},
  };
  // The description is a string object, so the comparison is by content and not by pointer. An
  // empty expected text demands that the node has no help text at all.
  for (const auto& c : exact) EXPECT_EQ(At(c.key).description, c.text) << c.key;
  // Help texts that are this code's own wording exist where the table asks for one.
  for (const char* key :
       {"Optical.TextZ.RearZ", "Optical.TextZ.FrontZ.LatticeSpacing", "Optical.TextZ.RearZ.LatticeType",
        "Optical.TextZ.FrontText.Detailed.SurfaceMorphology", "Optical.TextZ.RearRtot.SurfaceMorphology",
        "Material.User.CationMobility"})
    EXPECT_FALSE(At(key).description.empty()) << key;
}

// Checks what can only be right once the declaration is complete: syntax name, full names, parent
// links and the id threshold. Both trees are involved, since the Syntax setting is in global and
// not in generic.
TEST_F(GenericCatalogueTest, TheEndStepsCloseBothTrees) {
  EXPECT_EQ(generic.syntaxName, "generic");
  EXPECT_EQ(global.FindNode("Syntax")->fullName, "Syntax");
  // Taken from the end of a copied group without a list on its path, where the full name has to
  // equal the key.
  EXPECT_EQ(At("Optical.TextZ.RearRtot.SampleThickness").fullName, "Optical.TextZ.RearRtot.SampleThickness");
  // Compares addresses, so the parent must be the very node in this tree. A link still pointing at
  // the template's curve, or at a temporary copy, would have equal contents and fail all the same.
  EXPECT_EQ(At("Material.Si.nk.n.Type").parentNode, &At("Material.Si.nk.n"));
  // The threshold is the id of the last node declared, and the generic tree holds it.
  int32_t lastGeneric = -1;
  // Searches the whole tree for the highest id, because the node declared last need not be the
  // last one visited.
  ForEachNode(generic, "", [&](const ParameterClass& node, const std::string&) {
    lastGeneric = std::max(lastGeneric, node.nodeId);
  });
  // The counter holds the next id to hand out, so the last one given is one less: with a counter
  // at 500 the threshold is 499. The next line finds the same number as the highest id in the
  // generic tree, so nothing in global was declared after it.
  EXPECT_EQ(SettingsRegistry::declaredThreshold, SettingsRegistry::nodeCounter - 1);
  EXPECT_EQ(SettingsRegistry::declaredThreshold, lastGeneric);
  // Template copies list in template order because their ids lie below the copies' own.
  EXPECT_LT(At("Optical.TextZ.FrontText.FacetAngle").nodeId,
            At("Optical.TextZ.FrontText.IncludeShading").nodeId);
  // A child may have a lower id than its group, as here, where the area settings come from a
  // template. Ids therefore tell the order of declaration and say nothing about depth in the tree.
  EXPECT_LT(At("Optical.FrontIllumination.Diameter").nodeId, At("Optical.FrontIllumination").nodeId);
}

// The list of built-in material names belongs to the registry and outlasts a single catalogue, so
// a second declaration finds "Si" already there and must not add it again.
TEST_F(GenericCatalogueTest, SiliconIsRegisteredOncePerThread) {
  // Reads the registry's list afresh on each call, so the same lambda serves before and after the
  // second declaration.
  const auto count = [] {
    const auto& names = SettingsRegistry::builtInMaterialNames;
    return std::count(names.begin(), names.end(), "Si");
  };
  // Starting point: the fixture's own declaration has registered silicon once. Without this check
  // a count of 1 at the end could also come from the second declaration alone.
  EXPECT_EQ(count(), 1);
  // A second catalogue on the same thread, as a second settings object would declare it.
  SettingsRegistry::declaredThreshold = INT32_MAX;
  // The first declaration left the threshold at its last id, and nodes created from here on get
  // higher ones. It is therefore raised to INT32_MAX before the two new roots are constructed, not
  // just before the declaration call.
  ParameterClass otherGlobal;
  ParameterClass otherGeneric;
  // Two empty trees, but the same templates as before, so this also shows that the first
  // declaration left the templates fit for another use.
  DeclareGenericCatalogue(otherGlobal, otherGeneric, *templates);
  EXPECT_EQ(count(), 1);
  // Skipping the registration must not skip any declaration: the second tree needs the same top
  // groups, and its silicon-based user material the same 26 children, as the first.
  EXPECT_EQ(otherGeneric.childOrder, generic.childOrder);
  EXPECT_EQ(otherGeneric.FindNode("Material.User-Si")->childOrder, At("Material.User-Si").childOrder);
}
