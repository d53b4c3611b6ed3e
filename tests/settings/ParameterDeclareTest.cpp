/*
 * Exercises the chained calls that declare settings on a ParameterClass tree and checks the node
 * fields they leave behind. Lookup returns the node at a dotted path and makes it if absent; each
 * builder then changes that node and returns it, so order within a chain can matter. Finalize runs
 * once a tree is declared, before the checks on child order and most of those on full names. Later
 * tests copy declarations between trees through merging, instances and same-as, where node ids,
 * the registry's counter and its threshold decide what is copied and in which order.
 */
#include <gtest/gtest.h>

#include "FreshSettings.h"
#include "settings/ParameterClass.h"

namespace {

using Names = std::vector<std::string>;

class ParameterDeclare : public FreshSettings {};

}  // namespace

// A double default is kept twice: the number is multiplied by the unit's factor, while the text
// keeps the number as declared, with six decimals. For 1 um the value is 1e-4 and the text
// "1.000000". K has factor 1, so 298.15 can be compared exactly.
TEST_F(ParameterDeclare, SetDoubleDefaultScalesByTheDeclaredUnit) {
  ParameterClass root;
  ParameterClass& t = root.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K").SetBounds(250, false, 350, false, false)
                          .SetDescription("device temperature");
  EXPECT_EQ(t.typeCode, ParameterTypeCode::Double);
  EXPECT_EQ(t.doubleValue, 298.15);
  EXPECT_EQ(t.doubleDefault, 298.15);
  EXPECT_EQ(t.textValue, "298.150000");
  EXPECT_EQ(t.textDefault, "298.150000");
  EXPECT_TRUE(t.valueSet);
  EXPECT_TRUE(t.hasDefault);
  EXPECT_EQ(t.lowerBound, 250);
  EXPECT_EQ(t.upperBound, 350);
  EXPECT_FALSE(t.lowerIsError);
  EXPECT_FALSE(t.upperIsError);
  EXPECT_EQ(t.description, "device temperature");

  ParameterClass& w = root.Lookup("Width")->SetDoubleDefault(1, "um");
  // Scaled values are compared with EXPECT_DOUBLE_EQ, because a product with 1e-4 need not match
  // the literal to the last bit.
  EXPECT_DOUBLE_EQ(w.doubleValue, 1e-4);
  EXPECT_DOUBLE_EQ(w.doubleDefault, 1e-4);
  EXPECT_EQ(w.textValue, "1.000000");
  // Large numbers stay in fixed notation: -1.5e7 is written out in full, not with an exponent.
  EXPECT_EQ(root.Lookup("Big")->SetDoubleDefault(-1.5e7, "cm").textValue, "-15000000.000000");
}

TEST_F(ParameterDeclare, SetBoundsUsesTheFactorCurrentAtItsCall) {
  ParameterClass node;
  // The unit comes first in the chain, so its factor 1e-4 already applies: 10 um becomes 1e-3 and
  // 100 um becomes 1e-2. The arguments are lower bound, its error flag, upper bound, its error
  // flag, then the must-be-positive flag.
  node.SetDouble("um").SetBounds(10, true, 100, false, true);
  EXPECT_DOUBLE_EQ(node.lowerBound, 1e-3);
  EXPECT_DOUBLE_EQ(node.upperBound, 1e-2);
  EXPECT_TRUE(node.lowerIsError);
  EXPECT_FALSE(node.upperIsError);
  EXPECT_TRUE(node.mustBePositive);
  EXPECT_TRUE(node.hasBounds);
  // A node that was never given a unit behaves as if its factor were 1, so the bounds are stored
  // as passed.
  ParameterClass plain;
  plain.SetBounds(10, false, 100, true, false);
  EXPECT_EQ(plain.lowerBound, 10);
  EXPECT_EQ(plain.upperBound, 100);
  // Bounds set before the unit stay unconverted.
  ParameterClass early;
  early.SetBounds(10, false, 100, false, false).SetDouble("um");
  EXPECT_EQ(early.lowerBound, 10);
}

