// The engine's settings reader: the solution type and its settings, the solve flags they
// raise, the electro-optical solver's initialisation, the checks of ions, non-contacted
// devices and probes, and the two terminal records.
#include <cmath>
#include <string>

#include "device/SettingAccess.h"
#include "driver/hvCoreClass.h"
#include "foundation/NumericHelpers.h"
#include "optics/WavelengthTables.h"

namespace {

// Hands out a reference to the textValue of the object ReadSetting returns, not a copy, so callers
// that keep it as a reference rely on that object outliving their use.
const std::string& Text(ParameterClass& tree, const std::string& path) { return ReadSetting(tree, path)->textValue; }
double Double(ParameterClass& tree, const std::string& path) { return ReadSetting(tree, path)->doubleValue; }
bool Bool(ParameterClass& tree, const std::string& path) { return ReadSetting(tree, path)->boolValue; }

// The operating-point kinds that need light whatever the illumination setting says.
bool NeedsLight(const std::string& type) { return type == "MPP" || type == "pMPP" || type == "Jsc" || type == "OC"; }

// The target of the kind from the group's key of the same name.
void ReadTarget(ParameterClass& group, OperatingPointTarget& target) {
  // The kind must already be set in the target, since it selects the key to read. Kinds without a
  // value of their own, such as "OC" or "MPP", match no branch and leave the target values as they
  // were.
  const std::string& type = target.OperatingPointType;
  if (type == "Vintern") target.TargetVintern = Double(group, "Vintern");
  else if (type == "Jintern") target.TargetJintern = Double(group, "Jintern");
  else if (type == "Vterm") target.TargetVterm = Double(group, "Vterm");
  else if (type == "Jterm") target.TargetJterm = Double(group, "Jterm");
}

// A clamped spline of a curve setting.
MessageList CurveSpline(ParameterClass& tree, const std::string& path, SplineClass& spline, double xFactor = 1.0) {
  MessageList messages;
  std::vector<double> x, y;
  messages.Merge(ReadSetting(tree, path)->GetCurveData(x, y));
  if (messages.hasError) return messages;
  // The abscissa is scaled before the spline is built, so later evaluations must use the scaled
  // unit: with a factor of 1e7, a point stored at 5e-5 is found at 500.
  for (double& value : x) value *= xFactor;
  SplineClass built;
  // Flat ends hold the first and last value outside the data. ReadTransient relies on this when it
  // evaluates far to the left of a curve to get its starting value.
  built.FlatEnds = true;
  messages.Merge(built.Build(x, y));
  if (messages.hasError) return messages;
  // The caller's spline is replaced only after a successful build; on an error it keeps its
  // previous content.
  spline = std::move(built);
  return messages;
}

}  // namespace

std::string SolutionProcedureMissingText(const std::string& type) {
  return "solution type '" + type + "' is not yet available: its solution procedure is not part of this build";
}

