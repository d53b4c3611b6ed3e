/*
 * Declares a small settings catalogue into globalTree and genericTree for tests to run against.
 * The helpers reach a node through its dotted key with Lookup and then chain its type, options,
 * bounds and activity conditions. Conditions refer to other settings by key and option text, so a
 * renamed key or option has to be changed in the conditions that use it too. DeclareGeneric runs
 * the helpers in turn, hands them the shared templates, then finalizes both trees and records the
 * node threshold.
 */
#include "TestSettingsClass.h"

#include <string>
#include <vector>

#include "settings/SettingsRegistry.h"

namespace {

using Texts = std::vector<std::string>;

// SetOptions lists the accepted texts and gives no default, as for Syntax; SetOptionsDefault and
// SetBoolDefault take one as well, such as "cm" for CoordinateOutputUnit.
void DeclareGlobalSettings(ParameterClass& global) {
  global.Lookup("Syntax")->SetOptions(
      {"generic", "front and rear contact unit cell", "front and rear contact full cell", "IBC"});
  global.Lookup("DisplayPETSCResiduals")->SetBoolDefault(false);
  global.Lookup("CoordinateOutputUnit")->SetOptionsDefault({"m", "cm", "mm", "um", "nm"}, "cm");
  global.Lookup("SaveMaps")->SetBoolDefault(true);
  global.Lookup("SaveSpatial")->SetBoolDefault(false);
}

// The order matters for SingleJVPoint: it gets its Type and Vterm before IonPreBias merges its
// children, so that the copy has them too.
void DeclareDomainAndSolver(ParameterClass& generic) {
  generic.Lookup("Domain.DeviceType")
      ->SetOptions({"semiconductor device", "resistive device", "semiconductor skin"});
  generic.Lookup("Domain.Dimensions")
      ->SetInt()
      .SetBounds(1, true, 3, true, true)
      .AddCondition("", "DeviceType", {"semiconductor device", "resistive device"});
  generic.Lookup("Solver.SolutionType")
      ->SetOptions({"single JV-point", "Tc light JV", "dark JV-curve", "light JV-curve", "sunsVoc-curve",
                    "QE-curve", "Rs-curve", "Rs-MPP", "EL-PL", "transient", "skin single-point",
                    "skin QE-curve", "Resistance", "RAT", "meshing only"});
  // The condition sits on the whole group and names an option text from the list above, so the two
  // spellings have to stay the same.
  generic.Lookup("Solver.SingleJVPoint")->AddCondition("Solver", "SolutionType", {"single JV-point"});
  generic.Lookup("Solver.SingleJVPoint.Type")
      ->SetOptions({"Vintern", "Vterm", "Jterm", "OC", "MPP", "Jsc", "pMPP", "intrinsic"});
  generic.Lookup("Solver.SingleJVPoint.Vterm")
      ->SetDouble("V")
      .SetBounds(0, false, 2, false, false)
      .AddCondition("", "Type", {"Vterm"});
  generic.Lookup("Solver.ELPL")->AddCondition("Solver", "SolutionType", {"EL-PL"});
  generic.Lookup("Solver.ELPL.Type")
      ->SetOptions({"PL", "EL-Vterm", "EL-Jterm", "general-Vterm", "general-Jterm", "general-MPP", "general-Jsc"});
  // Excludes one value instead of listing the rest: the group belongs to the other fourteen
  // solution types and drops out for RAT.
  generic.Lookup("Solver.Electrical")->AddConditionNot("Solver", "SolutionType", {"RAT"});
  generic.Lookup("Solver.Electrical.Enable")
      ->SetBoolDefault(true)
      .AddConditionText("not determined by the solution type");
  generic.Lookup("Solver.Electrical.MetalModelType")
      ->SetOptions({"finite-differences", "constant-potential"})
      .AddCondition("Domain", "DeviceType", {"semiconductor device", "resistive device"});
  generic.Lookup("Solver.Electrical.BulkModelType")
      ->SetOptionsDefault({"quasi-neutral", "full", "equivalent-circuit"}, "quasi-neutral")
      .AddCondition("Domain", "DeviceType", {"semiconductor device"});
  generic.Lookup("Solver.Electrical.IonModelType")->SetOptionsDefault({"full", "pre-bias"}, "full");
  // A copy of a generic group, which a stale catalogue threshold would leave empty.
  generic.Lookup("Solver.IonPreBias")
      ->MergeChildren(*generic.Lookup("Solver.SingleJVPoint"))
      .AddCondition("Solver.Electrical", "IonModelType", {"pre-bias"});
  // Declared on the merged group, so the pre-bias has this scale beside the copied settings and
  // SingleJVPoint does not.
  generic.Lookup("Solver.IonPreBias.GenerationScale")->SetDoubleDefault(1, " ").SetBounds(0, true, 10, false, false);
  generic.Lookup("Solver.Illumination.Enable")->SetBool().AddConditionText("if not determined by the solution type");
  // An empty value list goes with a boolean controller, here Solver.Electrical.Enable; controllers
  // with options name the texts they accept.
  generic.Lookup("Solver.PhotonRecycling.Enable")
      ->SetBoolDefault(false)
      .AddCondition("Solver.Electrical", "Enable", {});
  generic.Lookup("Solver.Luminescence.Enable")
      ->SetBoolDefault(false)
      .AddConditionText("not determined by solution type, or if photon recycling is enabled");
}

void DeclareBulkMesh(ParameterClass& generic, const ParameterClass& mesh) {
  ParameterClass& bulkMesh = *generic.Lookup("Bulk.Mesh");
  bulkMesh.AddCondition("Domain", "DeviceType", {"semiconductor device", "resistive device"}).MergeChildren(mesh);
  // Builds the keys dxmin, dxmax, dymin and dymax; there is no z pair. None of these gets a
  // default here, whereas dedgemin below starts at 1 um.
  for (const char* axis : {"x", "y"}) {
    bulkMesh.Lookup(std::string("d") + axis + "min")
        ->SetDouble("um")
        .SetBounds(0.1, false, 10, false, true)
        .AddCondition("", "Quality", {"user"});
    bulkMesh.Lookup(std::string("d") + axis + "max")
        ->SetDouble("um")
        .SetBounds(1, false, 1e4, false, true)
        .AddCondition("", "Quality", {"user"});
  }
  bulkMesh.Lookup("dedgemin")
      ->SetDoubleDefault(1, "um")
      .SetBounds(0.1, false, 10, false, true)
      .AddCondition("", "Quality", {"user"});
}

// The conditions form a chain: Solver.Illumination.Enable opens GenerationModelType, its value
// 'Text-Z' or 'SunSolve' opens Optical.FrontIllumination, and that group's Enable, false by
// default, opens Optical.TextZ.FrontZ for a semiconductor device. The rear side goes the same way
// through its own keys.
void DeclareOptical(ParameterClass& generic, const ParameterClass& lumpedOptics) {
  generic.Lookup("Optical.Luminescence")->AddCondition("Solver.Luminescence", "Enable", {});
  generic.Lookup("Optical.Luminescence.ReabsorptionModelType")->SetOptionsDefault({"Text-Z", "ideal"}, "ideal");
  generic.Lookup("Optical.GenerationModelType")
      ->SetOptions({"defined-generation", "Text-Z", "SunSolve"})
      .AddCondition("Solver.Illumination", "Enable", {});
  for (const char* side : {"Front", "Rear"}) {
    const std::string group = std::string("Optical.") + side + "Illumination";
    generic.Lookup(group)->AddCondition("Optical", "GenerationModelType", {"Text-Z", "SunSolve"});
    generic.Lookup(group + ".Enable")->SetBoolDefault(false);
  }
  // Two routes lead here: generation by Text-Z, or luminescence whose reabsorption uses Text-Z.
  // The second keeps the group available under another generation model, for example
  // 'defined-generation'.
  generic.Lookup("Optical.TextZ")
      ->AddCondition("Optical", "GenerationModelType", {"Text-Z"})
      .AddConditionOr("Optical.Luminescence", "ReabsorptionModelType", {"Text-Z"});
  for (const char* side : {"Front", "Rear"}) {
    const std::string z = std::string("Optical.TextZ.") + side + "Z";
    generic.Lookup(z)
        ->AddCondition(std::string("Optical.") + side + "Illumination", "Enable", {})
        .AddCondition("Domain", "DeviceType", {"semiconductor device"});
    generic.Lookup(z + ".Type")
        ->SetOptions({"user", "parameterization", "4n2-limit", "Green02-limit", "2D-grating-limit", "Basore",
                      "from FrontRtot", "from RearRtot", "from FrontRtot and RearRtot", "local"});
  }
  // Four of the ten Type options declared above. The Basore group serves both sides, so one side
  // choosing such a type is enough: FrontZ 'user' with RearZ 'from RearRtot' still opens it.
  const Texts basoreTypes = {"Basore", "from FrontRtot", "from RearRtot", "from FrontRtot and RearRtot"};
  generic.Lookup("Optical.TextZ.Basore")
      ->AddCondition("Optical.TextZ.FrontZ", "Type", basoreTypes)
      .AddConditionOr("Optical.TextZ.RearZ", "Type", basoreTypes);
  for (const char* side : {"Front", "Rear"}) {
    generic.Lookup(std::string("Optical.TextZ.Basore.") + side)->SetSameAs(lumpedOptics.children.at("Internal"));
    const std::string text = std::string("Optical.TextZ.") + side + "Text";
    generic.Lookup(text)
        ->SetSameAs(lumpedOptics.children.at("External"))
        .AddCondition(std::string("Optical.") + side + "Illumination", "Enable", {});
    // Extends the options that came with the External template, so it has to follow SetSameAs.
    generic.Lookup(text + ".Type")->AddOptions({"from Rtot", "detailed", "local"});
  }
}

void DeclareFeatures(ParameterClass& generic, const SettingTemplates& t) {
  // Merges the common feature template before the kind's own settings, and returns the node so
  // that the caller can chain more, as PadFeature does with its condition.
  const auto feature = [&](const char* name, const char* index, const char* help, const ParameterClass& kind) {
    return &generic.Lookup(name)->SetIndexed(index).SetDescription(help).MergeChildren(t.feature).MergeChildren(kind);
  };
  feature("SkinFeature", "iskin", "skin features", t.skin);
  feature("ContactFeature", "icont", "contact features", t.contactResistivity);
  feature("MetalFeature", "imet", "metal features", t.metal);
  feature("PadFeature", "imet", "pad features", t.pad)
      ->AddCondition("Solver.Electrical", "MetalModelType", {"finite-differences"});
  // Does not go through the helper above: a probe takes its own template alone, without the common
  // feature settings.
  generic.Lookup("Probe")
      ->SetIndexed("iprobe")
      .MergeChildren(t.probe)
      .SetDescription(
          "a probe senses the surface potential at the defined position; a scalar output for the skin "
          "potential, or, if a metal feature is present, of the metal potential is produced");
}

}  // namespace

// Both trees are finalized after the last declaration, so Finalize works on the finished
// catalogue. The call counter lets a test check how often the catalogue was built.
void TestSettingsClass::DeclareGeneric() {
  ++declareGenericCalls;
  DeclareGlobalSettings(globalTree);
  DeclareDomainAndSolver(genericTree);
  DeclareBulkMesh(genericTree, templates.mesh);
  DeclareOptical(genericTree, templates.lumpedOptics);
  DeclareFeatures(genericTree, templates);
  globalTree.Finalize();
  genericTree.Finalize();
  genericTree.syntaxName = "generic";
  // Taken after both trees are complete, since a value read earlier would be out of date once more
  // nodes are declared. With nodeCounter at 500 the threshold becomes 499.
  SettingsRegistry::declaredThreshold = SettingsRegistry::nodeCounter - 1;
}
