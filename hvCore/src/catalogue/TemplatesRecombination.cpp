// Templates of bulk recombination, surface recombination and the doping profile.
#include <string>
#include <vector>

#include "catalogue/TemplateDeclarations.h"

namespace {

using Texts = std::vector<std::string>;

// Shared by the SRH and the surface declarations, so both vthTdep parameters show the same text.
// Example of the scaling it describes: a vth of 2e7 stays 2e7 at 300 K and becomes 2e7 *
// sqrt(400/300), about 2.31e7, at 400 K.
const char* const kThermalVelocityTdepHelp =
    "whether to model temperature dependence of the thermal velocity via scaling vth by sqrt(T/300K); if "
    "disabled, vth is constant";

// The defect types of an SRH element that are given by capture cross sections.
const Texts& CrossSectionTypes() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The entries must match the texts of the SRH Type options letter for letter, because the
  // conditions compare against them. 'tau-Et' and 'BO-Altermatt2011' are left out, as they bring
  // their own lifetime or BO parameters.
  static const Texts types = {"sigma-Et-Nt", "sigma-Et-Nt-general", "inactive-doping"};
  return types;
}

// Capture cross sections of electrons and holes, active for the given values of Type.
void DeclareCrossSections(ParameterClass& group, const std::string& basePath, const Texts& types,
                          double lower, double upper) {
  // The caller chooses the base path through which Type is found ("" for an SRH element, "." for a
  // surface) and the permitted range. Both carriers share the range and condition; a limit meant
  // for one carrier only would have to be split off here.
  group.Lookup("sigman")
      ->SetDouble("cm2")
      .SetBounds(lower, false, upper, false, true)
      .AddCondition(basePath, "Type", types)
      .SetDescription("electron capture cross section");
  group.Lookup("sigmap")
      ->SetDouble("cm2")
      .SetBounds(lower, false, upper, false, true)
      .AddCondition(basePath, "Type", types)
      .SetDescription("hole capture cross section");
}

// Thermal velocity and its temperature dependence, active for the given values of Type.
void DeclareThermalVelocity(ParameterClass& group, const std::string& basePath, const Texts& types,
                            const char* help) {
  // Unlike the cross sections, vth has a default and a fixed range for both callers. Only the help
  // text is passed in, because an SRH element describes the velocity of one defect.
  group.Lookup("vth")
      ->SetDoubleDefault(2e7, "cms-1")
      .SetBounds(1e5, false, 1e9, false, true)
      .AddCondition(basePath, "Type", types)
      .SetDescription(help);
  group.Lookup("vthTdep")
      ->SetBoolDefault(false)
      .AddCondition(basePath, "Type", types)
      .SetDescription(kThermalVelocityTdepHelp);
}

// Fills one SRH element. Type decides which parameters apply: 'tau-Et' uses Et_Ei with taun and
// taup, the cross section types use Et_Ei, sigman, sigmap and vth, and 'BO-Altermatt2011' uses the
// BO_ parameters. A new Type option has to be added to the condition of each parameter it needs.
void DeclareSRH(ParameterClass& srh) {
  srh.Lookup("Type")
      ->SetOptions({"tau-Et", "sigma-Et-Nt", "sigma-Et-Nt-general", "BO-Altermatt2011", "inactive-doping"})
      .SetDescription(
          "how to model SRH recombination; SRH settings are only applied for the 'intrinsic plus SRH' "
          "recombination type; the 'sigma-Et-Nt-general' type uses the general SRH formalism and can be set "
          "for a single defect and for 1D simulations only; all other types use the simplified SRH "
          "formalism");
  srh.Lookup("Et_Ei")
      ->SetDouble("eV")
      .SetBounds(-1, false, 1, false, false)
      .AddCondition("", "Type", {"tau-Et", "sigma-Et-Nt", "sigma-Et-Nt-general", "inactive-doping"})
      .SetDescription("defect energy level relative to intrinsic energy");
  srh.Lookup("taun")
      ->SetDouble("us")
      .SetBounds(0.01, false, 1e5, false, true)
      .AddCondition("", "Type", {"tau-Et"})
      .SetDescription("fundamental electron lifetime");
  srh.Lookup("taup")
      ->SetDouble("us")
      .SetBounds(0.01, false, 1e5, false, true)
      .AddCondition("", "Type", {"tau-Et"})
      .SetDescription("fundamental hole lifetime");
  // 'inactive-doping' is missing from this condition although it does use cross sections, so that
  // type offers no choice between a fixed density and a profile. Nt and NtProfile below test
  // NtType only and leave the restriction on Type to this parameter.
  srh.Lookup("NtType")
      ->SetOptionsDefault({"fixed", "profile"}, "fixed")
      .AddCondition("", "Type", {"sigma-Et-Nt", "sigma-Et-Nt-general"})
      .SetDescription("whether the defect density is given as a fixed value, or as function of depth");
  srh.Lookup("Nt")
      ->SetDouble("cm-3")
      .SetBounds(0, true, 1e17, false, false)
      .AddCondition("", "NtType", {"fixed"})
      .SetDescription("fixed defect density");
  // The arguments give the depth axis first, 0 to 1000 um, then the density axis, 0 to 1e17 cm-3.
  // The density limit equals that of the fixed Nt, so keep the two in step.
  srh.Lookup("NtProfile")
      ->DeclareCurve("um", "cm-3", 0, true, 1000, false, false, 0, true, 1e17, false, false)
      .AddCondition("", "NtType", {"profile"})
      .SetDescription("defect density as a function of depth");
  // Scale lies one level below NtProfile, so ".." is needed to reach the NtType of the defect; ""
  // would look for it inside the profile.
  srh.Lookup("NtProfile.Scale")->SetDoubleDefault(1, " ").AddCondition("..", "NtType", {"profile"});
  DeclareCrossSections(srh, "", CrossSectionTypes(), 1e-21, 1e-9);
  DeclareThermalVelocity(srh, "", CrossSectionTypes(), "thermal velocity for this defect");
  srh.Lookup("BO_Oi")
      ->SetDouble("cm-3")
      .SetBounds(0, true, 1e17, false, true)
      .AddCondition("", "Type", {"BO-Altermatt2011"})
      .SetDescription("oxygen concentration");
  srh.Lookup("BO_m")
      ->SetDouble(" ")
      .SetBounds(1, true, 3, false, true)
      .AddCondition("", "Type", {"BO-Altermatt2011"})
      .SetDescription("process related scaling parameter for degreaded lifetime");
  srh.Lookup("BO_DeactivationFraction")
      ->SetDouble(" ")
      .SetBounds(0, true, 1, true, false)
      .AddCondition("", "Type", {"BO-Altermatt2011"})
      .SetDescription("fraction of deactivated BO defect");
}

}  // namespace

