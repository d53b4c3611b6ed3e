// The Optical group of the generic catalogue up to the Text-Z light trapping: luminescence
// detection, generation model, defined generation, illumination and the SunSolve import.
#include <string>
#include <vector>

#include "catalogue/GenericCatalogueParts.h"

namespace {

using Texts = std::vector<std::string>;

// The list is built on the first call and then shared by reference. Keeping it in one place
// ensures that the front, rear and monochromatic illumination react to the same generation models.
const Texts& TextZAndSunSolve() {
  static const Texts models = {"Text-Z", "SunSolve"};
  return models;
}

void DeclareLuminescenceDetection(ParameterClass& optical) {
  ParameterClass& luminescence = *optical.Lookup("Luminescence");
  luminescence.AddCondition("Solver.Luminescence", "Enable", {});
  // Choosing 'Text-Z' here also activates the TextZ group, through the alternative condition in
  // DeclareOpticalSettings, even when the generation itself is not modelled with Text-Z.
  luminescence.Lookup("ReabsorptionModelType")
      ->SetOptionsDefault({"Text-Z", "ideal"}, "ideal")
      .SetDescription(
          "how to account for reasborption: either modeled via the 'Text-Z' model, or assuming ideal "
          "Lambertian surfaces");
  luminescence.Lookup("Scale")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0, true, 1e15, false, true)
      .SetDescription(
          "simply scales the resulting luminescence signal; useful to calibrate to experimental units like "
          "counts / pixel / second");
  // One steradian is already a wide cone: from 2 pi (1 - cos a) = 1 it has a half-angle of about
  // 33 degrees. Zero is the lower limit and 1 serves as both upper limit and default.
  luminescence.Lookup("OpticsAcceptanceAngle")
      ->SetDoubleDefault(1, "sr")
      .SetBounds(0, false, 1, false, true)
      .SetDescription(
          "solid angle of acceptance of the detection optics in steradian, should not be larger than one as "
          "a "
          "large value will invalidate some modeling assumptions");
  luminescence.Lookup("OpticsTransmission")
      ->DeclareCurveConst("nm", " ", 250, false, 1800, false, true, 0, true, 1, true, false, 1)
      .SetDescription("spectral transmission of the detection optics, including filter transmission");
  // The dotted name places Type inside a SensorEQE group next to User, which is why the curve
  // below can refer to it as a sibling.
  luminescence.Lookup("SensorEQE.Type")
      ->SetOptionsDefault({"typical-Si", "user"}, "typical-Si")
      .SetDescription(
          "EQE of the sensor / camera / detector; 'typical-Si' assumes Lambert-Beer absorption in a 55um "
          "thick "
          "Si sensor");
  luminescence.Lookup("SensorEQE.User")
      ->DeclareCurve("nm", " ", 250, false, 1800, false, true, 0, true, 1, true, true)
      .AddCondition("", "Type", {"user"});
  luminescence.Lookup("DetectionSide")
      ->SetOptionsDefault({"front", "rear"}, "front")
      .SetDescription("on which side the luminescence signal should be detected");
  luminescence.Lookup("WavelengthRangeType")
      ->SetOptionsDefault({"auto", "user"}, "auto")
      .SetDescription("defines at which wavelengths to perform luminescence modeling");
  // The bounds limit the wavelengths in the list to between 250 and 1500 nm, a narrower span than
  // the 1800 nm of the two detector curves above.
  luminescence.Lookup("WavelengthRangeUser")
      ->SetDoubleVector("nm")
      .SetBounds(250, false, 1500, false, true)
      .AddCondition("", "WavelengthRangeType", {"user"})
      .SetDescription("user-defined wavelength range");
}

// A uniform generation current density. Its bounds are set before its unit and so hold in
// A/cm2, the internal unit: the upper warning bound is 100 A/cm2, not 100 mA/cm2.
ParameterClass& UniformCurrentDensity(ParameterClass& node) {
  node.SetBounds(0, true, 100, false, true);
  // The node is returned without a unit, and the callers set it next. An input of 40 mA/cm2 is
  // then compared as 0.04 A/cm2 with the limit of 100.
  return node.AddCondition("", "Type", {"uniform-Jgen"});
}

