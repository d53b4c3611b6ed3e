#pragma once
// Fixture for the generic catalogue's tests: a fresh thread state, the templates and then the
// global and generic trees declared the way the settings object declares them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/GenericCatalogue.h"
#include "catalogue/SettingTemplates.h"
#include "settings/FreshSettings.h"
#include "settings/SettingsFileEntry.h"

class GenericCatalogueTest : public FreshSettings {
 protected:
  void SetUp() override {
    FreshSettings::SetUp();
    templates = std::make_unique<SettingTemplates>();
    DeclareSettingTemplates(*templates);
    DeclareGenericCatalogue(global, generic, *templates);
  }

  // The declared node at the dotted path; fails the test when there is none.
  ParameterClass& At(ParameterClass& tree, const std::string& key) {
    ParameterClass* node = tree.FindNode(key);
    EXPECT_NE(node, nullptr) << key;
    return node ? *node : missing;
  }
  // The same in the generic tree.
  ParameterClass& At(const std::string& key) { return At(generic, key); }

  // Parses the texts as settings lines into `lines` and applies them to the tree.
  static MessageList ParseAndApply(ParameterClass& tree, const std::vector<std::string>& texts,
                                   SettingsLineList& lines) {
    lines.clear();
    for (const std::string& text : texts) {
      SettingsFileEntry entry;
      EXPECT_FALSE(ParseSettingsLine(entry, text).hasError) << text;
      if (entry.valid) lines.push_back(entry);
    }
    return tree.ApplySettingsLines(lines);
  }

  // Every node below the root, declared or not, elements left out.
  static void ForEachNodeOf(const ParameterClass& root,
                            const std::function<void(const ParameterClass&)>& visit) {
    for (const auto& entry : root.children) {
      visit(entry.second);
      ForEachNodeOf(entry.second, visit);
    }
  }

  std::unique_ptr<SettingTemplates> templates;
  ParameterClass global;
  ParameterClass generic;
  ParameterClass missing;
};
