/*
 * Reads the settings of one skin layer and turns them into the values the solver, mesh and optics
 * work with. ReadSettings drives the run: it reads the interface and surface groups first, hands
 * over to the reader for the layer's type, and then settles the parasitic absorptance. The order
 * matters, because the type readers look at the surface charge, the surface model and the contact
 * polarity read before them. The steps share the flag changed, which tells whether anything
 * differs from the last read, and pass errors up in a MessageList, so a failed read can leave
 * members partly updated.
 */
#include "device/SkinLayerClass.h"
#include "device/SettingAccess.h"

#include <algorithm>
#include <cmath>

#include "foundation/NumericHelpers.h"
#include "foundation/TwoDiodeModel.h"
#include "materials/PhysicalConstants.h"
#include "settings/SettingsRegistry.h"

namespace {

constexpr double kJunctionWidth = 4.5e-5;       // cm, 0.45 um
// Added below the depth of a layer of the bulk's own type, where no junction has to be enclosed.
constexpr double kSameTypeMargin = 2.25e-5;     // cm, 0.225 um
// Both kinds of subcell JV data are reduced to a reference voltage at this one photocurrent, which
// keeps their VocRef values comparable.
constexpr double kReferencePhotocurrent = 0.02;  // A/cm2
constexpr double kSubcellThermalVoltage = 0.02585203;  // V

std::string InLayer(const std::string& name) { return "in layer '" + name + "': "; }

// NaN fails the first comparison and infinity the second, so one test catches every unusable
// depth.
bool PositiveFinite(double x) { return x > 0.0 && std::isfinite(x); }

}  // namespace

// N must be positive, since it is a divisor. With a relative permittivity of 11.9, Vt = 0.02585 V
// and N = 1e14 cm-3 the result is about 4.1e-5 cm, or 0.41 um; a hundredfold N makes it ten times
// shorter.
double DebyeLength(double relativePermittivity, double Vt, double N) {
  return std::sqrt(relativePermittivity * PhysicalConstants::VacuumPermittivity * Vt /
                   PhysicalConstants::ElementaryCharge / N);
}

// With equal parameters the present state is left untouched and changed is not raised, so
// repeating a read with the same settings does not by itself mark the layer as changed.
void SkinLayerClass::TakeState(const SemiconductorStateClass& candidate) {
  if (state.HasSameParameters(candidate)) return;
  changed = true;
  state.CopyFrom(candidate);
}

// Needs material to be set already, since the optical data are looked up in the registry under
// that name. The temperature is handed over before Initialize, and either step can raise changed.
MessageList SkinLayerClass::ReadOpticalConstants(ParameterClass& root) {
  MessageList messages;
  if (optical.SetTemperature(ReadSetting(root, "Thermal.T")->doubleValue)) changed = true;
  if (!IsRegisteredParameter(material) || GetRegisteredParameter(material) == nullptr) {
    messages.AddError("settings for material '" + material + "' missing, add it by Material.User(1).Name = '" +
                      material + "'; etc.");
    return messages;
  }
  messages.Merge(optical.Initialize(*GetRegisteredParameter(material), &changed));
  return messages;
}

// On an error the method returns before TakeState, so the previous state survives, although
// thickness and material already hold the new values.
MessageList SkinLayerClass::ReadOwnMaterial(ParameterClass& settings, ParameterClass& root) {
  MessageList messages;
  thickness = ReadSetting(settings, "Thickness")->doubleValue;
  material = ReadSetting(settings, "Material")->textValue;
  SemiconductorStateClass candidate;
  messages.Merge(candidate.CreateMaterial(material, ReadSetting(root, "Thermal.T")->doubleValue, settings, true));
  if (messages.hasError) return messages;
  TakeState(candidate);
  if (detailedOptics) messages.Merge(ReadOpticalConstants(root));
  return messages;
}

