// The consistency checks of the generic settings.
#include "syntax/ConsistencyChecks.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "settings/SettingsRegistry.h"

namespace {

// Values by dotted key below the node, whatever their activity; a missing node reads as
// empty, false or zero.
std::string TextOf(ParameterClass& node, const char* key) {
  const ParameterClass* found = node.FindNode(key);
  return found ? found->textValue : std::string();
}

bool BoolOf(ParameterClass& node, const char* key) {
  const ParameterClass* found = node.FindNode(key);
  return found && found->boolValue;
}

double DoubleOf(ParameterClass& node, const char* key) {
  const ParameterClass* found = node.FindNode(key);
  return found ? found->doubleValue : 0.0;
}

bool OneOf(const std::string& text, std::initializer_list<const char*> values) {
  return std::any_of(values.begin(), values.end(), [&](const char* value) { return text == value; });
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The elements of the indexed group at the key; none when there is no such group.
ParameterElementList* ElementsOf(ParameterClass& node, const char* key) {
  // The pointer refers to the list inside the tree, not a copy. A group that exists but is not
  // indexed counts as absent, and callers take null as nothing to check.
  ParameterClass* group = node.FindNode(key);
  return group && group->typeCode == ParameterTypeCode::Indexed ? &group->elements : nullptr;
}

std::string SolutionTypeRefused(const std::string& solutionType) {
  return "the solution type '" + solutionType + "' can not be used with the chosen device type or simplified syntax";
}

// Checks 1 to 7: the solution type, the illumination sides and the dimensions.
bool CheckSolverAndDomain(ParameterClass& generic, MessageList& messages) {
  const std::string solutionType = TextOf(generic, "Solver.SolutionType");
  const std::string deviceType = TextOf(generic, "Domain.DeviceType");
  const bool skinSolution = OneOf(solutionType, {"skin single-point", "skin QE-curve"});
  const bool resistive = deviceType == "resistive device";
  // Three separate refusals: a skin solution without a skin device, 'Resistance' without a
  // resistive device, and a resistive device with anything but its two types. For example, 'RAT'
  // on a 'resistive device' passes the first two tests and fails the third.
  if ((skinSolution && deviceType != "semiconductor skin") || (solutionType == "Resistance" && !resistive) ||
      (resistive && !OneOf(solutionType, {"Resistance", "dark JV-curve"}))) {
    messages.AddError(SolutionTypeRefused(solutionType));
    return false;
  }
  // Exactly one side may be lit, so the two tests together refuse both equal pairs, off/off and
  // on/on, each with its own message.
  if (solutionType == "RAT") {
    const bool front = BoolOf(generic, "Optical.FrontIllumination.Enable");
    const bool rear = BoolOf(generic, "Optical.RearIllumination.Enable");
    if (!front && !rear) {
      messages.AddError("for the 'RAT' solution type either front or rear illumination must be enabled");
      return false;
    }
    if (front && rear) {
      messages.AddError("for the 'RAT' solution type illumination can not be enabled on both sides");
      return false;
    }
  }
  const ParameterClass* dimensions = generic.FindNode("Domain.Dimensions");
  // A missing Dimensions node skips the 1-D-only rules, as does a value of 1; values of 2 and 3
  // are held to them.
  if (dimensions && dimensions->intValue > 1) {
    if (TextOf(generic, "Solver.Electrical.BulkModelType") == "full") {
      messages.AddError("Solver.Electrical.BulkModelType = 'full' can only be set in 1D");
      return false;
    }
    if (solutionType == "transient") {
      messages.AddError("the solution type '" + solutionType + "' can only be used with 1D simulations");
      return false;
    }
  }
  return true;
}

// Checks 8 to 11 for every existing skin element, active or not, and its existing layers.
bool CheckSkins(ParameterClass& generic, MessageList& messages) {
  ParameterElementList* skins = ElementsOf(generic, "SkinFeature");
  if (skins == nullptr) return true;
  // Bulk model and device type belong to the whole tree, so they are read once here and applied to
  // every skin in the loop.
  const bool fullBulk = TextOf(generic, "Solver.Electrical.BulkModelType") == "full";
  const bool semiconductorDevice = TextOf(generic, "Domain.DeviceType") == "semiconductor device";
  for (ParameterClass& skin : *skins) {
    const std::string model = TextOf(skin, "ElectricalModelType");
    // Both rules inside concern only a lumped skin whose depth is 'auto'; with any other depth
    // type neither a full bulk nor the collection efficiency is tested.
    if (TextOf(skin, "Geometry.DepthType") == "auto" && model == "lumped") {
      if (fullBulk) {
        messages.AddError("when using lumped skins, the bulk must be modelled with the quasi-neutrality assumption");
        return false;
      }
      // An exact comparison: 0.999 is refused, and so is a missing EtaColl, because DoubleOf then
      // gives 0.0. Only a stored value of exactly 1.0 passes.
      if (DoubleOf(skin, "Lumped.Electrical.EtaColl") != 1.0) {
        messages.AddError("when setting a non-ideal skin collection efficiency a user-defined skin depth must also be set");
        return false;
      }
    }
    ParameterElementList* layers = ElementsOf(skin, "Layer");
    // A skin without layers ends only its own turn; the skins after it must still be checked.
    if (layers == nullptr) continue;
    for (size_t k = 0; k < layers->size(); ++k) {
      const bool nearSurface = TextOf((*layers)[k], "Type") == "near-surface";
      // The first layer and the later ones have opposite rules: the first must be 'near-surface'
      // for a detailed skin in a semiconductor device, while a later one must not be, whatever the
      // skin's model or the device.
      if (k == 0) {
        if (model == "detailed" && semiconductorDevice && !nearSurface) {
          messages.AddError(
              "when setting a detailed skin in a semiconductor device, the first layer of the detailed skin must be "
              "a 'near-surface' type");
          return false;
        }
      } else if (nearSurface) {
        // No return here, so each offending layer adds its own error: three layers that are all
        // 'near-surface' give two. The function can therefore return true with errors in messages;
        // its result says only whether to go on.
        messages.AddError("only the first layer within a detailed skin can be of 'near-surface' type");
      }
    }
  }
  return true;
}

// Checks 12 and 13: unique user material names, and a settings group for every material in use.
bool CheckMaterials(ParameterClass& generic, MessageList& messages) {
  std::vector<std::string> userNames;
  // Both groups feed one list, so a name used once in each of them also counts as a duplicate.
  for (const char* group : {"Material.User", "Material.User-Si"}) {
    ParameterElementList* materials = ElementsOf(generic, group);
    if (materials == nullptr) continue;
    for (ParameterClass& material : *materials) userNames.push_back(TextOf(material, "Name"));
  }
  // adjacent_find sees only neighbours, so equal names must first be brought together by sorting:
  // B, A, B becomes A, B, B and the pair is found.
  std::vector<std::string> sorted = userNames;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    messages.AddError("all user-defined materials must have a unique name");
    return false;
  }
  // Runs over the materials in use, not the defined ones, so a user material that nothing uses
  // needs no match here. The first name found in neither list ends the check.
  for (const std::string& material : SettingsRegistry::usedMaterials) {
    if (Contains(SettingsRegistry::builtInMaterialNames, material) || Contains(userNames, material)) continue;
    messages.AddError("missing settings for user-defined material '" + material + "'; set via Material.User(1).Name = '" +
                      material + "' etc.");
    return false;
  }
  return true;
}

// Check 14: probes sense the voltage inside the external series resistance.
void CheckProbeVoltage(ParameterClass& generic, MessageList& messages) {
  const ParameterClass* voltageType = generic.FindNode("Solver.Electrical.JVVoltage.Type");
  // Only the voltage type has to be active; the circuit values are read regardless of activity. A
  // resistance left in a circuit that is not enabled does no harm, while in an enabled one every
  // nonzero value is an error.
  if (voltageType && voltageType->active && voltageType->textValue == "Probe" &&
      BoolOf(generic, "ExternalCircuit.Enable") && DoubleOf(generic, "ExternalCircuit.Rseries") != 0.0)
    messages.AddError(
        "when using Solver.Electrical.JVVoltage.Type = 'Probe', the external series resistance must be set to zero");
}

}  // namespace

// The && chain fixes the order and stops at the first group that returns false. Callers must look
// at the returned messages, as reaching the last check does not mean that none were added.
MessageList CheckSettingsConsistency(ParameterClass& generic) {
  MessageList messages;
  // The layer rule does not end the checks, so the later ones may add their error after it.
  if (CheckSolverAndDomain(generic, messages) && CheckSkins(generic, messages) && CheckMaterials(generic, messages))
    CheckProbeVoltage(generic, messages);
  return messages;
}
