// The Text-Z settings of the generic catalogue: light trapping (the pathlength enhancement
// factor Z) per side, the Basore internal optics, and per side the external transmission
// Text with its thin-film model and the measured total reflection Rtot.
#include <string>
#include <vector>

#include "catalogue/GenericCatalogueParts.h"

namespace {

using Texts = std::vector<std::string>;

// Conditions match option values by their text, so this one constant serves both the option list
// of the light-trapping type and the conditions in DeclareBasore, DeclareSideText and
// DeclareSideRtot. A second spelling in one of those places would leave a condition that no
// selectable option can meet.
const char* const kBothRtot = "from FrontRtot and RearRtot";

// The settings of one side's light trapping, declared into a template group outside the tree.
void DeclareLightTrappingTemplate(ParameterClass& trapping) {
  // Conditions elsewhere test these option texts literally. DeclareSideText and DeclareSideRtot
  // even assemble them, as "from " + "Front" + "Rtot", so renaming an option means following it
  // there too. The similar 'from Rtot' is not a light-trapping option but belongs to the Type of
  // FrontText and RearText.
  trapping.Lookup("Type")
      ->SetOptions({"user", "parameterization", "4n2-limit", "Green02-limit", "2D-grating-limit", "Basore",
                    "from FrontRtot", "from RearRtot", kBothRtot, "local"})
      .SetDescription(
          "how to define light-trapping / the pathlength enhancement factor; 'local' means using the "
          "internal "
          "optical properties of the skins, which means using the Basore model in case of lumped internal "
          "optical properties; the 'from Rtot' options fit the Basore model to Rtot (may be fitted to both "
          "sides Rtot for better fit accuracy)");
  // The empty base path names the sibling Type, so after the merge FrontZ.LatticeSpacing follows
  // FrontZ.Type and RearZ.LatticeSpacing follows RearZ.Type. A path from the root would tie both
  // sides to the same controlling setting.
  trapping.Lookup("LatticeSpacing")
      ->SetDouble("um")
      .SetBounds(0.1, false, 10, false, true)
      .AddCondition("", "Type", {"2D-grating-limit"})
      .SetDescription("lattice spacing (period) of the two-dimensional grating of the grating limit");
  trapping.Lookup("LatticeType")
      ->SetOptionsDefault({"hexagonal", "square"}, "hexagonal")
      .AddCondition("", "Type", {"2D-grating-limit"})
      .SetDescription(
          "lattice of the two-dimensional grating: 'square' e.g. for inverted pyramids, 'hexagonal' e.g. for "
          "honeycomb textures");
  // The curve runs over absorption coefficients from 0 to 1e7 cm-1 with Z values from 1 to 100;
  // the lower limit of 1 is shared with Z0, Zinf and Zp below.
  trapping.Lookup("User")
      ->DeclareCurve("cm-1", " ", 0, true, 1e7, false, false, 1, false, 100, false, true)
      .AddCondition("", "Type", {"user"})
      .SetDescription("define Z as a function of absorption coefficient [cm-1]");
  // The three parameters differ only in name, upper bound and help text: Z0 may go up to 100, Zinf
  // and Zp up to 10. A further parameter of the same kind needs just another row.
  const struct {
    const char* name;
    double upper;
    const char* help;
  } parameters[] = {
      {"Z0", 100, "Z parameter representing the low absorption limit (near band gap)"},
      {"Zinf", 10, "Z parameter representing the high absorption limit"},
      {"Zp", 10, "parameter influencing the trend between Z0 and Zinf"},
  };
  for (const auto& row : parameters)
    trapping.Lookup(row.name)
        ->SetDouble(" ")
        .SetBounds(1, true, row.upper, false, true)
        .AddCondition("", "Type", {"parameterization"})
        .SetDescription(row.help);
}

// The side is needed: light falls on it, luminescence is detected through it, or the QE curve
// is taken on it.
ParameterClass& WhileSideIsUsed(ParameterClass& group, const std::string& side, const std::string& plane) {
  // Conditions are folded from left to right, so a condition chained to the returned node
  // restricts the whole set of alternatives, while one placed before the alternatives could be
  // bypassed by them. The side is passed twice because the group is called "FrontIllumination" but
  // the option value is "front". Example: with front illumination only and DetectionSide 'rear',
  // the rear groups are still needed.
  return group.AddCondition("Optical." + side + "Illumination", "Enable", {})
      .AddConditionOr("Optical.Luminescence", "DetectionSide", {plane})
      .AddConditionOr("Solver.QECurve", "Side", {plane});
}

void DeclareLightTrapping(ParameterClass& textZ) {
  // Both sides are filled from one template, so a change to it reaches FrontZ and RearZ alike.
  // What differs per side, the use condition and the description, is set on the receiving groups
  // after the merge.
  ParameterClass trapping;
  DeclareLightTrappingTemplate(trapping);
  // The device type is added last so that it limits all three alternatives of WhileSideIsUsed.
  // Placed first, an active QE curve or luminescence detection on this side would switch the group
  // on for other device types as well.
  WhileSideIsUsed(textZ.Lookup("FrontZ")->MergeChildren(trapping), "Front", "front")
      .AddCondition("Domain", "DeviceType", {"semiconductor device"})
      .SetDescription("light-trapping / pathlength enhancement settings for front illumination");
  WhileSideIsUsed(textZ.Lookup("RearZ")->MergeChildren(trapping), "Rear", "rear")
      .AddCondition("Domain", "DeviceType", {"semiconductor device"})
      .SetDescription("light-trapping / pathlength enhancement settings for rear illumination");
}

// Holds while either side's light trapping takes one of the values.
ParameterClass& WhileEitherZ(ParameterClass& node, const Texts& values) {
  // Both paths start at the root, so the helper works for nodes at different depths, such as the
  // Basore group and the FacetAngle inside a side's Text.
  return node.AddCondition("Optical.TextZ.FrontZ", "Type", values)
      .AddConditionOr("Optical.TextZ.RearZ", "Type", values);
}

void DeclareBasore(ParameterClass& textZ, const ParameterClass& internalOptics) {
  // The three Rtot options are listed next to 'Basore' because they fit the same model to a
  // measurement and so need its settings too. One side is enough: with FrontZ on 'Basore' and
  // RearZ on 'user', the whole group with both its Front and Rear part is in use.
  WhileEitherZ(*textZ.Lookup("Basore"), {"Basore", "from FrontRtot", "from RearRtot", kBothRtot})
      .SetDescription("settings to calculate light trapping (Z) via the extended Basore model");
  for (const char* side : {"Front", "Rear"})
    textZ.Lookup(std::string("Basore.") + side)->SetSameAs(internalOptics);
  // The last alternative decides the left-to-right fold: with the Basore model on either side
  // these are active whatever the copied conditions say.
  for (const char* side : {"Front", "Rear"})
    for (const char* name : {"RintIdeal", "Rint", "RintFirstEnable"})
      WhileEitherZ(*textZ.Lookup(std::string("Basore.") + side + "." + name), {"Basore"});
}

// The copies bring in the nodes that DeclareSideText later extends, among them the Type with its
// lumped options, so this has to run before it.
void DeclareSideTexts(ParameterClass& textZ, const ParameterClass& externalOptics) {
  WhileSideIsUsed(textZ.Lookup("FrontText")->SetSameAs(externalOptics), "Front", "front")
      .SetDescription("external transmission of the front side");
  WhileSideIsUsed(textZ.Lookup("RearText")->SetSameAs(externalOptics), "Rear", "rear")
      .SetDescription("external transmission of the rear side");
}

// The angle is asked for with 'Rantex' alone, since 'Rantex-default' already fixes the facets at
// 54.74 degrees and 'planar' has none. The condition names a sibling, so the calling group must
// declare its own SurfaceMorphology; Detailed and Rtot both do.
ParameterClass& TextureAngle(ParameterClass& node) {
  return node.SetDouble("deg")
      .SetBounds(0, true, 90, true, true)
      .AddCondition("", "SurfaceMorphology", {"Rantex"})
      .SetDescription("characteristic angle of texture for detailed optical modeling");
}

// Text of one side: the copied type with its further options, the copied curves limited to
// types other than 'local', and the thin-film stack of the detailed model.
void DeclareSideText(ParameterClass& textZ, const std::string& side) {
  // For side "Front" this gives "Optical.TextZ.FrontText" and "from FrontRtot". The path starts at
  // the root and so can be used unchanged for nodes directly in the group and for the groups below
  // it.
  const std::string textPath = "Optical.TextZ." + side + "Text";
  const std::string fromSide = "from " + side + "Rtot";
  ParameterClass& text = *textZ.Lookup(side + "Text");
  // AddOptions extends the list copied from the lumped optics, where 'Text' and the two subcell
  // limits come from; SetOptions would replace them. The description covers the copied options as
  // well.
  text.Lookup("Type")
      ->AddOptions({"from Rtot", "detailed", "local"})
      .SetDescription(
          "'Text': directly set Text (and Aext and Agen); 'SQ subcell limit': (for tandem only) assume 100% "
          "generation / zero transmission above, and 100% transmission below the subcell material's "
          "band-gap; "
          "'Beer-Lambert subcell limit': (for tandem only) assume zero reflection and parasitic absorption "
          "and "
          "determine Agen from material's absorption coefficient and subcell layer thickness using "
          "Beer-Lambert "
          "law");
  text.Lookup("IncludeShading")
      ->SetBoolDefault(false)
      .AddCondition(textPath, "Type", {"from Rtot"})
      .SetDescription(
          "whether to lump the metal shading fraction determined by the metal correction of Rtot effectively "
          "into Text; this should be enabled e.g. for a 1D simulation with an Rtot measurement including "
          "metal "
          "reflection, to consider the influence of shading on absorption (=generation current) and "
          "transmission");
  // Excluding 'local' instead of listing the allowed types keeps the curve available for 'from
  // Rtot', where Aext still has to be entered by hand, and for types added later.
  text.Lookup("Aext")
      ->AddConditionNot(textPath, "Type", {"local"})
      .SetDescription(
          "absorption in illuminated side films during first light pass (usually non-zero only for "
          "short-wavelength region); if Text is determined from Rtot, Aext must still be defined here, as "
          "Aext "
          "can not (yet) automatically be determined from the total reflection");
  text.Lookup("Agen")->AddConditionNot(textPath, "Type", {"local"});
  // The facet angle serves two purposes: deriving Z from this side's Rtot, and the local or Basore
  // model on this side. The final condition applies to all of these alternatives. Example: FrontZ
  // 'Basore' with FrontText 'Text' activates the front angle, but with FrontText 'local' the last
  // condition fails and the angle is inactive.
  WhileEitherZ(*text.Lookup("FacetAngle"), {fromSide, kBothRtot})
      .AddConditionOr("Optical.TextZ." + side + "Z", "Type", {"local", "Basore"})
      .AddCondition(textPath, "Type", {"Text", "detailed", "from Rtot"});

  // Detailed holds the surface shape and Layer, its sibling, the film stack. Both carry the same
  // condition, because the 'detailed' type takes its input from the two together.
  ParameterClass& detailed = *text.Lookup("Detailed");
  detailed.AddCondition(textPath, "Type", {"detailed"});
  detailed.Lookup("SurfaceMorphology")
      ->SetOptions({"Rantex", "Rantex-default", "planar"})
      .SetDescription(
          "surface morphology of the detailed ray-tracing and transfer-matrix model; 'Rantex-default' means "
          "random pyramids with 54.74 degree facets");
  TextureAngle(*detailed.Lookup("TextureAngle"));

  ParameterClass& layer = *text.Lookup("Layer");
  // Layer is a list, one element per film, indexed by "ilay". The condition sits on the list
  // itself, and the settings of an element carry none of their own here.
  layer.SetIndexed("ilay").AddCondition(textPath, "Type", {"detailed"});
  layer.Lookup("Material")->SetString();
  layer.Lookup("Thickness")
      ->SetDouble("nm")
      .SetBounds(0, true, 3000, false, true)
      .SetDescription("thickness of this optical layer");
  // With the default of 0, no photon absorbed in the film counts as collected. A value of 0.9
  // would credit 90 % of them as current, to the subcell chosen by Cell.
  layer.Lookup("EtaColl")
      ->SetDoubleDefault(0, "frac")
      .SetBounds(0, true, 1, true, false)
      .SetDescription("collection efficiency (=ratio of electrically collected and absorbed photons)");
  DeclareCollectingCell(*layer.Lookup("Cell"));
}

// Rtot of one side: needed to derive this side's Text, or either side's Z from this side's
// reflection or from both.
void DeclareSideRtot(ParameterClass& textZ, const std::string& side) {
  // The measurement can be needed without this side's Text. Example: FrontText 'Text', RearText
  // 'Text', FrontZ 'user' and RearZ 'from FrontRtot' need FrontRtot but not RearRtot; setting
  // RearZ to the option for both sides makes the two curves necessary.
  ParameterClass& rtot = *textZ.Lookup(side + "Rtot");
  rtot.DeclareCurve("nm", " ", 200, false, 2500, false, true, 0, true, 1, true, false)
      .AddCondition("Optical.TextZ." + side + "Text", "Type", {"from Rtot"})
      .AddConditionOr("Optical.TextZ.FrontZ", "Type", {"from " + side + "Rtot"})
      .AddConditionOr("Optical.TextZ.RearZ", "Type", {"from " + side + "Rtot"})
      .AddConditionOr("Optical.TextZ.FrontZ", "Type", {kBothRtot})
      .AddConditionOr("Optical.TextZ.RearZ", "Type", {kBothRtot})
      .SetDescription(
          "measured total reflection, including escape reflection, used for determining Text and / or Z");
  // This node is a child of the curve: Rtot holds the measured data and, below it, the settings
  // for evaluating them. MetalReflectivity depends on this switch through its sibling condition.
  rtot.Lookup("MetalCorrection")
      ->SetBool()
      .SetDescription(
          "automatically correct Rtot for metal reflection and thereby determine metal shading fraction "
          "(assumes metal-free Reflection to be zero at mimimum Rtot); set to 0 if Rtot was measured on a "
          "non-metallized region");
  rtot.Lookup("MetalReflectivity")
      ->DeclareCurveConst("nm", " ", 200, false, 2500, false, true, 0, true, 1, true, true, 1)
      .AddCondition("", "MetalCorrection", {})
      .SetDescription("spectral reflectivity of metal")
      .SetMarker(1);
  rtot.Lookup("Extrapolation")
      ->SetOptionsDefault({"const", "linear", "quadratic", "RT-TMM"}, "quadratic")
      .SetDescription(
          "how to to extrapolate (for wavelengths with aW < 4) to discriminate Rext and Resc; 'RT-TMM' fits "
          "a "
          "simple ray-tracing plus TMM simulation assuming a single optical layer with unknown thickness and "
          "n, "
          "assuming k=0 (between reflection minimum and aW = 4) ; 'quadratic' and 'linear' fits the "
          "reflection "
          "between 4 < aW < 12 and extrapolates; 'const' uses the value for aW = 4; this is not working well "
          "for tandem yet");
  // The "." base path means a sibling, just like the empty one, so this follows Extrapolation in
  // the same Rtot group. The other extrapolations work on the curve alone and need no surface
  // shape.
  rtot.Lookup("SurfaceMorphology")
      ->SetOptions({"Rantex-default", "planar", "Rantex"})
      .AddCondition(".", "Extrapolation", {"RT-TMM"})
      .SetDescription(
          "surface morphology assumed by the 'RT-TMM' fit; 'Rantex-default' means random pyramids with 54.74 "
          "degree facets; more advanced fitting of reflection curves is possible as a separate, purely "
          "optical "
          "simulation with the optimiser");
  TextureAngle(*rtot.Lookup("TextureAngle"));
  // Temperature and thickness of the measured sample are kept apart from those of the simulated
  // device, so a reflection curve can be reused for a cell of another thickness, for example
  // measured at 180 um and simulated at 150 um.
  rtot.Lookup("SampleTemperature")
      ->SetDouble("K")
      .SetBounds(280, false, 320, false, true)
      .SetDescription(
          "the temperature of the sample during the reflection measurement (this is not the simulation "
          "temperature)");
  rtot.Lookup("SampleThickness")
      ->SetDouble("um")
      .SetBounds(10, false, 2000, false, true)
      .SetDescription(
          "the thickness of the sample on which reflection was measured (can be different to the simulated "
          "cell's thickness)");
}

}  // namespace

// The order matters. DeclareSideTexts must run before the loop, because DeclareSideText extends
// nodes that come from the copied external optics. The lumped optics must have its Internal and
// External groups filled by then, since both are copied here.
void DeclareTextZSettings(ParameterClass& generic, ParameterClass& lumpedOptics) {
  ParameterClass& textZ = *generic.Lookup("Optical.TextZ");
  DeclareLightTrapping(textZ);
  DeclareBasore(textZ, *lumpedOptics.Lookup("Internal"));
  DeclareSideTexts(textZ, *lumpedOptics.Lookup("External"));
  for (const char* side : {"Front", "Rear"}) {
    DeclareSideText(textZ, side);
    DeclareSideRtot(textZ, side);
  }
}