TEST_F(ParameterDeclare, TypingBuildersSetTypeValueAndFlags) {
  ParameterClass root;
  ParameterClass& i = root.Lookup("I")->SetIntDefault(-12);
  EXPECT_EQ(i.typeCode, ParameterTypeCode::Int);
  EXPECT_EQ(i.textValue, "-12");
  EXPECT_EQ(i.intValue, -12);
  EXPECT_EQ(i.intDefault, -12);
  EXPECT_TRUE(i.valueSet && i.hasDefault);
  // Setting a type without a default leaves both valueSet and hasDefault false, unlike the Default
  // variants, which set both.
  ParameterClass& required = root.Lookup("R")->SetInt();
  EXPECT_EQ(required.typeCode, ParameterTypeCode::Int);
  EXPECT_FALSE(required.valueSet || required.hasDefault);
  // AddOptions appends to the list given earlier, so the two sets end up in call order.
  ParameterClass& o = root.Lookup("O")->SetOptionsDefault({"off", "on"}, "sideways").AddOptions({"auto"});
  EXPECT_EQ(o.typeCode, ParameterTypeCode::Option);
  EXPECT_EQ(o.options, (Names{"off", "on", "auto"}));
  EXPECT_EQ(o.textValue, "sideways") << "the default is not tested against the options";
  EXPECT_EQ(o.textDefault, "sideways");
  ParameterClass& s = root.Lookup("S")->SetStringDefault("Si");
  EXPECT_EQ(s.typeCode, ParameterTypeCode::Text);
  EXPECT_EQ(s.textValue, "Si");
  EXPECT_TRUE(s.valueSet && s.hasDefault);
  ParameterClass& b = root.Lookup("B")->SetBoolDefault(true);
  EXPECT_EQ(b.typeCode, ParameterTypeCode::Bool);
  EXPECT_TRUE(b.boolValue && b.boolDefault && b.valueSet && b.hasDefault);
  ParameterClass& f = root.Lookup("F")->SetFile(2);
  EXPECT_EQ(f.typeCode, ParameterTypeCode::File);
  EXPECT_EQ(f.importedData.fileKind, 2);
  // Unlike SetDoubleDefault, the vector form records the unit but does not apply it: 0.5 ms stays
  // 0.5. Code that reads doubleVector must not assume scaled numbers here.
  ParameterClass& v = root.Lookup("V")->SetDoubleVectorDefault({0.5, 1}, "ms");
  EXPECT_EQ(v.typeCode, ParameterTypeCode::DoubleVector);
  EXPECT_EQ(v.doubleVector, (std::vector<double>{0.5, 1})) << "stored unconverted";
  EXPECT_EQ(v.unit.declaredUnit, "ms");
  EXPECT_TRUE(v.valueSet && v.hasDefault);
  ParameterClass& g = root.Lookup("G")->SetIndexed("iskin").SetNamedInstances().SetMarker(7);
  EXPECT_EQ(g.typeCode, ParameterTypeCode::Indexed);
  EXPECT_EQ(g.indexName, "iskin");
  EXPECT_TRUE(g.namedInstances);
  EXPECT_EQ(g.marker, 7);
  // The second call replaces both the list and the value of the first, so "Mobility" is gone
  // afterwards rather than joined by the new names.
  ParameterClass& m = root.Lookup("M")->AddMaterialRequirement({"Mobility"}, "user").AddMaterialRequirement(
      {"Bandgap", "Affinity"}, "custom");
  EXPECT_TRUE(m.hasMaterialRequirement);
  EXPECT_EQ(m.requiredMaterialSettings, (Names{"Bandgap", "Affinity"}));
  EXPECT_EQ(m.materialRequirementValue, "custom");
  ParameterClass& n = root.Lookup("N")->SetString();
  // The fields are filled by hand to show that the getters return what is stored without looking
  // at typeCode: the node is a Text node, yet GetVector still hands back its doubles.
  n.textVector = {"a", "b"};
  EXPECT_EQ(n.GetValueStrings(), (Names{"a", "b"}));
  n.textValue = "t";
  n.doubleVector = {1};
  EXPECT_EQ(n.GetStringValue(), "t");
  EXPECT_EQ(n.GetVector(), std::vector<double>{1});
}