void DeclareGeneration(ParameterClass& optical) {
  // There is no default, so an illuminated simulation has to name its generation model. The choice
  // decides which of the groups DefinedGeneration, the illumination groups, TextZ and SunSolve
  // become active.
  optical.Lookup("GenerationModelType")
      ->SetOptions({"defined-generation", "Text-Z", "SunSolve"})
      .AddCondition("Solver.Illumination", "Enable", {})
      .SetDescription(
          "how to model generation, either by user-defined generation rate, or using the Text-Z model; if "
          "selecting 'SunSolve', ray-tracing results from the SunSolve ray tracer can be easily imported to "
          "Helvar3");
  ParameterClass& defined = *optical.Lookup("DefinedGeneration");
  defined.AddCondition("", "GenerationModelType", {"defined-generation"})
      .SetDescription("settings for user-defined generation rate");
  defined.Lookup("Type")
      ->SetOptions({"uniform-G", "uniform-Jgen", "profile"})
      .SetDescription(
          "how to define the generation rate, either uniform with user-defined generation rate or current "
          "density, or from generation profile");
  // Bounds before the unit as for the current densities below; cm-3s-1 is the internal unit.
  defined.Lookup("UniformG")
      ->SetBounds(0, true, 1e19, false, true)
      .SetDouble("cm-3s-1")
      .AddCondition("", "Type", {"uniform-G"})
      .SetDescription("uniform generation rate");
  UniformCurrentDensity(*defined.Lookup("UniformJgen"))
      .SetDouble("mA/cm2")
      .SetDescription(
          "generation current density; for tandem: in the main cell containting the bulk material");
  // The subcell densities default to 0 while the main cell's has no default, so a device without
  // subcells needs just the one value.
  UniformCurrentDensity(*defined.Lookup("UniformJgenFrontSubcell"))
      .SetDoubleDefault(0, "mA/cm2")
      .SetDescription("generation current density in the front subcell(s)");
  UniformCurrentDensity(*defined.Lookup("UniformJgenRearSubcell"))
      .SetDoubleDefault(0, "mA/cm2")
      .SetDescription("generation current density in the rear subcell(s)");
  // The first range is the depth in um, counted from the side given by IlluminationSide, and the
  // second the generation rate. Cumulative is added to this same node below, so it belongs to the
  // profile.
  defined.Lookup("Profile")
      ->DeclareCurve("um", "cm-3s-1", 0, true, 1000, false, false, 0, true, 1e24, false, false)
      .AddCondition("", "Type", {"profile"})
      .SetDescription("generation profile");
  defined.Lookup("Profile.Cumulative")
      ->SetBoolDefault(false)
      .SetDescription(
          "whether the profile is cumulative (recommended for lower numerical error in integral generation "
          "current density)");
  defined.Lookup("IlluminationSide")
      ->SetOptionsDefault({"front", "rear"}, "front")
      .SetDescription(
          "which side of the device is illuminated, i.e. the side which corresponds to the zero depth value "
          "of "
          "the input profile");
  // A defined generation carries no spectrum from which the incident power could be taken, so it
  // is given here. At 100 mW/cm2, an output of 22 mW/cm2 is an efficiency of 22 %; with 0 there is
  // nothing to divide by.
  defined.Lookup("IlluminationIntensity")
      ->SetDoubleDefault(100, "mW/cm2")
      .SetBounds(0, true, 1000, false, false)
      .SetDescription(
          "illumination intensity required for efficiency calculation; set to 0 if unknown to not calculate "
          "efficiency");
  optical.Lookup("CorrectToKnownJgen")
      ->SetBoolDefault(false)
      .AddCondition("Solver.Illumination", "Enable", {})
      .SetDescription(
          "scales the generation profile to match a known generation current density; useful to correct for "
          "numerical errors (from interpolation and integration); note that this is current density AFTER "
          "scaling with FrontIllumination.Scale / RearIllumination.Scale, but before ScaleGeneration");
  // Here the unit precedes the bounds, so the range is 0.1 to 100 mA/cm2, unlike the uniform
  // current densities above, whose limit holds in A/cm2.
  optical.Lookup("Jgen")
      ->SetDouble("mAcm-2")
      .SetBounds(0.1, false, 100, false, true)
      .AddCondition("", "CorrectToKnownJgen", {})
      .SetDescription("known generation current density");
  // This factor acts last, after the side's own Scale and the correction to a known Jgen. With
  // Jgen = 40 mA/cm2 and a factor of 1.02 the simulation uses 40.8 mA/cm2, while the efficiency
  // still refers to the unscaled light.
  optical.Lookup("ScaleGeneration")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0.01, false, 5, false, true)
      .AddCondition("Solver.Illumination", "Enable", {})
      .SetDescription(
          "scales the generation for the main purpose of empirically matching Jsc; this does not scale the "
          "illumination for efficiency calculation: if you want correct efficiency as a function of "
          "illumination (=suns), scale the illumination instead");
}

