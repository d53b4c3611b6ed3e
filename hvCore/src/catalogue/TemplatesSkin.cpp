// The skin template: skin depth, model types, lumped electrical and optical models, the layer
// stack of a detailed skin with its interfaces and subcells, and the detailed model.
//
// The elements of Layer have the skin root as parent, so a base path made only of dots
// climbs to the skin root: "." from a child of the root, ".." from a child of Lumped,
// Detailed or a layer element, "..." from a child of Lumped.Electrical, "...." from a child of
// Lumped.Optical.External or .Internal. Inside Layer.Interface, ".." climbs to the layer.
#include <string>
#include <vector>

#include "catalogue/TemplateDeclarations.h"

namespace {

// Used both as an option of OpticalModelType and in the conditions that test it. One constant
// keeps the texts identical; a condition with a differing text would not match the option.
const char* const kExternalDetailed = "external-detailed internal-lumped";

// Edge currents of a lumped skin at the four lateral domain edges.
void DeclareEdgeJ02(ParameterClass& electrical) {
  // Each row pairs a parameter name with the word put into its description, so the first row ends
  // in "corners the west solution domain edge". The description starts from a std::string because
  // two character pointers cannot be joined with +.
  const struct {
    const char* name;
    const char* edge;
  } edges[] = {
      {"WestEdgeJ02", "west"}, {"EastEdgeJ02", "east"}, {"NorthEdgeJ02", "north"}, {"SouthEdgeJ02", "south"}};
  for (const auto& row : edges)
    electrical.Lookup(row.name)
        ->SetDoubleDefault(0, "Acm-1")
        .SetBounds(0, true, 5e-8, false, false)
        .SetDescription(std::string("J02edge value, applied where this skin corners the ") + row.edge +
                        " solution domain edge");
}

// The skin's copy of the lumped optics: internal parasitic absorption may come from the
// layers, and with detailed external optics the lumped external settings give way.
void DeclareSkinLumpedOptics(ParameterClass& skin, const ParameterClass& lumpedOptics) {
  // The shared lumped optics are taken over first, since the lines below refine members that come
  // from them. Both values of OpticalModelType are listed because the internal optics remain
  // lumped even when the external optics are detailed.
  skin.Lookup("Lumped.Optical")
      ->SetSameAs(lumpedOptics)
      .AddCondition("..", "OpticalModelType", {"lumped", kExternalDetailed});
  // The rule is given in words because the matching Optical.TextZ entry depends on the side on
  // which the skin is placed, so one fixed path cannot express it.
  skin.Lookup("Lumped.Optical.External")
      ->AddConditionText("this skin's side Text Type in the Optical.TextZ group is set to 'local'");
  // Four dots lead from a member of External through External, Optical and Lumped to the skin
  // root. Only these four settings give way to detailed external optics; the condition is not put
  // on the External group as a whole.
  for (const char* name : {"Type", "Text", "Aext", "Agen"})
    skin.Lookup(std::string("Lumped.Optical.External.") + name)
        ->AddConditionNot("....", "OpticalModelType", {kExternalDetailed});
  // Either side being 'local' is enough, hence the second condition is joined by or. These paths
  // do not start with a dot and name the global Optical group, not something inside the skin.
  skin.Lookup("Lumped.Optical.Internal")
      ->AddCondition("Optical.TextZ.FrontZ", "Type", {"local"})
      .AddConditionOr("Optical.TextZ.RearZ", "Type", {"local"})
      .AddConditionText("this skin is placed at the front or rear side");
  // Extends the options taken over from the lumped optics, so it has to follow SetSameAs. The
  // ApppType of each layer tests the text 'from layers', so both places must change together.
  skin.Lookup("Lumped.Optical.Internal.ApppType")
      ->AddOptions({"from layers"})
      .SetDescription(
          "how to model the skin's internal parasitic absorption; either user-defined fraction per "
          "perpendicular pass, or derived from layer properties");
  // The two paths start from the same place: "...." climbs to the skin root for OpticalModelType,
  // while "" finds ApppType next to this parameter. If Aext already contains 2 % absorption of a
  // layer, leaving this on would count those 2 % twice.
  skin.Lookup("Lumped.Optical.Internal.ApppInFirstPass")
      ->SetBoolDefault(true)
      .AddConditionNot("....", "OpticalModelType", {kExternalDetailed})
      .AddCondition("", "ApppType", {"from layers"})
      .AddConditionText("this skin's side is illuminated")
      .SetDescription(
          "whether parasitic absorption via Appp in the layers of this skin should be accounted for during "
          "the first pass of light; this overlaps with external optics, meaning you must set this parameter "
          "to zero if the parasitic absorption of the layers defined in this skin is already considered in "
          "the external optics (i.e. if contained in 'Text' / 'Aext'); for detailed external optical model "
          "type, external parastic absorption of all layers is already considered, and this setting is "
          "ignored; for a user-defined Appp value, Appp is strictly applied to light-trapping only, i.e. "
          "excluded during the first pass");
}

// Material, conduction type, transport model, sheet resistance, parasitic absorption, doping
// density, activation energy and thickness of one layer.
void DeclareLayerMaterial(ParameterClass& layer) {
  // A near-surface layer is left out because it is part of the bulk and has no material of its
  // own.
  layer.Lookup("Material")
      ->SetStringDefault("Si")
      .AddCondition("", "Type", {"transport", "optical", "lumped-subcell"})
      .SetDescription(
          "the material this layer is made from; set to 'Si' or to a user-defined material name with "
          "properties defined in the Material.User(imat). settings group; will be ignored for a "
          "lumped-subcell layer without detailed modeling of this skin");
  layer.Lookup("ConductionType")
      ->SetOptions({"n-type", "p-type"})
      .AddCondition("", "Type", {"transport"})
      .SetDescription("whether this an electron or hole transport layer");
  // The material requirement is tied to one option: only 'analytic band-bending' needs the three
  // named material models, while the default 'metal-like' can be used without them.
  layer.Lookup("TLModelType")
      ->SetOptionsDefault({"metal-like", "analytic band-bending"}, "metal-like")
      .AddCondition("", "Type", {"transport"})
      .AddCondition("Solver.Electrical", "Enable", {})
      .AddMaterialRequirement({"BandGapModel", "RelativePermittivity", "ElectronAffinity"},
                              "analytic band-bending")
      .SetDescription(
          "whether to assume a constant Fermi-Level in this transport layer ('metal like'), or whether to "
          "analytically account for band-bending when placed next to the near-surface layer");
  // Choosing 'model' has two effects: the material must provide a mobility model, and
  // DopingDensityType below becomes active, since the sheet resistance then depends on the doping
  // density.
  layer.Lookup("RsheetType")
      ->SetOptionsDefault({"user", "model", "disabled"}, "disabled")
      .AddCondition("", "Type", {"transport"})
      .AddMaterialRequirement({"MobilityModel"}, "model")
      .SetDescription("how to determine sheet resistance of this transport layer");
  layer.Lookup("Rsheet")
      ->SetDouble("Ohm")
      .SetBounds(0, true, 1e4, false, true)
      .AddCondition("", "RsheetType", {"user"});
  // "..Lumped.Optical.Internal" climbs to the skin root and then descends to the skin's ApppType,
  // which is a different parameter from this one of the same name. The layer setting applies only
  // once the skin takes its absorption from the layers.
  layer.Lookup("ApppType")
      ->SetOptions({"off", "model", "user"})
      .AddCondition("", "Type", {"transport", "near-surface", "optical"})
      .AddCondition("..Lumped.Optical.Internal", "ApppType", {"from layers"})
      .AddMaterialRequirement({"nkModel", "FCAModel"}, "model")
      .SetDescription(
          "whether to determine internal parasitic absorption of this layer calculated by the material's "
          "optical properties");
  // A fraction, not a percentage: 0.02 means that 2 % is absorbed per perpendicular pass.
  layer.Lookup("Appp")
      ->SetDouble(" ")
      .SetBounds(0, true, 1, true, false)
      .AddCondition("", "ApppType", {"user"})
      .SetDescription("user-defined value for Appp");
  // The first three conditions are alternatives, because a modeled sheet resistance, analytic
  // band-bending and modeled absorption each need a density. The last one removes near-surface and
  // optical layers, which could otherwise get in through ApppType. An optical layer with ApppType
  // 'model', for example, is not asked for a density.
  layer.Lookup("DopingDensityType")
      ->SetOptions({"from DOS and Eact", "user", "profile"})
      .AddCondition("", "RsheetType", {"model"})
      .AddConditionOr("", "TLModelType", {"analytic band-bending"})
      .AddConditionOr("", "ApppType", {"model"})
      .AddConditionNot("", "Type", {"near-surface", "optical"})
      .AddMaterialRequirement({"DOSModel"}, "from DOS and Eact")
      .SetDescription(
          "how to define doping density of this transport layer; 'user' defines a fixed value; 'from DOS and "
          "Eact' calcualtes it from the activation energy and density of states; 'profile' uses the "
          "ActiveProfile settingsgroup (only possible for metal-like transport layer)");
  layer.Lookup("DopingDensity")
      ->SetDouble("cm-3")
      .SetBounds(0, true, 1e22, false, true)
      .AddCondition("", "DopingDensityType", {"user"});
  // Mirrors DopingDensityType: through the density of states, the density can follow from the
  // activation energy or the activation energy from the density. One of the two needs a source of
  // its own, for example a user density of 1e20 cm-3 from which Eact is then derived.
  layer.Lookup("EactType")
      ->SetOptions({"from DOS and doping", "user"})
      .AddCondition("", "DopingDensityType", {"from DOS and Eact"})
      .AddConditionOr("", "TLModelType", {"analytic band-bending"})
      .AddMaterialRequirement({"DOSModel"}, "from DOS and doping");
  layer.Lookup("Eact")
      ->SetDouble("eV")
      .SetBounds(0, true, 1, false, true)
      .AddCondition("", "EactType", {"user"});
  // Given in nm, whereas skin depth and doping profiles use um; the limit of 3000 nm is 3 um. The
  // condition is in words because it combines the layer type with the optical model of the skin.
  layer.Lookup("Thickness")
      ->SetDouble("nm")
      .SetBounds(0, true, 3000, false, true)
      .AddConditionText(
          "if this layer is not a near-surface layer, and not a lumped-subcell layer without detailed "
          "optical modeling of this skin")
      .SetDescription("thickness of this layer");
}

// Builds the total and the active profile from the same template, so both offer the same shapes
// and limits. Their difference is the inactive doping: a total of 1e20 cm-3 with 7e19 cm-3 active
// leaves 3e19 cm-3. Changes to the shared template reach both profiles, whereas additions made
// here concern one of them.
void DeclareLayerProfiles(ParameterClass& layer, const ParameterClass& dopingProfile) {
  layer.Lookup("DopingProfile")
      ->MergeChildren(dopingProfile)
      .AddCondition("", "Type", {"near-surface"})
      .SetDescription(
          "the total doping profile in this layer (e.g. measured by SIMS); if no active profile is defined "
          "additionally, ionization models are applied depending on the incomplete ionization material model "
          "settings to calculate the active profile");
  // The extra option is added after the merge because it extends the curve types that come from
  // the template. It belongs to the active profile only. The alternative condition admits a
  // transport layer whose DopingDensityType is 'profile'.
  layer.Lookup("ActiveProfile")
      ->MergeChildren(dopingProfile)
      .AddCurveTypeOptions({"incomplete-ionization"})
      .AddCondition("", "Type", {"near-surface"})
      .AddConditionOr("", "DopingDensityType", {"profile"})
      .SetDescription(
          "the active doping profile in this layer (e.g. measured by ECV); if both active and total profiles "
          "are defined, the difference is inactive doping which can represent SRH defects; can also be "
          "defined for a metal-like transport layer, which can then be used to calculate Rsheet and Appp per "
          "this profile");
}

// The interface of a layer to the near-surface layer below it, with an optional insulator.
void DeclareLayerInterface(ParameterClass& layer) {
  // Here ".." still means the skin root, because Interface is a direct child of the layer. For the
  // members declared through this reference, one level deeper, the same ".." means the layer.
  // Moving a condition between the two levels therefore changes its target.
  ParameterClass& layerInterface =
      layer.Lookup("Interface")
          ->AddCondition("..", "ElectricalModelType", {"detailed"})
          .AddConditionText("the neighboring layer towards the bulk is a 'near-surface' layer")
          .SetDescription(
              "for a detailed skin, these settings define the interface properties to the near-surface "
              "layer");
  layerInterface.Lookup("MinorityThermionicEmission")
      ->SetBoolDefault(false)
      .SetDescription(
          "allow thermionic emission of minority carriers; disabling provides a more effective description "
          "of e.g. passivating contacts; needs to be enabled to account for selectivity losses caused by not "
          "very asymmetric barrier heights for electrons and holes");
  // From Insulator, ".." reaches the layer and so its TLModelType. The members below test only
  // Enable and leave the restriction to metal-like layers to this group.
  ParameterClass& insulator =
      layerInterface.Lookup("Insulator")
          ->AddCondition("..", "TLModelType", {"metal-like"})
          .SetDescription(
              "insulator properties can be defined between a metal-like transport layer and the near-surface "
              "layer; triggers the use of the detailed MIS model");
  insulator.Lookup("Enable")->SetBoolDefault(false).SetDescription(
      "enable an insulator, triggers the use of the detailed MIS model, currently only works for a "
      "metal-like transport layer");
  // Enable is a boolean, and a condition on a boolean is written with an empty value list, here
  // and for the other Enable switches of the skin.
  insulator.Lookup("Thickness")
      ->SetDouble("nm")
      .SetBounds(0, false, 5, false, true)
      .AddCondition("", "Enable", {});
  insulator.Lookup("RelativePermittivity")
      ->SetDouble(" ")
      .SetBounds(1, false, 100, false, true)
      .AddCondition("", "Enable", {});
  // The rows are filled by position: name, default, unit, lower and upper limit. The effective
  // masses, for example, default to 1 within 0.1 to 2. Swapping two numbers would still compile,
  // so check the order when adding a row.
  const struct {
    const char* name;
    double value;
    const char* unit;
    double lower;
    double upper;
  } insulatorDefaults[] = {
      {"ElectronBarrier", 0, "eV", 0, 5},
      {"HoleBarrier", 0, "eV", 0, 5},
      {"ElectronEffectiveMass", 1, " ", 0.1, 2},
      {"HoleEffectiveMass", 1, " ", 0.1, 2},
  };
  // Bound flags and condition are the same for each row. A parameter that needs different ones
  // must be declared on its own, as Thickness and RelativePermittivity are.
  for (const auto& row : insulatorDefaults)
    insulator.Lookup(row.name)
        ->SetDoubleDefault(row.value, row.unit)
        .SetBounds(row.lower, false, row.upper, false, true)
        .AddCondition("", "Enable", {});
  // By the Schottky-Mott rule the barrier for electrons is the workfunction minus the electron
  // affinity of the semiconductor: 4.6 eV and 4.05 eV give 0.55 eV. The workfunction itself is a
  // member of the layer, where DeclareLayers makes it depend on this choice.
  layerInterface.Lookup("BarrierHeightType")
      ->SetOptions({"from workfunction", "user", "flat-bands"})
      .AddCondition("..", "TLModelType", {"metal-like"})
      .SetDescription(
          "whether the majority carrier barrier height is determined from this transport layer's "
          "workfunction using the Schottky-Mott rule, or set by the user, or whether band-bending is "
          "disabled");
  layerInterface.Lookup("BarrierHeight")
      ->SetDouble("eV")
      .SetBounds(-1, false, 1, false, false)
      .AddCondition("", "BarrierHeightType", {"user"});
  // The second condition is needed because BarrierHeightType applies to metal-like layers only. A
  // metal-like layer with a user barrier has this resistivity, one with 'flat-bands' does not, and
  // a layer with analytic band-bending has it regardless of the barrier setting.
  layerInterface.Lookup("OhmicResistivity")
      ->SetDouble("Ohmcm2")
      .SetBounds(1e-6, false, 1e10, false, true)
      .AddConditionNot("", "BarrierHeightType", {"flat-bands"})
      .AddConditionOr("..", "TLModelType", {"analytic band-bending"})
      .SetDescription("ohmic resistivity of majority carriers parallel to MS / MIS transport");
  layerInterface.Lookup("ContactPolarity")
      ->SetOptionsDefault({"same as conduction type", "n-type", "p-type"}, "same as conduction type")
      .AddCondition("..", "Type", {"transport"})
      .SetDescription(
          "by default the layer's conduction type defines the contact polarity, i.e. whether electrons "
          "(n-type) or holes (p-type) are the majority carriers being transported over the interface; "
          "setting this contact polarity different to the conduction type is useful if e.g. an electron "
          "conducting material is used as the hole contact to the absorber");
}

// The JV characteristics of a lumped subcell for a tandem simulation.
void DeclareLayerSubcell(ParameterClass& layer) {
  // Only a lumped-subcell layer has this group. JVType then decides between a tabulated curve and
  // the parameters of the two-diode model.
  ParameterClass& subcell =
      layer.Lookup("Subcell")
          ->AddCondition("", "Type", {"lumped-subcell"})
          .SetDescription(
              "defines the JV-characteristics of a subscell within that skin for a tandem simulation");
  subcell.Lookup("JVType")
      ->SetOptions({"user", "two-diode"})
      .SetDescription(
          "whether the JV-characteristics is defined via user JV-curve, or a via a two-diode model "
          "parameterization");
  // The voltage axis comes first, -1 to 2 V, then the current density, -100 to 500 mA/cm2. Example
  // of the shift: with a predicted generation of 20 mA/cm2 and a collection efficiency of 0.95,
  // the curve is moved until its Jsc is 19 mA/cm2.
  subcell.Lookup("JVUser")
      ->DeclareCurve("V", "mA/cm2", -1, false, 2, false, false, -100, false, 500, false, false)
      .AddCondition("", "JVType", {"user"})
      .SetDescription(
          "JV-curve of this subcell; if the GenerationModelType is NOT set to 'defined-generation', this "
          "curve will be automatically shifted so that Jsc (divided by collection efficiency) equals the "
          "generation predicted by the otpical modeling");
  subcell.Lookup("J01")
      ->SetDouble("A/cm2")
      .SetBounds(0, true, 1e4, false, true)
      .SetDescription("J01 of subcell JV-characteristics");
  subcell.Lookup("J02")
      ->SetDouble("A/cm2")
      .SetBounds(0, true, 1e4, false, false)
      .AddCondition("", "JVType", {"two-diode"})
      .SetDescription("J02 of subcell JV-characteristics");
  // Only the second diode has an adjustable ideality factor; no such parameter is declared for the
  // J01 diode.
  subcell.Lookup("n2")
      ->SetDoubleDefault(2, " ")
      .SetBounds(0.66, false, 10, false, true)
      .AddCondition("", "JVType", {"two-diode"})
      .SetDescription("ideality factor of second diode");
  subcell.Lookup("Rseries")
      ->SetDouble("Ohmcm2")
      .SetBounds(0, true, 10, false, false)
      .AddCondition("", "JVType", {"two-diode"})
      .SetDescription("series resistance of subcell JV-characteristics");
  subcell.Lookup("Rshunt")
      ->SetDouble("Ohmcm2")
      .SetBounds(100, false, 1e11, false, true)
      .AddCondition("", "JVType", {"two-diode"})
      .SetDescription("shunt resistance of subcell JV-characteristics");
  // Mind the unit: Jsc is in mA/cm2 but J01 and J02 are in A/cm2, so a Jsc of 20 corresponds to
  // 0.02 in the unit of the other two.
  subcell.Lookup("Jsc")
      ->SetDoubleDefault(0, "mA/cm2")
      .SetBounds(0, true, 100, false, true)
      .AddCondition("", "JVType", {"two-diode"})
      .SetDescription(
          "Jsc of subcell JV-characteristics; will be ignored if generation is determined by optical "
          "modeling instead");
}

// Declares the indexed layer element of a skin. All helpers receive the same element, and its Type
// decides which of their groups apply. Conditions on the skin's model types climb with "..", those
// on the layer's own settings use "". Surface recombination, doping profiles and junction
// resistivity come from the shared templates.
void DeclareLayers(ParameterClass& skin, const SettingTemplates& templates) {
  ParameterClass& layer = skin.Lookup("Layer")->SetIndexed("ilay");
  layer.Lookup("Name")->SetString().SetDescription("Name of this layer");
  layer.Lookup("Type")
      ->SetOptions({"near-surface", "transport", "lumped-subcell", "optical"})
      .SetDescription(
          "type of the layer; 'near-surface' defines the near-surface part of the bulk like a diffusion "
          "profile; 'transport' is a different-material layer on top which is analytically modeled and acts "
          "mainly as a lateral transport layer, like e.g. a poly-Si or TCO layer; 'lumped-subcell' adds a "
          "subcell enabling a tandem simulation, which is defined via it's JV-curve or it's two-diode "
          "parameterization, and represents the main absorber layer for a detailed optical model; 'optical' "
          "defines a thin film layer which is only considered optically by the transfer-matrix-method (TMM) "
          "in a detailed optical modeling of this skin");
  // Both conditions have to hold: a lumped skin describes its recombination through the Lumped
  // settings, and of the layer types only the near-surface one carries this group.
  layer.Lookup("SurfaceRecombination")
      ->MergeChildren(templates.surfaceRecombination)
      .AddCondition("..", "ElectricalModelType", {"detailed"})
      .AddCondition("", "Type", {"near-surface"});
  DeclareLayerMaterial(layer);
  DeclareLayerProfiles(layer, templates.dopingProfile);
  DeclareLayerInterface(layer);
  // The parameter name itself contains a path: starting from the layer, it descends into
  // Interface. This is how a member of the layer can depend on a choice made for its interface.
  layer.Lookup("WorkFunction")
      ->SetDouble("eV")
      .SetBounds(0, false, 10, false, true)
      .AddCondition("", "Interface.BarrierHeightType", {"from workfunction"});
  // Reuses the contact resistivity settings, since the junction acts as an effective contact
  // resistivity. The polarity of the neighboring layer cannot be named by a fixed path, so that
  // rule is given in words.
  layer.Lookup("JunctionResistivity")
      ->SetSameAs(templates.contactResistivity)
      .AddCondition("", "Type", {"transport"})
      .AddConditionText(
          "this transport layer is neighboring an opposite-polarity transport layer within a multijunction "
          "cell")
      .SetDescription(
          "defines current transport between an n-type and p-type transport layer connecting two subcells; "
          "represents effective contact resistivity of the recombination or tunnel junction");
  DeclareLayerSubcell(layer);
  // Entered as a fraction, so 0.95 means 95 %. This is the value by which Jsc is divided when a
  // user JV curve is matched to the generation. It is separate from the EtaColl of
  // Lumped.Electrical, which applies to the skin as a whole.
  layer.Lookup("EtaColl")
      ->SetDoubleDefault(0, "frac")
      .SetBounds(0, true, 1, true, false)
      .AddCondition("..", "OpticalModelType", {kExternalDetailed})
      .SetDescription(
          "collection efficiency (=ratio of electrically collected and absorbed photons); defaults to zero "
          "for transport and optical layers, defaults to 100% for a lumped subcell layer; is not applicable "
          "to a near-surface layers, which optically belongs to the main absorber");
}

// The group opens when either the electrical or the external optical model is detailed, so its
// members narrow this down again: morphology and texture angle belong to the optics, Multiscale to
// the electrical model. The mesh settings are merged in without a condition of their own.
void DeclareDetailed(ParameterClass& skin, const ParameterClass& mesh) {
  ParameterClass& detailed = skin.Lookup("Detailed")
                                 ->AddCondition(".", "ElectricalModelType", {"detailed"})
                                 .AddConditionOr(".", "OpticalModelType", {kExternalDetailed});
  detailed.Lookup("SurfaceMorphology")
      ->SetOptions({"Rantex", "Rantex-default", "planar"})
      .AddCondition("..", "OpticalModelType", {kExternalDetailed})
      .AddConditionText("this skin's side Text Type in the Optcial.TextZ group is set to 'local'")
      .SetDescription(
          "morphology of surface for RT-TMM detailed optical modeling; Rantex-default assumes 54.74 degrees "
          "pyramids (see Baker-Finch PiP 2011)");
  // Only 'Rantex' asks for an angle: 'Rantex-default' fixes it at 54.74 degrees, and a planar
  // surface has none.
  detailed.Lookup("TextureAngle")
      ->SetDouble("deg")
      .SetBounds(0, true, 90, true, true)
      .AddCondition("", "SurfaceMorphology", {"Rantex"})
      .SetDescription("characteristic angle of texture for detailed optical modeling");
  detailed.Lookup("Mesh")->MergeChildren(mesh);
  // All three conditions must hold. The coupling joins the skin solver to a separate quasi-neutral
  // bulk solver, so it does not apply when the bulk model is 'full'.
  ParameterClass& multiscale = detailed.Lookup("Multiscale")
                                   ->AddCondition("..", "ElectricalModelType", {"detailed"})
                                   .AddCondition("Domain", "DeviceType", {"semiconductor device"})
                                   .AddConditionNot("Solver.Electrical", "BulkModelType", {"full"});
  // The option 'full' here means complete coupling between skin and bulk. It is unrelated to the
  // value 'full' of BulkModelType, which rules this group out.
  multiscale.Lookup("ModelType")
      ->SetOptions({"single point", "injection dependent recombination", "full"})
      .SetDescription(
          "how to couple the skin-solver with the qn-bulk solver: 'single point' (fastest) sufficient for "
          "typical diffusions where J0 and contact resistivity are well constant; 'injection dependent "
          "recombination' can account for the injection-dependence of the J0; 'full coupling' is the "
          "complete coupling required for non-ohmic interface effects, i.e. for the MIS model");
  // With a planar J0 of 10 fA/cm2, a multiplier of 1.5 gives an effective 15 fA/cm2 on the bulk
  // side; the default of 1 leaves the result unchanged.
  multiscale.Lookup("TextureMultiplier")
      ->SetDoubleDefault(1, " ")
      .SetBounds(1, false, 1.7, false, true)
      .SetDescription(
          "scales effective bulk-side recombination within multiscale modeling to account for higher "
          "recombination of a textured surface relative to the planar simulation; equals J0,tex / J0,plan");
}

}  // namespace

