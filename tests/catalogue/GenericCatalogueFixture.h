#pragma once
// Fixture for the optics, feature, probe and material groups of the generic catalogue. It
// declares the templates, then a stand-in for the catalogue's first five top groups that
// holds only the settings the conditions of these groups name (at their real keys, with
// their real option texts and conditions), then the groups under test and the closing steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/GenericCatalogueParts.h"
#include "catalogue/SettingTemplates.h"
#include "settings/FreshSettings.h"

class GenericCatalogueTest : public FreshSettings {
 protected:
  void SetUp() override {
    FreshSettings::SetUp();
    templates = std::make_unique<SettingTemplates>();
    DeclareSettingTemplates(*templates);
    global.Lookup("Syntax")->SetOptions(
        {"generic", "front and rear contact unit cell", "front and rear contact full cell", "IBC"});
    DeclareControllingSettings(generic);
    DeclareOpticalSettings(generic, *templates);
    DeclareFeatureSettings(generic, *templates);
    DeclareMaterialSettings(generic);
    FinishGenericCatalogue(global, generic);
  }

  // The node at the dotted key of the generic tree; fails the test when it was not declared.
  ParameterClass& At(const std::string& key) {
    ParameterClass* node = generic.FindNode(key);
    EXPECT_NE(node, nullptr) << key;
    return node ? *node : missing;
  }

  static void DeclareControllingSettings(ParameterClass& tree) {
    tree.Lookup("Domain.DeviceType")
        ->SetOptions({"semiconductor device", "resistive device", "semiconductor skin"});
    tree.Lookup("Domain.Dimensions")
        ->SetInt()
        .SetBounds(1, true, 3, true, true)
        .AddCondition("", "DeviceType", {"semiconductor device", "resistive device"});
    tree.Lookup("Solver.SolutionType")
        ->SetOptions({"single JV-point", "Tc light JV", "dark JV-curve", "light JV-curve", "sunsVoc-curve",
                      "QE-curve", "Rs-curve", "Rs-MPP", "EL-PL", "transient", "skin single-point",
                      "skin QE-curve", "Resistance", "RAT", "meshing only"});
    tree.Lookup("Solver.SingleJVPoint")->AddCondition("", "SolutionType", {"single JV-point"});
    tree.Lookup("Solver.SingleJVPoint.Type")
        ->SetOptions({"Vintern", "Vterm", "Jterm", "OC", "MPP", "Jsc", "pMPP", "intrinsic"});
    tree.Lookup("Solver.QECurve")->AddCondition("", "SolutionType", {"QE-curve", "skin QE-curve"});
    tree.Lookup("Solver.QECurve.Type")->SetOptions({"biased", "unbiased"});
    tree.Lookup("Solver.QECurve.Side")
        ->SetOptions({"front", "rear"})
        .AddConditionNot("..", "SolutionType", {"skin QE-curve"});
    tree.Lookup("Solver.Electrical")->AddConditionNot("", "SolutionType", {"RAT"});
    tree.Lookup("Solver.Electrical.Enable")
        ->SetBoolDefault(true)
        .AddConditionText("not determined by the solution type");
    tree.Lookup("Solver.Electrical.MetalModelType")
        ->SetOptions({"finite-differences", "constant-potential"})
        .AddCondition("Domain", "DeviceType", {"semiconductor device", "resistive device"});
    tree.Lookup("Solver.Electrical.BulkModelType")
        ->SetOptionsDefault({"quasi-neutral", "full", "equivalent-circuit"}, "quasi-neutral")
        .AddCondition("Domain", "DeviceType", {"semiconductor device"});
    tree.Lookup("Solver.Illumination.Enable")
        ->SetBool()
        .AddConditionText("if not determined by the solution type");
    tree.Lookup("Solver.PhotonRecycling.Enable")
        ->SetBoolDefault(false)
        .AddCondition("Solver.Electrical", "Enable", {});
    tree.Lookup("Solver.Luminescence.Enable")
        ->SetBoolDefault(false)
        .AddConditionText("not determined by solution type, or if photon recycling is enabled");
    tree.Lookup("Thermal.T")->SetDoubleDefault(298.15, "K");
    tree.Lookup("ExternalCircuit")->AddCondition("Solver.Electrical", "Enable", {});
    tree.Lookup("ExternalCircuit.Enable")->SetBoolDefault(false);
    tree.Lookup("Bulk.Electrical")->AddCondition("Solver.Electrical", "Enable", {});
    tree.Lookup("Bulk.Electrical.EQCInputType")
        ->SetOptionsDefault({"semiconductor properties", "J0"}, "semiconductor properties")
        .AddCondition("Solver.Electrical", "BulkModelType", {"equivalent-circuit"});
    tree.Lookup("Bulk.Material")->SetStringDefault("Si");
  }

  std::unique_ptr<SettingTemplates> templates;
  ParameterClass global;
  ParameterClass generic;
  ParameterClass missing;
};
