// Activity of settings nodes: declared conditions, the built-in rules and the material
// bookkeeping.
#include "settings/ActivityRules.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "settings/ParameterClass.h"
#include "settings/SettingsFileEntry.h"
#include "settings/SettingsRegistry.h"

namespace {

// Decides for one settings node at a time whether it takes part, and keeps track of which material
// needs which properties. DecideActivity runs through the node's conditions and passes each to
// EvaluateCondition, which reads another setting or hands over to SpecialRule. The Record
// functions and ApplyMaterialRequirement run once a value is known and write the current material
// and its required properties to SettingsRegistry, where DecideActivity looks them up for named
// materials. All of this relies on the order of the walk: a setting that a rule reads must have
// been applied before the node that depends on it.
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Compares whole texts and is case-sensitive, unlike Contains, which also accepts a part.
bool OneOf(const std::string& text, std::initializer_list<const char*> values) {
  return std::any_of(values.begin(), values.end(), [&](const char* value) { return text == value; });
}

bool OneOf(const std::string& text, const std::vector<std::string>& values) {
  return std::find(values.begin(), values.end(), text) != values.end();
}

// Values of settings other rules read: an inactive or missing setting has no text and is
// not true, as a condition on it does not hold.
std::string ActiveText(const ParameterClass* node) { return node && node->active ? node->textValue : std::string(); }

bool ActiveTrue(const ParameterClass* node) { return node && node->active && node->boolValue; }

// A setting by full key from the tree's top; creates nothing.
ParameterClass* Setting(const ParameterClass& node, const char* key) { return node.rootNode->FindNode(key); }

// The parent link must be set. A null result for an unknown name can go straight into ActiveText
// or ActiveTrue.
ParameterClass* Sibling(const ParameterClass& node, const char* name) { return node.parentNode->FindNode(name); }

// The k-th ancestor through parent links; an element of an indexed group has the group's
// parent as its parent.
ParameterClass* Ancestor(ParameterClass& node, int k) {
  // For Thickness in Layer(2) of a skin, k = 1 gives the element Layer(2) and k = 2 already gives
  // the skin, because the Layer group itself is not a step on the way.
  ParameterClass* ancestor = &node;
  for (int i = 0; i < k; ++i) ancestor = ancestor->parentNode;
  return ancestor;
}

bool IsGeneric(const ParameterClass& node) { return node.rootNode->syntaxName == "generic"; }

// The side a skin setting belongs to: in the generic syntax the Geometry.Plane of the given
// ancestor; in a simplified syntax read from the key.
std::string RuleSide(ParameterClass& node, int ancestorLevel) {
  // The level counts steps from the node up to the group that holds Geometry.Plane, so each caller
  // passes the depth of its own setting. It has no effect in the simplified syntaxes.
  if (IsGeneric(node)) return ActiveText(Ancestor(node, ancestorLevel)->FindNode("Geometry.Plane"));
  const std::string& key = node.fullName;
  // Front is tested first, so a key with both words counts as front.
  if (Contains(key, "Front")) return "front";
  if (Contains(key, "Rear")) return "rear";
  if (node.rootNode->syntaxName == "IBC" && !(Contains(key, "PerimeterSkin") && Contains(key, "GapSkin")))
    return "rear";
  return "";
}

// The previous element of the Layer group whose element is the node's parent; null for the
// first layer or a parent that is no layer element.
ParameterClass* PreviousLayer(const ParameterClass& node) {
  const ParameterClass* layer = node.parentNode;
  if (layer->name != "Layer" || layer->elementPosition <= 0) return nullptr;
  // The element's parent is the parent of the whole group, so looking up "Layer" there leads back
  // to the group that owns the element.
  ParameterClass* group = layer->parentNode->FindNode("Layer");
  if (!group || group->typeCode != ParameterTypeCode::Indexed) return nullptr;
  const size_t position = static_cast<size_t>(layer->elementPosition);
  // Comparing addresses makes sure that the layer really is the element at this position of this
  // group before its neighbour is taken. The pointer returned points into the vector and is valid
  // until the elements are resized.
  if (position >= group->elements.size() || &group->elements[position] != layer) return nullptr;
  return &group->elements[position - 1];
}

// A forced value comes from the rule, never from a line: it counts as not written, so that a
// settings export leaves it out as it leaves out defaults (a line for it would go unused).
void Force(ParameterClass& node, bool value, bool& forced) {
  // The rule leaves holds false after forcing, so ApplySettingsLines returns before it looks for a
  // line. The forced flag then keeps it from clearing the active flag set here.
  node.boolValue = value;
  node.active = true;
  node.valueSet = true;
  node.lineMissing = true;
  forced = true;
}

// Ends in one of three ways: holds is set and the node's own line decides, the value is forced, or
// an error stops the walk. With "single JV-point" and point type "MPP", for example, illumination
// is forced on whatever the line says.
MessageList IlluminationRule(ParameterClass& node, bool& holds, bool& forced) {
  MessageList messages;
  const std::string solution = ActiveText(Setting(node, "Solver.SolutionType"));
  holds = false;
  if (solution == "single JV-point") {
    const std::string point = ActiveText(Setting(node, "Solver.SingleJVPoint.Type"));
    if (OneOf(point, {"MPP", "OC", "pMPP", "Jsc"})) {
      Force(node, true, forced);
    } else if (point == "intrinsic") {
      Force(node, false, forced);
    } else {
      // Other point types, and an inactive Type with its empty text, leave the choice to the
      // settings line.
      holds = true;
    }
  } else if (OneOf(solution, {"transient", "skin single-point"})) {
    holds = true;
  } else if (OneOf(solution, {"Tc light JV", "light JV-curve", "sunsVoc-curve", "QE-curve", "Rs-curve", "Rs-MPP",
                              "skin QE-curve", "RAT"})) {
    Force(node, true, forced);
  } else if (OneOf(solution, {"dark JV-curve", "Resistance", "meshing only"})) {
    Force(node, false, forced);
  } else if (solution == "EL-PL") {
    const std::string type = ActiveText(Setting(node, "Solver.ELPL.Type"));
    // A part is enough here, so a longer type text with "general" in it also leaves the choice to
    // the line.
    if (Contains(type, "general")) {
      holds = true;
    } else if (type == "PL") {
      Force(node, true, forced);
    } else if (OneOf(type, {"EL-Vterm", "EL-Jterm"})) {
      Force(node, false, forced);
    } else {
      messages.AddError("internal: unexpected Solver.ELPL.Type '" + type + "' for '" + node.fullName + "'");
    }
  } else {
    // An inactive or not yet applied solution type gives an empty text and ends here too, so
    // Solver.SolutionType has to come earlier in the walk.
    messages.AddError("internal: unexpected Solver.SolutionType '" + solution + "' for '" + node.fullName + "'");
  }
  return messages;
}

bool SideTextZIsLocal(const ParameterClass& node, const std::string& side) {
  if (side == "front") return ActiveText(Setting(node, "Optical.TextZ.FrontText.Type")) == "local";
  if (side == "rear") return ActiveText(Setting(node, "Optical.TextZ.RearText.Type")) == "local";
  return false;
}

// The built-in rule of a node, chosen by its full key or its name.
MessageList SpecialRule(ParameterClass& node, const SettingsLineList& lines, bool& holds, bool& forced) {
  MessageList messages;
  holds = false;
  const std::string& key = node.fullName;
  const std::string& name = node.name;
  // Rules for one particular setting go by the full key. The rules further down go by the bare
  // name, since the same setting occurs under several skins or layers.
  if (key == "Solver.Illumination.Enable") return IlluminationRule(node, holds, forced);
  if (key == "Solver.Luminescence.Enable") {
    if (ActiveText(Setting(node, "Solver.SolutionType")) == "EL-PL" ||
        ActiveTrue(Setting(node, "Solver.PhotonRecycling.Enable"))) {
      Force(node, true, forced);
    } else {
      holds = true;
    }
  } else if (key == "Solver.Electrical.Enable") {
    if (ActiveText(Setting(node, "Solver.SolutionType")) == "RAT") {
      Force(node, false, forced);
    } else {
      holds = true;
    }
  } else if (name == "SkinJ0nieff") {
    // This searches the raw lines instead of the tree, so the result does not depend on which
    // models have been applied already. One matching line anywhere is enough, and the part match
    // on the value works with its quotes still in place.
    holds = ActiveTrue(Sibling(node, "Enable")) &&
            std::any_of(lines.begin(), lines.end(), [](const SettingsFileEntry& line) {
              return Contains(line.name, "Recombination.ModelType") && Contains(line.value, "J0");
            });
  } else if (name == "Internal") {
    holds = OneOf(RuleSide(node, 3), {"front", "rear"});
  } else if (name == "External" || name == "SurfaceMorphology") {
    // External lies one level deeper below the skin than SurfaceMorphology, hence 3 and 2. An
    // unknown side gives an empty text, for which SideTextZIsLocal returns false.
    holds = SideTextZIsLocal(node, RuleSide(node, name == "External" ? 3 : 2));
  } else if (name == "ApppInFirstPass") {
    const std::string side = RuleSide(node, 4);
    holds = (side == "front" && ActiveTrue(Setting(node, "Optical.FrontIllumination.Enable"))) ||
            (side == "rear" && ActiveTrue(Setting(node, "Optical.RearIllumination.Enable")));
  } else if (name == "Interface") {
    ParameterClass* previous = PreviousLayer(node);
    // The first layer has no previous one, so its Interface stays inactive.
    holds = previous && OneOf(ActiveText(previous->FindNode("Type")), {"near-surface", "semiconductor"});
  } else if (name == "JunctionResistivity") {
    ParameterClass* previous = PreviousLayer(node);
    ParameterClass* layer = node.parentNode;
    // Two transport layers with different conduction types have a junction between them. Equal
    // types do not, and neither do two inactive ConductionType settings, as both give an empty
    // text.
    holds = previous && ActiveText(layer->FindNode("Type")) == "transport" &&
            ActiveText(previous->FindNode("Type")) == "transport" &&
            ActiveText(layer->FindNode("ConductionType")) != ActiveText(previous->FindNode("ConductionType"));
  } else if (name == "Thickness") {
    const std::string type = ActiveText(Sibling(node, "Type"));
    const std::string optics = ActiveText(Ancestor(node, 2)->FindNode("OpticalModelType"));
    // Type "lumped-subcell" drops the thickness under "lumped" optics but keeps it under
    // "detailed"; "near-surface" drops it in either case.
    holds = type != "near-surface" && (type != "lumped-subcell" || optics != "lumped");
  } else if (name == "Polarity") {
    holds = node.rootNode->valueText != "resistive device" ||
            ActiveText(Setting(node, "Solver.Electrical.MetalModelType")) != "finite-differences";
  }
  // A name that matches none of the rules arrives here with holds still false, so its condition
  // fails.
  return messages;
}

MessageList EvaluateCondition(ParameterClass& node, const ParameterConditionRecord& condition,
                              const SettingsLineList& lines, bool& holds, bool& forced) {
  holds = false;
  // A built-in rule gives the final answer: negated is not applied to it.
  if (condition.special) return SpecialRule(node, lines, holds, forced);
  // The device type is read from the top node's value text, where RecordOptionValue puts it, and
  // not through a lookup of a setting.
  if (condition.controllingName == "DeviceType") {
    if (condition.negated) return MessageListWithError("internal: negative dependency not possible for devicetype");
    holds = OneOf(node.rootNode->valueText, condition.values);
    return MessageList();
  }
  const ParameterClass* controlling = node.LookupRelative(condition.basePath.parts, condition.controllingName);
  // Returning here leaves holds false for a negated condition as well: NOT on an inactive setting
  // does not hold either.
  if (!controlling->active) return MessageList();
  // Without a list of values the condition is on the boolean itself. With a list, one match is
  // enough.
  bool test = controlling->boolValue;
  if (condition.hasValues) {
    // An input file is compared by its extension, so a condition on "h5" holds for .h5 files.
    const std::string& text =
        controlling->typeCode == ParameterTypeCode::File ? controlling->importedData.extension : controlling->textValue;
    test = OneOf(text, condition.values);
  }
  holds = condition.negated ? !test : test;
  return MessageList();
}

bool MaterialRequires(const std::string& material, const std::string& setting) {
  // Uses find, not the index operator, so that asking about an unused material adds no empty
  // entry.
  const auto found = SettingsRegistry::materialRequirements.find(material);
  return found != SettingsRegistry::materialRequirements.end() && OneOf(setting, found->second);
}

// Adds to the list of whichever material is current, so currentMaterial must be set before the
// call. Repeated entries do no harm, as the list is only searched for a name.
void Require(std::initializer_list<const char*> settings) {
  std::vector<std::string>& list = SettingsRegistry::materialRequirements[SettingsRegistry::currentMaterial];
  list.insert(list.end(), settings.begin(), settings.end());
}

// The side of a lumped subcell layer: the skin's Geometry.Plane in the generic syntax,
// otherwise read from the key.
std::string SubcellSide(ParameterClass& node, ParameterClass& skin) {
  if (IsGeneric(node)) return ActiveText(skin.FindNode("Geometry.Plane"));
  const std::string& key = node.fullName;
  if (Contains(key, "Front")) return "front";
  // Only a key with a North or South part and also an East or West part gets past this test and
  // has no side. "NorthEast" gives an empty text, while "North" alone gives "rear".
  if (Contains(key, "Rear") || (!Contains(key, "North") && !Contains(key, "South")) ||
      (!Contains(key, "East") && !Contains(key, "West")))
    return "rear";
  return "";
}

// A layer's Material: the optical models of the skin decide which properties it needs.
void RecordLayerMaterial(ParameterClass& node) {
  ParameterClass& skin = *Ancestor(node, 2);
  const std::string type = ActiveText(Sibling(node, "Type"));
  // The remaining layer types add no requirements here; a near-surface layer goes back to the bulk
  // material in RecordOptionValue.
  if (!OneOf(type, {"optical", "transport", "lumped-subcell"})) return;
  if (OneOf(ActiveText(skin.FindNode("OpticalModelType")), {"external-detailed internal-lumped", "detailed"}))
    Require({"FCAModel", "nkModel"});
  if (type != "lumped-subcell") return;
  const std::string side = SubcellSide(node, skin);
  std::string subcellOptics;
  if (side == "front" || side == "rear") {
    const std::string textZ =
        ActiveText(Setting(node, side == "front" ? "Optical.TextZ.FrontText.Type" : "Optical.TextZ.RearText.Type"));
    // With "local" texture the skin's own external text type decides; otherwise the texture type
    // of that side is itself the optical model.
    subcellOptics = textZ == "local" ? ActiveText(skin.FindNode("Lumped.Optical.External.Text.Type")) : textZ;
  }
  if (subcellOptics == "SQ subcell limit") Require({"BandGapModel"});
  if (subcellOptics == "Beer-Lambert subcell limit") Require({"FCAModel", "nkModel"});
}

void RecordBulkMaterial(ParameterClass& node) {
  // Kept apart from the current material, which changes with each layer, so that a later
  // near-surface layer can return to it.
  SettingsRegistry::bulkMaterial = node.textValue;
  const bool luminescence = ActiveTrue(Setting(node, "Solver.Luminescence.Enable"));
  // Comes before the electrical test because the optical properties are needed even when the
  // electrical solver is off.
  if (ActiveTrue(Setting(node, "Solver.Illumination.Enable")) || luminescence) Require({"FCAModel", "nkModel"});
  if (!ActiveTrue(Setting(node, "Solver.Electrical.Enable"))) return;
  // An equivalent-circuit bulk given by its J0 needs no semiconductor properties.
  if (ActiveText(Setting(node, "Bulk.Electrical.EQCInputType")) == "J0") {
    if (luminescence) Require({"CradModel"});
    return;
  }
  Require({"ElectronAffinity", "RelativePermittivity", "AugerModel", "MobilityModel", "ni0Model", "DOSModel",
           "BandGapModel", "CradModel", "IonsEnable"});
}

}  // namespace

