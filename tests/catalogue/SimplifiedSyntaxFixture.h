/*
 * Prepares the settings every test starts from: SetUp declares the shared templates, fills a small
 * generic tree, finalizes it, and leaves the simplified tree empty. A test then calls Select,
 * which reads the generic tree and the templates as its sources, and inspects the result through
 * At.
 */
#pragma once
// Fixture of the simplified-syntax tests: the templates, a small generic tree holding the real
// keys of the groups the simplified trees copy, and a simplified tree to select into.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/SettingTemplates.h"
#include "catalogue/SimplifiedSyntax.h"
#include "settings/FreshSettings.h"

inline const char* const kUnit = "front and rear contact unit cell";
inline const char* const kFull = "front and rear contact full cell";

class SimplifiedSyntaxFixture : public FreshSettings {
 protected:
  void SetUp() override {
    FreshSettings::SetUp();
    templates = std::make_unique<SettingTemplates>();
    DeclareSettingTemplates(*templates);
    generic.Lookup("Solver.Electrical.Enable")->SetBoolDefault(true);
    generic.Lookup("Solver.Electrical.MetalModelType")
        ->SetOptionsDefault({"constant-potential", "finite-differences"}, "constant-potential");
    generic.Lookup("Solver.Electrical.BulkModelType")
        ->SetOptionsDefault({"quasi-neutral", "full"}, "quasi-neutral");
    generic.Lookup("ExternalCircuit.Enable")
        ->SetBoolDefault(false)
        .AddCondition("Domain", "DeviceType", {"semiconductor device", "resistive device"});
    generic.Lookup("ExternalCircuit.Rseries")->SetDouble("Ohmcm2").AddCondition("", "Enable", {});
    generic.Lookup("Bulk.Mesh")->MergeChildren(templates->mesh);
    // The loop variable is a std::string so that adding a literal concatenates, giving keys such
    // as "Optical.FrontIllumination.SizeX".
    for (const std::string side : {"Optical.FrontIllumination.", "Optical.RearIllumination."}) {
      generic.Lookup(side + "Enable")->SetBoolDefault(false);
      generic.Lookup(side + "Shape")->SetOptionsDefault({"full", "rectangle", "circle"}, "full");
      for (const char* length : {"PositionX", "PositionY", "SizeX", "SizeY", "Diameter"})
        generic.Lookup(side + length)->SetDouble("cm");
    }
    generic.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K");
    generic.Lookup("Material.User")->SetIndexed("imat").SetNamedInstances();
    generic.Lookup("Material.User.Name")->SetString();
    generic.Finalize();
    // Derived from the node counter as it stands here, so it has to follow the last generic
    // declaration and come before a test selects a tree.
    SettingsRegistry::declaredThreshold = SettingsRegistry::nodeCounter - 1;
  }

  // Uses the same tree on each call, so a test can switch syntax by calling it again.
  int32_t Select(const std::string& name) { return SelectSyntaxTree(tree, name, generic, *templates); }

  // The node at the dotted key; fails the test when it was not declared.
  ParameterClass& At(const std::string& key) {
    ParameterClass* node = tree.FindNode(key);
    EXPECT_NE(node, nullptr) << key;
    // The fallback keeps the test running after the recorded failure instead of dereferencing
    // null; what is read from it says nothing about the key.
    return node ? *node : missing;
  }

  std::unique_ptr<SettingTemplates> templates;
  ParameterClass generic;
  ParameterClass tree;
  ParameterClass missing;
};