// Runs in a fixed order and returns at the first error. The solve flags, light side and Voc guess
// are put on Solver before Initialize; the model type, contact state, areas and probes are read
// back from it afterwards.
MessageList hvCoreClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  // Keeps a pointer to the caller's tree, so the tree must live as long as SettingsTree is used.
  SettingsTree = &settings;
  Solver.SetTrackChanges(false);
  Solver.Optics.monoSide = "none";
  // The flags rise by the table below, once per read: a point without light after one with
  // light must not keep the light.
  Solver.SolveElectrical = Solver.SolveOptics = Solver.Illuminated = Solver.ComputeLuminescence = false;
  Solver.RATOnly = false;

  SolutionType = Text(settings, "Solver.SolutionType");
  if (SolutionType != "RAT") {
    const ParameterClass* enable = settings.FindNode("Solver.Electrical.Enable");
    // Only an active node explicitly set to false stops the run; an absent or inactive one passes.
    // "RAT" is exempt because it raises the optical flags alone.
    if (enable != nullptr && enable->active && !enable->boolValue)
      return MessageListWithError("the solution type '" + SolutionType +
                                  "' needs the electrical solution; set Solver.Electrical.Enable = 1");
  }
  messages.Merge(ReadSolutionType(settings));
  if (messages.hasError) return messages;
  // Luminescence needs the optics but not illumination: a dark JV-curve with luminescence enabled
  // gets SolveOptics here while Illuminated stays false.
  if (SolutionType == "EL-PL" || Bool(settings, "Solver.Luminescence.Enable"))
    Solver.ComputeLuminescence = Solver.SolveOptics = true;

  const bool illuminated = Bool(settings, "Solver.Illumination.Enable");
  // Cleared first, so that a pre-bias from an earlier read does not survive settings that no
  // longer ask for one.
  IonPreBias = false;
  const ParameterClass* ionModel = settings.FindNode("Solver.Electrical.IonModelType");
  if (ionModel != nullptr && ionModel->active && ionModel->textValue == "pre-bias") {
    IonPreBias = true;
    ParameterClass& group = *ReadSetting(settings, "Solver.IonPreBias");
    IonPreBiasTarget = {};
    IonPreBiasTarget.OperatingPointType = Text(group, "Type");
    ReadTarget(group, IonPreBiasTarget);
    // The flags belong to the whole solver, so the pre-bias can switch on light that the solution
    // type did not ask for: a "dark JV-curve" with a pre-bias at "OC" ends with Illuminated set.
    if (NeedsLight(IonPreBiasTarget.OperatingPointType) || illuminated) Solver.SolveOptics = Solver.Illuminated = true;
    IonPreBiasGenerationScale = Double(group, "GenerationScale");
  }

  VocGuess = Double(settings, "Solver.Electrical.VocGuess");
  // Passed on before Initialize; the terminal record later takes its guess back through
  // GetVocGuess rather than from this member.
  Solver.VocGuess = VocGuess;

  ParameterClass* solverGroup = settings.FindNode("Solver");
  if (solverGroup == nullptr) return MessageListWithError("internal: the settings hold no 'Solver' group");
  messages.Merge(Solver.Initialize(*solverGroup, nullptr));
  if (messages.hasError) return messages;

  if (IonPreBias) {
    // Tested after Initialize, and before the charge test below, so a pre-bias request outside the
    // 1D detailed solver is an error even when no ion charge is modelled.
    if (Solver.ModelType != DeviceTypeCode::DetailedOneDimensional) {
      messages.AddError("ions are only supported within the 1D detailed solver for a semiconductor device");
      return messages;
    }
    // Without ion charge there is nothing to pre-bias, so the request is dropped without a
    // message, and CheckNonContacted then skips its pre-bias test.
    if (!Solver.DetailedSolver.DetailedModel.IonCharge) IonPreBias = false;
  }

  IsContacted = Solver.Domain.contacted;
  if (!IsContacted) {
    messages.Merge(CheckNonContacted());
    if (messages.hasError) return messages;
  }

  OperatingPointRecord.ClearPoints();
  OperatingPointRecord.VocGuess = Solver.GetVocGuess();
  // The external circuit is optional: without the group, the record keeps the circuit values it
  // already holds.
  if (ParameterClass* circuit = settings.FindNode("ExternalCircuit")) {
    messages.Merge(OperatingPointRecord.Initialize(*circuit, nullptr));
    if (messages.hasError) return messages;
  }
  // The area is the product of the two lateral extents; size[0] is left out. The reference area is
  // taken separately from the illuminated part of the domain.
  OperatingPointRecord.domainArea = Solver.Domain.size[1] * Solver.Domain.size[2];
  OperatingPointRecord.referenceArea = Solver.Domain.GetIlluminatedArea();
  // The generation current is not known until a solve has run; the run procedures set it from the
  // solver's Jgen.
  OperatingPointRecord.SetGenerationCurrent(0.0);

  // Must follow the circuit's initialisation, because probe mode overwrites the series resistance
  // and tests whether the circuit is enabled.
  messages.Merge(ReadProbes(settings));
  if (messages.hasError) return messages;

  // The copy comes after the areas, circuit and probe mode are settled, so both records share
  // them. ReadCurveSteps must come later, since it writes the resolution to JVRecord alone and
  // this assignment would overwrite it.
  JVRecord = OperatingPointRecord;
  messages.Merge(ReadCurveSteps(settings));
  return messages;
}