// Each builder appends one record, in call order, and differs only in the flag it sets:
// AddConditionNot sets negated, AddConditionOr sets alternative and AddConditionText sets special.
// hasValues follows from the value list, so an empty list turns it off.
TEST_F(ParameterDeclare, ConditionBuildersStoreTheirRecords) {
  ParameterClass node;
  node.AddCondition("Solver.Optics", "Type", {"XY", "file"})
      .AddConditionNot(".", "Type", {"const"})
      .AddConditionOr("", "Enable", {})
      .AddConditionText("if not determined by the solution type");
  // Stops the test on a wrong count, since the loop below indexes four records.
  ASSERT_EQ(node.conditions.size(), 4u);
  // The rows follow the call order above. An empty path gives no parts at all, whereas "." gives
  // one empty part, so the two stay distinguishable in basePath.parts.
  const struct {
    bool hasValues, special, negated, alternative;
    const char* controlling;
    Names values;
    Names baseParts;
    const char* baseText;
    const char* text;
  } expected[] = {
      {true, false, false, false, "Type", {"XY", "file"}, {"Solver", "Optics"}, "Solver.Optics", ""},
      {true, false, true, false, "Type", {"const"}, {""}, ".", ""},
      {false, false, false, true, "Enable", {}, {}, "", ""},
      {false, true, false, false, "", {}, {}, "", "if not determined by the solution type"},
  };
  for (size_t k = 0; k < 4; ++k) {
    const ParameterConditionRecord& c = node.conditions[k];
    EXPECT_EQ(c.hasValues, expected[k].hasValues) << k;
    EXPECT_EQ(c.special, expected[k].special) << k;
    EXPECT_EQ(c.negated, expected[k].negated) << k;
    EXPECT_EQ(c.alternative, expected[k].alternative) << k;
    EXPECT_EQ(c.controllingName, expected[k].controlling) << k;
    EXPECT_EQ(c.values, expected[k].values) << k;
    EXPECT_EQ(c.basePath.parts, expected[k].baseParts) << k;
    EXPECT_EQ(c.basePath.text, expected[k].baseText) << k;
    EXPECT_EQ(c.conditionText, expected[k].text) << k;
  }
}

TEST_F(ParameterDeclare, CurveGroupWithBounds) {
  ParameterClass root;
  ParameterClass* curve = root.Lookup("Optics.Spectrum");
  // After the X and Y units come five bound arguments for X, then five for Y, each in the order
  // SetBounds takes them. Here X runs from 100 to 2000 nm and Y from 1 to 10 um.
  curve->MakeCurveGroupWithBounds("nm", "um", 100, true, 2000, false, true, 1, false, 10, true, false);
  root.Finalize();
  EXPECT_EQ(curve->typeCode, ParameterTypeCode::Curve);
  // childOrder keeps the order of declaration, so the test reads the sequence there and reaches
  // the nodes through children by name.
  EXPECT_EQ(curve->childOrder, (Names{"Type", "Const", "X", "Y", "File", "DataGroup"}));
  const ParameterClass& type = curve->children.at("Type");
  EXPECT_EQ(type.typeCode, ParameterTypeCode::Option);
  EXPECT_EQ(type.options, (Names{"const", "XY", "file"}));
  EXPECT_FALSE(type.hasDefault);
  for (const char* name : {"Type", "File", "DataGroup"}) EXPECT_FALSE(curve->children.at(name).hasBounds) << name;
  // Const and Y both hold ordinates, so they share the Y unit and bounds: 1 um becomes 1e-4 and 10
  // um becomes 1e-3.
  for (const char* name : {"Const", "Y"}) {
    const ParameterClass& y = curve->children.at(name);
    EXPECT_TRUE(y.hasBounds) << name;
    EXPECT_DOUBLE_EQ(y.lowerBound, 1e-4) << name;
    EXPECT_DOUBLE_EQ(y.upperBound, 1e-3) << name;
    EXPECT_TRUE(y.upperIsError) << name;
    EXPECT_FALSE(y.mustBePositive) << name;
    EXPECT_EQ(y.unit.declaredUnit, "um") << name;
  }
  const ParameterClass& x = curve->children.at("X");
  EXPECT_TRUE(x.hasBounds);
  // The X bounds use the nm factor 1e-7: 100 becomes 1e-5 and 2000 becomes 2e-4.
  EXPECT_DOUBLE_EQ(x.lowerBound, 1e-5);
  EXPECT_DOUBLE_EQ(x.upperBound, 2e-4);
  EXPECT_TRUE(x.lowerIsError && x.mustBePositive);
  EXPECT_EQ(x.typeCode, ParameterTypeCode::DoubleVector);
  // Each child depends on a sibling's value: Const, X, Y and File on the chosen Type, and
  // DataGroup on File having the value "h5". The controlling name comes with an empty base path.
  const struct {
    const char* child;
    int32_t type;
    const char* controlling;
    const char* value;
  } conditions[] = {{"Const", ParameterTypeCode::Double, "Type", "const"},
                    {"X", ParameterTypeCode::DoubleVector, "Type", "XY"},
                    {"Y", ParameterTypeCode::DoubleVector, "Type", "XY"},
                    {"File", ParameterTypeCode::File, "Type", "file"},
                    {"DataGroup", ParameterTypeCode::Text, "File", "h5"}};
  for (const auto& c : conditions) {
    const ParameterClass& child = curve->children.at(c.child);
    EXPECT_EQ(child.typeCode, c.type) << c.child;
    ASSERT_EQ(child.conditions.size(), 1u) << c.child;
    EXPECT_EQ(child.conditions[0].controllingName, c.controlling) << c.child;
    EXPECT_EQ(child.conditions[0].values, Names{c.value}) << c.child;
    EXPECT_TRUE(child.conditions[0].basePath.parts.empty()) << c.child;
    EXPECT_FALSE(child.description.empty()) << c.child;
  }
  EXPECT_EQ(curve->children.at("File").importedData.fileKind, 0);
  EXPECT_TRUE(curve->children.at("DataGroup").hasDefault) << "an .h5 file may keep its data at /X and /Y";
  EXPECT_EQ(curve->children.at("DataGroup").textValue, "");
  EXPECT_EQ(curve->children.at("Const").description, "constant value");
}

