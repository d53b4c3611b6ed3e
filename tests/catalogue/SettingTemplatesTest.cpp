/*
 * Checks the setting templates that DeclareSettingTemplates fills in: node ids, child order,
 * types, units, bounds, defaults, options, conditions, material requirements and help texts. SetUp
 * declares a new set of templates before each test, and the tests compare these trees with tables
 * that hold one row per setting or group. DeclareCatalogue goes one step further and copies the
 * templates into a catalogue with numbered instances, for the test that looks at the copies. The
 * id counter and the threshold in SettingsRegistry are shared static state, so the order of
 * declaring, merging and adding instances matters throughout.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/DeclarationChecks.h"
#include "catalogue/SettingTemplates.h"
#include "settings/FreshSettings.h"

namespace {

using Names = std::vector<std::string>;

// Declares the templates on a fresh thread state and copies them the way the generic
// catalogue does: features and probes as indexed groups, the mesh and the recombination
// merged into the bulk, each copy followed by a setting of the catalogue's own.
class SettingTemplatesTest : public FreshSettings {
 protected:
  void SetUp() override {
    // The base has to run first: the declarations below take ids from the registry's counter, and
    // the id test relies on that counter starting from a fresh state.
    FreshSettings::SetUp();
    t = std::make_unique<SettingTemplates>();
    DeclareSettingTemplates(*t);
  }

  // The node at the dotted path of a template; fails the test when it was not declared.
  const ParameterClass& At(ParameterClass& tree, const std::string& key) const {
    // FindNode yields null for a path that does not exist, whereas results of Lookup are
    // dereferenced without a check in this fixture. That makes FindNode the right call for asking
    // whether a setting was declared.
    const ParameterClass* node = tree.FindNode(key);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a reference.
    EXPECT_NE(node, nullptr) << key;
    // The fallback node lets the caller go on comparing after a failure instead of dereferencing
    // null. One undeclared key can therefore produce several follow-up failures, and the message
    // with the key is the one to read first.
    return node ? *node : missing;
  }

  // Called by the test that needs copies and not by SetUp, so that the id test still finds
  // nodeCounter as the declaration pass left it. The steps build on each other: merge the
  // templates, add the catalogue's own settings, finalize, set the threshold, and add instances
  // last.
  void DeclareCatalogue() {
    const auto feature = [&](const char* name, const char* index, const ParameterClass& kind) {
      // The shared feature block is merged before the special one, which fixes the order of the
      // children: a contact feature lists Name and Geometry and then CurrentTransportModel. Where
      // both blocks have the same group, the second adds to it: the skin's DepthType and DepthUser
      // end up behind the sixteen shared Geometry settings.
      catalogue.Lookup(name)->SetIndexed(index).MergeChildren(t->feature).MergeChildren(kind);
    };
    feature("SkinFeature", "iskin", t->skin);
    feature("ContactFeature", "icont", t->contactResistivity);
    feature("MetalFeature", "imet", t->metal);
    // The pad group is given the same index name as the metal group, but it remains a group of its
    // own with its own instances.
    feature("PadFeature", "imet", t->pad);
    catalogue.Lookup("Probe")->SetIndexed("iprobe").MergeChildren(t->probe);
    catalogue.Lookup("Bulk.Mesh")->MergeChildren(t->mesh);
    // Declared after the merge on purpose. New children go to the end of the order, so the test of
    // the copies expects dxmin behind the six settings that came from the mesh template.
    catalogue.Lookup("Bulk.Mesh.dxmin")->SetDouble("um");
    catalogue.Lookup("Bulk.Electrical.Recombination")->MergeChildren(t->recombination);
    catalogue.Finalize();
    // The counter holds the next id to hand out, so one less is the id of the last node made so
    // far. The line must stay behind the last declaration and ahead of the first AddInstance, or
    // the threshold would not mark the end of the declared nodes.
    SettingsRegistry::declaredThreshold = SettingsRegistry::nodeCounter - 1;
    // One instance per group is enough for the test, which then reaches the copies under paths
    // such as SkinFeature(1) and Probe(1).
    for (const char* group : {"SkinFeature", "ContactFeature", "MetalFeature", "PadFeature", "Probe"})
      catalogue.Lookup(group)->AddInstance();
    // Layers are numbered inside a skin, so this needs the skin instance from the loop above. It
    // gives the path SkinFeature(1).Layer(1), a copy within a copy.
    catalogue.Lookup("SkinFeature(1).Layer")->AddInstance();
  }

  // Held by pointer so that the templates are constructed inside SetUp, after the base class has
  // prepared the state. A plain member would be constructed together with the fixture, before
  // SetUp runs.
  std::unique_ptr<SettingTemplates> t;
  // Stays without settings until a test calls DeclareCatalogue.
  ParameterClass catalogue;
  ParameterClass missing;
};

}  // namespace

// Pins the order in which DeclareSettingTemplates creates its nodes, not just the resulting trees.
// Moving a declaration can fail here even if each tree still has the same content. Gaps between
// ids are accepted, since the listed ids need only rise.
TEST_F(SettingTemplatesTest, NodeIdsFollowTheDeclarationPass) {
  // Each template's settings in declaration order, the templates in the order of the pass.
  // The skin's copies of the lumped recombination and lumped optics blocks sit where those
  // blocks are declared; rows of the skin that only add to a copied node are left out.
  const struct {
    // A template may appear in more than one step. The skin does, because the lumped optics
    // template is declared between the skin's electrical and optical parts, so its ids lie between
    // theirs.
    ParameterClass* tree;
    // Keys are listed by rising id, which is not always tree order. The ContactedRecombination
    // group stands behind its own six settings, and the two VerticalResistivity entries of
    // Lumped.Electrical come last in the skin, after Detailed.
    Names keys;
  } pass[] = {
      {&t->recombination,
       {"Type",
        "SRH",
        "SRH.Type",
        "SRH.Et_Ei",
        "SRH.taun",
        "SRH.taup",
        "SRH.NtType",
        "SRH.Nt",
        "SRH.NtProfile",
        "SRH.NtProfile.Type",
        "SRH.NtProfile.DataGroup",
        "SRH.NtProfile.Scale",
        "SRH.sigman",
        "SRH.sigmap",
        "SRH.vth",
        "SRH.vthTdep",
        "SRH.BO_Oi",
        "SRH.BO_m",
        "SRH.BO_DeactivationFraction",
        "FixedLifetime",
        "LifetimeCurve",
        "LifetimeCurve.SplitIntrinsic"}},
      {&t->mesh,
       {"Quality", "dzmin", "dzmax", "dzProfile", "dzProfile.Type", "dzProfile.DataGroup", "dzProfile.Scale",
        "inflation", "resolution"}},
      {&t->feature,
       {"Name", "Geometry", "Geometry.Shape", "Geometry.Plane", "Geometry.PositionX", "Geometry.PositionY",
        "Geometry.PositionZ", "Geometry.SizeX", "Geometry.SizeY", "Geometry.SizeZ", "Geometry.Diameter",
        "Geometry.RepetitionsX", "Geometry.RepetitionsY", "Geometry.RepetitionsZ", "Geometry.PitchX",
        "Geometry.PitchY", "Geometry.PitchZ", "Geometry.Inverse"}},
      {&t->contactResistivity,
       {"CurrentTransportModel", "OhmicResistivity", "MISInputType", "J0", "SchottkyBarrier", "TunnelBarrier",
        "TunnelThickness", "EffectiveMass"}},
      {&t->dopingProfile,
       {"Type", "Const", "X", "Y", "File", "DataGroup", "Scale", "DopingType", "Npeak", "Depth", "Offset"}},
      {&t->surfaceRecombination,
       {"Type", "Kimmerle2016", "Kimmerle2016.Charge", "Kimmerle2016.Texture", "Kimmerle2016.Stack", "Sn",
        "Sp", "Et_Ei", "sigman", "sigmap", "Dit", "vth", "vthTdep", "FixedCharge"}},
      {&t->skin,
       {"Geometry",
        "Geometry.DepthType",
        "Geometry.DepthUser",
        "OpticalModelType",
        "ElectricalModelType",
        "Lumped",
        "Lumped.Electrical",
        "Lumped.Electrical.RsheetEnable",
        "Lumped.Electrical.RsheetType",
        "Lumped.Electrical.Rsheet",
        "Lumped.Electrical.ConductionType",
        "Lumped.Electrical.ContactedRecombination.ModelType",
        "Lumped.Electrical.ContactedRecombination.J0",
        "Lumped.Electrical.ContactedRecombination.J02",
        "Lumped.Electrical.ContactedRecombination.Seff",
        "Lumped.Electrical.ContactedRecombination.J0(V)",
        "Lumped.Electrical.ContactedRecombination.Seff(deltan)",
        "Lumped.Electrical.ContactedRecombination",
        "Lumped.Electrical.NonContactedRecombination",
        "Lumped.Electrical.EtaColl",
        "Lumped.Electrical.WestEdgeJ02",
        "Lumped.Electrical.EastEdgeJ02",
        "Lumped.Electrical.NorthEdgeJ02",
        "Lumped.Electrical.SouthEdgeJ02",
        "Lumped.Electrical.SamePolarityConnection",
        "Lumped.Electrical.OppositePolarityConnection",
        "Lumped.Electrical.ShuntResistivity",
        "Lumped.Electrical.ShuntJ02"}},
      {&t->lumpedOptics,
       {"External", "External.Type", "External.Text", "External.Aext", "External.Agen", "External.FacetAngle",
        "Internal", "Internal.RintIdeal", "Internal.Rint", "Internal.RintFirstEnable", "Internal.RintFirst",
        "Internal.Diffuse", "Internal.Scatter", "Internal.ApppType", "Internal.Appp"}},
      {&t->skin,
       {"Lumped.Optical",
        "Lumped.Optical.Internal.ApppInFirstPass",
        "Layer",
        "Layer.Name",
        "Layer.Type",
        "Layer.SurfaceRecombination",
        "Layer.Material",
        "Layer.ConductionType",
        "Layer.TLModelType",
        "Layer.RsheetType",
        "Layer.Rsheet",
        "Layer.ApppType",
        "Layer.Appp",
        "Layer.DopingDensityType",
        "Layer.DopingDensity",
        "Layer.EactType",
        "Layer.Eact",
        "Layer.Thickness",
        "Layer.DopingProfile",
        "Layer.ActiveProfile",
        "Layer.Interface",
        "Layer.Interface.MinorityThermionicEmission",
        "Layer.Interface.Insulator",
        "Layer.Interface.Insulator.Enable",
        "Layer.Interface.Insulator.Thickness",
        "Layer.Interface.Insulator.RelativePermittivity",
        "Layer.Interface.Insulator.ElectronBarrier",
        "Layer.Interface.Insulator.HoleBarrier",
        "Layer.Interface.Insulator.ElectronEffectiveMass",
        "Layer.Interface.Insulator.HoleEffectiveMass",
        "Layer.Interface.BarrierHeightType",
        "Layer.Interface.BarrierHeight",
        "Layer.Interface.OhmicResistivity",
        "Layer.Interface.ContactPolarity",
        "Layer.WorkFunction",
        "Layer.JunctionResistivity",
        "Layer.Subcell",
        "Layer.Subcell.JVType",
        "Layer.Subcell.JVUser",
        "Layer.Subcell.JVUser.DataGroup",
        "Layer.Subcell.J01",
        "Layer.Subcell.J02",
        "Layer.Subcell.n2",
        "Layer.Subcell.Rseries",
        "Layer.Subcell.Rshunt",
        "Layer.Subcell.Jsc",
        "Layer.EtaColl",
        "Detailed",
        "Detailed.SurfaceMorphology",
        "Detailed.TextureAngle",
        "Detailed.Mesh",
        "Detailed.Multiscale",
        "Detailed.Multiscale.ModelType",
        "Detailed.Multiscale.TextureMultiplier",
        "Lumped.Electrical.VerticalResistivityEnable",
        "Lumped.Electrical.VerticalResistivity"}},
      {&t->metal,
       {"Electrical", "Electrical.Polarity", "Electrical.Rsheet", "Optical", "Optical.ShadingFraction"}},
      {&t->pad,
       {"Electrical", "Electrical.Polarity", "Electrical.ContactResistivity", "Optical",
        "Optical.ShadingFraction"}},
      {&t->probe, {"Name", "Plane", "PositionX", "PositionY", "Type"}},
  };
  // The counter is one ahead of the last id handed out; with 500 nodes numbered from 0 it would
  // read 500 and the last id would be 499.
  const int32_t lastId = SettingsRegistry::nodeCounter - 1;
  // Starts below zero so that a first node with id 0 still counts as greater.
  int32_t previous = -1;
  std::string previousKey = "(start)";
  for (const auto& step : pass) {
    for (const std::string& key : step.keys) {
      const ParameterClass& node = At(*step.tree, key);
      // The comparison is with the key just before, so the reported key is not always the
      // misplaced one. With ids 5, 40, 7 the node with 40 passes and the node with 7 fails, and
      // the message names both.
      EXPECT_GT(node.nodeId, previous) << key << " is not declared after " << previousKey;
      // Moves on even after a failure, so each pair of neighbours is judged by itself and one
      // misplaced node does not make all later keys fail.
      previous = node.nodeId;
      previousKey = key;
    }
  }
  // Closes the open end of the list: the loop accepts unlisted nodes between two keys, but a node
  // declared after the probe's Type raises lastId above previous and fails here.
  EXPECT_EQ(previous, lastId) << "the probe's Type is the last node of the pass";
}

// Follows the child order through merging, finalizing and instancing. The order of a copy must be
// that of the template, with later additions at the end, at each level from the group down to
// blocks nested inside a layer.
TEST_F(SettingTemplatesTest, CopiesListTheTemplateOrderBeforeTheCataloguesOwnSettings) {
  DeclareCatalogue();
  // The six children that a curve group starts with; blocks that extend a curve add their settings
  // behind these.
  const Names curve = {"Type", "Const", "X", "Y", "File", "DataGroup"};
  // Builds the expected children of an extended curve. The base list is copied first, so it stays
  // at six names for the next call; curveWith({"Scale"}) gives seven names ending in Scale.
  const auto curveWith = [&](Names more) {
    Names names = curve;
    names.insert(names.end(), more.begin(), more.end());
    return names;
  };
  const struct {
    const char* path;
    // Direct children only; a nested group appears by its name here and has a row of its own where
    // its content matters.
    Names children;
  } cases[] = {
      {"Bulk.Mesh", {"Quality", "dzmin", "dzmax", "dzProfile", "inflation", "resolution", "dxmin"}},
      {"Bulk.Mesh.dzProfile", curveWith({"Scale"})},
      {"Bulk.Electrical.Recombination", {"Type", "SRH", "FixedLifetime", "LifetimeCurve"}},
      {"Bulk.Electrical.Recombination.SRH",
       {"Type", "Et_Ei", "taun", "taup", "NtType", "Nt", "NtProfile", "sigman", "sigmap", "vth", "vthTdep",
        "BO_Oi", "BO_m", "BO_DeactivationFraction"}},
      {"Bulk.Electrical.Recombination.LifetimeCurve", curveWith({"SplitIntrinsic"})},
      {"SkinFeature(1)",
       {"Name", "Geometry", "OpticalModelType", "ElectricalModelType", "Lumped", "Layer", "Detailed"}},
      {"SkinFeature(1).Geometry",
       {"Shape", "Plane", "PositionX", "PositionY", "PositionZ", "SizeX", "SizeY", "SizeZ", "Diameter",
        "RepetitionsX", "RepetitionsY", "RepetitionsZ", "PitchX", "PitchY", "PitchZ", "Inverse", "DepthType",
        "DepthUser"}},
      {"SkinFeature(1).Lumped", {"Electrical", "Optical"}},
      {"SkinFeature(1).Lumped.Electrical",
       {"RsheetEnable", "RsheetType", "Rsheet", "ConductionType", "ContactedRecombination",
        "NonContactedRecombination", "EtaColl", "WestEdgeJ02", "EastEdgeJ02", "NorthEdgeJ02", "SouthEdgeJ02",
        "SamePolarityConnection", "OppositePolarityConnection", "ShuntResistivity", "ShuntJ02",
        "VerticalResistivityEnable", "VerticalResistivity"}},
      {"SkinFeature(1).Lumped.Electrical.NonContactedRecombination",
       {"ModelType", "J0", "J02", "Seff", "J0(V)", "Seff(deltan)"}},
      {"SkinFeature(1).Lumped.Electrical.VerticalResistivity",
       {"CurrentTransportModel", "OhmicResistivity", "MISInputType", "J0", "SchottkyBarrier", "TunnelBarrier",
        "TunnelThickness", "EffectiveMass"}},
      {"SkinFeature(1).Lumped.Optical", {"External", "Internal"}},
      {"SkinFeature(1).Lumped.Optical.External", {"Type", "Text", "Aext", "Agen", "FacetAngle"}},
      {"SkinFeature(1).Lumped.Optical.Internal",
       {"RintIdeal", "Rint", "RintFirstEnable", "RintFirst", "Diffuse", "Scatter", "ApppType", "Appp",
        "ApppInFirstPass"}},
      {"SkinFeature(1).Layer(1)",
       {"Name",
        "Type",
        "SurfaceRecombination",
        "Material",
        "ConductionType",
        "TLModelType",
        "RsheetType",
        "Rsheet",
        "ApppType",
        "Appp",
        "DopingDensityType",
        "DopingDensity",
        "EactType",
        "Eact",
        "Thickness",
        "DopingProfile",
        "ActiveProfile",
        "Interface",
        "WorkFunction",
        "JunctionResistivity",
        "Subcell",
        "EtaColl"}},
      {"SkinFeature(1).Layer(1).SurfaceRecombination",
       {"Type", "Kimmerle2016", "Sn", "Sp", "Et_Ei", "sigman", "sigmap", "Dit", "vth", "vthTdep",
        "FixedCharge"}},
      {"SkinFeature(1).Layer(1).ActiveProfile",
       curveWith({"Scale", "DopingType", "Npeak", "Depth", "Offset"})},
      {"SkinFeature(1).Layer(1).Interface",
       {"MinorityThermionicEmission", "Insulator", "BarrierHeightType", "BarrierHeight", "OhmicResistivity",
        "ContactPolarity"}},
      {"SkinFeature(1).Layer(1).Subcell",
       {"JVType", "JVUser", "J01", "J02", "n2", "Rseries", "Rshunt", "Jsc"}},
      {"SkinFeature(1).Detailed", {"SurfaceMorphology", "TextureAngle", "Mesh", "Multiscale"}},
      {"SkinFeature(1).Detailed.Mesh", {"Quality", "dzmin", "dzmax", "dzProfile", "inflation", "resolution"}},
      {"ContactFeature(1)",
       {"Name", "Geometry", "CurrentTransportModel", "OhmicResistivity", "MISInputType", "J0",
        "SchottkyBarrier", "TunnelBarrier", "TunnelThickness", "EffectiveMass"}},
      {"MetalFeature(1)", {"Name", "Geometry", "Electrical", "Optical"}},
      {"PadFeature(1).Electrical", {"Polarity", "ContactResistivity"}},
      {"Probe(1)", {"Name", "Plane", "PositionX", "PositionY", "Type"}},
  };
  for (const auto& c : cases) {
    const ParameterClass* node = catalogue.Lookup(c.path);
    // Comparing whole vectors means that a missing child, an extra child and a swapped pair all
    // fail. A setting added to a template therefore needs a new entry at the right place in this
    // table.
    EXPECT_EQ(node->childOrder, c.children) << c.path;
  }
  // Names with parentheses below plain settings are ordinary keys of the copy.
  const ParameterClass* type =
      catalogue.Lookup("SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0(V).Type");
  // The setting below J0(V) is found although its path has parentheses in two roles: in
  // SkinFeature(1) they hold an instance number, in J0(V) they are part of the name.
  EXPECT_EQ(type->typeCode, ParameterTypeCode::Option);
  // The full name has to be that of the copy, with the instance number in it, and not the path the
  // setting has inside the skin template.
  EXPECT_EQ(type->fullName, "SkinFeature(1).Lumped.Electrical.ContactedRecombination.J0(V).Type");
  // A plain curve offers three types; the longer list with box, gauss, erfc and off belongs to the
  // doping profile.
  EXPECT_EQ(type->options, (Names{"const", "XY", "file"}));
  // The kind of a group must survive repeated copying: the doping profile template goes into the
  // skin's layer, the skin into the catalogue, and that into an instance.
  EXPECT_EQ(catalogue.Lookup("SkinFeature(1).Layer(1).DopingProfile")->typeCode, ParameterTypeCode::Curve);
}

// Samples settings from each template and compares all their plain properties at once. The rows
// cover the different kinds of declaration, such as no bounds, a one-sided sign, an integer range
// or an angle, and not the full set of settings.
TEST_F(SettingTemplatesTest, TypesUnitsDefaultsAndBounds) {
  // Short names for the type codes, to keep each row of the table on one line where possible.
  constexpr int32_t B = ParameterTypeCode::Bool, D = ParameterTypeCode::Double, I = ParameterTypeCode::Int,
                    S = ParameterTypeCode::Text;
  // Bounds in internal units (cm, s, A/cm2, rad); a row without bounds has lower = upper = 0.
  const struct {
    ParameterClass* tree;
    // Order in a row: key, type, declared unit, default as text, whether there are bounds, then
    // the lower and the upper bound with a flag after each, and a last flag. The unit is the
    // declared one but the bounds are internal: 1e-4 for SizeZ in um is 1e-4 cm, or 1 um, and 0.1
    // for Jsc in mA/cm2 is 0.1 A/cm2, or 100 mA/cm2. The angle limit is 90 * 0.0174533 = 1.570797
    // rad.
    ExpectedSetting want;
  } cases[] = {
      {&t->feature, "Name", S, "", "none", false, 0, false, 0, false, false},
      {&t->feature, "Geometry.PositionX", D, "um", "none", true, -100, false, 100, false, false},
      {&t->feature, "Geometry.SizeZ", D, "um", "none", true, 1e-4, false, 1, false, true},
      {&t->feature, "Geometry.RepetitionsX", I, "", "1", true, 1, true, 300, false, true},
      {&t->feature, "Geometry.PitchY", D, "um", "none", true, 1e-4, false, 100, false, true},
      {&t->feature, "Geometry.Inverse", B, "", "0", false, 0, false, 0, false, false},
      {&t->mesh, "dzmin", D, "um", "none", true, 1e-8, false, 1e-3, false, true},
      {&t->mesh, "inflation", D, " ", "none", true, 1, true, 4, false, true},
      {&t->mesh, "resolution", I, "", "none", true, 3, true, 30, false, true},
      {&t->mesh, "dzProfile.Scale", D, " ", "1.000000", false, 0, false, 0, false, false},
      {&t->metal, "Electrical.Rsheet", D, "Ohm", "none", true, 1e-4, false, 1, false, true},
      {&t->metal, "Optical.ShadingFraction", D, " ", "1.000000", true, 0, true, 1, true, false},
      {&t->pad, "Electrical.ContactResistivity", D, "Ohmcm2", "none", true, 1e-6, false, 1, false, true},
      {&t->probe, "PositionY", D, "um", "0.000000", true, -100, false, 100, false, false},
      {&t->recombination, "SRH.taun", D, "us", "none", true, 1e-8, false, 0.1, false, true},
      {&t->recombination, "SRH.vth", D, "cms-1", "20000000.000000", true, 1e5, false, 1e9, false, true},
      {&t->recombination, "SRH.BO_DeactivationFraction", D, " ", "none", true, 0, true, 1, true, false},
      {&t->recombination, "FixedLifetime", D, "us", "none", true, 1e-8, false, 1, false, true},
      {&t->recombination, "LifetimeCurve.SplitIntrinsic", B, "", "1", false, 0, false, 0, false, false},
      {&t->surfaceRecombination, "Kimmerle2016.Texture", B, "", "none", false, 0, false, 0, false, false},
      {&t->surfaceRecombination, "Sn", D, "cm/s", "none", true, 0, true, 1e8, false, false},
      {&t->surfaceRecombination, "Et_Ei", D, "eV", "0.000000", true, -1, false, 1, false, false},
      {&t->surfaceRecombination, "Dit", D, "cm-2", "none", true, 0, false, 1e20, false, true},
      {&t->dopingProfile, "Offset", D, "um", "0.000000", true, 1e-7, false, 1e-4, false, false},
      {&t->dopingProfile, "Npeak", D, "cm-3", "none", true, 1e16, false, 1e21, false, true},
      {&t->contactResistivity, "SchottkyBarrier", D, "eV", "none", true, -0.5, false, 1, false, false},
      {&t->contactResistivity, "TunnelThickness", D, "nm", "none", true, 0, false, 1e-6, false, true},
      {&t->contactResistivity, "EffectiveMass", D, " ", "1.000000", true, 0.01, false, 2, false, true},
      {&t->lumpedOptics, "External.FacetAngle", D, "deg", "none", true, 0, true, 90 * 0.0174533, true, false},
      {&t->lumpedOptics, "Internal.Rint", D, " ", "none", true, 0, true, 1, true, false},
      {&t->lumpedOptics, "Internal.Diffuse", B, "", "none", false, 0, false, 0, false, false},
      {&t->lumpedOptics, "Internal.Appp", D, " ", "0.000000", true, 0, true, 1, true, false},
      {&t->skin, "Geometry.DepthUser", D, "um", "none", true, 0, true, 1e-3, false, true},
      {&t->skin, "Lumped.Electrical.EtaColl", D, " ", "1.000000", false, 0, false, 0, false, false},
      {&t->skin, "Lumped.Electrical.NorthEdgeJ02", D, "Acm-1", "0.000000", true, 0, true, 5e-8, false, false},
      {&t->skin, "Lumped.Electrical.ShuntResistivity", D, "Ohmcm", "none", true, 0, true, 1e10, false, true},
      {&t->skin, "Lumped.Electrical.ShuntJ02", D, "A/cm", "none", true, 0, true, 1e-7, false, false},
      {&t->skin, "Lumped.Electrical.ContactedRecombination.J02", D, "Acm-2", "0.000000", true, 0, true, 1e-7,
       false, false},
      {&t->skin, "Lumped.Optical.Internal.ApppInFirstPass", B, "", "1", false, 0, false, 0, false, false},
      {&t->skin, "Layer.Material", S, "", "Si", false, 0, false, 0, false, false},
      {&t->skin, "Layer.Thickness", D, "nm", "none", true, 0, true, 3e-4, false, true},
      {&t->skin, "Layer.Interface.Insulator.ElectronBarrier", D, "eV", "0.000000", true, 0, false, 5, false,
       true},
      {&t->skin, "Layer.Subcell.n2", D, " ", "2.000000", true, 0.66, false, 10, false, true},
      {&t->skin, "Layer.Subcell.Jsc", D, "mA/cm2", "0.000000", true, 0, true, 0.1, false, true},
      {&t->skin, "Layer.EtaColl", D, "frac", "0.000000", true, 0, true, 1, true, false},
      {&t->skin, "Detailed.TextureAngle", D, "deg", "none", true, 0, true, 90 * 0.0174533, true, true},
      {&t->skin, "Detailed.Multiscale.TextureMultiplier", D, " ", "1.000000", true, 1, false, 1.7, false,
       true},
  };
  // The key serves both to find the node and as part of the expectation, so a row cannot test one
  // setting under the name of another.
  for (const auto& c : cases) ExpectSetting(At(*c.tree, c.want.key), c.want);
  // The default of a double is scaled into the internal unit.
  EXPECT_DOUBLE_EQ(At(t->skin, "Layer.Subcell.n2").doubleDefault, 2);
  // With cm and s as internal units, cms-1 needs no conversion, so the stored number equals the
  // one in the default text, 20000000.000000.
  EXPECT_DOUBLE_EQ(At(t->recombination, "SRH.vth").doubleDefault, 2e7);
}

// Walks the whole of each listed template, unlike the sampled tables, so a double with a mistyped
// unit is found wherever it was declared.
TEST_F(SettingTemplatesTest, EveryUnitIsKnownToTheUnitTable) {
  // The list is kept by hand: a template added to SettingTemplates is not walked until it gets an
  // entry here. The name is used as the starting path in failure messages.
  const struct {
    const char* name;
    ParameterClass* tree;
  } trees[] = {{"feature", &t->feature},
               {"recombination", &t->recombination},
               {"mesh", &t->mesh},
               {"dopingProfile", &t->dopingProfile},
               {"surfaceRecombination", &t->surfaceRecombination},
               {"skin", &t->skin},
               {"contactResistivity", &t->contactResistivity},
               {"metal", &t->metal},
               {"pad", &t->pad},
               {"lumpedOptics", &t->lumpedOptics},
               {"probe", &t->probe}};
  int doubles = 0;
  for (const auto& tree : trees)
    ForEachNode(*tree.tree, tree.name, [&](const ParameterClass& node, const std::string& path) {
      // Other types carry no unit to look up; in the tables here, text, integer and switch
      // settings have an empty one. A dimensionless double is different: its unit is a single
      // blank, and that must be known to the table as well.
      if (node.typeCode != ParameterTypeCode::Double && node.typeCode != ParameterTypeCode::DoubleVector)
        return;
      ++doubles;
      // An empty kind marks a unit that was not recognised. The unit is printed in quotes because
      // a blank would otherwise be invisible in the message.
      EXPECT_FALSE(node.unit.kindName.empty()) << path << " unit '" << node.unit.declaredUnit << "'";
    });
  // Guards against a test that passes for lack of work: if the walk visited no nodes, the check
  // inside it would never run. The limit is a rough lower bound, so adding settings does not
  // disturb it.
  EXPECT_GT(doubles, 100);
}

// A curve is declared as a single block that brings its own Type, Const, X and Y. What matters
// here is that units, limits and default end up on the right one of these children.
TEST_F(SettingTemplatesTest, CurveGroupsTakeTheirUnitsBoundsAndDefaults) {
  // A missing child makes at() throw, which GoogleTest reports as a failure of this test, so no
  // null check is needed in these chains.
  const ParameterClass& profile = t->mesh.children.at("dzProfile");
  EXPECT_EQ(profile.typeCode, ParameterTypeCode::Curve);
  EXPECT_EQ(DefaultText(profile.children.at("Type")), "const");
  EXPECT_EQ(profile.children.at("Const").doubleDefault, 1e14) << "the constant is kept as declared";
  // X is the position along the curve and has limits of its own, separate from those of the values
  // in Y.
  const ParameterClass& x = profile.children.at("X");
  EXPECT_DOUBLE_EQ(x.upperBound, 100);
  EXPECT_TRUE(x.lowerIsError);
  const ParameterClass& y = profile.children.at("Y");
  // The range is the one that dzmin and dzmax style lengths use in this template: 1e-8 to 1e-3 cm,
  // which is 1e-4 to 10 um.
  EXPECT_DOUBLE_EQ(y.lowerBound, 1e-8);
  EXPECT_DOUBLE_EQ(y.upperBound, 1e-3);
  EXPECT_TRUE(y.mustBePositive);

  const struct {
    ParameterClass* tree;
    // Empty when the template itself is the curve, as with the doping profile, which has no group
    // around it.
    const char* key;
    const char* xUnit;
    const char* yUnit;
    const char* typeDefault;
    double yUpper;  // internal unit
  } curves[] = {
      {&t->recombination, "SRH.NtProfile", "um", "cm-3", "none", 1e17},
      {&t->recombination, "LifetimeCurve", "cm-3", "us", "none", 0.1},
      {&t->dopingProfile, "", "um", "cm-3", "off", 1e21},
      {&t->lumpedOptics, "External.Text", "nm", " ", "none", 1},
      {&t->lumpedOptics, "External.Agen", "nm", " ", "const", 1},
      {&t->skin, "Lumped.Electrical.ContactedRecombination.J0(V)", "V", "Acm-2", "none", 1e-11},
      {&t->skin, "Lumped.Electrical.NonContactedRecombination.Seff(deltan)", "cm-3", "cms-1", "none", 1e6},
      {&t->skin, "Layer.Subcell.JVUser", "V", "mA/cm2", "none", 0.5},
  };
  for (const auto& c : curves) {
    // Looks at the first character of the key: if it is the terminating zero, the root of the tree
    // is used and no path lookup takes place.
    const ParameterClass& curve = *c.key ? At(*c.tree, c.key) : *c.tree;
    // Must be an ASSERT, since the lines below rely on children that a curve has and another kind
    // of node may not. A failure ends the test, so the rows after it are not checked in that run.
    ASSERT_EQ(curve.typeCode, ParameterTypeCode::Curve) << c.key;
    EXPECT_EQ(curve.children.at("X").unit.declaredUnit, c.xUnit) << c.key;
    EXPECT_EQ(curve.children.at("Y").unit.declaredUnit, c.yUnit) << c.key;
    // The constant stands in for the Y values when the curve is flat, so it shares their unit here
    // and their limit below. For JVUser, X is in V while Y and Const are in mA/cm2, and both end
    // at 0.5 A/cm2, which is 500 mA/cm2.
    EXPECT_EQ(curve.children.at("Const").unit.declaredUnit, c.yUnit) << c.key;
    // The default type is set per curve: Agen starts as const, the doping profile as off, and the
    // others in the table have none, so a type must be chosen.
    EXPECT_EQ(DefaultText(curve.children.at("Type")), c.typeDefault) << c.key;
    EXPECT_DOUBLE_EQ(curve.children.at("Y").upperBound, c.yUpper) << c.key;
    EXPECT_DOUBLE_EQ(curve.children.at("Const").upperBound, c.yUpper) << c.key;
  }
}

// Option values are matched as exact strings, and conditions elsewhere refer to them by the same
// strings. Renaming an option here therefore also touches the conditions that name it, such as
// those on 'intrinsic plus SRH'.
TEST_F(SettingTemplatesTest, OptionLists) {
  const Names profileTypes = {"const", "XY", "file", "box", "gauss", "erfc", "off"};
  // A copy with one more entry at the end. The layer's active profile accepts the extra type,
  // while the doping profile it was built from must not gain it.
  Names activeTypes = profileTypes;
  activeTypes.push_back("incomplete-ionization");
  const struct {
    // Some rows come in pairs, a template and the skin's copy of it. Internal.ApppType has just
    // 'user' in lumpedOptics but 'user' and 'from layers' in the skin, which shows that extending
    // the copy leaves the template as it was.
    ParameterClass* tree;
    const char* key;
    Names options;
    // The text 'none' stands for a setting without a default; it is not one of the options.
    const char* defaultText;
  } cases[] = {
      {&t->dopingProfile, "Type", profileTypes, "off"},
      {&t->skin, "Layer.DopingProfile.Type", profileTypes, "off"},
      {&t->skin, "Layer.ActiveProfile.Type", activeTypes, "off"},
      {&t->feature, "Geometry.Shape", {"full", "rectangle", "circle"}, "none"},
      {&t->feature, "Geometry.Plane", {"front", "rear", "east", "west", "north", "south"}, "none"},
      {&t->mesh, "Quality", {"coarse", "standard", "fine", "very-fine", "user"}, "coarse"},
      {&t->metal, "Electrical.Polarity", {"n-type", "p-type"}, "none"},
      {&t->probe, "Plane", {"front", "rear"}, "none"},
      {&t->probe, "Type", {"surface", "middle"}, "surface"},
      {&t->recombination,
       "Type",
       {"off", "intrinsic", "intrinsic plus SRH", "fixed-lifetime", "intrinsic plus fixed-lifetime",
        "lifetime-curve"},
       "none"},
      {&t->recombination,
       "SRH.Type",
       {"tau-Et", "sigma-Et-Nt", "sigma-Et-Nt-general", "BO-Altermatt2011", "inactive-doping"},
       "none"},
      {&t->recombination, "SRH.NtType", {"fixed", "profile"}, "fixed"},
      {&t->surfaceRecombination,
       "Type",
       {"off", "S", "Sn", "Sp", "Dit-sigma", "Si-SiO2-Altermatt2002", "Si-SiNx-Min2014", "Si-Kimmerle2016",
        "Si-Wolf2021"},
       "off"},
      {&t->contactResistivity, "MISInputType", {"J0", "MIS properties"}, "MIS properties"},
      {&t->lumpedOptics, "External.Type", {"Text"}, "Text"},
      {&t->lumpedOptics, "External.Text.Type", {"const", "XY", "file"}, "none"},
      {&t->lumpedOptics, "Internal.ApppType", {"user"}, "user"},
      {&t->skin, "Lumped.Optical.Internal.ApppType", {"user", "from layers"}, "user"},
      {&t->skin, "OpticalModelType", {"lumped", "external-detailed internal-lumped"}, "lumped"},
      {&t->skin,
       "Lumped.Electrical.ContactedRecombination.ModelType",
       {"J0", "Seff", "J0(V)", "Seff(deltan)", "off"},
       "off"},
      {&t->skin, "Layer.Type", {"near-surface", "transport", "lumped-subcell", "optical"}, "none"},
      {&t->skin, "Layer.DopingDensityType", {"from DOS and Eact", "user", "profile"}, "none"},
      {&t->skin,
       "Layer.Interface.ContactPolarity",
       {"same as conduction type", "n-type", "p-type"},
       "same as conduction type"},
      {&t->skin,
       "Detailed.Multiscale.ModelType",
       {"single point", "injection dependent recombination", "full"},
       "none"},
  };
  for (const auto& c : cases) {
    const ParameterClass& node = At(*c.tree, c.key);
    EXPECT_EQ(node.typeCode, ParameterTypeCode::Option) << c.key;
    // Order counts too, since two vectors are compared.
    EXPECT_EQ(node.options, c.options) << c.key;
    EXPECT_EQ(DefaultText(node), c.defaultText) << c.key;
  }
  // The root of this template is the curve, not a child of it, which is why its settings have keys
  // without a group name.
  EXPECT_EQ(t->dopingProfile.typeCode, ParameterTypeCode::Curve);
  EXPECT_EQ(t->lumpedOptics.FindNode("Internal.ApppInFirstPass"), nullptr) << "only the skin's copy has it";
}

// Checks when a setting is in use, as a list of conditions stored on the node. Each states an
// operator, a group, a setting in that group and the values that fulfil it. Text conditions hold a
// sentence in place of a setting, for cases such as the position of a layer among its neighbours.
TEST_F(SettingTemplatesTest, ActivityConditions) {
  using Condition = ExpectedCondition;
  constexpr auto And = Condition::And, Not = Condition::Not, Or = Condition::Or, Text = Condition::Text;
  // Used by the External optics row. The row for Detailed.SurfaceMorphology spells out its own
  // sentence because the wording differs in one word, so the two must not be merged.
  const char* sideLocal = "this skin's side Text Type in the Optical.TextZ group is set to 'local'";
  // Must equal the second option of OpticalModelType character by character, as conditions compare
  // with option values.
  const char* detailedOptics = "external-detailed internal-lumped";
  // Both recombination groups of the lumped skin carry the same two conditions, so the rows below
  // share them.
  const Condition lumpedRecombination[] = {
      {And, "Domain", "DeviceType", {"semiconductor device", "semiconductor skin"}},
      {And, "...", "ElectricalModelType", {"lumped"}}};
  // These name their groups by absolute paths, so they read the same in the contact resistivity
  // template and in its copy below Layer.JunctionResistivity. A relative path would mean a
  // different group in each place.
  const Condition contactTransport[] = {{Not, "Solver.Electrical", "BulkModelType", {"full"}},
                                        {Or, "Domain", "DeviceType", {"resistive device"}}};
  const struct {
    ParameterClass* tree;
    // Groups in the conditions are relative to the group that holds this key when they are empty
    // or start with dots. Empty and a single dot mean that group itself, and each further dot goes
    // up one level. For Lumped.Optical.External.Text the holding group is External, so four dots
    // lead over Optical and Lumped to the skin, where OpticalModelType lives.
    const char* key;
    // An empty list is an expectation as well: the setting is in use without conditions of its
    // own. A condition with a setting but no values asks for a switch to be on, as with Enable or
    // RsheetEnable.
    std::vector<Condition> conditions;
  } cases[] = {
      {&t->feature,
       "Geometry",
       {{And, "Domain", "DeviceType", {"semiconductor device", "resistive device"}}}},
      {&t->feature, "Geometry.Shape", {{Not, "Domain", "Dimensions", {"1"}}}},
      {&t->feature, "Geometry.Plane", {}},
      {&t->feature,
       "Geometry.PositionY",
       {{Not, "", "Shape", {"full"}},
        {And, "", "Plane", {"front", "rear", "east", "west"}},
        {And, "Domain", "Dimensions", {"3"}}}},
      {&t->feature,
       "Geometry.SizeZ",
       {{And, "", "Shape", {"rectangle"}}, {And, "", "Plane", {"east", "west", "north", "south"}}}},
      {&t->feature,
       "Geometry.PitchX",
       {{Not, "", "RepetitionsX", {"1"}}, {And, "", "Plane", {"front", "rear", "north", "south"}}}},
      {&t->feature, "Geometry.Diameter", {{And, "", "Shape", {"circle"}}}},
      {&t->mesh, "dzmin", {{And, "", "Quality", {"user"}}}},
      {&t->metal, "Electrical", {{And, "Solver.Electrical", "Enable", {}}}},
      {&t->metal,
       "Electrical.Polarity",
       {{Text, "", "not simulating a resistive device with 'finite-differences' metal model type", {}}}},
      {&t->metal,
       "Electrical.Rsheet",
       {{And, "Solver.Electrical", "MetalModelType", {"finite-differences"}}}},
      {&t->metal, "Optical.ShadingFraction", {{And, "Solver.Illumination", "Enable", {}}}},
      {&t->pad, "Electrical.Polarity", {}},
      {&t->probe, "Plane", {}},
      {&t->probe, "PositionX", {}},
      {&t->recombination, "SRH", {{And, "", "Type", {"intrinsic plus SRH"}}}},
      {&t->recombination, "SRH.NtProfile.Scale", {{And, "..", "NtType", {"profile"}}}},
      {&t->surfaceRecombination, "Kimmerle2016", {{And, ".", "Type", {"Si-Kimmerle2016"}}}},
      {&t->dopingProfile, "DopingType", {{Not, ".", "Type", {"off"}}}},
      {&t->contactResistivity, "CurrentTransportModel", {contactTransport[0], contactTransport[1]}},
      {&t->contactResistivity, "OhmicResistivity", {{And, ".", "CurrentTransportModel", {"MIS", "ohmic"}}}},
      {&t->contactResistivity, "TunnelThickness", {{And, ".", "MISInputType", {"MIS properties"}}}},
      {&t->contactResistivity, "J0", {{And, ".", "MISInputType", {"J0"}}}},
      {&t->lumpedOptics, "External.Type", {}},
      {&t->lumpedOptics, "External.Text", {{And, "", "Type", {"Text"}}}},
      {&t->lumpedOptics, "Internal.Rint", {{Not, "", "RintIdeal", {}}}},
      {&t->skin,
       "OpticalModelType",
       {{And, "Optical", "GenerationModelType", {"Text-Z"}},
        {Or, "Optical.Luminescence", "ReabsorptionModelType", {"Text-Z"}}}},
      {&t->skin, "ElectricalModelType", {{And, "Solver.Electrical", "Enable", {}}}},
      {&t->skin, "Lumped.Electrical", {{And, "Solver.Electrical", "Enable", {}}}},
      {&t->skin, "Lumped.Electrical.RsheetEnable", {{And, "...", "ElectricalModelType", {"lumped"}}}},
      {&t->skin,
       "Lumped.Electrical.ConductionType",
       {{And, "", "RsheetEnable", {}}, {And, "Domain", "DeviceType", {"semiconductor device"}}}},
      {&t->skin,
       "Lumped.Electrical.ContactedRecombination",
       {lumpedRecombination[0], lumpedRecombination[1]}},
      {&t->skin,
       "Lumped.Electrical.NonContactedRecombination",
       {lumpedRecombination[0], lumpedRecombination[1]}},
      {&t->skin, "Lumped.Optical", {{And, "..", "OpticalModelType", {"lumped", detailedOptics}}}},
      {&t->skin, "Lumped.Optical.External", {{Text, "", sideLocal, {}}}},
      {&t->skin,
       "Lumped.Optical.External.Text",
       {{And, "", "Type", {"Text"}}, {Not, "....", "OpticalModelType", {detailedOptics}}}},
      {&t->skin,
       "Lumped.Optical.Internal",
       {{And, "Optical.TextZ.FrontZ", "Type", {"local"}},
        {Or, "Optical.TextZ.RearZ", "Type", {"local"}},
        {Text, "", "this skin is placed at the front or rear side", {}}}},
      {&t->skin,
       "Lumped.Optical.Internal.ApppInFirstPass",
       {{Not, "....", "OpticalModelType", {detailedOptics}},
        {And, "", "ApppType", {"from layers"}},
        {Text, "", "this skin's side is illuminated", {}}}},
      {&t->skin,
       "Layer.SurfaceRecombination",
       {{And, "..", "ElectricalModelType", {"detailed"}}, {And, "", "Type", {"near-surface"}}}},
      {&t->skin,
       "Layer.ApppType",
       {{And, "", "Type", {"transport", "near-surface", "optical"}},
        {And, "..Lumped.Optical.Internal", "ApppType", {"from layers"}}}},
      {&t->skin,
       "Layer.DopingDensityType",
       {{And, "", "RsheetType", {"model"}},
        {Or, "", "TLModelType", {"analytic band-bending"}},
        {Or, "", "ApppType", {"model"}},
        {Not, "", "Type", {"near-surface", "optical"}}}},
      {&t->skin,
       "Layer.ActiveProfile",
       {{And, "", "Type", {"near-surface"}}, {Or, "", "DopingDensityType", {"profile"}}}},
      {&t->skin,
       "Layer.Interface",
       {{And, "..", "ElectricalModelType", {"detailed"}},
        {Text, "", "the neighboring layer towards the bulk is a 'near-surface' layer", {}}}},
      {&t->skin,
       "Layer.Interface.OhmicResistivity",
       {{Not, "", "BarrierHeightType", {"flat-bands"}},
        {Or, "..", "TLModelType", {"analytic band-bending"}}}},
      {&t->skin, "Layer.WorkFunction", {{And, "", "Interface.BarrierHeightType", {"from workfunction"}}}},
      {&t->skin,
       "Layer.JunctionResistivity",
       {{And, "", "Type", {"transport"}},
        {Text,
         "",
         "this transport layer is neighboring an opposite-polarity transport layer within a multijunction "
         "cell",
         {}}}},
      {&t->skin,
       "Layer.JunctionResistivity.CurrentTransportModel",
       {contactTransport[0], contactTransport[1]}},
      {&t->skin,
       "Detailed",
       {{And, ".", "ElectricalModelType", {"detailed"}}, {Or, ".", "OpticalModelType", {detailedOptics}}}},
      {&t->skin,
       "Detailed.SurfaceMorphology",
       {{And, "..", "OpticalModelType", {detailedOptics}},
        {Text, "", "this skin's side Text Type in the Optcial.TextZ group is set to 'local'", {}}}},
      {&t->skin,
       "Detailed.Multiscale",
       {{And, "..", "ElectricalModelType", {"detailed"}},
        {And, "Domain", "DeviceType", {"semiconductor device"}},
        {Not, "Solver.Electrical", "BulkModelType", {"full"}}}},
      {&t->skin, "Detailed.Mesh", {}},
      {&t->skin, "Lumped.Electrical.VerticalResistivity", {{And, "", "VerticalResistivityEnable", {}}}},
  };
  for (const auto& c : cases) ExpectConditions(At(*c.tree, c.key), c.conditions, c.key);
}

// Some choices in a layer need data from the material, for example a mobility model when the sheet
// resistance is to be modelled. The test pins which option value triggers the need and which
// material settings it asks for.
TEST_F(SettingTemplatesTest, MaterialRequirementsOfLayerOptions) {
  const struct {
    const char* key;
    const char* trigger;
    Names settings;
  } cases[] = {
      {"Layer.TLModelType",
       "analytic band-bending",
       {"BandGapModel", "RelativePermittivity", "ElectronAffinity"}},
      {"Layer.RsheetType", "model", {"MobilityModel"}},
      {"Layer.ApppType", "model", {"nkModel", "FCAModel"}},
      {"Layer.DopingDensityType", "from DOS and Eact", {"DOSModel"}},
      {"Layer.EactType", "from DOS and doping", {"DOSModel"}},
  };
  // Counted over the whole skin tree so that a requirement on any other setting is noticed; the
  // table alone could not show one that it does not list.
  int withRequirement = 0;
  ForEachNode(t->skin, "", [&](const ParameterClass& node, const std::string&) {
    // The flag adds 0 or 1 for each node visited.
    withRequirement += node.hasMaterialRequirement;
  });
  // Equals the number of rows in the table, so a new requirement needs both a new row and a higher
  // count.
  EXPECT_EQ(withRequirement, 5);
  for (const auto& c : cases) {
    const ParameterClass& node = At(t->skin, c.key);
    EXPECT_TRUE(node.hasMaterialRequirement) << c.key;
    // The trigger has to be one of the setting's options, written the same way: 'from DOS and
    // Eact' is the first option of DopingDensityType.
    EXPECT_EQ(node.materialRequirementValue, c.trigger) << c.key;
    EXPECT_EQ(node.requiredMaterialSettings, c.settings) << c.key;
  }
}

// Guards the wording shown to users. The two Rint texts are compared in full, the rest by a short
// excerpt around the words that are easily changed by mistake.
TEST_F(SettingTemplatesTest, HelpTexts) {
  const std::string rint =
      "internal reflection; nth pass only if RintFirstEnable is enabled; on the illuminated side, Rint will "
      "internally be limited to the Lambertian limit of 1-1/n^2 to ensure physical consistency";
  EXPECT_EQ(At(t->lumpedOptics, "Internal.Rint").description, rint);
  // The same text is expected in the skin, which shows that copying a template carries the
  // descriptions along with the values.
  EXPECT_EQ(At(t->skin, "Lumped.Optical.Internal.Rint").description, rint);
  EXPECT_EQ(
      At(t->lumpedOptics, "Internal.RintIdeal").description,
      "when enabled, the internal reflection will is set the the ideal Lambertian limit: Rint = 1-1/n^2");
  // Texts are kept as users know them, misspellings included.
  const struct {
    ParameterClass* tree;
    const char* key;
    // A piece of the description that must occur literally. The remainder of the text is free to
    // change, but correcting the spelling inside the excerpt fails the test.
    const char* excerpt;
  } cases[] = {
      {&t->feature, "Name", "name of feauture, used"},
      {&t->skin, "OpticalModelType", "can be modelled lumpded (by"},
      {&t->skin, "Layer.Subcell.JVUser", "predicted by the otpical modeling"},
      {&t->surfaceRecombination, "Type", "from the neigboring material"},
      {&t->recombination, "LifetimeCurve.SplitIntrinsic", "into the intrinsc part"},
      {&t->recombination, "SRH.BO_m", "for degreaded lifetime"},
      {&t->skin, "Lumped.Electrical.ContactedRecombination", "recombination properties"},
      {&t->skin, "Lumped.Electrical.WestEdgeJ02", "corners the west solution domain edge"},
      {&t->skin, "Lumped.Electrical.SouthEdgeJ02", "corners the south solution domain edge"},
      {&t->contactResistivity, "OhmicResistivity", "one cane define"},
  };
  for (const auto& c : cases)
    EXPECT_NE(At(*c.tree, c.key).description.find(c.excerpt), std::string::npos) << c.key;
}

// Covers a second declaration pass on a thread where an earlier catalogue has already set the
// threshold. The pass must lift the limit itself, before it copies blocks into the skin, as the
// caller does nothing to reset it.
TEST_F(SettingTemplatesTest, AStaleThresholdDropsNoTemplateChild) {
  // With ids counted from 0, a limit of 0 is about as low as it can be, so children with later ids
  // would be at risk if it still applied during copying.
  SettingsRegistry::declaredThreshold = 0;
  // A separate set of templates, since the ones in the fixture were already declared by SetUp
  // under the fresh threshold.
  SettingTemplates again;
  DeclareSettingTemplates(again);
  // The largest value means no limit, and it is left in place after the pass; a catalogue sets its
  // own threshold later, as DeclareCatalogue does.
  EXPECT_EQ(SettingsRegistry::declaredThreshold, INT32_MAX);
  // FixedCharge, Offset and resolution are the last settings of the three blocks copied into the
  // skin. Having the highest ids in their blocks, they would be among the first to go if copying
  // stopped at a threshold.
  EXPECT_NE(again.skin.FindNode("Layer.SurfaceRecombination.FixedCharge"), nullptr);
  EXPECT_NE(again.skin.FindNode("Layer.ActiveProfile.Offset"), nullptr);
  EXPECT_NE(again.skin.FindNode("Detailed.Mesh.resolution"), nullptr);
}