// Translates the solution type into solve flags and, where the type has one, an operating point.
// It only raises flags, so it depends on ReadSettings having cleared them first.
MessageList hvCoreClass::ReadSolutionType(ParameterClass& settings) {
  MessageList messages;
  const bool illuminated = Bool(settings, "Solver.Illumination.Enable");
  EOSolverClass& s = Solver;
  // With true the light is raised regardless of the settings; with false it follows
  // Solver.Illumination.Enable. It never lowers a flag.
  auto raiseLight = [&](bool always) {
    if (always || illuminated) s.SolveOptics = s.Illuminated = true;
  };
  const std::string& type = SolutionType;
  if (type == "single JV-point") {
    s.SolveElectrical = true;
    ParameterClass& group = *ReadSetting(settings, "Solver.SingleJVPoint");
    OperatingPoint.OperatingPointType = Text(group, "Type");
    ReadTarget(group, OperatingPoint);
    // A "Jsc" point is lit even with illumination disabled, while a "Vterm" point then stays dark.
    raiseLight(NeedsLight(OperatingPoint.OperatingPointType));
  } else if (type == "Resistance") {
    s.SolveElectrical = true;
    OperatingPoint.OperatingPointType = "Vintern";
    // The resistance is taken at a fixed internal voltage of 1 V, and this branch raises no light.
    OperatingPoint.TargetVintern = 1.0;
  } else if (type == "RAT") {
    s.SolveOptics = s.Illuminated = true;
    s.RATOnly = true;
  } else if (type == "EL-PL") {
    s.SolveElectrical = true;
    ParameterClass& group = *ReadSetting(settings, "Solver.ELPL");
    const std::string& kind = Text(group, "Type");
    // Photoluminescence is an open-circuit solution that needs light in any case. The other kinds
    // follow the illumination setting, and the "general" and "EL" variants of a terminal target
    // are read alike.
    if (kind == "PL") {
      OperatingPoint.OperatingPointType = "OC";
      raiseLight(true);
    } else {
      raiseLight(false);
      if (kind == "general-Vterm" || kind == "EL-Vterm") {
        OperatingPoint.OperatingPointType = "Vterm";
        OperatingPoint.TargetVterm = Double(group, "Vterm");
      } else if (kind == "general-Jterm" || kind == "EL-Jterm") {
        OperatingPoint.OperatingPointType = "Jterm";
        OperatingPoint.TargetJterm = Double(group, "Jterm");
      } else if (kind == "general-MPP") {
        OperatingPoint.OperatingPointType = "MPP";
      } else if (kind == "general-Jsc") {
        OperatingPoint.OperatingPointType = "Jsc";
      }
    }
  } else if (type == "light JV-curve" || type == "sunsVoc-curve" || type == "Rs-MPP" || type == "Tc light JV") {
    s.SolveElectrical = true;
    raiseLight(true);
    if (type == "sunsVoc-curve") {
      const std::string& step = Text(settings, "Solver.SunsVocCurve.SunsStepSize");
      // The built-in grids span five decades, from 10 suns down to 1e-4, and differ only in their
      // count. RunSunsVocCurve solves the levels in the order given here and sorts them ascending
      // afterwards, so user values need no order.
      if (step == "user") SunsValues = ReadSetting(settings, "Solver.SunsVocCurve.SunsUser")->doubleVector;
      else if (step == "coarse") SunsValues = MakeGrid(10.0, 1e-4, 6, "log");
      else if (step == "standard") SunsValues = MakeGrid(10.0, 1e-4, 18, "log");
      else if (step == "fine") SunsValues = MakeGrid(10.0, 1e-4, 54, "log");
    } else if (type == "Tc light JV") {
      TcDeltaT = Double(settings, "Solver.Tc.DeltaT");
      // Clears a flag that an earlier read with user-defined voltage steps may have left set.
      UserVtermSteps = false;
      TcTemperature = Double(settings, "Thermal.T");
    }
  } else if (type == "dark JV-curve") {
    s.SolveElectrical = true;
  } else if (type == "QE-curve" || type == "skin QE-curve") {
    s.SolveElectrical = true;
    raiseLight(true);
    ParameterClass& group = *ReadSetting(settings, "Solver.QECurve");
    if (type == "QE-curve") {
      OperatingPoint.OperatingPointType = Text(group, "OperatingPoint");
      ReadTarget(group, OperatingPoint);
      // Replaces the "none" set at the start of ReadSettings. This has to happen before
      // Solver.Initialize is called.
      s.Optics.monoSide = Text(group, "Side");
    } else {
      // A skin has no terminal to search on: its point is the one of the skin solver, and the
      // light reaches it from its outer face.
      ReadSkinPoint(settings);
      s.Optics.monoSide = "front";
    }
    // Any type other than "Jph" selects the constant generation current, and the spectrum is then
    // not read.
    QEConstantJgen = Text(group, "MonochromaticIlluminationType") != "Jph";
    if (QEConstantJgen) {
      QEJgenMonochromatic = Double(group, "JgenMonochromatic");
    } else {
      // The factor 1e7 is the one ReadCurveSteps applies to user wavelengths, so the spectrum and
      // the QE wavelengths share one axis.
      messages.Merge(CurveSpline(group, "Jph", QEJphSpectrum, 1e7));
      if (messages.hasError) return messages;
    }
    QEBiased = Text(group, "Type") == "biased";
  } else if (type == "Rs-curve") {
    s.SolveElectrical = true;
    raiseLight(true);
    UserVtermSteps = false;
    const std::string& step = Text(settings, "Solver.RsCurve.VtermStepSize");
    // This resolution is separate from JVRecord.resolution, which the JV-curves use with other
    // numbers. User steps set the flag and supply the voltages directly.
    if (step == "coarse") RsCurveResolution = 4;
    else if (step == "standard") RsCurveResolution = 8;
    else if (step == "fine") RsCurveResolution = 16;
    else if (step == "user") {
      UserVtermSteps = true;
      VtermSteps = ReadSetting(settings, "Solver.RsCurve.VtermUser")->doubleVector;
    }
  } else if (type == "skin single-point") {
    s.SolveElectrical = true;
    raiseLight(false);
    ReadSkinPoint(settings);
  } else if (type == "transient") {
    s.SolveElectrical = true;
    // The light flags must be settled before ReadTransient, which chooses its generation curve by
    // Solver.Illuminated.
    raiseLight(false);
    messages.Merge(ReadTransient(settings));
  } else {
    messages.AddError("solution type '" + type + "' not yet implemented");
  }
  return messages;
}

