// Templates of contact resistivity, lumped optics and lumped recombination.
#include <string>
#include <vector>

#include "catalogue/TemplateDeclarations.h"

namespace {

// A fraction from 0 to 1; both bounds are errors.
ParameterClass& Fraction(ParameterClass& node) {
  // The flag after each bound is what makes it an error; the last flag is false because 0 is a
  // legal fraction. No default is set, and the node is returned so that callers can chain
  // conditions and help text.
  return node.SetDouble(" ").SetBounds(0, true, 1, true, false);
}

// External curves over wavelength whose values are fractions.
ParameterClass& FractionCurve(ParameterClass& node, double wavelengthLimit) {
  // The last argument is the constant the curve takes by default. With 0, a skin that gives no
  // Aext or Agen has no absorption there. The wavelength limits are not error bounds, whereas the
  // limits 0 and 1 on the values are.
  return node.DeclareCurveConst("nm", " ", 200, false, wavelengthLimit, false, true, 0, true, 1, true, false,
                                0);
}

}  // namespace

// The settings form a chain in which each choice activates the next. CurrentTransportModel 'MIS'
// activates MISInputType, which then activates either J0 or the barrier properties. By default the
// model is 'ohmic', so OhmicResistivity is the one input left. A condition on an inactive setting
// does not hold, so switching off the first link switches off the whole chain.
void DeclareContactResistivityTemplate(ParameterClass& contact) {
  // Active when the bulk model is something other than 'full', or when the device is resistive. A
  // semiconductor device with the 'full' model has no transport choice, while a resistive device
  // keeps it in either case.
  contact.Lookup("CurrentTransportModel")
      ->SetOptionsDefault({"ohmic", "MIS"}, "ohmic")
      .AddConditionNot("Solver.Electrical", "BulkModelType", {"full"})
      .AddConditionOr("Domain", "DeviceType", {"resistive device"})
      .SetDescription("how to model current transport, see description below");
  // Listing both options is deliberate work for the condition: it holds whichever model is chosen,
  // yet fails when CurrentTransportModel itself is inactive, so the resistivity disappears
  // together with the choice.
  contact.Lookup("OhmicResistivity")
      ->SetDouble("Ohmcm2")
      .SetBounds(1e-6, false, 1, false, true)
      .AddCondition(".", "CurrentTransportModel", {"MIS", "ohmic"})
      .SetDescription(
          "contact resistivity; this value is applied in parallel to this contact's MIS transport, e.g. "
          "representing pinholes; for a skin domain or 1D detailed cell simulation this value is disregarded "
          "(for 1D cell simulation one cane define a contact resistivity as an external series resistance "
          "instead)");
  contact.Lookup("MISInputType")
      ->SetOptionsDefault({"J0", "MIS properties"}, "MIS properties")
      .AddCondition(".", "CurrentTransportModel", {"MIS"})
      .SetDescription(
          "whether to define the non-ohmic resistance by a J0 value, or from the MIS barrier and tunnel "
          "properties");
  contact.Lookup("J0")
      ->SetDouble("A/cm2")
      .SetBounds(0, true, 1e-6, false, true)
      .AddCondition(".", "MISInputType", {"J0"});
  // The rows differ in name, unit, limits and sign but share one condition. SchottkyBarrier is the
  // one that may be negative, down to -0.5 eV, hence its false positive flag.
  const struct {
    const char* name;
    const char* unit;
    double lower;
    double upper;
    bool positive;
    const char* help;
  } barrier[] = {
      {"SchottkyBarrier", "eV", -0.5, 1, false, "Schottky barrier height"},
      {"TunnelBarrier", "eV", 0, 5, true, "barrier height of tunneling (insulator) layer"},
      {"TunnelThickness", "nm", 0, 10, true, "thickness of tunneling (insulator) layer"},
  };
  // The limits are passed with false flags, so leaving the range is not an error. None of the rows
  // has a default, in contrast to EffectiveMass, which falls back to 1.
  for (const auto& row : barrier)
    contact.Lookup(row.name)
        ->SetDouble(row.unit)
        .SetBounds(row.lower, false, row.upper, false, row.positive)
        .AddCondition(".", "MISInputType", {"MIS properties"})
        .SetDescription(row.help);
  contact.Lookup("EffectiveMass")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0.01, false, 2, false, true)
      .AddCondition(".", "MISInputType", {"MIS properties"})
      .SetDescription("effective tunneling mass, fraction of electron rest mass; defaults to 1");
}

