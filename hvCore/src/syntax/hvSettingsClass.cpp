#include "syntax/hvSettingsClass.h"

#include <filesystem>

#include "catalogue/GenericCatalogue.h"
#include "catalogue/SimplifiedSyntax.h"
#include "foundation/TextHelpers.h"
#include "settings/SettingsRegistry.h"

void hvSettingsClass::DeclareTemplates() { DeclareSettingTemplates(templates); }

void hvSettingsClass::DeclareGeneric() { DeclareGenericCatalogue(globalTree, genericTree, templates); }

MessageList hvSettingsClass::Evaluate() {
  MessageList messages;
  std::string inputName;
  bool noInputFile = false;
  messages.Merge(FindSettingsLine(settingsLines, "H5inputfile", true, inputName, noInputFile));
  if (noInputFile || SettingsRegistry::inputFileMode) {
    useInputFile = false;
  } else {
    useInputFile = true;
    TrimCharLeft(inputName, '\'');
    TrimCharRight(inputName, '\'');
    std::filesystem::path path = inputName;
    // A relative name lies beside the settings file.
    if (!path.is_absolute()) path = SettingsRegistry::settingsFolder / path;
    inputH5FilePath = path;
    SettingsRegistry::inputFileMode = true;
    SettingsRegistry::inputFile = &inputH5File;
  }
  messages.Merge(ApplyGlobalSettings());
  if (messages.hasError) return messages;
  const ParameterClass* syntax = globalTree.FindNode("Syntax");
  const std::string syntaxName = syntax != nullptr ? syntax->textValue : std::string();
  if (syntaxName == "generic")
    syntaxIndex = SyntaxIndex::Generic;
  else
    SelectSyntax(syntaxName);
  messages.Merge(ApplyAndCheck());
  if (messages.hasError) return messages;
  messages.Merge(CheckSweepOptim());
  return messages;
}

ParameterClass& hvSettingsClass::SelectSyntax(const std::string& syntaxName) {
  syntaxIndex = SelectSyntaxTree(simplifiedTree, syntaxName, genericTree, templates);
  activeTree = &simplifiedTree;
  return simplifiedTree;
}

ParameterClass* hvSettingsClass::FindParameter(const std::string& dottedName) {
  return genericTree.FindNode(dottedName);
}
