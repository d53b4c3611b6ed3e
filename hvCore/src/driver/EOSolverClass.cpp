/*
 * Takes one device from its settings to solved operating points. ReadSettings drops the old
 * solvers, builds the domain with its meshes, the skin records and the prepared optics, and
 * creates the electrical solvers last; Solve refuses to run until that has succeeded. A call of
 * Solve passes the recycling probability on, turns light into a generation current density, runs
 * the solver that the device type selects and leaves the losses in Totals and the voltage in
 * InternalVoltage. The first error ends a step at once, so what was stored before it stays.
 */
#include "driver/EOSolverClass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "device/SettingAccess.h"
#include "foundation/LoggerClass.h"

namespace {

// Building, solving and rebuilding all ask this one question, so a type that gets solvers per
// subdomain is also solved through them.
bool BulkSolversUsed(int32_t type) {
  return type == DeviceTypeCode::QuasiNeutral || type == DeviceTypeCode::Resistive ||
         type == DeviceTypeCode::ResistiveWithoutBulk || type == DeviceTypeCode::EquivalentCircuit;
}

// J comes in A/cm2: 0.04 is formatted as 40.
std::string MilliAmpere(double J) { return FormatNumber(J * 1000.0) + " mA/cm2"; }

// A total that is not a finite number never reaches a result or a procedure.
MessageList CheckTotalsFinite(const LossBreakdownRecord& totals) {
  // NaN and both infinities fail here; the other fields of the record are not looked at.
  for (double value : {totals.TerminalCurrent, totals.QFSplitAverage, totals.DeltaNAverage, totals.GeneratedPower})
    if (!std::isfinite(value))
      return MessageListWithError("the electrical solution is not a finite number; the solver did not converge");
  return {};
}

}  // namespace

// Turns a density per cell area into one per illuminated area. A cell of 2 cm by 1 cm with 1 cm2
// illuminated gives 2, so 0.02 A/cm2 becomes 0.04. An illuminated area of zero or less gives 1,
// which avoids the division and leaves values as they are.
double EOSolverClass::ReferenceAreaFactor() const {
  const double reference = Domain.GetIlluminatedArea();
  const double area = Domain.size[1] * Domain.size[2];
  return reference > 0.0 ? area / reference : 1.0;
}

void EOSolverClass::Reset() {
  // Every solver that exists goes, whatever the flags say now: they may have been lowered
  // since the solvers were built.
  SubdomainSolvers.clear();
  // Solve stays refused until ReadSettings reaches its end again, so a read that fails halfway
  // leaves nothing that can be run.
  initialised = false;
  TotalJg = 0.0;
}