// The skin point reuses two fields of the terminal targets: TargetVintern carries the quasi-Fermi
// level split and TargetJterm the skin current. Code handling the "skin" kind must read them in
// that sense.
void hvCoreClass::ReadSkinPoint(ParameterClass& settings) {
  OperatingPoint.OperatingPointType = "skin";
  OperatingPoint.TargetVintern = Double(settings, "Solver.Skin.QFPsplit");
  OperatingPoint.TargetJterm = Double(settings, "Solver.Skin.Jskin");
}

// Builds two curves over time, the generation scale and the terminal condition, then derives the
// starting operating point from them or from the start settings.
MessageList hvCoreClass::ReadTransient(ParameterClass& settings) {
  MessageList messages;
  ParameterClass& group = *ReadSetting(settings, "Solver.Transient");
  if (Solver.Illuminated) {
    messages.Merge(CurveSpline(group, "GenerationScale", TransientGenerationScale));
    if (messages.hasError) return messages;
  } else {
    // In the dark the curve setting is not read. A single point with flat ends makes the scale 1
    // at all times, so later code can evaluate the spline without a special case.
    SplineClass one;
    one.FlatEnds = true;
    messages.Merge(one.Build({0.0}, {1.0}));
    if (messages.hasError) return messages;
    TransientGenerationScale = std::move(one);
  }
  // A time far before the first point returns the curve's first value: a curve that begins at 0.5
  // gives a start scale of 0.5. The start types below may replace it.
  TransientGenerationScaleStart = TransientGenerationScale.Evaluate(-1e300);
  const std::string& jvType = Text(group, "JVType");
  // Open circuit is treated as current control with a terminal current of zero at all times.
  if (jvType == "OC") {
    TransientJtermControlled = true;
    SplineClass zero;
    zero.FlatEnds = true;
    messages.Merge(zero.Build({1.0}, {0.0}));
    if (messages.hasError) return messages;
    TransientTerminalCurve = std::move(zero);
  } else {
    TransientJtermControlled = jvType == "Jterm";
    messages.Merge(CurveSpline(group, TransientJtermControlled ? "Jterm" : "Vterm", TransientTerminalCurve));
    if (messages.hasError) return messages;
  }
  const std::string& start = Text(group, "StartType");
  if (start == "standard") {
    // The standard start takes the first value of the terminal curve, so the initial solution
    // matches the condition the transient begins with. With "OC" this becomes a "Jterm" point with
    // target 0.
    const double first = TransientTerminalCurve.Evaluate(-1e300);
    if (TransientJtermControlled) {
      OperatingPoint.OperatingPointType = "Jterm";
      OperatingPoint.TargetJterm = first;
    } else {
      OperatingPoint.OperatingPointType = "Vterm";
      OperatingPoint.TargetVterm = first;
    }
  } else if (start == "intrinsic") {
    OperatingPoint.OperatingPointType = "intrinsic";
    // An intrinsic start has no generation, whatever value the generation curve begins with.
    TransientGenerationScaleStart = 0.0;
  } else if (start == "Vterm") {
    OperatingPoint.OperatingPointType = "Vterm";
    OperatingPoint.TargetVterm = Double(group, "VtermStart");
  } else if (start == "Jterm") {
    OperatingPoint.OperatingPointType = "Jterm";
    OperatingPoint.TargetJterm = Double(group, "JtermStart");
  } else if (start == "OC") {
    OperatingPoint.OperatingPointType = "OC";
  }
  // The "standard" start keeps the scale read off the curve and "intrinsic" keeps 0; the remaining
  // start types take theirs from the settings.
  if (start != "standard" && start != "intrinsic") TransientGenerationScaleStart = Double(group, "GenerationScaleStart");
  TransientTimeSpan = Double(group, "TimeSpan");
  TransientMaxTimeStep = Double(group, "MaxTimeStep");
  TransientMaxInitialTimeStep = Double(group, "MaxInitialTimeStep");
  TransientMaxChange = Double(group, "MaxChange");
  TransientInflation = Double(group, "Inflation");
  TransientTheta = Double(group, "Theta");
  TransientSteadyStateOnset = Double(group, "SteadyStateEHTransportOnset");
  TransientSnapshotTimes = ReadSetting(group, "SnapshotTimes")->doubleVector;
  return messages;
}