// Declares the skin depth, the two model types and the lateral conductance. OpticalModelType and
// ElectricalModelType are the switches that the lumped, layer and detailed groups test through
// dotted paths, so their names and option texts must stay in line with those conditions.
void DeclareSkinModelsAndSheetResistance(ParameterClass& skin) {
  skin.Lookup("Geometry.DepthType")
      ->SetOptionsDefault({"user", "auto"}, "auto")
      .SetDescription(
          "how to determine the skin depth, i.e. the depth of the near-surface layer of the skin; for a "
          "lumped skin, 'auto' results in zero depth; for a details skin this overrides the thickness of the "
          "near-surface layer");
  skin.Lookup("Geometry.DepthUser")
      ->SetDouble("um")
      .SetBounds(0, true, 10, false, true)
      .AddCondition("", "DepthType", {"user"})
      .SetDescription("user-defined skin depth");
  // Two separate uses require skin optics, generation and the reabsorption of luminescence. Either
  // one set to 'Text-Z' activates the choice.
  skin.Lookup("OpticalModelType")
      ->SetOptionsDefault({"lumped", kExternalDetailed}, "lumped")
      .AddCondition("Optical", "GenerationModelType", {"Text-Z"})
      .AddConditionOr("Optical.Luminescence", "ReabsorptionModelType", {"Text-Z"})
      .SetDescription(
          "how to model optics of this skin; internal optics can only be modelled lumped; external optics "
          "can be modelled lumpded (by defining spectral external transmission and absorption), or detailed "
          "(uses TMM and simple ray-tracing based on optical layer properties and surface morphology)");
  skin.Lookup("ElectricalModelType")
      ->SetOptionsDefault({"lumped", "detailed"}, "lumped")
      .AddCondition("Solver.Electrical", "Enable", {})
      .SetDescription(
          "whether to model the skin by lumped inputs or detailed inputs, the latter using the multiscale "
          "approach for a semiconductor device; 'detailed' is only supported for front and rear side skins");
  // Lookup returns a pointer, and the result is bound as a reference so that the declarations
  // below go into the skin itself rather than into a copy. DeclareSkinLumpedElectrical uses the
  // same path to add to this group.
  ParameterClass& electrical = *skin.Lookup("Lumped.Electrical");
  electrical.AddCondition("Solver.Electrical", "Enable", {});
  // Three dots climb from this member through Electrical and Lumped to the skin root, where
  // ElectricalModelType is found.
  electrical.Lookup("RsheetEnable")
      ->SetBoolDefault(false)
      .AddCondition("...", "ElectricalModelType", {"lumped"})
      .SetDescription("enable / disable lateral conductance");
  // Example: a lumped value of 150 Ohm and a transport layer of 75 Ohm give 50 Ohm in parallel
  // under 'near-surface', whereas under 'total' the 150 Ohm stand for the whole skin.
  electrical.Lookup("RsheetType")
      ->SetOptionsDefault({"total", "near-surface"}, "near-surface")
      .AddCondition("", "RsheetEnable", {})
      .SetDescription(
          "whether the lumped sheet resistance represents the total Rsheet of the skin, or only of the "
          "near-surface region; if set to 'near-surface', the Rsheet of an optional 'transport' layer will "
          "be considered in parallel to the lumped Rsheet; exception: if solely a lumped Rsheet is given for "
          "a skin containing a subcell, this defines the effective outer Rsheet, not the (intermediate) "
          "Rsheet of the bulk subcell near-surface");
  electrical.Lookup("Rsheet")
      ->SetDouble("Ohm")
      .SetBounds(0.001, false, 1e5, false, true)
      .AddCondition("", "RsheetEnable", {})
      .SetDescription("sheet resistance");
  electrical.Lookup("ConductionType")
      ->SetOptions({"n-type", "p-type"})
      .AddCondition("", "RsheetEnable", {})
      .AddCondition("Domain", "DeviceType", {"semiconductor device"})
      .SetDescription("which type of carriers are transported within the skin");
}