MessageList SkinLayerClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  ParameterClass& root = *settings.rootNode;
  // This assignment has to come before all other reads: it overwrites changed, while the later
  // steps of this class only raise it.
  changed = HaveSettingsChanged(settings);
  // Cleared on each read so that ComputeOptics does not slice a transport film by a profile left
  // from an earlier read.
  activeProfileRead = false;

  // An external optical film has no electrical groups to read; its type is set here, and the chain
  // below then takes only its thickness, material and optical constants.
  if (opticalOnly) {
    type = "optical";
    etaColl = ReadSetting(settings, "EtaColl")->doubleValue;
    detailedOptics = true;
    electrical = false;
  } else {
    ParameterClass& interfaceGroup = *ReadSetting(settings, "Interface");
    if (interfaceGroup.active) {
      messages.Merge(interface.Initialize(interfaceGroup, &changed));
      if (messages.hasError) return messages;
      // The work function is read only for this barrier type; otherwise the member keeps its
      // former value.
      if (interface.barrierHeightType == "from workfunction")
        workFunction = ReadSetting(settings, "WorkFunction")->doubleValue;
    }
    ParameterClass& surfaceGroup = *ReadSetting(settings, "SurfaceRecombination");
    if (surfaceGroup.active) {
      messages.Merge(surface.Initialize(surfaceGroup, &changed));
      if (messages.hasError) return messages;
    }
    name = ReadSetting(settings, "Name")->textValue;
    type = ReadSetting(settings, "Type")->textValue;
    etaColl = ReadSetting(settings, "EtaColl")->doubleValue;
    electrical = true;
  }
  // Starts as true and is withdrawn twice: by ReadNearSurface, whose layer is part of the bulk
  // material, and at the end when the optics are not detailed. It stays true for the films of a
  // detailed stack.
  opticalStack = true;

  if (type == "near-surface") {
    messages.Merge(ReadNearSurface(settings, root));
  } else if (type == "transport") {
    messages.Merge(ReadTransport(settings, root));
  } else if (type == "lumped-subcell") {
    messages.Merge(ReadSubcell(settings, root));
  } else if (type == "optical") {
    electrical = false;
    thickness = ReadSetting(settings, "Thickness")->doubleValue;
    material = ReadSetting(settings, "Material")->textValue;
    if (detailedOptics) messages.Merge(ReadOpticalConstants(root));
  }
  if (messages.hasError) return messages;

  if (!opticalOnly) {
    // Start from a one-point curve of value 0, so a user value or a model result from an earlier
    // read cannot linger when ApppType is inactive.
    parasiticAbsorptance = SplineClass();
    messages.Merge(parasiticAbsorptance.Build({0.0}, {0.0}));
    ApppModel = false;
    ParameterClass& ApppType = *ReadSetting(settings, "ApppType");
    if ((type == "near-surface" || type == "transport" || type == "optical") && ApppType.active) {
      if (ApppType.textValue == "model") {
        // Only the optical constants are loaded here. The absorptance stays at 0 until
        // ComputeOptics replaces it with the curve over the wavelengths.
        ApppModel = true;
        messages.Merge(ReadOpticalConstants(root));
        if (messages.hasError) return messages;
      } else if (ApppType.textValue == "user") {
        parasiticAbsorptance = SplineClass();
        messages.Merge(parasiticAbsorptance.Build({0.0}, {ReadSetting(settings, "Appp")->doubleValue}));
        if (messages.hasError) return messages;
      }
    }
  }
  if (!detailedOptics) opticalStack = false;
  return messages;
}