void DeclareRecombinationTemplate(ParameterClass& recombination) {
  // The conditions below quote these texts, so renaming an option means changing each condition
  // that names it. 'off' and 'intrinsic' appear in no condition, as they need no further input.
  recombination.Lookup("Type")->SetOptions({"off", "intrinsic", "intrinsic plus SRH", "fixed-lifetime",
                                            "intrinsic plus fixed-lifetime", "lifetime-curve"});
  // Inside an SRH element the conditions name the defect's own Type, not the model Type.
  ParameterClass& srh = recombination.Lookup("SRH")
                            ->SetIndexed("iSRH")
                            .AddCondition("", "Type", {"intrinsic plus SRH"})
                            .SetDescription("SRH recombination");
  DeclareSRH(srh);
  // The limit of 1e6 us is one second, ten times the limit of taun and taup in an SRH element.
  recombination.Lookup("FixedLifetime")
      ->SetDouble("us")
      .SetBounds(0.01, false, 1e6, false, true)
      .AddCondition("", "Type", {"fixed-lifetime", "intrinsic plus fixed-lifetime"})
      .SetDescription("fixed lifetime");
  // Excess carrier density comes first, 1e5 to 1e18 cm-3, then the lifetime, 1 to 1e5 us.
  recombination.Lookup("LifetimeCurve")
      ->DeclareCurve("cm-3", "us", 1e5, false, 1e18, false, true, 1, false, 1e5, false, true)
      .AddCondition("", "Type", {"lifetime-curve"})
      .SetDescription(
          "bulk lifetime as a function of excess carrier density including intrinsic recombination");
  // Lifetimes combine as reciprocals. A total of 500 us with an intrinsic lifetime of 1000 us
  // leaves 1/500 - 1/1000, an extrinsic lifetime of 1000 us. A total of 2000 us would leave a
  // negative rate, which is why the split has to be off above the intrinsic limit.
  recombination.Lookup("LifetimeCurve.SplitIntrinsic")
      ->SetBoolDefault(true)
      .SetDescription(
          "splits the lifetime into the intrinsc part (Auger and radiative recombination) and remaining "
          "extrinsic part; useful for more physical loss analysis and extrapolation in high-injection; must "
          "be disabled if the lifetime exceeds the intrinsic limit; WARNING: must be enabled when detailed "
          "skins are used, as Auger recombination due to high doping will otherwise be missing");
}