// Adds recombination, collection and the connections to neighboring skins to Lumped.Electrical.
// The conditions differ: recombination and EtaColl require the lumped electrical model, while the
// edge currents and connection settings do not test it. Contacted and non-contacted recombination
// are built from the same template under two names.
void DeclareSkinLumpedElectrical(ParameterClass& skin, const ParameterClass& lumpedRecombination) {
  ParameterClass& electrical = *skin.Lookup("Lumped.Electrical");
  for (const char* name : {"ContactedRecombination", "NonContactedRecombination"})
    electrical.Lookup(name)
        ->SetSameAs(lumpedRecombination)
        .AddCondition("...", "ElectricalModelType", {"lumped"});
  // The default of 1 means full collection. The link to a user-defined depth follows from
  // Geometry.DepthType: with 'auto' a lumped skin has zero depth, so there is no skin volume to
  // collect from.
  electrical.Lookup("EtaColl")
      ->SetDoubleDefault(1, " ")
      .AddCondition("...", "ElectricalModelType", {"lumped"})
      .SetDescription(
          "collection efficiency; has effect only when set in combination with a user-defined skin depth");
  DeclareEdgeJ02(electrical);
  // One skin set to 'isolated' is enough to block the current between two neighbors. The
  // opposite-polarity setting below works the other way round: both skins must choose 'shunt'
  // before a current can flow.
  electrical.Lookup("SamePolarityConnection")
      ->SetOptionsDefault({"ideal", "isolated"}, "ideal")
      .SetDescription(
          "if this skin neighbors a skin with the same conduction type, current can either freely flow "
          "between the skins ('ideal'), or no current can flow between the skins (if one of the neighboring "
          "skins is set to 'isolated'); the latter is useful e.g. to represent localized passivating "
          "contacts on top of a full-area diffused surface");
  electrical.Lookup("OppositePolarityConnection")
      ->SetOptionsDefault({"isolated", "shunt"}, "isolated")
      .AddCondition("Domain", "DeviceType", {"semiconductor device"})
      .SetDescription(
          "if neighboring skins are of opposite polarity and have both this set to 'shunt', a shunt current "
          "can flow between these skins; via on ohmic shunt defined by the sum of the shunt resistivities, "
          "and in parallel via a diode characteristics with an ideality of 2 defined by the sum of the J02 "
          "values");
  // Each skin contributes its part of the sum: 100 Ohm cm on one side and 300 Ohm cm on the other
  // give 400 Ohm cm, so a voltage of 0.6 V drives 1.5 mA per cm of shared edge.
  electrical.Lookup("ShuntResistivity")
      ->SetDouble("Ohmcm")
      .SetBounds(0, true, 1e10, false, true)
      .AddCondition("", "OppositePolarityConnection", {"shunt"})
      .SetDescription(
          "line-specific shunt resistiviy (in Ohm times cm) for neighboring skins of opposite polarity; the "
          "sum of these values of the two neighboring skins is the effective shunt resistivity");
  // Added up like the resistivities, but with the opposite effect: a larger sum means more
  // current. 1e-9 and 3e-9 A/cm give 4e-9 A/cm.
  electrical.Lookup("ShuntJ02")
      ->SetDouble("A/cm")
      .SetBounds(0, true, 1e-7, false, false)
      .AddCondition("", "OppositePolarityConnection", {"shunt"})
      .SetDescription(
          "line-specific J02 for neighboring skins of opposite polarity; the sum of these values of the two "
          "neighboring skins is the effective J02");
}

// Adds the parts that draw on the shared templates: the lumped optics, the layer stack, the
// detailed group and the vertical resistivity. The layers and the detailed group find the skin's
// model types through relative paths, so the skin passed in must be the root that holds those
// types.
void DeclareSkinOpticsLayersAndDetailed(ParameterClass& skin, const SettingTemplates& templates) {
  DeclareSkinLumpedOptics(skin, templates.lumpedOptics);
  DeclareLayers(skin, templates);
  DeclareDetailed(skin, templates.mesh);
  skin.Lookup("Lumped.Electrical.VerticalResistivityEnable")
      ->SetBoolDefault(false)
      .SetDescription("whether to define a resistivity between the bulk and the skin layer");
  // Takes over the contact resistivity settings, as the junction resistivity of a layer does. The
  // switch lies next to it in Lumped.Electrical and is off by default, so no resistivity between
  // bulk and skin is asked for unless it is enabled.
  skin.Lookup("Lumped.Electrical.VerticalResistivity")
      ->SetSameAs(templates.contactResistivity)
      .AddCondition("", "VerticalResistivityEnable", {});
}
