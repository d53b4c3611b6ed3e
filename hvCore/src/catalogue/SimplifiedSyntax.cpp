// Selection of the simplified-syntax tree and the declaration steps both kinds of tree share.
#include "catalogue/SimplifiedSyntax.h"

#include "catalogue/SimplifiedSyntaxSteps.h"

// Builds the settings tree of a simplified syntax from parts that already exist: groups of the
// generic tree and the setting templates. SelectSyntaxTree drives it, emptying the tree, handing
// it to one of two declaring functions, then finalizing it and storing the name. The other
// functions are steps for those declarations; they change the simplified tree and read the generic
// tree and templates through const references, so both must be declared beforehand. Order matters
// within a skin: it is copied first, then given its switch, then gated.
ParameterClass& DeclareCopy(ParameterClass& tree, const std::string& path, const ParameterClass& source,
                            const std::string& sameAsText) {
  return tree.Lookup(path)->SetSameAs(source).SetSameAsText(sameAsText);
}

// The disabling loop has to follow the Optical copy, because it searches the simplified tree for
// the twelve illumination paths (two sides, six settings) that the copy brings in.
void DeclareGenericCopies(ParameterClass& tree, const ParameterClass& generic) {
  const auto copy = [&](const std::string& name, const std::string& sameAsText) {
    ParameterClass& node = *tree.Lookup(name);
    const auto source = generic.children.find(name);
    // A generic tree without the group leaves an empty copy rather than failing.
    node.SetSameAs(source == generic.children.end() ? node : source->second).SetSameAsText(sameAsText);
  };
  copy("Solver", "same as 'generic' Solver settings");
  copy("ExternalCircuit", "same as 'generic' ExternalCircuit settings");
  copy("Bulk", "same as 'generic' Bulk settings");
  copy("Optical", "same as 'generic' Optical settings, except that illumination shape settings are not supported");
  // The simplified trees place the illumination themselves.
  for (const char* side : {"Optical.FrontIllumination.", "Optical.RearIllumination."})
    for (const char* setting : {"Shape", "PositionX", "PositionY", "SizeX", "SizeY", "Diameter"})
      DisableSetting(tree, std::string(side) + setting);
  copy("Thermal", "same as 'generic' Thermal settings");
}

void DeclareProbeAndMaterial(ParameterClass& tree, const ParameterClass& generic,
                             const SettingTemplates& templates) {
  tree.Lookup("Probe")
      ->SetIndexed("iprobe")
      .MergeChildren(templates.probe)
      .SetDescription(
          "a probe senses the surface potential at the defined position; a scalar output for the skin "
          "potential, or, if a metal feature is present, of the metal potential is produced");
  ParameterClass& material = *tree.Lookup("Material");
  // As in DeclareGenericCopies, a generic tree without Material makes the node its own source, so
  // the end iterator is not dereferenced.
  const auto source = generic.children.find("Material");
  material.SetSameAs(source == generic.children.end() ? material : source->second)
      .SetSameAsText("same as 'generic' Material settings");
}

ParameterClass& DeclareSkinCopy(ParameterClass& tree, const std::string& path, const SettingTemplates& templates) {
  return DeclareCopy(tree, path, templates.skin, kSkinSameAsText);
}

ParameterClass& DeclareFirstEnable(ParameterClass& skin) {
  ParameterClass& enable = skin.Lookup("Enable")->SetBoolDefault(false);
  // Groups list their children by node id; -1 comes before every declared node.
  enable.nodeId = -1;
  return enable;
}

// Reaches just the direct children present at the time of the call, so settings added to the skin
// later are not gated. Enable is left out because it would otherwise depend on itself.
void GateOnEnable(ParameterClass& skin) {
  for (auto& [key, child] : skin.children)
    if (key != "Enable" && key != "Layer") child.AddCondition(".", "Enable", {});
}

// A path that finds no node is skipped silently, which lets the call work on the empty Optical
// group left by a generic tree without one.
void DisableSetting(ParameterClass& node, const std::string& path) {
  if (ParameterClass* setting = node.FindNode(path)) setting->disabled = true;
}

int32_t SelectSyntaxTree(ParameterClass& simplified, const std::string& syntaxName, const ParameterClass& generic,
                         const SettingTemplates& templates) {
  int32_t syntaxIndex = SyntaxIndex::Generic;
  // Clearing first keeps groups of the previously selected syntax from surviving beside the new
  // ones.
  simplified.Clear();
  if (syntaxName == kContactUnitCellSyntax || syntaxName == kContactFullCellSyntax)
    DeclareContactCellSyntax(simplified, syntaxName, generic, templates, syntaxIndex);
  else
    DeclareIBCSyntax(simplified, syntaxName, generic, templates, syntaxIndex);
  simplified.Finalize();
  simplified.syntaxName = syntaxName;
  return syntaxIndex;
}
