// The Solver group's electrical model, ion pre-bias, the illumination, photon-recycling and
// luminescence switches, and the transient solution type. Which solution types fix the three
// switches is a built-in activity rule chosen by their keys; their free-text conditions only
// describe it.
#include <string>

#include "catalogue/SolverDeclarations.h"

namespace {

// Shared ending for the help texts of the four time-step controls. Those wrap their own part in
// std::string first, because a string literal and a char pointer cannot be joined with +.
const char* const kSmallerTimeStepsHelp =
    "a lower value results in smaller time-steps, i.e. more stable simulation at the cost of higher computation "
    "time";

// The whole group is excluded for the solution type 'RAT'; further limits by device type are put
// on the single settings, as not all of them apply to resistive devices or skins.
void DeclareElectricalModel(ParameterClass& solver) {
  ParameterClass& electrical = *solver.Lookup("Electrical");
  electrical.AddConditionNot("", "SolutionType", {"RAT"});
  // The text is shown to the user but decides nothing. The activity comes from the built-in rule
  // tied to this key, so renaming or moving the setting would detach it from that rule.
  // PhotonRecycling.Enable also refers to it by path.
  electrical.Lookup("Enable")
      ->SetBoolDefault(true)
      .AddConditionText("not determined by the solution type")
      .SetDescription("wether to solve electrical carrier transport");
  electrical.Lookup("VocGuess")
      ->SetDoubleDefault(0.68, "V")
      .SetBounds(0.2, false, 2.5, false, false)
      .SetDescription(
          "guess of Voc; a good guess might help convergence and speed; for tandem / multijunction simulations, "
          "this Voc refers to the main subcell only");

  // J0 values are only meaningful together with the nieff assumed when they were determined. It is
  // given either through a temperature between 293 and 300 K, from which the material models
  // derive it, or directly as a number between 8e9 and 1.2e10 cm-3. The condition on the group is
  // descriptive text, while those on T and Const are evaluated.
  ParameterClass& nieff = *electrical.Lookup("SkinJ0nieff");
  nieff.AddConditionText("any of the skin's recombination is defined via a J0");
  nieff.Lookup("Type")
      ->SetOptions({"user-T", "user-const"})
      .SetDescription(
          "how to set the value for nieff which was assumed during determination of J0 values; 'user-T' uses "
          "the material models for determining nieff for the given temperature");
  nieff.Lookup("T")
      ->SetDouble("K")
      .SetBounds(293, false, 300, false, true)
      .AddCondition("", "Type", {"user-T"})
      .SetDescription("temperature assumed during determination J0 values");
  nieff.Lookup("Const")
      ->SetDouble("cm-3")
      .SetBounds(8e9, false, 1.2e10, false, true)
      .AddCondition("", "Type", {"user-const"})
      .SetDescription("nieff assumed during determination J0 values");

  // Resistive devices have metal too, so this choice is offered for both device types. The pad
  // contact and bulk model settings below require a semiconductor device.
  electrical.Lookup("MetalModelType")
      ->SetOptions({"finite-differences", "constant-potential"})
      .AddCondition("Domain", "DeviceType", {"semiconductor device", "resistive device"})
      .SetDescription(
          " 'finite-differences' includes metal layer in carrier transport modeling; 'constant-potential' sets "
          "the metal layer to uniform potential with the respective polarity (i.e. disables lateral current "
          "transport losses in metal)");
  // The default stops with an error when a pad touches metal of opposite polarity, so that an
  // unintended overlap in the layout is noticed instead of being simulated as isolation or a
  // shunt.
  electrical.Lookup("NPMetalPadContact")
      ->SetOptionsDefault({"error", "isolated", "contact"}, "error")
      .AddCondition("Domain", "DeviceType", {"semiconductor device"})
      .SetDescription(
          "defines the behavior for the case that a PadFeature covers a MetalFeatures with opposite polarity; "
          "'error': gives error, 'isolated': assumes perfect isolation, 'contact': allows current flow over the "
          "defined contact resistivity of the pad");
  electrical.Lookup("BulkModelType")
      ->SetOptionsDefault({"quasi-neutral", "full", "equivalent-circuit"}, "quasi-neutral")
      .AddCondition("Domain", "DeviceType", {"semiconductor device"})
      .SetDescription(
          "whether to model the bulk with the simplified quasi-neutral drift-diffusion model (=skin concept), or "
          "using the full drift-diffusion model (only in 1D), or as an equivalent circuit model (fastest, but "
          "neglegts vertical transport and current crowding effects)");

  // With 'Probe' the voltage is taken between two named probes, so both names below become active
  // together. They are plain strings here; the declaration does not link them to the entries of
  // the Probe group.
  ParameterClass& jvVoltage = *electrical.Lookup("JVVoltage");
  jvVoltage.Lookup("Type")
      ->SetOptionsDefault({"default", "Probe"}, "default")
      .SetDescription(
          "which voltage to use for JV calculations (JV-curve etc.): 'default' is the terminal voltage after "
          "external circuit elements; 'Probe' uses potantials at user-defined Probes, useful to represent "
          "4-wire measurements; note that 'Probe' disregards external Rseries");
  jvVoltage.Lookup("NProbe")
      ->SetString()
      .AddCondition("", "Type", {"Probe"})
      .SetDescription("name of the Probe which senses the n-polarity potential");
  jvVoltage.Lookup("PProbe")
      ->SetString()
      .AddCondition("", "Type", {"Probe"})
      .SetDescription("name of the Probe which senses the p-polarity potential");

  // The value 'pre-bias' also activates the separate group set up in DeclareIonPreBias, which
  // tests for this exact text.
  electrical.Lookup("IonModelType")
      ->SetOptionsDefault({"full", "pre-bias"}, "full")
      .SetDescription(
          "how to model ion transport; 'pre-bias' runs a separate simulation before the final steady-state "
          "simulation to find ion concentrations at the operating point defined by the Solver.IonPreBias group, "
          "and then fixes the ion concentration for the actual solution type simulation; useful e.g. for "
          "simulating a rapid JV-curve measurement sufficiently fast so ions can be assumed to be immobile, "
          "after a specific pre-bias condition");
}

// The pre-bias point takes the single JV-point's children; their sibling conditions then name
// the pre-bias group's own Type.
void DeclareIonPreBias(ParameterClass& solver) {
  // SingleJVPoint must already be fully declared when this runs, because its children are merged
  // at this moment. Settings added to it afterwards would not be part of this merge.
  ParameterClass& preBias = *solver.Lookup("IonPreBias");
  // The "." base path looks among the siblings of IonPreBias, and the setting name may itself be a
  // path: together they lead to Solver.Electrical.IonModelType.
  preBias.AddCondition(".", "Electrical.IonModelType", {"pre-bias"})
      .SetDescription("defines the pre-bias operating point")
      .MergeChildren(*solver.Lookup("SingleJVPoint"));
  // This scale belongs to the pre-bias point alone. Example: 0 puts the ions in their dark
  // distribution, which then stays fixed while the actual simulation runs with its own generation.
  preBias.Lookup("GenerationScale")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0, true, 10, false, false)
      .SetDescription("scales generation for the pre-bias operating point");
}