// The illuminated area: full, or a rectangle or circle placed on the side. Y exists only in
// three-dimensional domains. Neither the illumination template nor the monochromatic group
// gives these settings help texts.
void DeclareIlluminatedArea(ParameterClass& group) {
  group.Lookup("Shape")->SetOptionsDefault({"full", "rectangle", "circle"}, "full");
  // Excluding 'full' covers the rectangle and the circle at once; a further shape added to the
  // list would get a position without a change here.
  group.Lookup("PositionX")
      ->SetDouble("um")
      .SetBounds(-1e6, false, 1e6, false, false)
      .AddConditionNot("", "Shape", {"full"});
  // The two conditions must both hold, so a circle in a two-dimensional domain has a PositionX and
  // a Diameter but no PositionY.
  group.Lookup("PositionY")
      ->SetDouble("um")
      .SetBounds(-1e6, false, 1e6, false, false)
      .AddConditionNot("", "Shape", {"full"})
      .AddCondition("Domain", "Dimensions", {"3"});
  group.Lookup("SizeX")
      ->SetDouble("um")
      .SetBounds(1, false, 1e6, false, true)
      .AddCondition("", "Shape", {"rectangle"});
  group.Lookup("SizeY")
      ->SetDouble("um")
      .SetBounds(1, false, 1e6, false, true)
      .AddCondition("", "Shape", {"rectangle"})
      .AddCondition("Domain", "Dimensions", {"3"});
  group.Lookup("Diameter")
      ->SetDouble("um")
      .SetBounds(1, false, 1e6, false, true)
      .AddCondition("", "Shape", {"circle"});
}

// A monochromatic wavelength and photon flux, both active under the given sibling condition.
void DeclareMonochromaticLight(ParameterClass& group, const char* wavelength, const char* flux,
                               const std::string& controlling, const Texts& values) {
  // The setting names and the controlling sibling are parameters because the two callers differ: a
  // spectrum uses MonoWavelength and MonoFlux under Type 'monochromatic', the separate
  // monochromatic group Wavelength and Flux under its Enable switch.
  group.Lookup(wavelength)
      ->SetDouble("nm")
      .SetBounds(250, false, 2000, false, true)
      .AddCondition("", controlling, values)
      .SetDescription("wavelength for monochromatic illumination");
  // As a guide to the range, 1e17 photons per cm2 and second correspond to about 16 mA/cm2 if each
  // photon yields one collected electron.
  group.Lookup(flux)
      ->SetDouble("cm-2s-1")
      .SetBounds(1e15, false, 1e18, false, true)
      .AddCondition("", controlling, values)
      .SetDescription("photon flux for monochromatic illumination");
}

// The settings of one illuminated side, declared into a template group outside the tree.
void DeclareIlluminationTemplate(ParameterClass& illumination) {
  illumination.Lookup("Enable")->SetBoolDefault(false).SetDescription(
      "enable or disable illumination on the respective side");
  illumination.Lookup("Scale")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0, true, 10, false, false)
      .SetDescription(
          "scaling factor of the illumination; equivalent to suns (only!) if the defined spectrum represents "
          "one sun");
  ParameterClass& spectrum = *illumination.Lookup("Spectrum");
  // The curve has to be declared before its Type is touched, because the type list replaced below
  // is part of it. Wavelengths run from 250 to 5000 nm, far enough to take in the infrared part of
  // a solar spectrum.
  spectrum.DeclareCurve("nm", "mWcm-2nm-1", 250, false, 5000, false, true, 0, true, 100, false, false);
  // A spectrum is never a constant: the curve's type list is replaced, then the built-in
  // spectra are appended with the default.
  spectrum.Lookup("Type")->SetOptions({"XY", "file"});
  spectrum.SetCurveTypeDefault({"AM1.5g", "AM0", "monochromatic"}, "AM1.5g")
      .AddCondition("", "Enable", {})
      .SetDescription("illumination spectrum");
  // The spectrum is passed as the group, not the illumination, so that the sibling Type in the
  // condition is the spectrum's own type.
  DeclareMonochromaticLight(spectrum, "MonoWavelength", "MonoFlux", "Type", {"monochromatic"});
  DeclareIlluminatedArea(illumination);
}