// Builds a layer that shares the bulk's material: the profiles are read first, then the bulk
// doping, the state, and from these the conduction type, depth and thickness. The surface group
// must have been read before, and bulkState must be set by the owner.
MessageList SkinLayerClass::ReadNearSurface(ParameterClass& settings, ParameterClass& root) {
  MessageList messages;
  opticalStack = false;
  messages.Merge(totalProfile.Initialize(*ReadSetting(settings, "DopingProfile"), &changed));
  if (messages.hasError) return messages;
  messages.Merge(activeProfile.Initialize(*ReadSetting(settings, "ActiveProfile"), &changed));
  if (messages.hasError) return messages;
  activeProfileRead = true;

  const std::string bulkMaterial = ReadSetting(root, "Bulk.Material")->textValue;
  // The test on changed keeps a true value raised earlier; a plain assignment would lose it
  // whenever the material is the same.
  if (!changed) changed = bulkMaterial != material;
  material = bulkMaterial;
  if (bulkState == nullptr) {
    messages.AddError("internal: no bulk state for layer '" + name + "'");
    return messages;
  }
  bulkAcceptors = bulkState->NA;
  bulkDonors = bulkState->ND;

  // The layer shares the bulk's material, doping and recombination settings.
  SemiconductorStateClass candidate;
  messages.Merge(candidate.ReadRecombinationSettings(material, ReadSetting(root, "Thermal.T")->doubleValue,
                                                     *ReadSetting(root, "Bulk.Electrical.Recombination"), false,
                                                     bulkAcceptors, bulkDonors, bulkAcceptors, bulkDonors));
  if (messages.hasError) return messages;
  messages.Merge(candidate.ComputeEquilibrium());
  if (messages.hasError) return messages;
  TakeState(candidate);

  thermalVoltage = state.Vt;
  // The larger of the two bulk densities is the background against which the profiles determine
  // their junction depth below.
  dopingDensity = std::max(bulkDonors, bulkAcceptors);
  // The floor of 1e14 cm-3 bounds the length in a weakly doped bulk. At 1e12 cm-3 the length would
  // otherwise be ten times larger, and with it the depth of an undoped surface layer.
  debyeLength = DebyeLength(state.Material->RelativePermittivity, thermalVoltage, std::max(1e14, dopingDensity));

  if (activeProfile.IsOff()) {
    if (totalProfile.IsOff()) {
      // Without any profile the sign of the fixed charge decides: positive charge attracts
      // electrons and gives n, negative gives p, and zero takes over the bulk's type. A positive
      // charge on a p-type bulk therefore yields an induced junction, with the Debye length as its
      // depth.
      conductionType = surface.fixedCharge > 0.0 ? 1 : surface.fixedCharge < 0.0 ? 0 : bulkState->IsNType;
      junctionDepth = debyeLength;
      doped = false;
    } else {
      junctionDepth = totalProfile.GetJunctionDepth(dopingDensity);
      if (!PositiveFinite(junctionDepth)) {
        messages.AddError(InLayer(name) + "the depth of the DopingProfile can not be determined, check your profile settings");
        return messages;
      }
      conductionType = totalProfile.nType;
      doped = true;
    }
  } else {
    if (totalProfile.IsOff()) {
      messages.AddError(InLayer(name) +
                        "if the ActiveProfile of a near-surface is given, the total DopingProfile must also be "
                        "given; disable incomplete ionization model and set only DopingProfile to define solely an "
                        "active doping profile");
      return messages;
    }
    junctionDepth = activeProfile.GetJunctionDepth(dopingDensity);
    if (!PositiveFinite(junctionDepth)) {
      messages.AddError(InLayer(name) + "the depth of the ActiveProfile can not be determined, check your profile settings");
      return messages;
    }
    // The active profile supplies the depth and the total profile the type, so the two must agree
    // on the type.
    if (activeProfile.nType != totalProfile.nType) {
      messages.AddError(InLayer(name) +
                        "the ActiveProfile and the DopingProfile of a near-surface must be of the same doping type");
      return messages;
    }
    conductionType = totalProfile.nType;
    doped = true;
  }

  junction = conductionType != bulkState->IsNType;
  junctionWidth = kJunctionWidth;
  // The layer reaches past the depth so that the region around the junction lies inside it. A
  // depth of 3e-5 cm gives 7.5e-5 cm with a junction and 5.25e-5 cm without.
  thickness = junctionDepth + (junction ? kJunctionWidth : kSameTypeMargin);

  const std::string& model = surface.model;
  // These models compute their velocity from the donor density alone, so they cannot describe a
  // p-type surface. The test has to wait until conductionType is known.
  if (conductionType == 0 && (model == "Si-SiNx-Min2014" || model == "Si-Kimmerle2016" || model == "Si-Wolf2021")) {
    messages.AddError("the surface recombination model '" + model + "' is not compatible with a p-type doped surface");
    return messages;
  }
  return messages;
}