void DeclareSwitches(ParameterClass& solver) {
  // No default is given, in contrast to the other switches of this group. As with
  // Electrical.Enable, the key selects the built-in rule and the text merely describes it.
  solver.Lookup("Illumination.Enable")
      ->SetBool()
      .AddConditionText("if not determined by the solution type")
      .SetDescription("wether to solve illumination / generation");
  // This switch has an evaluated condition instead of a descriptive text: reabsorbed light
  // contributes to generation in the carrier transport, which has to be solved for that to have an
  // effect.
  solver.Lookup("PhotonRecycling.Enable")
      ->SetBoolDefault(false)
      .AddCondition("Solver.Electrical", "Enable", {})
      .SetDescription("wether to account for reabsorption of radiative recombination contributing to generation)");
  solver.Lookup("Luminescence.Enable")
      ->SetBoolDefault(false)
      .AddConditionText("not determined by solution type, or if photon recycling is enabled")
      .SetDescription("wether to solve luminescence");
}

// StartType sets the steady state from which the transient begins, independently of JVType, which
// sets what is applied afterwards. A run can start at a fixed voltage and continue at open
// circuit.
void DeclareTransientStart(ParameterClass& transient) {
  transient.Lookup("StartType")
      ->SetOptions({"standard", "intrinsic", "Vterm", "Jterm", "OC"})
      .SetDescription(
          "defines the steady-state condition at t = 0: 'standard' uses the first JVinput data point, "
          "'intrinsic' means dark open-circuit conditions");
  transient.Lookup("VtermStart")
      ->SetDouble("V")
      .SetBounds(0, false, 2, false, false)
      .AddCondition("", "StartType", {"Vterm"});
  transient.Lookup("JtermStart")
      ->SetDouble("mA/cm2")
      .SetBounds(-200, false, 200, false, false)
      .AddCondition("", "StartType", {"Jterm"});
  // Excluding two types leaves 'Vterm', 'Jterm' and 'OC'. 'intrinsic' is dark by definition, and
  // 'standard' takes its state from the first input point, so neither has use for a separate
  // scale.
  transient.Lookup("GenerationScaleStart")
      ->SetDoubleDefault(1, " ")
      .SetBounds(0, true, 10, false, false)
      .AddConditionNot("", "StartType", {"standard", "intrinsic"})
      .SetDescription("scales generation for the steady-state condition at t=0");
}

