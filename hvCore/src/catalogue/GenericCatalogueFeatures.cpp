// The feature and probe groups of the generic catalogue: indexed groups whose elements take
// the feature template's name and geometry and then the settings of their kind.
#include "catalogue/GenericCatalogueParts.h"

void DeclareFeatureSettings(ParameterClass& generic, SettingTemplates& templates) {
  const struct {
    const char* group;
    const char* index;
    const char* help;
    const ParameterClass& kind;
  } features[] = {
      {"SkinFeature", "iskin", "skin features", templates.skin},
      {"ContactFeature", "icont", "contact features", templates.contactResistivity},
      {"MetalFeature", "imet", "metal features", templates.metal},
      // Pads share the index name of the metal features they sit on.
      {"PadFeature", "imet", "pad features", templates.pad},
  };
  for (const auto& feature : features) {
    ParameterClass& group = generic.Lookup(feature.group)->SetIndexed(feature.index);
    // Pads exist only where the metal is part of the transport model.
    if (&feature.kind == &templates.pad)
      group.AddCondition("Solver.Electrical", "MetalModelType", {"finite-differences"});
    // Where both templates hold a group of one name (the geometry of a skin), the second
    // merge adds its children to the first one's.
    group.SetDescription(feature.help).MergeChildren(templates.feature).MergeChildren(feature.kind);
  }
  generic.Lookup("Probe")
      ->SetIndexed("iprobe")
      .MergeChildren(templates.probe)
      .SetDescription(
          "a probe senses the surface potential at the defined position; a scalar output for the skin "
          "potential, or, if a metal feature is present, of the metal potential is produced");
}
