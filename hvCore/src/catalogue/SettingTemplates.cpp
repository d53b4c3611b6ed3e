#include "catalogue/SettingTemplates.h"

#include <climits>

#include "catalogue/TemplateDeclarations.h"
#include "settings/SettingsRegistry.h"

void DeclareSettingTemplates(SettingTemplates& templates) {
  // A threshold left by an earlier declaration on this thread would make the merges below
  // drop template children.
  SettingsRegistry::declaredThreshold = INT32_MAX;
  DeclareRecombinationTemplate(templates.recombination);
  DeclareMeshTemplate(templates.mesh);
  DeclareFeatureTemplate(templates.feature);
  DeclareContactResistivityTemplate(templates.contactResistivity);
  DeclareDopingProfileTemplate(templates.dopingProfile);
  DeclareSurfaceRecombinationTemplate(templates.surfaceRecombination);
  DeclareSkinModelsAndSheetResistance(templates.skin);
  // Created only now, so its nodes follow the skin's first stretch; it lives to the end of
  // the pass and nothing refers to it afterwards.
  ParameterClass lumpedRecombination;
  DeclareLumpedRecombinationTemplate(lumpedRecombination);
  DeclareSkinLumpedElectrical(templates.skin, lumpedRecombination);
  DeclareLumpedOpticsTemplate(templates.lumpedOptics);
  DeclareSkinOpticsLayersAndDetailed(templates.skin, templates);
  DeclareMetalTemplate(templates.metal);
  DeclarePadTemplate(templates.pad);
  DeclareProbeTemplate(templates.probe);
}