// The caller sets SolveElectrical, SolveOptics, ComputeLuminescence, Illuminated and VocGuess
// before this call, because they decide here what is built and with which voltage scale.
MessageList EOSolverClass::ReadSettings(ParameterClass& solver) {
  MessageList messages;
  Reset();
  // The domain and the 'Optical' group are looked up beside the solver group, hence from its
  // parent; a group without a parent serves as its own root.
  ParameterClass* root = solver.parentNode != nullptr ? solver.parentNode : &solver;
  bool changedDomain = false;
  messages.Merge(Domain.Initialize(*root, &changedDomain));
  if (messages.hasError) return messages;
  messages.Merge(Domain.BuildMeshes());
  if (messages.hasError) return messages;
  ModelType = Domain.deviceType;

  // With an unchanged number of skins the records are kept and initialised again; any other number
  // drops them all. The size is settled before the loop hands out pointers to them.
  if (SkinRecords.size() != Domain.skinFeatures.size()) {
    SkinRecords.clear();
    SkinRecords.resize(Domain.skinFeatures.size());
  }
  for (size_t i = 0; i < Domain.skinFeatures.size(); ++i) {
    SkinFeatureClass& skin = Domain.skinFeatures[i];
    const int32_t side = skin.geometry.Side;
    // The range is tested before the index is used: a side of -1 or 6 counts as one without a
    // subcell.
    const bool sideHasSubcell = side >= 0 && side < 6 && Domain.sides[static_cast<size_t>(side)].HasSubcell;
    messages.Merge(SkinRecords[i].Init(skin, Domain.skinJ0nieff, Domain.temperature, sideHasSubcell));
    if (messages.hasError) return messages;
    // The skin points into SkinRecords from here on, so clearing that container requires this loop
    // to run again.
    skin.generationReceiver = &SkinRecords[i];
  }

  // Lowered first, so that a read without the electrics does not keep the value of an earlier one.
  PhotonRecycling = false;
  if (SolveElectrical) {
    DisplayPETSCResiduals = ReadSetting(*root, "DisplayPETSCResiduals")->boolValue;
    PhotonRecycling = ReadSetting(solver, "PhotonRecycling.Enable")->boolValue;
    // Recycling needs the reabsorption probability, so it switches the optics and the luminescence
    // on even if the caller left them off. This must happen before the optics block below tests
    // both flags.
    if (PhotonRecycling) SolveOptics = ComputeLuminescence = true;
  }

  // Lowered as well as raised: a point in the dark after one under light has no light.
  Optics.illuminationNeeded = Illuminated;
  if (SolveOptics) {
    if (ComputeLuminescence) {
      Optics.luminescenceNeeded = true;
      LuminescentCoupling = false;
      if (ParameterClass* coupling = solver.FindNode("LuminescentCoupling"))
        LuminescentCoupling = ReadSetting(*coupling, "Enable")->boolValue;
    } else {
      Optics.luminescenceNeeded = false;
    }
    Optics.thickness = Domain.size[0];
    ParameterClass* optical = root->FindNode("Optical");
    if (optical == nullptr) {
      messages.AddError("internal: the settings hold no 'Optical' group");
      return messages;
    }
    bool changedOptics = false;
    messages.Merge(Optics.Initialize(*optical, &changedOptics));
    if (messages.hasError) return messages;
    messages.Merge(Optics.Prepare(Domain));
    if (messages.hasError) return messages;
    // The escape and reabsorption of the luminescence depend on the optics and the
    // temperature alone, not on the operating point: one solve serves every point.
    if (ComputeLuminescence) {
      messages.Merge(Optics.SolveLuminescence());
      if (messages.hasError) return messages;
    }
    // A new read returns to one sun; a scale that was set before it is lost.
    GenerationScale = 1.0;
  }
  // The solvers last: the optics' preparation settles the meshes they are built on.
  if (SolveElectrical) {
    messages.Merge(BuildSolvers());
    if (messages.hasError) return messages;
  }
  initialised = true;
  return messages;
}

// Creates one solver per subdomain mesh or prepares the single detailed solver. A semiconductor
// skin gets none, since its skin record does the solving.
MessageList EOSolverClass::BuildSolvers() {
  MessageList messages;
  if (BulkSolversUsed(ModelType)) {
    SubdomainCount = static_cast<int32_t>(Domain.subdomainMeshes.size());
    // ReadSettings has emptied the vector through Reset, so each record starts without a solver. A
    // quasi-neutral solver left from before would win over a new resistive one in Solver().
    SubdomainSolvers.resize(static_cast<size_t>(SubdomainCount));
    for (size_t i = 0; i < SubdomainSolvers.size(); ++i) {
      BulkMeshClass& mesh = Domain.subdomainMeshes[i];
      SubdomainSolverRecord& record = SubdomainSolvers[i];
      record.AreaFraction = mesh.AreaFraction;
      if (ModelType == DeviceTypeCode::QuasiNeutral) {
        record.quasiNeutral = std::make_unique<QNESolverClass>();
        record.quasiNeutral->VoltageScale = VocGuess;
        record.quasiNeutral->Domain = &Domain;
        messages.Merge(record.quasiNeutral->Init(mesh));
      } else {
        record.resistive = std::make_unique<ResESolverClass>();
        record.resistive->VoltageScale = VocGuess;
        record.resistive->Domain = &Domain;
        messages.Merge(record.resistive->Init(mesh));
      }
      if (messages.hasError) return messages;
    }
  } else if (ModelType == DeviceTypeCode::DetailedOneDimensional) {
    if (Domain.ownDetailedMesh == nullptr) return MessageListWithError("internal: the detailed device has no mesh");
    DetailedSolver.VoltageScale = VocGuess;
    // The detailed solver is a member that outlives a read, so both flags are set again before
    // each Init.
    DetailedSolver.DetailedModel.Transient = false;
    DetailedSolver.DetailedModel.IonsFixed = false;
    messages.Merge(DetailedSolver.Init(*Domain.ownDetailedMesh));
  }
  return messages;
}

