/*
 * Looks the lateral-conduction switch up first, so a skin without it returns before Lookup touches
 * the conduction type.
 */
#include "syntax/SkinConductionType.h"

void WriteSkinConductionType(ParameterClass& skin, const std::string& type) {
  const ParameterClass* lateral = skin.FindNode("Lumped.Electrical.RsheetEnable");
  if (lateral == nullptr || !lateral->active || !lateral->boolValue) return;
  skin.Lookup("Lumped.Electrical.ConductionType")->SetTextValue(type);
}