// Judges the operating point left by ReadSolutionType, so it must run after it. Without contacts
// no terminal voltage or current can be imposed, which leaves open circuit, equilibrium, and the
// types that need no terminal.
MessageList hvCoreClass::CheckNonContacted() {
  MessageList messages;
  const std::string& type = SolutionType;
  // For a transient this is the start point, not the course of the terminal condition: a
  // "standard" start has become "Jterm" or "Vterm" by now and is refused, even when JVType is
  // "OC".
  const std::string& point = OperatingPoint.OperatingPointType;
  const bool openOrEquilibrium = point == "OC" || point == "intrinsic";
  if (type == "single JV-point" && !openOrEquilibrium)
    messages.AddError("for a non-contacted device the Type of 'single JV-point' solution type can only be 'OC' or 'intrinsic'");
  else if (type == "EL-PL" && point != "OC")
    messages.AddError("for a non-contacted device the Type of 'EL-PL' solution type can only be 'PL'");
  else if (type == "transient" && !openOrEquilibrium)
    messages.AddError(
        "for a non-contacted device the StartType of a 'transient' solution type can only be 'OC' or 'intrinsic'");
  else if (type != "single JV-point" && type != "EL-PL" && type != "transient" && type != "sunsVoc-curve" &&
           type != "skin single-point" && type != "skin QE-curve" && type != "RAT")
    messages.AddError("for a non-contacted device the '" + type + "' can not be used");
  if (messages.hasError) return messages;
  const std::string& preBias = IonPreBiasTarget.OperatingPointType;
  // The flag is tested as well because the target may still hold the kind of an earlier read, or
  // of a pre-bias dropped for lack of ion charge.
  if (IonPreBias && preBias != "OC" && preBias != "intrinsic")
    messages.AddError("for a non-contacted device the Type of 'IonPreBias' can only be 'OC'");
  return messages;
}

