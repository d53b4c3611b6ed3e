// The settings object's sweep and optimisation side: declaring and checking the Sweep and Optim
// definitions, and imposing a sweep point or an optimiser step on the settings they vary.
#include <string>
#include <utility>
#include <vector>

#include "catalogue/SweepOptimCatalogue.h"
#include "syntax/InputFileScope.h"
#include "syntax/hvSettingsBaseClass.h"

namespace {

std::string ParameterOf(ParameterClass& element) {
  const ParameterClass* parameter = element.FindNode("Parameter");
  return parameter ? parameter->textValue : std::string();
}

// The elements of an active indexed group below the node; none when the group is inactive.
ParameterElementList* ActiveElements(ParameterClass& node, const char* key) {
  ParameterClass* group = node.FindNode(key);
  if (group == nullptr || !group->active || group->typeCode != ParameterTypeCode::Indexed) return nullptr;
  return &group->elements;
}

bool IsEnabled(ParameterClass& group) {
  const ParameterClass* enable = group.FindNode("Enable");
  return enable && enable->boolValue;
}

// The number of values of a bound Values node.
size_t ValueCount(const ParameterClass& values) {
  switch (values.typeCode) {
    case ParameterTypeCode::BoolVector:
      return values.boolVector.size();
    case ParameterTypeCode::DoubleVector:
      return values.doubleVector.size();
    case ParameterTypeCode::IntVector:
      return values.intVector.size();
    case ParameterTypeCode::TextVector:
    case ParameterTypeCode::OptionVector:
    case ParameterTypeCode::FileVector:
      return values.textVector.size();
    default:
      return 0;
  }
}

// Every element of an applied sweep group holds as many values as the first one, and each
// names a setting that takes single values.
MessageList CheckSweepGroup(ParameterClass& sweep, const char* groupName) {
  MessageList messages;
  ParameterElementList* elements = ActiveElements(sweep, groupName);
  if (elements == nullptr) return messages;
  size_t reference = 0;
  for (size_t k = 0; k < elements->size(); ++k) {
    ParameterClass& element = (*elements)[k];
    const ParameterClass* values = element.FindNode("Values");
    // Values keep their unbound type when the swept setting is itself a list.
    if (values == nullptr || values->typeCode == ParameterTypeCode::SweepValues) {
      messages.AddError("invalid sweep parameter '" + ParameterOf(element) + "'");
      return messages;
    }
    const size_t count = ValueCount(*values);
    if (k == 0) {
      reference = count;
    } else if (count != reference) {
      messages.AddError(std::string("number of sweep values within ") + groupName + " must be equal");
      return messages;
    }
  }
  return messages;
}

MessageList CheckGoals(ParameterClass& optim) {
  MessageList messages;
  ParameterElementList* goals = ActiveElements(optim, "Goal");
  if (goals == nullptr || goals->empty()) {
    messages.AddError("required setting for optimizer goals are missing");
    return messages;
  }
  for (ParameterClass& goal : *goals) {
    const ParameterClass* type = goal.FindNode("Type");
    const bool extremum = type && (type->textValue == "max" || type->textValue == "min");
    if (extremum && goals->size() > 1) {
      messages.AddError("when a 'min' or 'max' optimization goal is used, no other goals can be set");
      return messages;
    }
  }
  return messages;
}

// Marks a setting as given by the sweep or the optimiser.
void MarkImposed(ParameterClass& target) {
  target.valueImposed = true;
  target.SetActive();
  target.valueSet = true;
}

// Writes value number position of the element's Values into the setting its Parameter names.
MessageList ImposeSweepValue(ParameterClass& activeTree, ParameterClass& element, int32_t position) {
  const std::string name = ParameterOf(element);
  const SettingResolution resolved = activeTree.ResolveSettingName(name);
  ParameterClass* values = element.FindNode("Values");
  if (resolved.node == nullptr || resolved.elementMissing || values == nullptr)
    return MessageListWithError("invalid sweep parameter '" + name + "'");
  if (position < 0 || static_cast<size_t>(position) >= ValueCount(*values))
    return MessageListWithError("internal: sweep point outside the sweep values");
  ParameterClass& target = *resolved.node;
  const size_t p = static_cast<size_t>(position);
  const auto bound = [&](int32_t vectorType) { return values->typeCode == vectorType; };
  switch (target.typeCode) {
    case ParameterTypeCode::Bool:
      if (!bound(ParameterTypeCode::BoolVector)) break;
      target.boolValue = values->boolVector[p];
      // Conditions with values compare a setting's text.
      target.textValue = target.boolValue ? "1" : "0";
      MarkImposed(target);
      return MessageList();
    case ParameterTypeCode::Double:
      if (!bound(ParameterTypeCode::DoubleVector)) break;
      target.doubleValue = values->doubleVector[p];
      MarkImposed(target);
      return MessageList();
    case ParameterTypeCode::Int:
      if (!bound(ParameterTypeCode::IntVector)) break;
      target.intValue = values->intVector[p];
      target.textValue = std::to_string(target.intValue);
      MarkImposed(target);
      return MessageList();
    case ParameterTypeCode::Text:
    case ParameterTypeCode::Option:
    case ParameterTypeCode::File:
      if (!bound(ParameterTypeCode::TextVector) && !bound(ParameterTypeCode::OptionVector) &&
          !bound(ParameterTypeCode::FileVector))
        break;
      // Option values were checked against the options when the definition was applied.
      target.textValue = values->textVector[p];
      MarkImposed(target);
      return MessageList();
    default:
      break;
  }
  return MessageListWithError("internal: sweep value type mismatch");
}

// The double setting an optimisation variable or one of its links names; null otherwise.
ParameterClass* OptimTarget(ParameterClass& activeTree, const std::string& name) {
  const SettingResolution resolved = activeTree.ResolveSettingName(name);
  if (resolved.elementMissing || resolved.node == nullptr || resolved.node->typeCode != ParameterTypeCode::Double)
    return nullptr;
  return resolved.node;
}

}  // namespace