TEST_F(ParameterDeclare, CurveDefaults) {
  ParameterClass root;
  // The ten bound arguments are followed by the constant itself. It is stored as given: with the
  // um factor applied it would be 1e10 instead of 1e14.
  ParameterClass& constant = root.Lookup("Doping")->DeclareCurveConst("um", "um", 0, false, 1e4, false, false, 0,
                                                                         false, 1e30, false, false, 1e14);
  const ParameterClass& type = constant.children.at("Type");
  EXPECT_EQ(type.textValue, "const");
  EXPECT_EQ(type.textDefault, "const");
  EXPECT_TRUE(type.valueSet && type.hasDefault);
  const ParameterClass& c = constant.children.at("Const");
  EXPECT_EQ(c.doubleValue, 1e14) << "the constant is not scaled by the Y unit";
  EXPECT_EQ(c.doubleDefault, 1e14);
  EXPECT_TRUE(c.valueSet);
  // The default is flagged on the curve group as well as on its Type child, so a check of the
  // group alone can tell that one exists.
  EXPECT_TRUE(constant.hasDefault);
  std::vector<double> x, y;
  // A constant curve is returned as a single point at x = 0. The call must succeed before x and y
  // are worth comparing.
  ASSERT_FALSE(constant.GetCurveData(x, y).hasError);
  EXPECT_EQ(x, std::vector<double>{0});
  EXPECT_EQ(y, std::vector<double>{1e14});

  ParameterClass& typed = root.Lookup("Reflect")->DeclareCurveWithType("nm", " ", 0, false, 1, false, false, 0,
                                                                       false, 1, false, false, "XY");
  EXPECT_EQ(typed.children.at("Type").textValue, "XY");
  EXPECT_TRUE(typed.children.at("Type").hasDefault && typed.hasDefault);

  // SetCurveTypeDefault adds its names after the three built-in types and picks the default in the
  // same call. The unbounded form leaves Y without bounds.
  ParameterClass& spectrum = root.Lookup("Spectrum")->DeclareCurveUnbounded("nm", "W/m2/nm").SetCurveTypeDefault(
      {"AM1.5g", "AM0", "monochromatic"}, "AM1.5g");
  const ParameterClass& spectrumType = spectrum.children.at("Type");
  EXPECT_EQ(spectrumType.options, (Names{"const", "XY", "file", "AM1.5g", "AM0", "monochromatic"}));
  EXPECT_EQ(spectrumType.textValue, "AM1.5g");
  EXPECT_TRUE(spectrumType.valueSet && spectrumType.hasDefault && spectrum.hasDefault);
  EXPECT_FALSE(spectrum.children.at("Y").hasBounds);
}

