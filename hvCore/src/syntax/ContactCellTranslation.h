#pragma once
// Translation of the two front-and-rear-contact simplified syntaxes ('front and rear contact
// unit cell', syntax index 1, and 'front and rear contact full cell', index 2) into generic
// settings: the domain, the shared groups, the contact, metal, pad and skin features of both
// sides, and for a full cell the edge skins, the solution subdomains and the shingle
// illumination areas. The settings object calls it after the lines were applied to the
// simplified tree and the generic tree was reset to its defaults; afterwards nothing
// downstream can tell that a simplified syntax was used.
#include <cstdint>

#include "foundation/MessageList.h"
#include "settings/ParameterClass.h"

// Reads the applied simplified tree (an inactive setting reads as the value it holds) and
// writes the generic tree: every value written is stored in internal units, marked active
// and set. The first error ends the translation; what was written before it stays. Warnings
// never stop it. Any index other than 1 or 2 is an internal error.
MessageList TranslateContactCellSyntax(ParameterClass& simplified, ParameterClass& generic, int32_t syntaxIndex);
