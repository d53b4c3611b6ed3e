// Applying settings lines to a declared tree: the walk in declaration order, groups, XY
// curves, indexed groups built from the keys, single values and the binding of sweep and
// optimisation definitions to the settings they vary.
#include <algorithm>
#include <optional>
#include <string>

#include "foundation/TextHelpers.h"
#include "settings/ActivityRules.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsFileEntry.h"
#include "settings/SettingsRegistry.h"
#include "settings/ValueSyntax.h"

namespace {

// The unit and bounds of a varied setting; values written without a unit are in its
// declared unit.
void TakeOverUnitAndBounds(ParameterClass& node, const ParameterClass& source) {
  node.unit = source.unit;
  node.unit.givenUnit = node.unit.declaredUnit;
  node.unit.activeFactor = node.unit.declaredFactor;
  SetBoundsRecord(node, BoundsOf(source));
}

std::string VariedSettingName(const ParameterClass& node) {
  const ParameterClass* parameter = node.parentNode->FindNode("Parameter");
  return parameter ? parameter->textValue : std::string();
}

// The index of an element as written between the parentheses of a key: a base-10 integer that
// is the whole text, written as the keys of elements print it (digits with an optional leading
// '-', no blanks, no '+', no leading zeros); empty for anything else or outside int32.
std::optional<int32_t> ReadWrittenIndex(const std::string& text) {
  const std::optional<int32_t> value = ReadLeadingInt32(text);
  if (!value || std::to_string(*value) != text) return std::nullopt;
  return value;
}

void Place(ParameterClass& child, const std::string& childName, const TextListRecord& path, ParameterClass& parent,
           const ParameterClass& group) {
  child.name = childName;
  child.parentPath = path;
  TextListRecord full;
  full.Join(path, childName);
  child.fullName = full.text;
  child.parentNode = &parent;
  child.rootNode = group.rootNode;
  child.referenceTree = group.referenceTree;
}

}  // namespace

SettingResolution ParameterClass::ResolveSettingName(const std::string& dottedName) {
  SettingResolution resolution;
  TextListRecord record;
  record.Split(dottedName);
  ParameterClass* node = this;
  for (const std::string& part : record.parts) {
    const size_t open = part.find('(');
    if (open != std::string::npos) {
      const auto group = node->children.find(part.substr(0, open));
      if (group != node->children.end() && group->second.typeCode == ParameterTypeCode::Indexed) {
        ParameterClass& indexed = group->second;
        // The same index rule as keys: "1a" or "01" would otherwise vary element 1.
        const std::optional<int32_t> index =
            part.back() == ')' ? ReadWrittenIndex(part.substr(open + 1, part.size() - open - 2)) : std::nullopt;
        const auto found = index ? std::find(indexed.elementIndices.begin(), indexed.elementIndices.end(), *index)
                                 : indexed.elementIndices.end();
        const size_t k = static_cast<size_t>(found - indexed.elementIndices.begin());
        if (found == indexed.elementIndices.end() || k >= indexed.elements.size()) {
          resolution.elementMissing = true;
          return resolution;
        }
        node = &indexed.elements[k];
        continue;
      }
    }
    const auto child = node->children.find(part);
    if (child == node->children.end()) return resolution;
    node = &child->second;
    if (node->typeCode == ParameterTypeCode::Indexed) {
      resolution.elementMissing = true;
      return resolution;
    }
  }
  resolution.node = node;
  return resolution;
}

MessageList ParameterClass::ApplySettingsLines(SettingsLineList& lines) {
  MessageList messages;
  if (rootNode == this) {
    SettingsRegistry::materialRequirements.clear();
    SettingsRegistry::currentMaterial = "Si";
    SettingsRegistry::bulkMaterial = "Si";
  }
  if (typeCode == ParameterTypeCode::SweepValues) messages.Merge(RetypeSweepValues());
  if (typeCode == ParameterTypeCode::OptimValue) messages.Merge(RetypeOptimValue());
  if (messages.hasError) return messages;

  ActivityDecision decision;
  messages.Merge(DecideActivity(*this, lines, decision));
  if (messages.hasError) return messages;
  if (!decision.active) {
    if (!valueImposed && !decision.forced) {
      active = false;
      ClearActiveBelow();
    }
    return messages;
  }
  if (valueImposed) {
    // An imposed value is kept as it is; what depends on it follows: files are imported
    // again and the material bookkeeping sees the imposed texts.
    if (typeCode == ParameterTypeCode::File) {
      messages.Merge(ImportInputFile(&lines));
    } else if (typeCode == ParameterTypeCode::Text) {
      RecordTextValue(*this);
    } else if (typeCode == ParameterTypeCode::Option) {
      RecordOptionValue(*this);
      ApplyMaterialRequirement(*this);
    }
    return messages;
  }
  active = true;
  switch (typeCode) {
    case ParameterTypeCode::Group:
    case ParameterTypeCode::Curve:
      messages.Merge(ApplyGroup(lines));
      break;
    case ParameterTypeCode::Indexed:
      messages.Merge(ApplyIndexedGroup(lines, decision.required));
      break;
    default:
      messages.Merge(ApplyValue(lines));
      break;
  }
  return messages;
}