// keepPresolve is false right after the optics were solved and true when only the generation has
// to be computed again for light already solved.
MessageList EOSolverClass::ComputeGeneration(bool keepPresolve, int32_t verbosity) {
  MessageList messages = Optics.ComputeGenerationCurrent(GenerationScale, keepPresolve);
  if (messages.hasError) return messages;
  const double factor = ReferenceAreaFactor();
  Jg = Optics.jgMainCell * factor;
  // Monochromatic light updates Jg alone. Otherwise, with a factor of 2, subcell currents of 0.01
  // and 0.005 give JgSubcells 0.03, and a Jg of 0.04 makes TotalJg 0.07.
  if (!Monochromatic) {
    JgSubcells = (Optics.jgSubcellFront + Optics.jgSubcellRear) * factor;
    TotalJg = Jg + JgSubcells;
  }
  // Lowered here so that the electrical part of the same Solve call does not compute the
  // generation a second time.
  GenerationChanged = false;
  if (verbosity >= 1) {
    if (Domain.subcellSkinsUsed) {
      GlobalLogger.Print("generation current density in main cell Jg = " + MilliAmpere(Jg));
      GlobalLogger.Print("generation current density in subcells Jg_subcell = " + MilliAmpere(JgSubcells));
    } else {
      GlobalLogger.Print("generation current density Jg = " + MilliAmpere(Jg));
    }
  }
  return messages;
}

MessageList EOSolverClass::Solve(int32_t verbosity, bool electrical, bool optics) {
  MessageList messages;
  if (!initialised) return MessageListWithError("internal: the electro-optical solver was not initialised");
  // The bulk keeps a value handed to it by an earlier run: without recycling it gets 0.
  if (SolveElectrical) {
    messages.Merge(Domain.SetPhotonRecyclingProbability(
        SolveOptics && PhotonRecycling ? Optics.photonRecyclingProbability : 0.0));
    if (messages.hasError) return messages;
  }
  // Remembers whether this call computed a new generation; the subdomain solvers are told so
  // before they solve.
  bool generationMark = false;
  if (Illuminated && optics) {
    if (RATOnly) {
      messages.Merge(Optics.SolveRAT());
      if (messages.hasError) return messages;
    } else {
      // Monochromatic light with bias skips this solve and goes straight to the monochromatic one;
      // every other case solves the illumination first.
      if (!(Monochromatic && MonochromaticBiased)) messages.Merge(Optics.SolveIllumination());
      if (messages.hasError) return messages;
      if (Monochromatic)
        messages.Merge(Optics.SolveMonochromatic(MonochromaticWavelength, MonochromaticIntensity, MonochromaticBiased,
                                                 MonochromaticJph));
      if (messages.hasError) return messages;
      messages.Merge(ComputeGeneration(false, verbosity));
      if (messages.hasError) return messages;
      generationMark = true;
    }
  }
  // An optics-only call ends here and leaves Totals and InternalVoltage of the last electrical
  // solution untouched.
  if (!(SolveElectrical && electrical)) return messages;

  // The optics step above lowers the flag when it computes a generation, so this runs when that
  // step was skipped or solved RAT only.
  if (Illuminated && GenerationChanged) {
    messages.Merge(ComputeGeneration(true, verbosity));
    if (messages.hasError) return messages;
    generationMark = true;
  }
  int32_t solverVerbosity = verbosity;
  // The solvers get level 1 to show residuals, while this method's own messages still follow the
  // caller's 0.
  if (verbosity == 0 && DisplayPETSCResiduals) solverVerbosity = 1;
  if (verbosity >= 1) GlobalLogger.Print("starting electrical solver ...");

  // The subdomains are added up below, so the sum has to start from nothing.
  Totals.Clear();
  if (BulkSolversUsed(ModelType)) {
    // For these two types every skin is presolved at the present voltage before the first
    // subdomain is solved.
    if (ModelType == DeviceTypeCode::QuasiNeutral || ModelType == DeviceTypeCode::EquivalentCircuit)
      for (SkinModelRecord& record : SkinRecords) {
        messages.Merge(record.Presolve(VocGuess, InternalVoltage, verbosity + 1));
        if (messages.hasError) return messages;
      }
    for (SubdomainSolverRecord& record : SubdomainSolvers) {
      BulkESolverClass* solver = record.Solver();
      if (solver == nullptr) return MessageListWithError("internal: a subdomain has no electrical solver");
      solver->RequestReinit(generationMark);
      solver->PreciseSolves = PreciseSolves;
      messages.Merge(solver->Solve(InternalVoltage, solverVerbosity));
      if (messages.hasError) return messages;
      // Each subdomain counts by its area: currents of 0.04 and 0.02 with fractions 0.25 and 0.75
      // add up to 0.025.
      messages.Merge(Totals.AddScaled(solver->LossRecord, record.AreaFraction));
      if (messages.hasError) return messages;
    }
  } else if (ModelType == DeviceTypeCode::SemiconductorSkin) {
    if (SkinRecords.empty()) return MessageListWithError("internal: the semiconductor skin has no skin record");
    SkinModelRecord& record = SkinRecords.front();
    // Polarity 1 takes the imposed current density as it is and any other reverses it: 0.01 is
    // then solved as -0.01.
    const double J = record.polarity == 1 ? SkinCurrentDensity : -SkinCurrentDensity;
    messages.Merge(record.SolveDetailed(InternalVoltage, J));
    if (messages.hasError) return messages;
  } else if (ModelType == DeviceTypeCode::DetailedOneDimensional) {
    messages.Merge(DetailedSolver.Solve(InternalVoltage, solverVerbosity));
    if (messages.hasError) return messages;
    // The record of the solver that solved, with its per-layer children.
    Totals = DetailedSolver.LossRecord;
  }
  // Tested before the split can be stored as the device voltage, so a NaN never becomes the
  // voltage of the next solve.
  messages.Merge(CheckTotalsFinite(Totals));
  if (messages.hasError) return messages;
  // A non-contacted device implies its voltage; the skin solver's split is imposed.
  if (!Domain.contacted && ModelType != DeviceTypeCode::SemiconductorSkin) InternalVoltage = Totals.QFSplitAverage;
  // Luminescent coupling would repeat the solve while the coupling generation moves; the
  // optics compute no coupling generation in this build, so it never moves and the first
  // check ends it.
  if (verbosity >= 1) GlobalLogger.Print("electrical solver finished");
  return messages;
}

