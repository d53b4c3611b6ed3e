// Entry of the contact-cell translation, the order of its steps, and the reading and writing
// of the two trees that every step uses.
#include "syntax/ContactCellTranslation.h"

#include <map>
#include <string>

#include "catalogue/SimplifiedSyntax.h"
#include "syntax/ContactCellSteps.h"

bool ContactCellTranslation::UnitCell() const { return syntaxIndex == SyntaxIndex::ContactUnitCell; }

bool ContactCellTranslation::FullCell() const { return syntaxIndex == SyntaxIndex::ContactFullCell; }

// An unknown key does not stop the step that asked for it: the step runs on with the scratch node,
// and the error takes effect at the next hasError check. In and Out share this one node, so a
// value put under one unknown key can be read back under another.
ParameterClass& ContactCellTranslation::In(const std::string& key) {
  if (ParameterClass* node = simplified.FindNode(key)) return *node;
  messages.AddError("internal: the simplified syntax declares no setting '" + key + "'");
  return scratch_;
}

ParameterClass& ContactCellTranslation::Out(ParameterClass& base, const std::string& key) {
  if (ParameterClass* node = base.FindNode(key)) return *node;
  messages.AddError("internal: the generic syntax declares no setting '" + key + "' below '" + base.fullName + "'");
  return scratch_;
}

// No conversion happens here, so the caller must pass the value already in internal units.
void ContactCellTranslation::PutNumber(ParameterClass& base, const std::string& key, double value) {
  ParameterClass& node = Out(base, key);
  node.doubleValue = value;
  node.SetActive();
  node.valueSet = true;
}

void ContactCellTranslation::PutCount(ParameterClass& base, const std::string& key, int32_t value) {
  ParameterClass& node = Out(base, key);
  node.intValue = value;
  // Activity conditions compare an integer setting by its text.
  node.textValue = std::to_string(value);
  node.SetActive();
  node.valueSet = true;
}

void ContactCellTranslation::PutFlag(ParameterClass& base, const std::string& key, bool value) {
  ParameterClass& node = Out(base, key);
  node.boolValue = value;
  node.SetActive();
  node.valueSet = true;
}

// Unlike the other writers, this one leaves the activity and set marks to SetTextValue.
void ContactCellTranslation::PutText(ParameterClass& base, const std::string& key, const std::string& text) {
  Out(base, key).SetTextValue(text);
}

// Only the direct children of a copied element are compared with the group's declarations;
// settings nested inside a child that stays are not filtered.
ParameterClass& ContactCellTranslation::AddElement(const std::string& groupKey, const std::string& name,
                                                   ParameterClass* source) {
  ParameterClass& group = Out(groupKey);
  const int32_t position = source ? group.AddInstanceFrom(*source) : group.AddInstance();
  ParameterClass& element = *group.GetElement(position);
  // A simplified copy may carry settings of its own, such as a skin's Enable switch; the
  // generic element keeps only what the feature declares.
  std::erase_if(element.children, [&](const auto& child) { return group.children.count(child.first) == 0; });
  // Written after the copy, so that the given name replaces one brought along from the source.
  PutText(element, "Name", name);
  return element;
}

// Callers write an element's own sizes and positions after this call, since it assigns over them.
void ContactCellTranslation::CopyGeometry(ParameterClass& element, ParameterClass& from) {
  Out(element, "Geometry").AssignChildren(Out(from, "Geometry"));
}

MessageList TranslateContactCellSyntax(ParameterClass& simplified, ParameterClass& generic, int32_t syntaxIndex) {
  ContactCellTranslation t(simplified, generic, syntaxIndex);
  if (!t.UnitCell() && !t.FullCell()) {
    t.messages.AddError("internal: syntax index " + std::to_string(syntaxIndex) + " is no contact-cell syntax");
    return t.messages;
  }
  // The domain step comes first because it fills the layout that later steps read, such as the
  // cell size and domain type.
  if (t.UnitCell())
    TranslateUnitCellDomain(t);
  else
    TranslateFullCellDomain(t);
  if (t.messages.hasError) return t.messages;
  TranslateSharedSettings(t);
  if (t.messages.hasError) return t.messages;
  // Both sides must be done before the full-cell edges: they set the contact counts and pitches
  // from which the multi-domain period is computed. With the counts still at their default of 1,
  // that computation would end in an error.
  for (const char* side : {"Front", "Rear"}) {
    TranslateSideFeatures(t, side);
    if (t.messages.hasError) return t.messages;
  }
  if (t.FullCell()) {
    TranslateFullCellEdges(t);
    if (t.messages.hasError) return t.messages;
  }
  TranslateMaterialAndProbes(t);
  // Errors of the last step need no check of their own, as the list is returned either way,
  // warnings included.
  return t.messages;
}
