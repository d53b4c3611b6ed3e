#pragma once
// The lumped conduction type that the simplified syntaxes give each translated skin from the
// polarity of its side or contact.
#include <string>

#include "settings/ParameterClass.h"

// Writes type ("n-type" or "p-type") as the skin element's Lumped.Electrical.ConductionType
// where the generic syntax takes it: the conduction type says which carriers a skin carries
// laterally, so it belongs only to a skin whose RsheetEnable is active and on. Elsewhere it
// stays unwritten and inactive, as a generic settings file would leave it, so that the
// generic export of a translated device reads back to the same settings.
void WriteSkinConductionType(ParameterClass& skin, const std::string& type);