// A semiconductor skin has nothing to rebuild here, and a subdomain record without a solver is
// passed over silently.
void EOSolverClass::RebuildSolvers() {
  if (BulkSolversUsed(ModelType)) {
    for (SubdomainSolverRecord& record : SubdomainSolvers)
      if (BulkESolverClass* solver = record.Solver()) solver->Rebuild();
  } else if (ModelType == DeviceTypeCode::DetailedOneDimensional) {
    DetailedSolver.Rebuild();
  }
}

MessageList EOSolverClass::SolveIntrinsic(int32_t verbosity) {
  MessageList messages;
  if (Domain.deviceType != DeviceTypeCode::DetailedOneDimensional) {
    messages.AddError("internal: intrinsic conditions can currently only be solved for 1D detailed semiconductor device");
    return messages;
  }
  // Clears the node values of the last operating point before the equilibrium solve.
  if (Domain.ownDetailedMesh) Domain.ownDetailedMesh->ResetNodeValues();
  Totals.Clear();
  if (verbosity >= 1) GlobalLogger.Print("starting electrical solver for intrinsic conditions ...");
  messages.Merge(DetailedSolver.SolveIntrinsic(verbosity));
  if (messages.hasError) return messages;
  Totals = DetailedSolver.LossRecord;
  // Equilibrium has no voltage across the device, so the value of an earlier point must not stay.
  InternalVoltage = 0.0;
  if (verbosity >= 1) GlobalLogger.Print("electrical solver finished");
  return messages;
}

// The subcells are in series with the main cell, so voltages add: 0.7 V and one subcell of 1.1 V
// give 1.8 V.
double EOSolverClass::GetVocGuess() const {
  double V = VocGuess;
  for (const SkinFeatureClass& skin : Domain.skinFeatures)
    if (skin.hasSubcell) V += skin.subcellVoltage;
  return V;
}

// In a series stack the smaller current limits: 0.020 in the main cell and 0.018 in the subcells
// give 0.018 before the area factor. It reads the optics directly, not Jg.
double EOSolverClass::GetJgen() const {
  if (!Illuminated) return 0.0;
  double J = Optics.jgMainCell;
  if (Domain.subcellSkinsUsed) J = std::min(J, Optics.jgSubcellFront + Optics.jgSubcellRear);
  return J * ReferenceAreaFactor();
}

double EOSolverClass::GetResistiveLoss() const { return Totals.TotalResistiveLoss * ReferenceAreaFactor(); }