// Type selects the parameter set and is 'off' by default. The conditions reach it through the
// relative path ".", and none names the place where the surface is used, so the same block can
// serve under different parents.
void DeclareSurfaceRecombinationTemplate(ParameterClass& surface) {
  surface.Lookup("Type")
      ->SetOptionsDefault({"off", "S", "Sn", "Sp", "Dit-sigma", "Si-SiO2-Altermatt2002", "Si-SiNx-Min2014",
                           "Si-Kimmerle2016", "Si-Wolf2021"},
                          "off")
      .SetDescription(
          "how surface recombination is modeled; either using fundamental electron and hole surface "
          "recombination velocity inputs for surface SRH ('S'), Dit and capture cross sections, or by using "
          "a published empirical parameterization for Sn and Sp; 'Sn' and 'Sp' set recombination of "
          "electrons or holes only, respectively, assuming recombination with an unlimited supply of the "
          "other carrier type from the neigboring material");
  // The condition sits on the group, and its three members Charge, Texture and Stack carry none of
  // their own.
  surface.Lookup("Kimmerle2016")->AddCondition(".", "Type", {"Si-Kimmerle2016"});
  surface.Lookup("Kimmerle2016.Charge")
      ->SetBoolDefault(false)
      .SetDescription("1: explicitly accounting for charge; 0: Sp and Sn include the effect of charge");
  surface.Lookup("Kimmerle2016.Texture")
      ->SetBool()
      .SetDescription("whether to assume textured (1) or planar (0) surface");
  surface.Lookup("Kimmerle2016.Stack")
      ->SetOptions({"SiOxNy-SiNx", "SiO2-SiNx"})
      .SetDescription("which dielectric stack to assume");
  // 'S' needs both velocities, whereas 'Sn' and 'Sp' activate one each. The defect level Et_Ei
  // applies to 'S' but not to the one-carrier types.
  surface.Lookup("Sn")
      ->SetDouble("cm/s")
      .SetBounds(0, true, 1e8, false, false)
      .AddCondition(".", "Type", {"S", "Sn"})
      .SetDescription("fundamental electron surface recombination velocity");
  surface.Lookup("Sp")
      ->SetDouble("cm/s")
      .SetBounds(0, true, 1e8, false, false)
      .AddCondition(".", "Type", {"S", "Sp"})
      .SetDescription("fundamental hole surface recombination velocity");
  surface.Lookup("Et_Ei")
      ->SetDoubleDefault(0, "eV")
      .SetBounds(-1, false, 1, false, false)
      .AddCondition(".", "Type", {"S", "Dit-sigma"})
      .SetDescription("defect energy relative to intrinsic energy");
  // The range is one decade narrower at each end than the one for bulk defects. By the usual SRH
  // relation, a cross section of 1e-16 cm2, a vth of 2e7 cm/s and a Dit of 1e12 cm-2 give 2000
  // cm/s.
  DeclareCrossSections(surface, ".", {"Dit-sigma"}, 1e-20, 1e-10);
  surface.Lookup("Dit")
      ->SetDouble("cm-2")
      .SetBounds(0, false, 1e20, false, true)
      .AddCondition(".", "Type", {"Dit-sigma"})
      .SetDescription("surface defect density");
  DeclareThermalVelocity(surface, ".", {"Dit-sigma"}, "thermal velocity");
  // Has no condition on Type, unlike the defect parameters above. The value is signed, so charge
  // of either polarity can be entered.
  surface.Lookup("FixedCharge")->SetDoubleDefault(0, "cm-2").SetBounds(-1e13, false, 1e13, false, false);
}

// The profile is a curve that also carries its own Type, with 'off' as the default. The analytic
// shapes are described by Npeak and Depth, whose upper limits, 1e21 cm-3 and 3 um, equal those of
// the curve axes.
void DeclareDopingProfileTemplate(ParameterClass& profile) {
  profile.DeclareCurveWithType("um", "cm-3", 0, true, 3, false, false, 0, true, 1e21, false, true, "off")
      .AddCurveTypeOptions({"box", "gauss", "erfc", "off"});
  profile.Lookup("Scale")->SetDoubleDefault(1, " ").SetDescription(
      "scales the concentration of a user-defined profile; no effect for box, gauss and erfc profile!");
  // The condition is negative so that a user-defined curve needs a doping type as well, not only
  // box, gauss and erfc.
  profile.Lookup("DopingType")->SetOptions({"p-type", "n-type"}).AddConditionNot(".", "Type", {"off"});
  profile.Lookup("Npeak")
      ->SetDouble("cm-3")
      .SetBounds(1e16, false, 1e21, false, true)
      .AddCondition(".", "Type", {"box", "gauss", "erfc"})
      .SetDescription("peak concentration");
  profile.Lookup("Depth")
      ->SetDouble("um")
      .SetBounds(0.1, false, 3, false, true)
      .AddCondition(".", "Type", {"box", "gauss", "erfc"})
      .SetDescription("depth / depth factor");
  profile.Lookup("Offset")
      ->SetDoubleDefault(0, "um")
      .SetBounds(0.001, false, 1, false, false)
      .AddCondition(".", "Type", {"gauss", "erfc"})
      .SetDescription("distance between outer interface of layer and peak concentration");
}
