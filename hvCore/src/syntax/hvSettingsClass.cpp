#include "syntax/hvSettingsClass.h"

#include <filesystem>

#include "catalogue/GenericCatalogue.h"
#include "catalogue/SimplifiedSyntax.h"
#include "foundation/TextHelpers.h"
#include "settings/SettingsRegistry.h"
#include "syntax/ConsistencyChecks.h"
#include "syntax/ContactCellTranslation.h"
#include "syntax/IBCTranslation.h"
#include "syntax/InputFileScope.h"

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
  syntaxTree = syntaxIndex == SyntaxIndex::Generic ? &genericTree : &simplifiedTree;
  messages.Merge(ApplyAndCheck());
  if (messages.hasError) return messages;
  messages.Merge(CheckSweepOptim());
  return messages;
}

MessageList hvSettingsClass::ApplyAndCheck() {
  // While it is open, input files are read from it instead of from the disk.
  InputFileScope inputFile(inputH5File);
  MessageList messages = inputFile.Open(inputH5FilePath, useInputFile);
  if (messages.hasError) return messages;
  // The material check judges the materials this application names, not those of an earlier
  // sweep point.
  SettingsRegistry::usedMaterials.clear();
  if (syntaxIndex == SyntaxIndex::Generic) {
    activeTree = &genericTree;
    messages.Merge(genericTree.ApplySettingsLines(settingsLines));
  } else {
    activeTree = &simplifiedTree;
    messages.Merge(simplifiedTree.ApplySettingsLines(settingsLines));
    if (messages.hasError) return messages;
    // No line reaches the generic tree directly: its defaults and what the translation writes.
    genericTree.ResetToDefault();
    genericTree.SetActive();
    const MessageList translated = TranslateSimplifiedSyntax();
    messages.Merge(translated);
  }
  if (messages.hasError) return messages;
  messages.Merge(inputFile.Close());
  if (messages.hasError) return messages;
  activeTree->MergeChildren(globalTree);
  messages.Merge(CheckSettingsConsistency(genericTree));
  return messages;
}

MessageList hvSettingsClass::TranslateSimplifiedSyntax() {
  // The one place where the simplified syntaxes are translated: indices 1 and 2 by the
  // contact-cell translation, index 3 by the IBC translation.
  if (syntaxIndex == SyntaxIndex::ContactUnitCell || syntaxIndex == SyntaxIndex::ContactFullCell)
    return TranslateContactCellSyntax(simplifiedTree, genericTree, syntaxIndex);
  if (syntaxIndex == SyntaxIndex::IBC) return TranslateIBCSyntax(simplifiedTree, genericTree);
  return MessageListWithError("unknown syntax");
}

ParameterClass& hvSettingsClass::SelectSyntax(const std::string& syntaxName) {
  syntaxIndex = SelectSyntaxTree(simplifiedTree, syntaxName, genericTree, templates);
  activeTree = &simplifiedTree;
  return simplifiedTree;
}

ParameterClass* hvSettingsClass::FindParameter(const std::string& dottedName) {
  return genericTree.FindNode(dottedName);
}