// The time axes of the curves stop below the bound of TimeSpan; a longer axis only warns.
void DeclareTransientCurves(ParameterClass& transient) {
  transient.Lookup("TimeSpan")
      ->SetDouble("s")
      .SetBounds(0, true, 1e10, false, true)
      .SetDescription("total time span to simulate");
  // Vterm and Jterm exclude each other through this choice. With 'OC' both are inactive, and the
  // change over time comes from GenerationScale if illumination is enabled.
  transient.Lookup("JVType")
      ->SetOptions({"Vterm", "Jterm", "OC"})
      .SetDescription(
          "whether a transiently varying terminal voltage or current density is applied, or whether "
          "open-circuit is assumed");
  transient.Lookup("Vterm")
      ->DeclareCurve("s", "V", 0, true, 200, false, false, 0, false, 2, false, false)
      .AddCondition("", "JVType", {"Vterm"})
      .SetDescription("terminal voltage as a function of time");
  transient.Lookup("Jterm")
      ->DeclareCurve("s", "mA/cm2", 0, true, 200, false, false, -200, false, 200, false, false)
      .AddCondition("", "JVType", {"Jterm"})
      .SetDescription(
          "terminal current density as a function of time; set to zero to simulate a device at open-circuit");
  // The condition needs the path from the root, since Illumination lies in Solver and not beside
  // this curve in Transient. The time axis reaches to 1e6 s here, against 200 s for the voltage
  // and current curves.
  transient.Lookup("GenerationScale")
      ->DeclareCurve("s", " ", 0, true, 1e6, false, false, 0, true, 10, false, false)
      .AddCondition("Solver.Illumination", "Enable", {})
      .SetDescription("scaling factor for the optical generation as a function of time");
}

void DeclareTimeStepping(ParameterClass& transient) {
  // The default is an empty list, so no times for storing spatial data are requested unless the
  // user gives some.
  transient.Lookup("SnapshotTimes")
      ->SetDoubleVectorDefault({}, "s")
      .SetBounds(0, true, 1e10, false, true)
      .SetDescription("time points at which to store spatial and maps data in the results files");
  transient.Lookup("MaxChange")
      ->SetDoubleDefault(0.1, " ")
      .SetBounds(0, true, 1, true, true)
      .SetDescription(std::string("maximum allowed change of charge carrier densities during a single time-step; ") +
                      kSmallerTimeStepsHelp);
  // The factor limits how fast steps grow. Starting from the default first step of 1e-8 s and
  // growing by 1.3 each time, it takes at least 71 increases until a step can reach 1 s, since
  // 1.3^71 is the first power above 1e8. At the lower bound of 1 the steps could not grow at all.
  transient.Lookup("Inflation")
      ->SetDoubleDefault(1.3, " ")
      .SetBounds(1, true, 2, false, true)
      .SetDescription(
          std::string("by how much a subsequent time-step can be increased relative to the former one; ") +
          kSmallerTimeStepsHelp);
  // The default equals the upper bound of TimeSpan, so it does not restrict a step in a run within
  // that bound; the limit takes effect once a smaller value is entered.
  transient.Lookup("MaxTimeStep")
      ->SetDoubleDefault(1e10, "s")
      .SetBounds(0, true, 1e10, false, true)
      .SetDescription(std::string("sets an upper limit to any time-step; ") + kSmallerTimeStepsHelp);
  transient.Lookup("MaxInitialTimeStep")
      ->SetDoubleDefault(1e-8, "s")
      .SetBounds(0, true, 1e-4, false, true)
      .SetDescription(std::string("sets an upper limit to the initial time-step; ") + kSmallerTimeStepsHelp);
  // The default lies slightly on the implicit side of Crank-Nicolson, weighting the new time point
  // with 0.55 and the old one with 0.45. For very stiff components the error is then multiplied by
  // about -0.45/0.55 = -0.82 per step and decays, whereas at 0.5 the factor is -1 and oscillations
  // persist.
  transient.Lookup("Theta")
      ->SetDoubleDefault(0.55, " ")
      .SetBounds(0, true, 1, true, false)
      .SetDescription(
          "factor influencing the time integration method: 1 means fully implicit, 0 means fully explicit, 0.5 "
          "means Crank-Nicolson")
      .SetMarker(1);
  // The default again matches the upper bound of TimeSpan, so the switch to quasi-steady-state
  // carriers is not reached in a run within that bound. With 1 s, a 1000 s run resolves the
  // electronic response in the first second and follows the slower processes from then on.
  transient.Lookup("SteadyStateEHTransportOnset")
      ->SetDoubleDefault(1e10, "s")
      .SetDescription(
          "time after which electron and hole transport are considered quasi-steady-state; largerly speeds up "
          "simulation for large time steps; this is important in particular for simulating devices with "
          "relatively slow ions, you can set this value to zero to solely look at the ionic transient, or to a "
          "small value like one second to account for the initial electronic transient response ; high default "
          "value means that by default full transient electronic response is considered during the entire "
          "solution time period");
}

}  // namespace

// The caller must have declared Solver.SingleJVPoint before this, because DeclareIonPreBias merges
// its children. References between the three helpers are made by path in conditions.
void DeclareSolverModelsAndSwitches(ParameterClass& solver) {
  DeclareElectricalModel(solver);
  DeclareIonPreBias(solver);
  DeclareSwitches(solver);
}

// The condition on the group restricts it to the 'transient' solution type, so the settings below
// need to state only their dependence on StartType, JVType or the illumination.
void DeclareTransientSolver(ParameterClass& solver) {
  ParameterClass& transient = *solver.Lookup("Transient");
  transient.AddCondition("", "SolutionType", {"transient"});
  DeclareTransientStart(transient);
  DeclareTransientCurves(transient);
  DeclareTimeStepping(transient);
}
