#pragma once
// The simplified-syntax trees: a whole cell described by a few geometric settings, in place of
// the generic device description. SelectSyntaxTree rebuilds the tree for the syntax a settings
// file names; the settings lines are then applied to it and a translation writes the generic
// settings from it. The trees copy groups of the generic tree and of the setting templates.
#include <cstdint>
#include <string>

#include "catalogue/SettingTemplates.h"
#include "settings/ParameterClass.h"

// Values of the settings object's syntax index.
struct SyntaxIndex {
  static constexpr int32_t Generic = 0;
  static constexpr int32_t ContactUnitCell = 1;
  static constexpr int32_t ContactFullCell = 2;
  static constexpr int32_t IBC = 3;
};

inline constexpr const char* kContactUnitCellSyntax = "front and rear contact unit cell";
inline constexpr const char* kContactFullCellSyntax = "front and rear contact full cell";

// Declares the tree of a front-and-rear-contact cell into the emptied simplified tree. The
// name sets the index (unit cell 1, full cell 2; any other name leaves it as it was), and the
// index chooses the rows that only one of the two cells has. Copies the generic groups of the
// already declared generic tree and the skin, contact resistivity and probe templates. Checks
// nothing and does not finalize the tree.
void DeclareContactCellSyntax(ParameterClass& simplified, const std::string& syntaxName,
                              const ParameterClass& generic, const SettingTemplates& templates,
                              int32_t& syntaxIndex);

// Declares the interdigitated back-contact tree into the emptied simplified tree and sets the
// index to 3; the name is not used. Copies as DeclareContactCellSyntax does; does not finalize.
void DeclareIBCSyntax(ParameterClass& simplified, const std::string& syntaxName, const ParameterClass& generic,
                      const SettingTemplates& templates, int32_t& syntaxIndex);

// Empties the simplified tree and declares the tree of the named syntax: the two contact-cell
// names (compared exactly) give their tree, every other name, the empty one included, the IBC
// tree. Then finalizes it, stores the name as the top node's syntaxName and returns the syntax
// index. Cannot fail.
int32_t SelectSyntaxTree(ParameterClass& simplified, const std::string& syntaxName, const ParameterClass& generic,
                         const SettingTemplates& templates);
