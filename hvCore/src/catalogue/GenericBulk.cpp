// The Bulk group: the wafer's mesh (the mesh template plus lateral element sizes), its
// exclusion from a resistive device, its electrical model with recombination (the
// recombination template plus lifetime images), its material and its background doping.
#include <string>
#include <utility>

#include "catalogue/GenericCatalogue.h"

namespace {

// These spellings are matched against the value of Domain.DeviceType in the conditions below, so
// they have to equal its option texts exactly. A spelling that differs would leave the settings
// that depend on it inactive.
const char* const kSemiconductorDevice = "semiconductor device";
const char* const kResistiveDevice = "resistive device";
const char* const kSemiconductorSkin = "semiconductor skin";

// The shared template is merged first and the wafer's lateral sizes are then added to the bulk's
// copy, so the template itself does not gain them. The sizes depend on a sibling Quality that is
// not declared here and has to arrive with the merge.
void DeclareBulkMesh(ParameterClass& bulk, const ParameterClass& meshTemplate) {
  ParameterClass& mesh = *bulk.Lookup("Mesh");
  mesh.AddCondition("Domain", "DeviceType", {kSemiconductorDevice, kResistiveDevice}).MergeChildren(meshTemplate);
  const struct {
    const char* name;
    double lower;
    double upper;
    const char* help;
  } lateral[] = {
      {"dxmin", 0.1, 10, "minimum lateral element size; x - direction"},
      {"dxmax", 1, 10000, "maximum lateral element size; x - direction"},
      {"dymin", 0.1, 10, "minimum lateral element size; y - direction"},
      {"dymax", 1, 10000, "maximum lateral element size; y - direction"},
  };
  // The unit is set before the bounds, so the limits in the table are read in micrometres; bounds
  // given ahead of the unit would hold in the internal unit. These sizes get no default, so a user
  // who selects the 'user' quality has to supply them.
  for (const auto& row : lateral)
    mesh.Lookup(row.name)
        ->SetDouble("um")
        .SetBounds(row.lower, false, row.upper, false, true)
        .AddCondition("", "Quality", {"user"})
        .SetDescription(row.help);
  // In contrast to the sizes in the table, this one has a default, 1 um, which lies inside its
  // range of 0.1 to 10 um.
  mesh.Lookup("dedgemin")
      ->SetDoubleDefault(1, "um")
      .SetBounds(0.1, false, 10, false, true)
      .AddCondition("", "Quality", {"user"})
      .SetDescription("minimum lateral element size at non-symmetry edges");
}

// The equivalent-circuit bulk is given by semiconductor properties or by a J0.
void DeclareBulkEquivalentCircuit(ParameterClass& electrical) {
  // This condition sits on the whole group, so the recombination settings added to it later fall
  // under the same switch.
  electrical.AddCondition("Solver.Electrical", "Enable", {});
  // The choice exists for the equivalent-circuit bulk alone. Its default, 'semiconductor
  // properties', also keeps the recombination group active, because DeclareBulkRecombination names
  // that value as one of its alternatives; choosing 'J0' activates J0 and J0Ideality instead.
  electrical.Lookup("EQCInputType")
      ->SetOptionsDefault({"semiconductor properties", "J0"}, "semiconductor properties")
      .AddCondition("Solver.Electrical", "BulkModelType", {"equivalent-circuit"})
      .SetDescription(
          "how to define the bulk properties in case of equivalant-circuit bulk modeling; either via the "
          "semiconductor properties same as for drift-diffusion (band-gap, DOS, SRH defects etc.) or via an "
          "effective J0");
  electrical.Lookup("J0")
      ->SetDouble("A/cm2")
      .AddCondition("", "EQCInputType", {"J0"})
      .SetDescription("J0 value effectively representing bulk recombination");
  electrical.Lookup("J0Ideality")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0, true, 2, false, true)
      .AddCondition("", "EQCInputType", {"J0"});
}

void DeclareLifetimeImages(ParameterClass& recombination) {
  // The group must be a child of the recombination group, because its condition looks for a
  // sibling called Type. That Type accepts 'lifetime-images' through the option
  // DeclareBulkRecombination appends just before calling this function.
  ParameterClass& images = *recombination.Lookup("LifetimeImages");
  images.AddCondition("", "Type", {"lifetime-images"}).SetMarker(1);
  ParameterClass& list = images.Lookup("ImageList")
                             ->SetIndexed("iimg")
                             .SetDescription(
                                 "list of lifetime images at different illumination intensities / generation rates");
  list.Lookup("File")
      ->SetFile(1)
      .SetDescription(
          "name of image file containing bulk lifetime as a 2D array either as *.tif file or as delimited ascii "
          "text file; unit of lifetime must be microseconds; expects total lifetime including intrinsic "
          "recombination");
  // Each image belongs to one generation rate, so a list of images gives a lifetime curve over
  // injection for each pixel. There is no default, as the rate cannot be told from the image file.
  list.Lookup("GenerationRate")
      ->SetDouble("cm-3s-1")
      .SetBounds(1e10, false, 1e20, false, true)
      .SetDescription("generation rate for this image");
  // The image file holds values per pixel, so this length gives the map its physical size: 1000
  // pixels of 160 um span 16 cm.
  images.Lookup("PixelSize")
      ->SetDouble("um")
      .SetBounds(1, false, 1000, false, true)
      .SetDescription("size of the square area represented by one pixel");
  images.Lookup("SplitIntrinsic")
      ->SetBoolDefault(true)
      .SetDescription(
          "splits the lifetime into the intrinsc part (Auger and radiative recombination) and remaining "
          "extrinsic part; useful for more physical loss analysis and extrapolation in high-injection; must be "
          "disabled if the lifetime exceeds the intrinsic limit; WARNING: must be enabled when detailed skins "
          "are used, as Auger recombination due to high doping will otherwise be missing");
  images.Lookup("MinimumLifetime")
      ->SetDoubleDefault(1, "us")
      .SetBounds(0.01, false, 10, false, true)
      .SetDescription(
          "minimum local lifetime applied as a lower cut-off when importing lifetime images; (very low local "
          "lifetime values can result in convergence problems)");
  images.Lookup("Smoothing")->SetBoolDefault(true).SetDescription("smooth each pixel's lifetime-curve");
  // The value is a fraction, not a percentage. With neighbours of 100 and 200 us the average is
  // 150 us; at a threshold of 0.2 a value of 200 us deviates by 0.33 and becomes 150 us, while at
  // the default of 1 it would have to exceed 300 us.
  images.Lookup("OutlayerThreshhold")
      ->SetDoubleDefault(1, "frac")
      .SetBounds(0, true, 1, false, true)
      .SetDescription(
          "threshhold for outlayer removal: if a pixel's lifetime value deviates more than this percentage from "
          "the average of the two neighboring injection level one's, it is set to this average; set to a very "
          "high value to effectively disable outlayer removal");
}