void DeclareIllumination(ParameterClass& optical) {
  ParameterClass illumination;
  DeclareIlluminationTemplate(illumination);
  // Both sides are set up from one template, so a setting added there appears on the front and the
  // rear alike. Illumination starts disabled on both, because the template's Enable defaults to
  // false.
  for (const char* side : {"FrontIllumination", "RearIllumination"})
    optical.Lookup(side)
        ->SetSameAs(illumination)
        .AddCondition(".", "GenerationModelType", TextZAndSunSolve());

  ParameterClass& mono = *optical.Lookup("MonochromaticIllumination");
  mono.AddCondition("", "GenerationModelType", TextZAndSunSolve())
      .SetDescription("additional monochromatic illumination; used e.g. by QE solution types");
  // QE solution types supply this light themselves, so the switch is withdrawn for them. Side,
  // wavelength and flux depend on the switch and are withdrawn with it.
  mono.Lookup("Enable")
      ->SetBoolDefault(false)
      .AddConditionNot("Solver", "SolutionType", {"QE-curve", "skin QE-curve"})
      .SetDescription("enable / disable monochromatic illumination");
  mono.Lookup("Side")
      ->SetOptions({"front", "rear"})
      .AddCondition("", "Enable", {})
      .SetDescription(
          "on which side monochromatic illumination is applied; for a QE-curve, the side is determined by "
          "Solver.QECurve.Side instead");
  // An empty value list makes the condition a test of a boolean switch, here the Enable of this
  // group.
  DeclareMonochromaticLight(mono, "Wavelength", "Flux", "Enable", {});
  DeclareIlluminatedArea(mono);

  // The wavelength range sits in an Illumination group of its own, apart from the front and rear
  // groups, so there is one range for the generation and not one per side.
  optical.Lookup("Illumination.WavelengthRangeType")
      ->SetOptionsDefault({"auto", "user"}, "auto")
      .SetDescription("defines at which wavelengths to solve generation");
  optical.Lookup("Illumination.WavelengthRangeUser")
      ->SetDoubleVector("nm")
      .SetBounds(250, false, 1500, false, true)
      .AddCondition("", "WavelengthRangeType", {"user"})
      .SetDescription("user-defined wavelength range");
}

void DeclareSunSolveImport(ParameterClass& optical) {
  ParameterClass& sunSolve = *optical.Lookup("SunSolve");
  sunSolve.AddCondition("", "GenerationModelType", {"SunSolve"})
      .SetDescription(
          "Define the solar cell's optical properties, excluding illumination settings, via importing a "
          "SunSolve file");
  sunSolve.Lookup("File")->SetFile(2).SetDescription(".sun file exported from SunSolve");
  sunSolve.Lookup("InputType")
      ->SetOptionsDefault({"auto", "Text-Z", "generation-profile"}, "auto")
      .SetDescription(
          "whether to use the generation profile or the Text-Z properties from the SunSolve file; if set to "
          "'auto', Helvar3 chooses the best option (prioritizing Text-Z) depending on availbility of the "
          "data "
          "in the SunSolve file")
      .SetMarker(1);
  // The group is indexed, so the settings below describe one element and are repeated for each
  // layer the user lists.
  ParameterClass& layer = *sunSolve.Lookup("CollectingLayer");
  layer.SetIndexed("icl").SetDescription(
      "list of layers which where used in the SunSunSolve simulation and should contribute to current in the "
      "Helvar3 simulation");
  layer.Lookup("IDType")
      ->SetOptions({"interface", "film", "slab"})
      .SetDescription(
          "wether this layer uses the absorption data of an 'interface', 'film' or 'slab' of the SunSolve "
          "simulation");
  layer.Lookup("ID")->SetStringDefault("").SetDescription(
      "the name of the ID, as it appears in SunSolve (e.g. '2a.1')");
  // The value is a fraction between 0 and 1. A layer whose absorption is worth 2 mA/cm2
  // contributes 1.8 mA/cm2 at an efficiency of 0.9.
  layer.Lookup("EtaColl")
      ->SetDouble(" ")
      .SetBounds(0, true, 1, true, false)
      .SetDescription(
          "the collection efficiency of this layer; this fraction of the non-FCA absorption simulated in "
          "SunSunsolve contributes to current in Helvar3");
  DeclareCollectingCell(*layer.Lookup("Cell"));
}

}  // namespace

// This function stands outside the unnamed namespace, so other source files can declare the same
// choice with identical options and help. The caller provides the node, and the returned reference
// allows conditions to be chained on.
ParameterClass& DeclareCollectingCell(ParameterClass& cell) {
  return cell.SetOptionsDefault({"MainCell", "SubCell"}, "MainCell")
      .SetDescription(
          "only applicable to tandem simulations: defines whether this layer's collected current is "
          "contributing to the main cell (bottom cell) or the subcell (top cell) current");
}

// The calls follow the listing order, with TextZ as the exception: its group is created before the
// SunSolve import and filled after it. Moving the early lookup would change the listing, not the
// conditions.
void DeclareOpticalSettings(ParameterClass& generic, SettingTemplates& templates) {
  ParameterClass& optical = *generic.Lookup("Optical");
  DeclareLuminescenceDetection(optical);
  DeclareGeneration(optical);
  DeclareIllumination(optical);
  // The group and its conditions come now, so that it lists before SunSolve; its settings
  // follow the SunSolve rows.
  optical.Lookup("TextZ")
      ->AddCondition("Optical", "GenerationModelType", {"Text-Z"})
      .AddConditionOr("Optical.Luminescence", "ReabsorptionModelType", {"Text-Z"});
  DeclareSunSolveImport(optical);
  DeclareTextZSettings(generic, templates.lumpedOptics);
}
