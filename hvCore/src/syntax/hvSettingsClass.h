#pragma once
// The settings object that the driver instantiates: the base object plus the setting
// templates that the catalogue copies, the generic catalogue, the simplified-syntax tree and
// the syntax index.
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/SettingTemplates.h"
#include "syntax/hvSettingsBaseClass.h"

class hvSettingsClass : public hvSettingsBaseClass {
 public:
  // Syntax indices 1, 2 and 3, for listing; a syntax is selected by comparing texts.
  std::vector<std::string> syntaxNames = {"front and rear contact unit cell", "front and rear contact full cell",
                                          "IBC"};
  SettingTemplates templates;
  ParameterClass simplifiedTree;
  // 0 generic, 1 'front and rear contact unit cell', 2 'front and rear contact full cell', 3 'IBC'.
  int32_t syntaxIndex = 0;

  // Locates the HDF5 input file, applies the global settings, chooses the syntax named by
  // Syntax (index 0 for 'generic', else SelectSyntax), then applies the lines and checks the
  // sweep and optimisation definitions.
  MessageList Evaluate() override;
  // Declares the eleven templates; Reset calls it once per object.
  void DeclareTemplates() override;
  // Declares the global settings and the whole generic catalogue.
  void DeclareGeneric() override;
  // Applies the lines to the tree of the syntax in use (the HDF5 input file open meanwhile and
  // closed on every way out; the materials in use recorded afresh); for a simplified syntax
  // then rebuilds the generic tree from its defaults by the syntax's translation. Copies the
  // global settings into the active tree and runs the consistency checks on the generic tree.
  MessageList ApplyAndCheck() override;

  // Rebuilds the simplified-syntax tree for the named syntax (the two contact-cell names give
  // their trees, any other name the IBC tree), sets the syntax index, points the active tree at
  // the simplified tree and returns it. Cannot fail.
  ParameterClass& SelectSyntax(const std::string& syntaxName);

  // The generic tree's node at the dotted name by exact child names, or null; creates nothing.
  ParameterClass* FindParameter(const std::string& dottedName);

 private:
  // Writes the generic tree from the applied simplified tree, by syntax index.
  MessageList TranslateSimplifiedSyntax();
};