void ParameterClass::ClearActiveBelow() {
  // What lies below an inactive group is inactive too, also for the conditions that read it
  // when a tree is applied again with other values; imposed values keep their flag.
  for (auto& [childName, child] : children) {
    if (!child.valueImposed) child.active = false;
    child.ClearActiveBelow();
  }
  for (ParameterClass& element : elements) {
    element.active = false;
    element.ClearActiveBelow();
  }
}

MessageList ParameterClass::RetypeSweepValues() {
  MessageList messages;
  const std::string name = VariedSettingName(*this);
  const SettingResolution target = referenceTree->ResolveSettingName(name);
  const std::string invalid = "invalid sweep parameter '" + name + "'";
  if (target.elementMissing || target.node == nullptr) {
    messages.AddError(invalid);
    return messages;
  }
  const ParameterClass& setting = *target.node;
  switch (setting.typeCode) {
    case ParameterTypeCode::Bool:
      typeCode = ParameterTypeCode::BoolVector;
      break;
    case ParameterTypeCode::Double:
      typeCode = ParameterTypeCode::DoubleVector;
      TakeOverUnitAndBounds(*this, setting);
      break;
    case ParameterTypeCode::Int:
      typeCode = ParameterTypeCode::IntVector;
      break;
    case ParameterTypeCode::Text:
      typeCode = ParameterTypeCode::TextVector;
      break;
    case ParameterTypeCode::File:
      typeCode = ParameterTypeCode::FileVector;
      importedData.fileKind = setting.importedData.fileKind;
      break;
    case ParameterTypeCode::Option:
      typeCode = ParameterTypeCode::OptionVector;
      options = setting.options;
      break;
    case ParameterTypeCode::Curve:
    case ParameterTypeCode::Group:
    case ParameterTypeCode::Indexed:
      messages.AddError(invalid);
      break;
    default:
      break;
  }
  return messages;
}

MessageList ParameterClass::RetypeOptimValue() {
  MessageList messages;
  const std::string name = VariedSettingName(*this);
  const SettingResolution target = referenceTree->ResolveSettingName(name);
  if (target.elementMissing) {
    messages.AddError("optim parameter '" + name + "' not active in the current settings");
    return messages;
  }
  if (target.node == nullptr || target.node->typeCode != ParameterTypeCode::Double) {
    messages.AddError("optim parameter '" + name + "' is either not a valid setting, or is not of a 'scalar' type");
    return messages;
  }
  typeCode = ParameterTypeCode::Double;
  TakeOverUnitAndBounds(*this, *target.node);
  return messages;
}

MessageList ParameterClass::ApplyGroup(SettingsLineList& lines) {
  MessageList messages;
  const bool curve = typeCode == ParameterTypeCode::Curve;
  TextListRecord path;
  path.Split(fullName);
  double curveScale = 1.0;
  for (const std::string& childName : childOrder) {
    ParameterClass& child = children[childName];
    Place(child, childName, path, *this, *this);
    if (curve && childName == "Scale") {
      // The scale multiplies Y, File and Const, which may come before it; its messages are
      // reported when it is applied again in order.
      child.scaleFactor = 1.0;
      if (!child.valueImposed) child.ApplySettingsLines(lines);
      curveScale = child.active ? child.doubleValue : 1.0;
    }
  }
  for (const std::string& childName : childOrder) {
    ParameterClass& child = children[childName];
    const bool scaled = curve && (childName == "Y" || childName == "File" || childName == "Const");
    child.scaleFactor = scaled ? curveScale : 1.0;
    messages.Merge(child.ApplySettingsLines(lines));
    if (messages.hasError) return messages;
  }
  if (curve) {
    curveX.clear();
    curveY.clear();
    const std::string type = children["Type"].textValue;
    if (type == "const") {
      curveX = {0.0};
      curveY = {children["Const"].doubleValue};
    } else if (type == "XY") {
      curveX = children["X"].doubleVector;
      curveY = children["Y"].doubleVector;
    } else if (type == "file") {
      curveX = children["File"].importedData.xData;
      curveY = children["File"].importedData.yData;
    }
    if (curveX.size() != curveY.size()) {
      messages.AddError("X and Y vector values must have the same size for XY input '" + fullName + "'");
      return messages;
    }
  }
  valueSet = true;
  return messages;
}