void hvSettingsBaseClass::DeclareSweepOptim() { DeclareSweepOptimTree(sweepOptimTree); }

ParameterClass* hvSettingsBaseClass::GetSweepGroup() { return sweepOptimTree.Lookup("Sweep"); }

ParameterClass* hvSettingsBaseClass::GetOptimGroup() { return sweepOptimTree.Lookup("Optim"); }

MessageList hvSettingsBaseClass::CheckSweepOptim() {
  // Data files the definitions name (the Curve of a goal) are read from the input file.
  InputFileScope inputFile(inputH5File);
  MessageList messages = inputFile.Open(inputH5FilePath, useInputFile);
  if (messages.hasError) return messages;
  // The definitions name settings of the syntax in use.
  sweepOptimTree.referenceTree = activeTree;
  messages.Merge(sweepOptimTree.ApplySettingsLines(settingsLines));
  if (messages.hasError) return messages;
  messages.Merge(inputFile.Close());
  if (messages.hasError) return messages;

  ParameterClass& sweep = *GetSweepGroup();
  if (IsEnabled(sweep)) {
    for (const char* group : {"GroupA", "GroupB"}) {
      messages.Merge(CheckSweepGroup(sweep, group));
      if (messages.hasError) return messages;
    }
  }
  ParameterClass& optim = *GetOptimGroup();
  if (IsEnabled(optim)) messages.Merge(CheckGoals(optim));
  return messages;
}

MessageList hvSettingsBaseClass::ApplySweepPoint(int32_t ia, int32_t ib) {
  MessageList messages;
  ParameterClass& sweep = *GetSweepGroup();
  const std::pair<const char*, int32_t> groups[] = {{"GroupA", ia}, {"GroupB", ib}};
  for (const auto& [groupName, position] : groups) {
    ParameterElementList* elements = ActiveElements(sweep, groupName);
    if (elements == nullptr) continue;
    for (ParameterClass& element : *elements) {
      messages.Merge(ImposeSweepValue(*activeTree, element, position));
      if (messages.hasError) return messages;
    }
  }
  messages.Merge(ApplyAndCheck());
  return messages;
}

MessageList hvSettingsBaseClass::ApplyOptimVariables(const std::vector<double>& values) {
  MessageList messages;
  ParameterElementList* variables = ActiveElements(*GetOptimGroup(), "Variable");
  const size_t variableCount = variables ? variables->size() : 0;
  if (values.size() != variableCount) {
    messages.AddError("internal: number of optimizer values does not match the number of variables");
    return messages;
  }
  const std::string notScalar = "optimizer variables must be of scalar (i.e. numeric) type";
  for (size_t i = 0; i < variableCount; ++i) {
    ParameterClass& variable = (*variables)[i];
    ParameterClass* target = OptimTarget(*activeTree, ParameterOf(variable));
    const ParameterClass* guess = variable.FindNode("Guess");
    if (target == nullptr || guess == nullptr) {
      messages.AddError(notScalar);
      return messages;
    }
    // The factor of the unit the Guess was written in; temperatures get no offset.
    const double value = values[i] * guess->unit.activeFactor;
    target->doubleValue = value;
    MarkImposed(*target);
    ParameterElementList* links = ActiveElements(variable, "Link");
    if (links == nullptr) continue;
    for (ParameterClass& link : *links) {
      ParameterClass* linked = OptimTarget(*activeTree, ParameterOf(link));
      if (linked == nullptr) {
        messages.AddError(notScalar);
        return messages;
      }
      linked->doubleValue = value;
      MarkImposed(*linked);
    }
  }
  messages.Merge(ApplyAndCheck());
  return messages;
}