// Recombination matters wherever the bulk is modelled as a semiconductor: in a skin device,
// in the drift-diffusion bulk models, and in an equivalent circuit given by semiconductor
// properties. Only the copy's Type learns 'lifetime-images'; the template keeps its list.
void DeclareBulkRecombination(ParameterClass& electrical, const ParameterClass& recombinationTemplate) {
  ParameterClass& recombination = *electrical.Lookup("Recombination");
  // The three conditions are alternatives, so one match is enough. The merge has to come before
  // the Type lookup below, since the list being extended is the one that arrives with the
  // template.
  recombination.AddCondition("Domain", "DeviceType", {kSemiconductorSkin})
      .AddConditionOr("Solver.Electrical", "BulkModelType", {"quasi-neutral", "full"})
      .AddConditionOr("", "EQCInputType", {"semiconductor properties"})
      .MergeChildren(recombinationTemplate);
  recombination.Lookup("Type")->AddOptions({"lifetime-images"});
  DeclareLifetimeImages(recombination);
}

void DeclareBackgroundDoping(ParameterClass& bulk) {
  ParameterClass& doping = *bulk.Lookup("BackgroundDoping");
  // The choice is inactive in a resistive device, which leaves Resistivity as the one doping input
  // there. The material requirement belongs to the resistivity option because a resistivity
  // translates into a dopant concentration only through the mobility.
  doping.Lookup("SettingType")
      ->SetOptionsDefault({"dopingtype-resistivity", "NA-ND"}, "NA-ND")
      .AddCondition("Domain", "DeviceType", {kSemiconductorDevice, kSemiconductorSkin})
      .SetDescription(
          "whether doping is set via the doping type and a resistivity value, or directly via acceptor and "
          "donor concentrations")
      .AddMaterialRequirement({"MobilityModel"}, "dopingtype-resistivity");
  doping.Lookup("DopingType")
      ->SetOptions({"n-type", "p-type"})
      .AddCondition("", "SettingType", {"dopingtype-resistivity"})
      .SetDescription("doping type");
  // Bulk.Exclude is active only in resistive devices, so the first condition holds exactly for
  // a resistive device whose bulk is kept.
  doping.Lookup("Resistivity")
      ->SetDouble("Ohmcm")
      .SetBounds(0.1, false, 100, false, true)
      .AddConditionNot("..", "Exclude", {})
      .AddConditionOr("", "SettingType", {"dopingtype-resistivity"});
  // The deduced pair type turns both literals into plain character pointers, so the two entries
  // share one type although their texts differ in length; the braced list could not be iterated
  // otherwise.
  for (const auto& [name, help] : {std::pair{"NA", "acceptor concentration"}, std::pair{"ND", "donor concentration"}})
    doping.Lookup(name)
        ->SetDouble("cm-3")
        .SetBounds(0, true, 1e17, false, false)
        .AddCondition("", "SettingType", {"NA-ND"})
        .SetDescription(help);
}

}  // namespace

void DeclareBulkSettings(ParameterClass& generic, SettingTemplates& templates) {
  ParameterClass& bulk = *generic.Lookup("Bulk");
  DeclareBulkMesh(bulk, templates.mesh);
  bulk.Lookup("Exclude")
      ->SetBoolDefault(false)
      .AddCondition("Domain", "DeviceType", {kResistiveDevice})
      .SetDescription(
          "whether to exclude bulk from solution domain within a resistive device simulation; useful e.g. for "
          "efficient emitter TLM simulation");
  // Looking the group up here, ahead of Material, fixes its place in the listing, although its
  // recombination settings are filled in afterwards.
  ParameterClass& electrical = *bulk.Lookup("Electrical");
  DeclareBulkEquivalentCircuit(electrical);
  bulk.Lookup("Material")->SetStringDefault("Si");
  // Declared after the material, listed inside the electrical group.
  DeclareBulkRecombination(electrical, templates.recombination);
  DeclareBackgroundDoping(bulk);
}
