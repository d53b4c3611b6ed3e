/*
 * Checks the settings trees that DeclareGenericCatalogue fills, together with the templates used
 * for them. The fixture supplies the trees as global, generic and templates, and the tests look up
 * nodes with At by a dotted key. Small tables pin child order, option texts, defaults, units,
 * bounds and help texts, while walks over the whole generic tree check its conditions. Controlling
 * turns a condition into the node it refers to, so tests compare addresses rather than names.
 * Snapshot flattens a tree to text so that two declarations can be compared. The id checks also
 * read the static counters of SettingsRegistry, which the last test changes before it declares the
 * trees again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GenericCatalogueFixture.h"

namespace {

using Names = std::vector<std::string>;

// Calls the visitor on every declared node below the root, in declaration order.
void ForEachDeclared(const ParameterClass& root, const std::function<void(const ParameterClass&)>& visit) {
  // Each node is visited before its own children, and the root itself is not visited. The walk
  // follows childOrder because the children container is used only for lookup by name.
  for (const std::string& name : root.childOrder) {
    // at() throws if childOrder names a child that is absent from children, so a mismatch of that
    // kind ends the walk instead of being skipped.
    const ParameterClass& child = root.children.at(name);
    visit(child);
    ForEachDeclared(child, visit);
  }
}

// The controlling setting of a condition, resolved as the activity rules resolve it, but
// without creating anything: null when the path reaches no node.
const ParameterClass* Controlling(const ParameterClass& node, const ParameterConditionRecord& condition) {
  // The form of the path picks the starting node. No parts means the parent, so the controlling
  // name is a sibling. A non-empty first part starts at the root and walks down. An empty first
  // part starts at the node itself, and each empty part climbs one level: from Solver.Tc.DeltaT,
  // two empty parts lead to Tc and then Solver, where SolutionType can be found.
  const std::vector<std::string>& parts = condition.basePath.parts;
  const ParameterClass* at = parts.empty() ? node.parentNode : &node;
  if (!parts.empty() && !parts.front().empty()) at = node.rootNode;
  for (const std::string& part : parts) {
    // Both a climb and a lookup can yield null, so the pointer is tested before each step. The
    // test in the return statement covers the result of the last part.
    if (!at) return nullptr;
    at = part.empty() ? at->parentNode : const_cast<ParameterClass*>(at)->FindNode(part);
  }
  // FindNode is called through a non-const pointer, hence the cast. The caller still gets a const
  // node, and a null result means either a broken path or an unknown name at its end.
  return at ? const_cast<ParameterClass*>(at)->FindNode(condition.controllingName) : nullptr;
}

// One line per declared node: what a second declaration must reproduce, ids aside.
Names Snapshot(const ParameterClass& root) {
  Names lines;
  ForEachDeclared(root, [&](const ParameterClass& node) {
    std::ostringstream line;
    // The full name comes first, so a failed comparison shows which node differs. Doubles are
    // printed with the stream's default of six significant digits, so that is the precision of the
    // comparison.
    line << node.fullName << '|' << node.typeCode << '|' << node.unit.declaredUnit << '|' << node.hasDefault << '|'
         << node.textDefault << '|' << node.boolDefault << '|' << node.intDefault << '|' << node.doubleDefault << '|'
         << node.lowerBound << '|' << node.upperBound << '|' << node.marker << '|' << node.description;
    // The o: and c: prefixes keep an option from being mistaken for a condition, and both lists
    // are written in stored order, so a reordering changes the line.
    for (const std::string& option : node.options) line << "|o:" << option;
    for (const ParameterConditionRecord& condition : node.conditions)
      line << "|c:" << condition.basePath.text << '/' << condition.controllingName << '/' << condition.negated
           << condition.alternative << condition.special;
    lines.push_back(line.str());
  });
  return lines;
}

}  // namespace

TEST_F(GenericCatalogueTest, GlobalTreeHoldsTheFiveGlobalSettingsInOrder) {
  EXPECT_EQ(global.childOrder,
            (Names{"Syntax", "DisplayPETSCResiduals", "CoordinateOutputUnit", "SaveMaps", "SaveSpatial"}));
  // ForEachDeclared follows childOrder alone, so an extra entry in children would go unnoticed by
  // the walks. Comparing the size as well rules that out here.
  EXPECT_EQ(global.children.size(), 5u);
  const ParameterClass& syntax = At(global, "Syntax");
  EXPECT_EQ(syntax.typeCode, ParameterTypeCode::Option);
  EXPECT_FALSE(syntax.hasDefault);
  EXPECT_EQ(syntax.options,
            (Names{"generic", "front and rear contact unit cell", "front and rear contact full cell", "IBC"}));
  const ParameterClass& residuals = At(global, "DisplayPETSCResiduals");
  EXPECT_EQ(residuals.typeCode, ParameterTypeCode::Bool);
  // A default of false is not the same as no default, since boolDefault alone cannot tell them
  // apart. Both fields are therefore checked, here and for SaveSpatial below.
  EXPECT_TRUE(residuals.hasDefault);
  EXPECT_FALSE(residuals.boolDefault);
  EXPECT_EQ(residuals.marker, 1);
  EXPECT_EQ(residuals.description,
            "force displing low-level electrical solver progress (useful for checking convergence progress)");
  const ParameterClass& unit = At(global, "CoordinateOutputUnit");
  EXPECT_EQ(unit.textDefault, "cm");
  EXPECT_EQ(unit.options, (Names{"m", "cm", "mm", "um", "nm"}));
  EXPECT_TRUE(At(global, "SaveMaps").boolDefault);
  EXPECT_FALSE(At(global, "SaveSpatial").boolDefault);
  EXPECT_TRUE(At(global, "SaveSpatial").hasDefault);
}

TEST_F(GenericCatalogueTest, GroupsListTheirChildrenInDeclarationOrder) {
  // The vectors are compared whole, so names, count and order all matter. A setting added to one
  // of these groups must be entered here at the same position.
  const struct {
    const char* group;
    Names children;
  } cases[] = {
      {"Domain", {"DeviceType", "Dimensions", "Wz", "Wx", "Wy", "MultiDomain"}},
      {"Domain.MultiDomain.SubDomain", {"AreaFraction", "OriginX", "SizeX", "OriginY", "SizeY", "IsInner"}},
      {"Solver",
       {"SolutionType", "JVCurve", "SunsVocCurve", "SingleJVPoint", "QECurve", "RsCurve", "Tc", "ELPL", "Electrical",
        "IonPreBias", "Illumination", "PhotonRecycling", "Luminescence", "Skin", "Transient"}},
      {"Solver.QECurve",
       {"Type", "Side", "MonochromaticIlluminationType", "JgenMonochromatic", "Jph", "WavelengthStepSize",
        "WavelengthUser", "OperatingPoint", "Vintern", "Vterm", "Jterm"}},
      {"Solver.QECurve.Jph", {"Type", "Const", "X", "Y", "File", "DataGroup", "Scale"}},
      {"Solver.Electrical",
       {"Enable", "VocGuess", "SkinJ0nieff", "MetalModelType", "NPMetalPadContact", "BulkModelType", "JVVoltage",
        "IonModelType"}},
      {"Solver.IonPreBias", {"Type", "Vintern", "Vterm", "Jterm", "GenerationScale"}},
      {"Solver.Transient",
       {"StartType", "VtermStart", "JtermStart", "GenerationScaleStart", "TimeSpan", "JVType", "Vterm", "Jterm",
        "GenerationScale", "SnapshotTimes", "MaxChange", "Inflation", "MaxTimeStep", "MaxInitialTimeStep", "Theta",
        "SteadyStateEHTransportOnset"}},
      {"ExternalCircuit", {"Enable", "Rseries", "Rshunt", "DiodeJ0", "DiodeIdeality"}},
      {"Bulk", {"Mesh", "Exclude", "Electrical", "Material", "BackgroundDoping"}},
      {"Bulk.Mesh",
       {"Quality", "dzmin", "dzmax", "dzProfile", "inflation", "resolution", "dxmin", "dxmax", "dymin", "dymax",
        "dedgemin"}},
      {"Bulk.Electrical", {"EQCInputType", "J0", "J0Ideality", "Recombination"}},
      {"Bulk.Electrical.Recombination", {"Type", "SRH", "FixedLifetime", "LifetimeCurve", "LifetimeImages"}},
      {"Bulk.Electrical.Recombination.LifetimeImages",
       {"ImageList", "PixelSize", "SplitIntrinsic", "MinimumLifetime", "Smoothing", "OutlayerThreshhold"}},
      {"Bulk.BackgroundDoping", {"SettingType", "DopingType", "Resistivity", "NA", "ND"}},
  };
  for (const auto& row : cases) {
    // The test reads the first character of the key: a key of zero length selects the root itself,
    // and other keys are looked up by At.
    const ParameterClass& group = *row.group ? At(generic, row.group) : generic;
    EXPECT_EQ(group.childOrder, row.children) << row.group;
  }
}

TEST_F(GenericCatalogueTest, CopiesTakeTheirSourcesDeclarationsAndKeepTheSourcesApart) {
  // The bulk's recombination type learns 'lifetime-images'; the template keeps its six options.
  const Names templateTypes = {"off", "intrinsic", "intrinsic plus SRH", "fixed-lifetime",
                               "intrinsic plus fixed-lifetime", "lifetime-curve"};
  // The template is checked along with the extended copy. If the two shared one option list,
  // adding 'lifetime-images' for the bulk would give the template seven options instead of six.
  EXPECT_EQ(At(templates->recombination, "Type").options, templateTypes);
  Names bulkTypes = templateTypes;
  // The new option must come last, because the comparison depends on order: six template options
  // followed by the added one.
  bulkTypes.push_back("lifetime-images");
  EXPECT_EQ(At(generic, "Bulk.Electrical.Recombination.Type").options, bulkTypes);
  EXPECT_FALSE(At(generic, "Bulk.Electrical.Recombination.Type").hasDefault);
  // The two groups have a child of the same name. Comparing addresses shows that these are
  // separate nodes, so a change to one does not alter the other.
  EXPECT_NE(&At(generic, "Bulk.Electrical.Recombination.LifetimeCurve.SplitIntrinsic"),
            &At(generic, "Bulk.Electrical.Recombination.LifetimeImages.SplitIntrinsic"));
  EXPECT_EQ(At(generic, "Bulk.Mesh.Quality").textDefault, "coarse");

  // The pre-bias point's copied conditions name its own Type, and its help stays its own.
  const ParameterClass& vterm = At(generic, "Solver.IonPreBias.Vterm");
  // An assertion rather than an expectation, because the next line indexes the first condition and
  // must not run on an empty list.
  ASSERT_EQ(vterm.conditions.size(), 1u);
  // A condition still tied to the place it was copied from would resolve to another node called
  // Type. The address comparison catches this where a comparison of names would not.
  EXPECT_EQ(Controlling(vterm, vterm.conditions[0]), &At(generic, "Solver.IonPreBias.Type"));
  EXPECT_EQ(At(generic, "Solver.IonPreBias.Type").description, At(generic, "Solver.SingleJVPoint.Type").description);
  // The group has its own help text while Solver.SingleJVPoint has none, which shows that
  // describing the pre-bias point did not write to the other group.
  EXPECT_EQ(At(generic, "Solver.IonPreBias").description, "defines the pre-bias operating point");
  EXPECT_TRUE(At(generic, "Solver.SingleJVPoint").description.empty());
  EXPECT_EQ(At(generic, "Solver.IonPreBias.GenerationScale").doubleDefault, 1);
}

// Every condition must name a setting that exists and is applied before the node it controls,
// and every value it compares with must be one of that setting's options; a typo in a key or
// an option text would otherwise leave a node silently inactive. Template copies keep the
// template's lower ids, so "before" is the order of the walk that applies the tree.
TEST_F(GenericCatalogueTest, EveryConditionNamesAnEarlierSettingAndItsOptions) {
  const ParameterClass& deviceType = At(generic, "Domain.DeviceType");
  std::map<const ParameterClass*, int> applied;
  // The size is read before the insertion, so nodes get the positions 0, 1, 2 and so on. A parent
  // comes before its children, and a whole subtree comes before the next sibling: everything under
  // Solver.Electrical has a lower position than Solver.IonPreBias.
  ForEachDeclared(generic, [&](const ParameterClass& node) { applied.emplace(&node, static_cast<int>(applied.size())); });
  // Values that the controlling setting does not offer on purpose: a spectrum is never a
  // constant, a user material never uses the database, and silicon's own option lists replace
  // the template's, so these settings can never become active there.
  const std::set<std::string> unselectable = {
      "Optical.FrontIllumination.Spectrum.Const: 'const'",
      "Optical.RearIllumination.Spectrum.Const: 'const'",
      "Material.User(imat).nk: 'database'",
      "Material.User(imat).nk.Database: 'database'",
      "Material.Si.AugerCp: 'Cn-Cp'",
      "Material.Si.AugerCn: 'Cn-Cp'",
      "Material.Si.Tauc-Lorentz: 'Tauc-Lorentz'",
      "Material.Si.BandGapMultiplier: 'DOS-bandgap'",
      "Material.User-Si(imat).AugerCp: 'Cn-Cp'",
      "Material.User-Si(imat).AugerCn: 'Cn-Cp'",
      "Material.User-Si(imat).Tauc-Lorentz: 'Tauc-Lorentz'",
      "Material.User-Si(imat).BandGapMultiplier: 'DOS-bandgap'",
  };
  // Collects the exceptions actually met. The final comparison needs both sets to be equal, so an
  // entry that no longer occurs must be removed from the list above.
  std::set<std::string> unselectableFound;
  int checked = 0;
  ForEachDeclared(generic, [&](const ParameterClass& node) {
    for (const ParameterConditionRecord& condition : node.conditions) {
      // A special condition is described by free text and is not resolved to a controlling
      // setting. It needs a text, and it is left out of the checked count.
      if (condition.special) {
        EXPECT_FALSE(condition.conditionText.empty()) << node.fullName;
        continue;
      }
      // Conditions on DeviceType are tied to Domain.DeviceType whatever their base path, as nodes
      // in other branches refer to it by its bare name. Other names are resolved along the path.
      const ParameterClass* controlling =
          condition.controllingName == "DeviceType" ? &deviceType : Controlling(node, condition);
      // Inside this lambda a failed assertion returns from the current visit only. The node's
      // remaining conditions are skipped, and the walk goes on with the next node.
      ASSERT_NE(controlling, nullptr) << node.fullName << " names " << condition.controllingName;
      // Must come before the position check: operator[] would insert a missing node with position
      // 0, which would pass as earlier than almost any other node.
      ASSERT_EQ(applied.count(controlling), 1u) << node.fullName << " names " << condition.controllingName;
      // The comparison is strict, so a node that names itself as its controlling setting fails
      // too.
      EXPECT_LT(applied[controlling], applied[&node]) << node.fullName << " names " << condition.controllingName;
      EXPECT_NE(controlling->typeCode, ParameterTypeCode::Group) << node.fullName;
      // A switch is either on or off, so a condition on it has no option texts to compare with.
      if (controlling->typeCode == ParameterTypeCode::Bool) {
        EXPECT_TRUE(condition.values.empty()) << node.fullName;
      }
      if (controlling->typeCode == ParameterTypeCode::Option) {
        for (const std::string& value : condition.values) {
          // Builds the same form as the entries in the exception list, full name and quoted value,
          // including index names such as (imat). Changing the format here means changing those
          // entries.
          const std::string what = node.fullName + ": '" + value + "'";
          if (unselectable.count(what)) {
            unselectableFound.insert(what);
            continue;
          }
          EXPECT_NE(std::find(controlling->options.begin(), controlling->options.end(), value),
                    controlling->options.end())
              << what;
        }
      }
      ++checked;
    }
  });
  // Guards against an empty success: if the walk reached few nodes or conditions were not
  // recorded, the checks above would pass without testing much.
  EXPECT_GT(checked, 500);
  EXPECT_EQ(unselectableFound, unselectable);
}

TEST_F(GenericCatalogueTest, ConditionsUseTheDeclaredBasePathsAndCombinations) {
  const struct {
    const char* key;
    const char* controlling;  // full key of the setting the condition resolves to
    bool negated;
    bool alternative;
  } cases[] = {
      {"Solver.Electrical", "Solver.SolutionType", true, false},
      {"Solver.QECurve.Side", "Solver.SolutionType", true, false},
      {"Solver.Tc.DeltaT", "Solver.SolutionType", false, false},
      {"Solver.IonPreBias", "Solver.Electrical.IonModelType", false, false},
      {"Solver.PhotonRecycling.Enable", "Solver.Electrical.Enable", false, false},
      {"Solver.Transient.GenerationScale", "Solver.Illumination.Enable", false, false},
      {"Solver.Transient.GenerationScaleStart", "Solver.Transient.StartType", true, false},
      {"ExternalCircuit", "Solver.Electrical.Enable", false, false},
      {"Bulk.Electrical.EQCInputType", "Solver.Electrical.BulkModelType", false, false},
      {"Domain.MultiDomain.SubDomain.OriginY", "Domain.Dimensions", false, false},
  };
  for (const auto& row : cases) {
    const ParameterClass& node = At(generic, row.key);
    // Each row describes a node with exactly one condition, and the lines below index it, so a
    // different count stops the test here.
    ASSERT_EQ(node.conditions.size(), 1u) << row.key;
    // Many groups have a child called Type or Enable, so the resolved address is compared with
    // that of the full key instead of just the controlling name.
    EXPECT_EQ(Controlling(node, node.conditions[0]), &At(generic, row.controlling)) << row.key;
    EXPECT_EQ(node.conditions[0].negated, row.negated) << row.key;
    EXPECT_EQ(node.conditions[0].alternative, row.alternative) << row.key;
  }

  const ParameterClass& recombination = At(generic, "Bulk.Electrical.Recombination");
  // The order of the three conditions matters: the first stands alone, and the next two are marked
  // as alternatives to what comes before them.
  ASSERT_EQ(recombination.conditions.size(), 3u);
  // Checked by name rather than through Controlling, since DeviceType is not looked up along the
  // base path in the walk over all conditions either.
  EXPECT_EQ(recombination.conditions[0].controllingName, "DeviceType");
  EXPECT_EQ(recombination.conditions[0].values, Names{"semiconductor skin"});
  EXPECT_FALSE(recombination.conditions[0].alternative);
  EXPECT_TRUE(recombination.conditions[1].alternative);
  EXPECT_EQ(Controlling(recombination, recombination.conditions[1]), &At(generic, "Solver.Electrical.BulkModelType"));
  EXPECT_TRUE(recombination.conditions[2].alternative);
  EXPECT_EQ(Controlling(recombination, recombination.conditions[2]), &At(generic, "Bulk.Electrical.EQCInputType"));

  const ParameterClass& resistivity = At(generic, "Bulk.BackgroundDoping.Resistivity");
  ASSERT_EQ(resistivity.conditions.size(), 2u);
  EXPECT_EQ(Controlling(resistivity, resistivity.conditions[0]), &At(generic, "Bulk.Exclude"));
  EXPECT_TRUE(resistivity.conditions[0].negated && resistivity.conditions[0].values.empty());
  EXPECT_TRUE(resistivity.conditions[1].alternative);

  // The three switches carry only their free-text condition; the rules are built in.
  for (const char* key : {"Solver.Electrical.Enable", "Solver.Illumination.Enable", "Solver.Luminescence.Enable",
                          "Solver.Electrical.SkinJ0nieff"}) {
    const ParameterClass& node = At(generic, key);
    // A count of one does double duty: it makes the index below valid and shows that no ordinary
    // condition sits beside the free-text one.
    ASSERT_EQ(node.conditions.size(), 1u) << key;
    EXPECT_TRUE(node.conditions[0].special) << key;
  }
  EXPECT_FALSE(At(generic, "Solver.Illumination.Enable").hasDefault);
}

TEST_F(GenericCatalogueTest, DispatchedOptionTextsAreExact) {
  // Option texts are compared exactly and in order, and a null default means the setting must have
  // none. The default need not be the first option: for Solver.QECurve.OperatingPoint it is 'Jsc',
  // the last of five.
  const struct {
    const char* key;
    Names options;
    const char* defaultText;  // null: no default
  } cases[] = {
      {"Solver.SolutionType",
       {"single JV-point", "Tc light JV", "dark JV-curve", "light JV-curve", "sunsVoc-curve", "QE-curve", "Rs-curve",
        "Rs-MPP", "EL-PL", "transient", "skin single-point", "skin QE-curve", "Resistance", "RAT", "meshing only"},
       nullptr},
      {"Solver.SingleJVPoint.Type", {"Vintern", "Vterm", "Jterm", "OC", "MPP", "Jsc", "pMPP", "intrinsic"}, nullptr},
      {"Solver.QECurve.Type", {"biased", "unbiased"}, nullptr},
      {"Solver.QECurve.MonochromaticIlluminationType", {"constant Jgen", "Jph"}, "constant Jgen"},
      {"Solver.QECurve.OperatingPoint", {"Vintern", "Vterm", "Jterm", "MPP", "Jsc"}, "Jsc"},
      {"Solver.ELPL.Type",
       {"PL", "EL-Vterm", "EL-Jterm", "general-Vterm", "general-Jterm", "general-MPP", "general-Jsc"},
       nullptr},
      {"Solver.Electrical.SkinJ0nieff.Type", {"user-T", "user-const"}, nullptr},
      {"Solver.Electrical.MetalModelType", {"finite-differences", "constant-potential"}, nullptr},
      {"Solver.Electrical.NPMetalPadContact", {"error", "isolated", "contact"}, "error"},
      {"Solver.Electrical.BulkModelType", {"quasi-neutral", "full", "equivalent-circuit"}, "quasi-neutral"},
      {"Solver.Electrical.JVVoltage.Type", {"default", "Probe"}, "default"},
      {"Solver.Electrical.IonModelType", {"full", "pre-bias"}, "full"},
      {"Solver.Transient.StartType", {"standard", "intrinsic", "Vterm", "Jterm", "OC"}, nullptr},
      {"Solver.Transient.JVType", {"Vterm", "Jterm", "OC"}, nullptr},
      {"Bulk.Electrical.EQCInputType", {"semiconductor properties", "J0"}, "semiconductor properties"},
      {"Bulk.BackgroundDoping.SettingType", {"dopingtype-resistivity", "NA-ND"}, "NA-ND"},
      {"Bulk.BackgroundDoping.DopingType", {"n-type", "p-type"}, nullptr},
  };
  for (const auto& row : cases) {
    const ParameterClass& node = At(generic, row.key);
    EXPECT_EQ(node.typeCode, ParameterTypeCode::Option) << row.key;
    EXPECT_EQ(node.options, row.options) << row.key;
    EXPECT_EQ(node.hasDefault, row.defaultText != nullptr) << row.key;
    // Comparing a std::string with a null pointer is undefined, so the text is compared only for
    // rows that have a default. The line above has already checked that the others have none.
    if (row.defaultText) {
      EXPECT_EQ(node.textDefault, row.defaultText) << row.key;
    }
  }
  const ParameterClass& settingType = At(generic, "Bulk.BackgroundDoping.SettingType");
  // The requirement belongs to a single option, 'dopingtype-resistivity', and not to the setting's
  // default, which the table above gives as 'NA-ND'.
  EXPECT_TRUE(settingType.hasMaterialRequirement);
  EXPECT_EQ(settingType.requiredMaterialSettings, Names{"MobilityModel"});
  EXPECT_EQ(settingType.materialRequirementValue, "dopingtype-resistivity");
}

TEST_F(GenericCatalogueTest, HelpTextsKeepTheirSpelling) {
  // The misspellings are the expected text. Correcting one here or in the declared description,
  // but not in both, makes its row fail.
  const struct {
    const char* key;
    const char* fragment;
  } cases[] = {
      {"Solver.Electrical.Enable", "wether to solve electrical"},
      {"Solver.JVCurve.VtermStepSize", "will accuratyl determine"},
      {"Solver.RsCurve.VtermStepSize", "will accuratyl determine"},
      {"Solver.Electrical.BulkModelType", "neglegts vertical transport"},
      {"Bulk.Electrical.EQCInputType", "equivalant-circuit"},
      {"Bulk.Electrical.Recombination.LifetimeImages.SplitIntrinsic", "intrinsc part"},
      {"Solver.Transient.SteadyStateEHTransportOnset", "largerly speeds up"},
      {"Solver.Electrical.JVVoltage.Type", "uses potantials at"},
      {"Bulk.Electrical.Recombination.LifetimeImages.OutlayerThreshhold", "threshhold for outlayer removal"},
      {"Solver.PhotonRecycling.Enable", "contributing to generation)"},
  };
  for (const auto& row : cases)
    EXPECT_NE(At(generic, row.key).description.find(row.fragment), std::string::npos) << row.key;
  // The 22 characters include the blank at each end: 18 for the option name, two quotes and two
  // blanks. Trimming the description would break this check.
  EXPECT_EQ(At(generic, "Solver.Electrical.MetalModelType").description.substr(0, 22), " 'finite-differences' ");
}

TEST_F(GenericCatalogueTest, UnitsDefaultsBoundsAndMarkersAreStoredInInternalUnits) {
  const ParameterClass& t = At(generic, "Thermal.T");
  EXPECT_DOUBLE_EQ(t.doubleDefault, 298.15);
  EXPECT_EQ(t.unit.declaredUnit, "K");
  const ParameterClass& wz = At(generic, "Domain.Wz");
  EXPECT_FALSE(wz.hasDefault);
  // The limits are written as a number times a scale factor, so 0.1e-4 stands for 0.00001 and
  // 1000e-4 for 0.1. EXPECT_DOUBLE_EQ accepts a difference of a few units in the last place, which
  // leaves room for rounding when a value is converted.
  EXPECT_DOUBLE_EQ(wz.lowerBound, 0.1e-4);
  EXPECT_DOUBLE_EQ(wz.upperBound, 1000e-4);
  // A limit and the treatment of values beyond it are stored separately. Here neither limit is
  // marked as an error, while JgenMonochromatic below marks its lower one.
  EXPECT_TRUE(wz.mustBePositive && !wz.lowerIsError && !wz.upperIsError);
  const ParameterClass& jgen = At(generic, "Solver.QECurve.JgenMonochromatic");
  EXPECT_DOUBLE_EQ(jgen.upperBound, 0.1) << "100 mA/cm2 in A/cm2";
  EXPECT_TRUE(jgen.lowerIsError);
  const ParameterClass& jphY = At(generic, "Solver.QECurve.Jph.Y");
  EXPECT_DOUBLE_EQ(jphY.upperBound, 10e-3);
  EXPECT_DOUBLE_EQ(At(generic, "Solver.QECurve.Jph.X").upperBound, 1800e-7);
  EXPECT_FALSE(At(generic, "Solver.QECurve.Jph.Type").hasDefault);
  EXPECT_DOUBLE_EQ(At(generic, "Bulk.Electrical.Recombination.LifetimeImages.MinimumLifetime").doubleDefault, 1e-6);
  EXPECT_EQ(At(generic, "Bulk.Electrical.Recombination.LifetimeImages.OutlayerThreshhold").unit.declaredUnit, "frac");
  EXPECT_EQ(At(generic, "Bulk.Electrical.Recombination.LifetimeImages.ImageList.File").importedData.fileKind, 1);
  // The index name becomes part of the full name of the nodes below, as in ImageList(iimg), which
  // the next test checks.
  EXPECT_EQ(At(generic, "Bulk.Electrical.Recombination.LifetimeImages.ImageList").indexName, "iimg");
  EXPECT_EQ(At(generic, "Domain.MultiDomain.SubDomain").indexName, "idomain");
  const ParameterClass& j0 = At(generic, "Bulk.Electrical.J0");
  // Flags record whether a default or bounds were declared, because a number alone cannot show
  // that nothing was set.
  EXPECT_FALSE(j0.hasDefault || j0.hasBounds);
  EXPECT_FALSE(At(generic, "Solver.Transient.SteadyStateEHTransportOnset").hasBounds);
  EXPECT_EQ(At(generic, "Bulk.Material").textDefault, "Si");
  const ParameterClass& snapshots = At(generic, "Solver.Transient.SnapshotTimes");
  EXPECT_EQ(snapshots.typeCode, ParameterTypeCode::DoubleVector);
  // The default is an empty list, which differs from having no default: the flag is set although
  // there are no elements.
  EXPECT_TRUE(snapshots.hasDefault);
  EXPECT_TRUE(snapshots.doubleVector.empty());
  for (const char* key : {"Solver.Transient.Theta", "Bulk.Electrical.Recombination.LifetimeImages"})
    EXPECT_EQ(At(generic, key).marker, 1) << key;
  EXPECT_EQ(At(generic, "Solver.Transient.MaxChange").marker, 0);
}

TEST_F(GenericCatalogueTest, TemplatesComeFirstAndTheThresholdIsTheLastDeclaredId) {
  // Starts at the smallest value so that the first id visited replaces it, whatever its sign.
  int32_t highestTemplate = INT32_MIN;
  for (ParameterClass* tree : {&templates->feature, &templates->recombination, &templates->mesh,
                               &templates->dopingProfile, &templates->surfaceRecombination, &templates->skin,
                               &templates->contactResistivity, &templates->metal, &templates->pad,
                               &templates->lumpedOptics, &templates->probe})
    ForEachNodeOf(*tree, [&](const ParameterClass& node) { highestTemplate = std::max(highestTemplate, node.nodeId); });
  int32_t highest = INT32_MIN;
  for (ParameterClass* tree : {&global, &generic})
    ForEachNodeOf(*tree, [&](const ParameterClass& node) { highest = std::max(highest, node.nodeId); });
  // Together with the next line this fixes the order of declaration: templates first, then the
  // global tree, then the generic one. Nodes copied from a template are the exception, as they
  // keep lower ids.
  EXPECT_LT(highestTemplate, At(global, "Syntax").nodeId);
  EXPECT_LT(At(global, "SaveSpatial").nodeId, At(generic, "Domain").nodeId);
  EXPECT_EQ(SettingsRegistry::declaredThreshold, highest);
  // The counter stands one above the highest id in the two trees, so no id was handed out after
  // the last declared node.
  EXPECT_EQ(SettingsRegistry::declaredThreshold, SettingsRegistry::nodeCounter - 1);
  EXPECT_EQ(generic.GetSyntaxName(), "generic");
  // Keys passed to At leave out the index, while the stored full name carries it in parentheses
  // after the indexed group.
  EXPECT_EQ(At(generic, "Bulk.Electrical.Recombination.LifetimeImages.ImageList.GenerationRate").fullName,
            "Bulk.Electrical.Recombination.LifetimeImages.ImageList(iimg).GenerationRate");
}

TEST_F(GenericCatalogueTest, DeclaringAgainGivesTheSameTrees) {
  // Both snapshots hold plain strings, so they remain valid when the second declaration replaces
  // the nodes they were made from.
  const Names globalBefore = Snapshot(global);
  const Names genericBefore = Snapshot(generic);
  // As a second reset of one settings object does: the templates stay, the counter runs on.
  SettingsRegistry::declaredThreshold = INT32_MAX;
  // The trees are already filled when this is called. Earlier nodes must be replaced rather than
  // added to, or names would repeat in childOrder and the snapshots would grow.
  DeclareGenericCatalogue(global, generic, *templates);
  EXPECT_EQ(Snapshot(global), globalBefore);
  EXPECT_EQ(Snapshot(generic), genericBefore);
  // Repeats the check on a group with copied settings, where a second round of copying could
  // repeat children or change their order.
  EXPECT_EQ(At(generic, "Solver.IonPreBias").childOrder, (Names{"Type", "Vintern", "Vterm", "Jterm", "GenerationScale"}));
}