MessageList DecideActivity(ParameterClass& node, const SettingsLineList& lines, ActivityDecision& decision) {
  MessageList messages;
  // Clears what an earlier call left behind, so each early return below reports an inactive node
  // unless a rule has forced it.
  decision = ActivityDecision();
  if (node.disabled) return messages;
  // A direct child of the Material group is itself a material, named by its node, so the
  // requirements of the settings below it go to that name. The first test keeps out the top node,
  // which is its own parent.
  if (node.parentNode != &node && node.parentNode->fullName == "Material" &&
      node.typeCode != ParameterTypeCode::Indexed) {
    SettingsRegistry::currentMaterial = node.name;
    SettingsRegistry::registeredNodes[node.name] = &node;
  }
  if (node.conditions.empty()) {
    decision.active = true;
  } else {
    bool result = true;
    for (const ParameterConditionRecord& condition : node.conditions) {
      bool holds = false;
      messages.Merge(EvaluateCondition(node, condition, lines, holds, decision.forced));
      // The active flag is set only after the loop, so it is still false when an error ends the
      // walk here.
      if (messages.hasError) return messages;
      // There is no precedence between AND and OR: A, B, OR C, D is taken as ((A and B) or C) and
      // D. Later conditions are evaluated even when the result is already false, so a built-in
      // rule can still force its value.
      result = condition.alternative ? (result || holds) : (result && holds);
    }
    decision.active = result;
    // ApplyIndexedGroup reports an error for a required group without lines; a node without
    // conditions is active but not required.
    decision.required = result;
  }
  // A property of a named instance (a user material) is read only when a use of that
  // material requires it.
  if (decision.active && node.namedInstances && !decision.required && node.typeCode != ParameterTypeCode::Indexed &&
      node.name != "Name") {
    // Name is exempt from this test because its text is the key to the requirements, and it must
    // be applied before the other properties of its instance. The materials in use must also have
    // been walked by then, or their requirements are not yet listed.
    const ParameterClass* materialName = Sibling(node, "Name");
    decision.active = materialName && MaterialRequires(materialName->textValue, node.name);
  }
  return messages;
}