// Dotted paths place the settings in the groups External and Internal, and the conditions refer to
// neighbours in the same group: "Type" on External.Text means External.Type.
void DeclareLumpedOpticsTemplate(ParameterClass& optics) {
  // The sole option is also the default, so the condition on External.Text holds without the user
  // setting a type. The Text curve has no default constant, unlike Aext and Agen.
  optics.Lookup("External.Type")->SetOptionsDefault({"Text"}, "Text");
  optics.Lookup("External.Text")
      ->DeclareCurve("nm", " ", 200, false, 1800, false, true, 0, true, 1, true, false)
      .AddCondition("", "Type", {"Text"})
      .SetDescription(
          "external transmission including Aext (and Agen, if a subcell is present on this side)");
  FractionCurve(*optics.Lookup("External.Aext"), 2500)
      .SetDescription(
          "parasitic absorption in illuminated side films during first light pass (usually non-zero only for "
          "short-wavelength region)");
  FractionCurve(*optics.Lookup("External.Agen"), 2500)
      .SetDescription(
          "active absorption in illuminated side subcell as contained in Text, applied only if the skin "
          "contains a subcell within a tandem simulation");
  optics.Lookup("External.FacetAngle")
      ->SetDouble("deg")
      .SetBounds(0, true, 90, true, false)
      .SetDescription(
          "characteristic facet angle of surface morphology for modeling light-trapping via Basore model; 0 "
          "for planar, ~54 deg for textured; this value must always be given when defined for an individual "
          "skin, but will only have an effect if light-trapping is modelled via the Basore model");
  // Switching this on deactivates Rint and RintFirstEnable, whose values the formula replaces. For
  // n = 3.5 it gives 1 - 1/12.25, about 0.918.
  optics.Lookup("Internal.RintIdeal")
      ->SetBoolDefault(false)
      .SetDescription(
          "when enabled, the internal reflection will is set the the ideal Lambertian limit: Rint = 1-1/n^2");
  Fraction(*optics.Lookup("Internal.Rint"))
      .AddConditionNot("", "RintIdeal", {})
      .SetDescription(
          "internal reflection; nth pass only if RintFirstEnable is enabled; on the illuminated side, Rint "
          "will internally be limited to the Lambertian limit of 1-1/n^2 to ensure physical consistency");
  optics.Lookup("Internal.RintFirstEnable")
      ->SetBoolDefault(false)
      .AddConditionNot("", "RintIdeal", {})
      .SetDescription("enable setting the first-pass internal reflection different to subsequent passes");
  // Needs no condition on RintIdeal of its own: RintFirstEnable is inactive in the ideal case, so
  // a condition on it fails there and RintFirst drops out as well.
  Fraction(*optics.Lookup("Internal.RintFirst")).AddCondition("", "RintFirstEnable", {});
  optics.Lookup("Internal.Diffuse")
      ->SetBool()
      .SetDescription("whether internal reflection is diffuse (fully scattered)");
  optics.Lookup("Internal.Scatter")
      ->SetBoolDefault(false)
      .SetDescription("whether incident light is fully scattered during the first external pass");
  optics.Lookup("Internal.ApppType")->SetOptionsDefault({"user"}, "user");
  // The default 0 means no parasitic absorption per pass, so the setting can be left out.
  optics.Lookup("Internal.Appp")
      ->SetDoubleDefault(0, " ")
      .SetBounds(0, true, 1, true, false)
      .AddCondition("", "ApppType", {"user"})
      .SetDescription("parasitic absorption fraction per perpendicular pass through this skin");
}

void DeclareLumpedRecombinationTemplate(ParameterClass& recombination) {
  // Both copies in the skin inherit the root's condition and help text.
  recombination.AddCondition("Domain", "DeviceType", {"semiconductor device", "semiconductor skin"})
      .SetDescription("recombination properties");
  // Selects which inputs below are active. The default 'off' matches none of their conditions, so
  // a skin that says nothing about recombination needs no further values.
  recombination.Lookup("ModelType")
      ->SetOptionsDefault({"J0", "Seff", "J0(V)", "Seff(deltan)", "off"}, "off")
      .SetDescription(
          "how to model recombination; 'J0' sets diode-like recombination with the inputs J01 and optionanly "
          "J02; 'Seff' sets an effective surface recombination velocity; 'J0(V)' enables to define an "
          "injection-dependent J01 as a function of voltage (=Fermi level split); Seff(deltan) enables to "
          "define Seff as a function of surface excess carriers");
  recombination.Lookup("J0")
      ->SetDouble("Acm-2")
      .SetBounds(0, true, 1e-11, false, false)
      .AddCondition("", "ModelType", {"J0"})
      .SetDescription("J0 value");
  // Shares the condition of J0 but defaults to 0, so choosing 'J0' requires just the J0 value and
  // the second diode term stays optional.
  recombination.Lookup("J02")
      ->SetDoubleDefault(0, "Acm-2")
      .SetBounds(0, true, 1e-7, false, false)
      .AddCondition("", "ModelType", {"J0"})
      .SetDescription("J02 value");
  // The upper limit is not an error bound, so 1e7 is out of range without being rejected as an
  // error; a negative velocity is an error.
  recombination.Lookup("Seff")
      ->SetDouble("cms-1")
      .SetBounds(0, true, 1e6, false, false)
      .AddCondition("", "ModelType", {"Seff"})
      .SetDescription(
          "effective surface recombination velocity; 1e7 might sometimes lead to convergence issues, use "
          "<=1e6 which is usually well high enough");
  // J0 and Seff are plain settings declared above, so these names with parentheses are
  // ordinary child names, not element selectors.
  recombination.Lookup("J0(V)")
      ->DeclareCurve("V", "Acm-2", 0, true, 1, false, false, 0, true, 1e-11, false, false)
      .AddCondition("", "ModelType", {"J0(V)"})
      .SetDescription(
          "defines J0 as a function of the bulk-side quasi-Fermi level split (which is approx. but not "
          "stricitly the device voltage)");
  // The value limits, 0 to 1e6, repeat those of the constant Seff, just as J0(V) repeats the 1e-11
  // limit of J0. Change each pair together, or the constant and the curve will accept different
  // ranges.
  recombination.Lookup("Seff(deltan)")
      ->DeclareCurve("cm-3", "cms-1", 0, true, 1e18, false, false, 0, true, 1e6, false, false)
      .AddCondition("", "ModelType", {"Seff(deltan)"})
      .SetDescription("defines Seff as a function of bulk-side excess carrier density");
}