MessageList ParameterClass::ApplyIndexedGroup(SettingsLineList& lines, bool required) {
  MessageList messages;
  const std::string prefix = fullName + "(";
  std::vector<int32_t> indices;
  for (const SettingsFileEntry& line : lines) {
    if (line.name.compare(0, prefix.size(), prefix) != 0) continue;
    // The index is the whole text up to the closing parenthesis; one like "1.5" or "1 " would
    // otherwise build element 1, whose keys never match the line.
    const size_t close = line.name.find(')', prefix.size());
    const std::optional<int32_t> index =
        close == std::string::npos ? std::nullopt
                                   : ReadWrittenIndex(line.name.substr(prefix.size(), close - prefix.size()));
    if (!index) {
      messages.AddError("invalid index in settings parameter: " + line.name);
      return messages;
    }
    indices.push_back(*index);
  }
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  elementIndices = indices;
  elementCount = static_cast<int32_t>(indices.size());
  if (elementCount == 0) {
    if (required) {
      messages.AddError("missing setting for required group '" + fullName + "()'");
      return messages;
    }
    valueSet = true;
    return messages;
  }
  // Elements kept from an earlier application keep their values; new ones start from the
  // group's declaration.
  const size_t kept = std::min(elements.size(), indices.size());
  elements.resize(indices.size());
  for (size_t k = kept; k < elements.size(); ++k) {
    elements[k].children = children;
    elements[k].childOrder = childOrder;
  }
  for (size_t position = 0; position < elements.size(); ++position) {
    ParameterClass& element = elements[position];
    element.elementPosition = static_cast<int32_t>(position);
    element.name = name;
    element.fullName = fullName;
    element.parentNode = parentNode;
    element.rootNode = rootNode;
    element.referenceTree = referenceTree;
    element.childOrder = childOrder;
    element.active = true;
    TextListRecord path;
    path.Split(fullName + "(" + std::to_string(indices[position]) + ")");
    for (const std::string& childName : childOrder) {
      ParameterClass& child = element.children[childName];
      Place(child, childName, path, element, *this);
      if (namedInstances) child.namedInstances = true;
      messages.Merge(child.ApplySettingsLines(lines));
      if (messages.hasError) return messages;
    }
  }
  valueSet = true;
  return messages;
}

MessageList ParameterClass::ApplyValue(SettingsLineList& lines) {
  MessageList messages;
  std::string value;
  bool missing = false;
  messages.Merge(FindSettingsLine(lines, fullName, hasDefault, value, missing));
  lineMissing = missing;
  if (messages.hasError) return messages;
  if (!missing) {
    textValue = value;
    messages.Merge(ReadValueByType(lines));
    if (messages.hasError) return messages;
    messages.Merge(CheckBounds());
    if (messages.hasError) return messages;
  }
  if (typeCode == ParameterTypeCode::Option) ApplyMaterialRequirement(*this);
  valueSet = true;
  return messages;
}

MessageList ParameterClass::ReadValueByType(SettingsLineList& lines) {
  MessageList messages;
  switch (typeCode) {
    case ParameterTypeCode::Bool:
      return ParseBoolValue();
    case ParameterTypeCode::Double:
      return ParseDoubleValue();
    case ParameterTypeCode::Int:
      return ParseIntValue();
    case ParameterTypeCode::Text:
      messages.Merge(ParseString());
      if (!messages.hasError) RecordTextValue(*this);
      return messages;
    case ParameterTypeCode::Option:
      messages.Merge(ParseString());
      if (messages.hasError) return messages;
      messages.Merge(CheckOption());
      if (!messages.hasError) RecordOptionValue(*this);
      return messages;
    case ParameterTypeCode::File:
      messages.Merge(ParseString());
      if (messages.hasError) return messages;
      messages.Merge(ImportInputFile(&lines));
      return messages;
    case ParameterTypeCode::IntVector:
    case ParameterTypeCode::DoubleVector:
    case ParameterTypeCode::BoolVector:
    case ParameterTypeCode::FileVector:
    case ParameterTypeCode::OptionVector:
    case ParameterTypeCode::TextVector:
      return ParseVector();
    default:
      // Sweep values whose target is itself a vector keep their type and are not parsed.
      return messages;
  }
}