// Works in a fixed order: polarity, own material and state, doping, activation energy, sheet
// resistance. Each step uses results of the ones before it.
MessageList SkinLayerClass::ReadTransport(ParameterClass& settings, ParameterClass& root) {
  MessageList messages;
  ParameterClass& junctionGroup = *ReadSetting(settings, "JunctionResistivity");
  if (junctionGroup.active) {
    messages.Merge(junctionResistivity.Initialize(junctionGroup, &changed));
    if (messages.hasError) return messages;
  }
  conductionType = declaredConductionType = ReadSetting(settings, "ConductionType")->textValue == "n-type" ? 1 : 0;
  // The group is asked again because interface keeps its old contents when the group is inactive.
  // The contact polarity overrides only conductionType; doping and band edges go on using
  // declaredConductionType.
  if (ReadSetting(settings, "Interface")->active) {
    if (interface.contactPolarity == "n-type") conductionType = 1;
    if (interface.contactPolarity == "p-type") conductionType = 0;
  }
  transportModelType = ReadSetting(settings, "TLModelType")->textValue;
  messages.Merge(ReadOwnMaterial(settings, root));
  if (messages.hasError) return messages;

  thermalVoltage = state.Vt;
  const std::string RsheetType = ReadSetting(settings, "RsheetType")->textValue;
  activationEnergy = 0.0;
  const bool nType = declaredConductionType == 1;
  ParameterClass& densityType = *ReadSetting(settings, "DopingDensityType");
  const std::string EactType = ReadSetting(settings, "EactType")->textValue;
  // Picks the density of states by the declared type. It reads state.Material, so it may be called
  // only after ReadOwnMaterial has succeeded.
  const auto majorityStates = [&] {
    double Nc = 0.0, Nv = 0.0;
    state.Material->GetDensityOfStates(Nc, Nv);
    return nType ? Nc : Nv;
  };
  if (densityType.active) {
    if (densityType.textValue == "user") {
      dopingDensity = ReadSetting(settings, "DopingDensity")->doubleValue;
    } else if (densityType.textValue == "profile") {
      messages.Merge(activeProfile.Initialize(*ReadSetting(settings, "ActiveProfile"), &changed));
      if (messages.hasError) return messages;
      activeProfileRead = true;
      if (activeProfile.IsOff()) {
        messages.AddError(InLayer(name) +
                          "an ActiveProfile must be defined if the DopingDensityType is set to 'profile'");
        return messages;
      }
      if (activeProfile.nType != declaredConductionType) {
        messages.AddError(InLayer(name) +
                          "the 'ActiveProfile.DopingType' must be the same as the respective layer's ConductionType");
        return messages;
      }
    } else if (densityType.textValue == "from DOS and Eact") {
      if (EactType != "user") {
        messages.AddError(InLayer(name) +
                          "EactType must be set to 'user' if DopingDensityType is set to 'from DOS and Eact'");
        return messages;
      }
      // A positive Eact puts the Fermi level inside the gap and makes the argument negative: 0.1
      // eV at Vt = 0.02585 V gives about -3.87. A larger Eact means a lower density.
      dopingDensity = majorityStates() * FermiIntegral(-ReadSetting(settings, "Eact")->doubleValue / thermalVoltage);
      activationEnergy = 0.0;
    }
    const double N = dopingDensity;
    // The whole density goes to the declared polarity and the other one gets 0. Acceptors come
    // before donors in this call.
    if (nType)
      state.SetDoping(0.0, N, 0.0, N);
    else
      state.SetDoping(N, 0.0, N, 0.0);
  }

  if (transportModelType == "analytic band-bending") {
    if (interface.insulatorEnabled && ReadSetting(settings, "Interface")->active) {
      messages.AddError("an 'analytic band-bending' type layer can not be combined with an insulator at the interface");
      return messages;
    }
    if (densityType.active && densityType.textValue == "profile") {
      messages.AddError("a 'profile' DopingDensityType is not possible to use in a 'analytic band-bending' transport layer");
      return messages;
    }
    // Without a user value this inverts the relation between density and activation energy. Both
    // this and the Debye length need one positive density for the whole layer, which is why a
    // profile is refused above.
    activationEnergy = EactType == "user"
                           ? ReadSetting(settings, "Eact")->doubleValue
                           : -thermalVoltage * InverseFermiIntegral(dopingDensity / majorityStates());
    debyeLength = DebyeLength(state.Material->RelativePermittivity, thermalVoltage, dopingDensity);
  }

  if (RsheetType == "user") {
    sheetResistance = ReadSetting(settings, "Rsheet")->doubleValue;
  } else if (RsheetType == "disabled") {
    // So large a value practically suppresses lateral current in the layer.
    sheetResistance = 1e30;
  } else if (densityType.active && densityType.textValue == "profile") {
    messages.Merge(activeProfile.ComputeSheetResistance(*state.Material, thickness, sheetResistance));
    if (messages.hasError) return messages;
  } else {
    MaterialClass& model = *state.Material;
    // Acceptors are passed first here, but donors first to GetMobilities below; keep this in mind
    // when touching either call.
    model.SetDopingAndTemperature(state.NA, state.ND, state.NA, state.ND, state.T);
    double muN = 0.0, muP = 0.0;
    model.GetMobilities(state.ND, state.NA, state.ND, state.NA, muN, muP);
    const double q = PhysicalConstants::ElementaryCharge;
    // Conductivities of holes and electrons add up. With 1e20 donors per cm3, 50 cm2/Vs and a
    // thickness of 1e-5 cm the result is about 125 Ohm per square.
    sheetResistance = 1.0 / (muP * state.NA * q + muN * state.ND * q) / thickness;
  }
  return messages;
}