// A child the target lacks is copied only if its id is within declaredThreshold, while a child the
// target already has is overwritten even by a later one. Children found only in the target
// survive, and plain groups are merged recursively.
TEST_F(ParameterDeclare, MergeChildrenCopiesDeclarationsUpToTheThreshold) {
  ParameterClass templates;
  ParameterClass* source = templates.Lookup("Skin");
  source->MakeCurveGroup("nm", " ");
  templates.Lookup("Skin.Sub.A")->SetBoolDefault(true);
  templates.Lookup("Skin.Name")->SetStringDefault("from template");
  templates.Lookup("Skin.Name")->disabled = true;
  templates.Finalize();
  // Puts the threshold at the ids handed out so far. Late is looked up on the next line, so it
  // gets a higher id and counts as added after the declarations; moving this line below it would
  // defeat the test.
  SettingsRegistry::declaredThreshold = SettingsRegistry::nodeCounter - 1;
  templates.Lookup("Skin.Late")->SetStringDefault("late");
  source->active = true;

  ParameterClass tree;
  ParameterClass* lacking = tree.Lookup("Front");
  ParameterClass* having = tree.Lookup("Rear");
  // This Int node exists before the merge, which is why Late reaches this target, turning it into
  // a Text node, and does not reach the other.
  having->Lookup("Late")->SetIntDefault(1);
  having->Lookup("Sub.B")->SetBool();
  having->Lookup("Name")->SetString();
  having->Lookup("Own")->SetBool();
  lacking->MergeChildren(*source);
  having->MergeChildren(*source);

  EXPECT_EQ(lacking->children.count("Late"), 0u);
  EXPECT_EQ(lacking->typeCode, ParameterTypeCode::Curve);
  EXPECT_TRUE(lacking->active);
  // The copy keeps the id of its template node instead of drawing a new one, and the ordering
  // checked at the end relies on that.
  EXPECT_EQ(lacking->children.at("Type").nodeId, source->children.at("Type").nodeId);
  EXPECT_EQ(having->children.at("Late").typeCode, ParameterTypeCode::Text);
  EXPECT_EQ(having->children.at("Late").textValue, "late");
  const ParameterClass& name = having->children.at("Name");
  EXPECT_EQ(name.textValue, "from template");
  // The template's disabled flag was set to true above and does not travel with the merge,
  // although the text value does.
  EXPECT_FALSE(name.disabled);
  EXPECT_EQ(having->children.count("Own"), 1u) << "a merge never removes a child";
  const ParameterClass& sub = having->children.at("Sub");
  EXPECT_EQ(sub.children.count("A"), 1u);
  EXPECT_EQ(sub.children.count("B"), 1u) << "plain groups are merged level by level";

  // Copied children keep their ids and so are listed in the template's order, before the
  // group's own later children.
  tree.Finalize();
  EXPECT_EQ(lacking->childOrder, (Names{"Type", "Const", "X", "Y", "File", "DataGroup", "Sub", "Name"}));
}

TEST_F(ParameterDeclare, AddInstanceNumbersAfterExistingIndices) {
  ParameterClass root;
  ParameterClass* g = root.Lookup("G");
  g->SetIndexed("ig");
  root.Lookup("G.W")->SetDoubleDefault(1, "um");
  root.Finalize();
  g->AddInstance();
  g->AddInstance();
  // Overwrites the indices 1 and 2 to create a gap. The next instance gets 3, the new count, not
  // 6, the highest index plus one.
  g->elementIndices = {1, 5};
  EXPECT_EQ(g->AddInstance(), 2);
  EXPECT_EQ(g->elementIndices, (std::vector<int32_t>{1, 5, 3}));
  EXPECT_EQ(g->elementCount, 3);
  // The element was made as number 2; adding the third instance rewrites the names from
  // elementIndices, so it now reads G(5).
  EXPECT_EQ(g->elements[1].children.at("W").fullName, "G(5).W");
  EXPECT_EQ(g->elements[2].children.at("W").fullName, "G(3).W");
  // Lookup takes the index in the parentheses, not the position: index 3 leads to elements[2], and
  // to that very node rather than a copy.
  EXPECT_EQ(root.Lookup("G(3).W"), &g->elements[2].children.at("W"));
}