MessageList hvCoreClass::ReadProbes(ParameterClass& settings) {
  MessageList messages;
  // Both flags are reset before the early return, so a switch away from "Probe" takes effect on
  // the next read.
  ProbeVoltageMode = false;
  OperatingPointRecord.probeVoltage = false;
  if (Text(settings, "Solver.Electrical.JVVoltage.Type") != "Probe") return messages;
  OperatingPointRecord.probeVoltage = true;
  // Cleared in the record and in its model, ahead of the copy to JVRecord, so that both records
  // work without series resistance in probe mode.
  OperatingPointRecord.Rseries = 0.0;
  OperatingPointRecord.model.Rseries = 0.0;
  ProbeVoltageMode = true;
  NProbeName = Text(settings, "Solver.Electrical.JVVoltage.NProbe");
  PProbeName = Text(settings, "Solver.Electrical.JVVoltage.PProbe");
  auto exists = [&](const std::string& name) {
    // The probes come from the solver's domain, hence the call after Solver.Initialize. The names
    // must match exactly.
    for (const ProbeRecord& probe : Solver.Domain.probes)
      if (probe.name == name) return true;
    return false;
  };
  // The tests form one chain, so only the first problem is reported: a missing P probe hides a
  // missing N probe.
  if (!exists(PProbeName))
    messages.AddError("the Probe with the name '" + PProbeName +
                      "' defined for Solver.Electrical.JVVoltage.PProbe does not exist");
  else if (!exists(NProbeName))
    messages.AddError("the Probe with the name '" + NProbeName +
                      "' defined for Solver.Electrical.JVVoltage.NProbe does not exist");
  else if (OperatingPointRecord.externalCircuitEnabled)
    messages.AddError("if the JVVoltage type is set to 'Probe', ExternalCircuit must be disabled");
  return messages;
}

// Sets the sampling of the JV and QE curves; other solution types pass through unchanged. The suns
// levels and Rs steps were already read in ReadSolutionType.
MessageList hvCoreClass::ReadCurveSteps(ParameterClass& settings) {
  MessageList messages;
  if (SolutionType == "light JV-curve" || SolutionType == "dark JV-curve") {
    UserVtermSteps = false;
    const std::string& step = Text(settings, "Solver.JVCurve.VtermStepSize");
    if (step == "coarse") JVRecord.resolution = 1.0;
    else if (step == "standard") JVRecord.resolution = 5.0;
    else if (step == "fine") JVRecord.resolution = 25.0;
    else if (step == "user") {
      UserVtermSteps = true;
      VtermSteps = ReadSetting(settings, "Solver.JVCurve.VtermUser")->doubleVector;
    }
  } else if (SolutionType == "QE-curve" || SolutionType == "skin QE-curve") {
    const std::string& step = Text(settings, "Solver.QECurve.WavelengthStepSize");
    if (step == "user") {
      QEWavelengths = ReadSetting(settings, "Solver.QECurve.WavelengthUser")->doubleVector;
      // The scaling works on the member's own copy, so the tree keeps its values and a second read
      // does not apply the factor twice.
      for (double& wavelength : QEWavelengths) wavelength *= 1e7;
    } else if (step == "coarse" || step == "standard" || step == "fine") {
      const std::vector<double>& grid = GetSpectralTables().illumWavelengths;
      // An empty table has no first or last wavelength, so front and back below must not be
      // reached.
      if (grid.empty())
        return MessageListWithError(
            "the QE wavelength grid can not be built because the optical model has no wavelength grid; set "
            "Solver.QECurve.WavelengthStepSize = 'user'");
      // Only the two ends of the optical grid are used; between them the wavelengths are spaced
      // evenly, not placed on the table's own points. The table values are taken without the 1e7
      // factor.
      const int count = step == "coarse" ? 39 : step == "standard" ? 96 : 191;
      QEWavelengths = MakeGrid(grid.front(), grid.back(), count, "lin");
    }
  }
  return messages;
}