MessageList SkinLayerClass::ReadSubcell(ParameterClass& settings, ParameterClass& root) {
  MessageList messages;
  messages.Merge(ReadOwnMaterial(settings, root));
  if (messages.hasError) return messages;

  ParameterClass& group = *ReadSetting(settings, "Subcell");
  subcell.JVType = ReadSetting(group, "JVType")->textValue;
  if (subcell.JVType == "user") {
    std::vector<double> V, J;
    messages.Merge(ReadSetting(group, "JVUser")->GetCurveData(V, J));
    if (messages.hasError) return messages;
    subcell.userJV = SplineClass();
    messages.Merge(subcell.userJV.Build(V, J));
    if (messages.hasError) return messages;
    // Generated current counts as negative in the curve, so the sign is turned to make Jsc
    // positive.
    subcell.Jsc = -subcell.userJV.Evaluate(0.0);
    if (subcell.Jsc < 0.0) {
      messages.AddError("the user JV-curve given for the subcell '" + name +
                        "' has a positive current density around 0V; in the power-generating quadrant, current "
                        "densities must be negative");
      return messages;
    }
    // Shifts the curve until its current at 0 V is -0.02 A/cm2; a Jsc of 0.038 adds 0.018 to each
    // point. The zero crossing is then the voltage at the reference photocurrent. Current serves
    // as the abscissa below, so this voltage is read off directly at 0.
    std::vector<double> shifted = AddToVector(subcell.userJV.GetY(), subcell.Jsc - kReferencePhotocurrent);
    std::vector<double> voltages = subcell.userJV.GetX();
    KeepNearestPoints(voltages, shifted, 0.0, 3, false);
    SplineClass scratch;
    messages.Merge(scratch.InterpolateSpline(shifted, voltages, 0.0, subcell.VocRef));
    if (messages.hasError) return messages;
  } else if (subcell.JVType == "two-diode") {
    subcell.Jsc = ReadSetting(group, "Jsc")->doubleValue;
    subcell.J01 = ReadSetting(group, "J01")->doubleValue;
    subcell.J02 = ReadSetting(group, "J02")->doubleValue;
    subcell.n2 = ReadSetting(group, "n2")->doubleValue;
    subcell.Rseries = ReadSetting(group, "Rseries")->doubleValue;
    subcell.Rshunt = ReadSetting(group, "Rshunt")->doubleValue;
    TwoDiodeModel model;
    // The reference photocurrent replaces the subcell's own Jsc. SetDiodeParameters does not set
    // Jgen or Vthermal, so both are given here.
    model.Jgen = kReferencePhotocurrent;
    subcell.SetDiodeParameters(model);
    // A constant near 300 K, so VocRef does not follow Thermal.T.
    model.Vthermal = kSubcellThermalVoltage;
    messages.Merge(model.TerminalVoltageAtCurrent(0.0, subcell.VocRef));
    if (messages.hasError) return messages;
  }
  ParameterClass& eta = *ReadSetting(settings, "EtaColl");
  // Replaces the value ReadSettings took over before calling this method, so it must stay behind
  // that read.
  if (eta.active && eta.lineMissing) etaColl = 1.0;
  return messages;
}

double SkinLayerClass::GetConductionBandEdgeEnergy() {
  const double Eref = solverBand[1];
  if (transportModelType != "analytic band-bending" || !state.Material) return Eref;
  double Eg = 0.0;
  state.Material->GetBandGap(Eg);
  // -1 is the member's initial value, meaning no energy was derived yet, and counts as 0.
  const double x = activationEnergy == -1.0 ? 0.0 : activationEnergy;
  return declaredConductionType == 1 ? Eref + x : Eref - x + Eg;
}

// Mirrors GetConductionBandEdgeEnergy, and the two must be changed together: with analytic band
// bending their difference is the gap. The same numbers give -1.02 for n-type and -0.1 for p-type.
double SkinLayerClass::GetValenceBandEdgeEnergy() {
  const double Eref = solverBand[1];
  if (transportModelType != "analytic band-bending" || !state.Material) return Eref;
  double Eg = 0.0;
  state.Material->GetBandGap(Eg);
  const double x = activationEnergy == -1.0 ? 0.0 : activationEnergy;
  return declaredConductionType == 1 ? Eref + x - Eg : Eref - x;
}

// The two vectors run in parallel and are emptied first, so a layer without a junction returns
// none rather than the caller's old entries.
void SkinLayerClass::GetJunctionDepths(std::vector<double>& depths, std::vector<double>& widths) const {
  depths.clear();
  widths.clear();
  if (type == "near-surface" && junction) {
    depths.push_back(junctionDepth);
    widths.push_back(kJunctionWidth);
  }
}