void RecordTextValue(ParameterClass& node) {
  if (node.name == "Name" && node.namedInstances) {
    SettingsRegistry::currentMaterial = node.textValue;
    // The parent of Name is the element of the named instance, so the name leads to the whole set
    // of properties.
    SettingsRegistry::registeredNodes[node.textValue] = node.parentNode;
    return;
  }
  if (node.name != "Material") return;
  // Set before the calls below, since Require files the properties under the current material.
  SettingsRegistry::currentMaterial = node.textValue;
  SettingsRegistry::usedMaterials.push_back(node.textValue);
  if (node.fullName == "Bulk.Material") {
    RecordBulkMaterial(node);
    return;
  }
  // Separates the material of a front or rear texture from that of a skin layer; both are two
  // levels below the group that tells them apart.
  const std::string& textZGroup = Ancestor(node, 2)->name;
  if (textZGroup == "FrontText" || textZGroup == "RearText") {
    Require({"FCAModel", "nkModel"});
    return;
  }
  RecordLayerMaterial(node);
}

void RecordOptionValue(ParameterClass& node) {
  if (node.textValue == "near-surface") SettingsRegistry::currentMaterial = SettingsRegistry::bulkMaterial;
  if (node.fullName == "Domain.DeviceType") node.rootNode->SetValueText(node.textValue);
}

void ApplyMaterialRequirement(ParameterClass& node) {
  // ApplyValue also calls this when the line is missing, so a default value can trigger the
  // requirement as well.
  if (!node.hasMaterialRequirement || node.textValue != node.materialRequirementValue) return;
  std::vector<std::string>& list = SettingsRegistry::materialRequirements[SettingsRegistry::currentMaterial];
  list.insert(list.end(), node.requiredMaterialSettings.begin(), node.requiredMaterialSettings.end());
}