// The source may bring children the group never declared. Depth is one of them: it arrives in the
// element with its scaled default, 2 um as 2e-4.
TEST_F(ParameterDeclare, AddInstanceFromMergesTheSourceIntoTheNewElement) {
  ParameterClass templates;
  templates.Lookup("Probe.Name")->SetStringDefault("probe");
  templates.Lookup("Probe.Depth")->SetDoubleDefault(2, "um");
  templates.Finalize();
  ParameterClass root;
  ParameterClass* probes = root.Lookup("Probe");
  probes->SetIndexed("iprobe").SetNamedInstances();
  root.Lookup("Probe.Name")->SetString();
  root.Finalize();
  // The return value is the zero-based position, while the element's name carries the one-based
  // index, as in Probe(1).
  EXPECT_EQ(probes->AddInstanceFrom(*templates.Lookup("Probe")), 0);
  ParameterClass& element = probes->elements[0];
  EXPECT_EQ(element.children.at("Name").textValue, "probe");
  EXPECT_DOUBLE_EQ(element.children.at("Depth").doubleValue, 2e-4);
  EXPECT_EQ(element.children.at("Name").fullName, "Probe(1).Name");
  EXPECT_TRUE(element.children.at("Name").namedInstances);
  // Depth is present in children but absent here, because it was merged after Finalize and
  // AddInstanceFrom does not extend the order.
  EXPECT_EQ(element.childOrder, (Names{"Name"}));
}

// Copies of a declared node share its conditions and its unit kind's lists instead of copying
// them; a condition added to one copy (or to the declaration) stays with that node alone.
TEST_F(ParameterDeclare, CopiesShareConditionsAndUnitListsUntilOneOfThemChanges) {
  ParameterClass templates;
  ParameterClass& depth = templates.Lookup("Probe.Depth")->SetDoubleDefault(2, "um");
  depth.AddCondition("", "Enable", {"1"});
  templates.Finalize();
  ParameterClass root;
  ParameterClass* probes = root.Lookup("Probe");
  probes->SetIndexed("iprobe");
  ASSERT_EQ(probes->AddInstanceFrom(*templates.Lookup("Probe")), 0);
  ASSERT_EQ(probes->AddInstanceFrom(*templates.Lookup("Probe")), 1);
  // Both references are taken after the last instance is added, so no later growth of elements can
  // move the nodes they refer to.
  ParameterClass& first = probes->elements[0].children.at("Depth");
  ParameterClass& second = probes->elements[1].children.at("Depth");
  EXPECT_TRUE(first.conditions.SharesWith(depth.conditions));
  EXPECT_TRUE(first.unit.kindUnits.SharesWith(second.unit.kindUnits));
  // The factor list belongs to the kind of unit, not to the unit, so a node declared in cm shares
  // it with one declared in um.
  EXPECT_TRUE(first.unit.kindFactors.SharesWith(root.Lookup("Width")->SetDouble("cm").unit.kindFactors));

  // Changing a copy and then its declaration checks separation both ways. All three start with
  // Enable; first then gains Mode, depth gains Other, and second still holds Enable alone.
  first.AddConditionNot("", "Mode", {"off"});
  depth.AddConditionOr("", "Other", {"on"});
  ASSERT_EQ(first.conditions.size(), 2u);
  EXPECT_EQ(first.conditions[1].controllingName, "Mode");
  EXPECT_TRUE(first.conditions[1].negated);
  ASSERT_EQ(second.conditions.size(), 1u);
  EXPECT_EQ(second.conditions[0].controllingName, "Enable");
  ASSERT_EQ(depth.conditions.size(), 2u);
  EXPECT_EQ(depth.conditions[1].controllingName, "Other");
  EXPECT_TRUE(depth.conditions[1].alternative);
  EXPECT_EQ(first.unit.kindUnits, SettingsRegistry::unitNames.at(first.unit.kindName));
}

