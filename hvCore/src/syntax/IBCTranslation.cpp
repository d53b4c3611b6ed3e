// The IBC translation as one pass in a fixed order, the groups it copies whole, and the
// reading and writing of single settings that its steps share.
#include "syntax/IBCTranslation.h"

#include "syntax/IBCTranslationSteps.h"

namespace ibc {

ParameterClass* Pass::Group(const std::string& key) const { return simplified.FindNode(key); }

double Pass::Number(const std::string& key) const {
  const ParameterClass* node = simplified.FindNode(key);
  return node ? node->doubleValue : 0.0;
}

int32_t Pass::Integer(const std::string& key) const {
  const ParameterClass* node = simplified.FindNode(key);
  return node ? node->intValue : 0;
}

bool Pass::Flag(const std::string& key) const {
  const ParameterClass* node = simplified.FindNode(key);
  return node && node->boolValue;
}

std::string Pass::Text(const std::string& key) const {
  const ParameterClass* node = simplified.FindNode(key);
  return node ? node->textValue : std::string();
}

void WriteDouble(ParameterClass& below, const std::string& path, double value) {
  ParameterClass& node = *below.Lookup(path);
  node.doubleValue = value;
  node.SetActive();
  node.valueSet = true;
}

void WriteInt(ParameterClass& below, const std::string& path, int32_t value) {
  ParameterClass& node = *below.Lookup(path);
  node.intValue = value;
  node.textValue = std::to_string(value);
  node.SetActive();
  node.valueSet = true;
}

void WriteBool(ParameterClass& below, const std::string& path, bool value) {
  ParameterClass& node = *below.Lookup(path);
  node.boolValue = value;
  node.SetActive();
  node.valueSet = true;
}

void WriteText(ParameterClass& below, const std::string& path, const std::string& value) {
  below.Lookup(path)->SetTextValue(value);
}

}  // namespace ibc

namespace {

// The simplified group replaces the children of the generic group of the same name; the
// simplified trees declare these groups as copies of the generic ones.
void CopyGroup(ibc::Pass& pass, const std::string& name) {
  if (const ParameterClass* source = pass.Group(name)) pass.generic.Lookup(name)->AssignChildren(*source);
}

void CopyProbes(ibc::Pass& pass) {
  ParameterClass* probes = pass.Group("Probe");
  if (probes == nullptr || probes->typeCode != ParameterTypeCode::Indexed) return;
  ParameterClass& target = *pass.generic.Lookup("Probe");
  for (int32_t k = 0; k < probes->elementCount; ++k) target.AddInstanceFrom(*probes->GetElement(k));
}

}  // namespace

MessageList TranslateIBCSyntax(ParameterClass& simplified, ParameterClass& generic) {
  MessageList messages;
  ibc::Pass pass{simplified, generic, {}};
  ibc::WriteText(generic, "Domain.DeviceType", "semiconductor device");
  for (const char* group : {"Solver", "Optical", "Bulk", "ExternalCircuit", "Thermal"}) CopyGroup(pass, group);
  messages.Merge(ibc::TranslateDomainLayout(pass));
  if (messages.hasError) return messages;
  messages.Merge(ibc::TranslateFeatures(pass));
  if (messages.hasError) return messages;
  if (pass.layout.domainType == "multi-domain") {
    messages.Merge(ibc::TranslateSubdomains(pass));
    if (messages.hasError) return messages;
  }
  CopyGroup(pass, "Material");
  CopyProbes(pass);
  return messages;
}