TEST_F(ParameterDeclare, SetSameAs) {
  ParameterClass root;
  ParameterClass* source = root.Lookup("Generic");
  source->Lookup("A")->SetBoolDefault(true);
  source->AddCondition("", "Enable", {}).SetDescription("generic skin").SetMarker(4);
  ParameterClass* node = root.Lookup("Copy");
  node->Lookup("Old");
  node->SetIndexed("i");
  // SetSameAs drops the node's own children, so Old disappears, and takes over the source's
  // children, conditions, description and marker.
  node->SetSameAs(*source).SetSameAsText("same as 'generic' skin settings");
  EXPECT_EQ(node->typeCode, ParameterTypeCode::Group);
  EXPECT_EQ(node->children.count("Old"), 0u);
  EXPECT_TRUE(node->children.at("A").boolValue);
  ASSERT_EQ(node->conditions.size(), 1u);
  EXPECT_EQ(node->description, "generic skin");
  EXPECT_EQ(node->marker, 4);
  EXPECT_TRUE(node->hasSameAsText);
  EXPECT_EQ(node->sameAsText, "same as 'generic' skin settings");

  ParameterClass self;
  self.Lookup("Child")->SetBool();
  self.SetIndexed("i").AddCondition("", "X", {}).SetDescription("kept").SetMarker(2);
  // With itself as source, the node must not lose its children or conditions before they are read.
  // The type still changes from Indexed to Group, so it is set outright rather than kept.
  self.SetSameAs(self);
  EXPECT_EQ(self.typeCode, ParameterTypeCode::Group);
  EXPECT_EQ(self.children.count("Child"), 1u);
  EXPECT_EQ(self.conditions.size(), 1u);
  EXPECT_EQ(self.description, "kept");
  EXPECT_EQ(self.marker, 2);
}

TEST_F(ParameterDeclare, AssignChildrenCopiesOverAndKeepsTheRest) {
  ParameterClass sources;
  ParameterClass* source = sources.Lookup("S");
  source->Lookup("P")->SetStringDefault("p from source");
  source->Lookup("Q")->SetStringDefault("q from source");
  source->AddCondition("", "Enable", {});
  ParameterClass root;
  ParameterClass* node = root.Lookup("Group.Node");
  node->Lookup("Q")->SetStringDefault("own q");
  node->Lookup("R")->SetStringDefault("own r");
  node->AddCondition("", "Other", {"x"}).AddCondition("", "Third", {});
  root.Finalize();
  // P is new, Q replaces the node's own and R stays. Conditions are handled differently: the
  // node's two are replaced by the source's single one, not merged with it.
  node->AssignChildren(*source);
  ASSERT_EQ(node->children.size(), 3u);
  EXPECT_EQ(node->children.at("P").textValue, "p from source");
  EXPECT_EQ(node->children.at("Q").textValue, "q from source");
  EXPECT_EQ(node->children.at("R").textValue, "own r");
  // Copied children must be tied to their new place. A parent or root pointer still aimed at the
  // sources tree would lead lookups and naming astray.
  for (const char* name : {"P", "Q", "R"}) {
    const ParameterClass& child = node->children.at(name);
    EXPECT_EQ(child.name, name);
    EXPECT_EQ(child.fullName, std::string("Group.Node.") + name);
    EXPECT_EQ(child.parentNode, node);
    EXPECT_EQ(child.rootNode, &root);
  }
  ASSERT_EQ(node->conditions.size(), 1u);
  EXPECT_EQ(node->conditions[0].controllingName, "Enable");
  EXPECT_TRUE(node->active);
  // Activation climbs to the enclosing groups but stops short of the root, which stays inactive.
  EXPECT_TRUE(root.Lookup("Group")->active);
  EXPECT_FALSE(root.active);
}

TEST_F(ParameterDeclare, SetTextValueActivatesAndMarksTheValueSet) {
  ParameterClass root;
  ParameterClass* name = root.Lookup("Material.Name");
  root.Finalize();
  // Set beforehand so that the check below proves SetTextValue clears the flag rather than finding
  // it already false.
  name->lineMissing = true;
  const MessageList messages = name->SetTextValue("Si");
  EXPECT_FALSE(messages.hasError || messages.hasWarning);
  EXPECT_EQ(name->textValue, "Si");
  EXPECT_TRUE(name->valueSet && name->active);
  EXPECT_FALSE(name->lineMissing);
  EXPECT_TRUE(root.Lookup("Material")->active);
  // SetValueText writes valueText, a field separate from the textValue that SetTextValue fills.
  root.SetValueText("semiconductor device");
  EXPECT_EQ(root.valueText, "semiconductor device");
}
