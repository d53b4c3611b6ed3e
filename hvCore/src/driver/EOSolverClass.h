#pragma once
// The electro-optical solver of one device: it owns the domain, one skin model record per
// skin, the electrical solvers (one bulk solver per subdomain, or the one-dimensional
// detailed solver), the optical solver and the totals of the electrical solution. The
// solution procedures set the operating conditions on it, call Solve for the optics, the
// electrics or both and read the totals back. Voltages in V, current densities in A/cm2.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "device/DomainClass.h"
#include "electrical/DetailedESolverClass.h"
#include "electrical/LossBreakdownRecord.h"
#include "electrical/QNESolverClass.h"
#include "electrical/ResESolverClass.h"
#include "electrical/SkinModelRecord.h"
#include "foundation/MessageList.h"
#include "optics/OSolverClass.h"
#include "results/ResultSet.h"
#include "settings/hvObject.h"

// The solver of one subdomain and the area fraction with which its solution enters the
// totals: the quasi-neutral solver for the semiconductor bulk, the resistive one for the
// resistive devices and the equivalent-circuit bulk. Only one of the two exists.
struct SubdomainSolverRecord {
  std::unique_ptr<QNESolverClass> quasiNeutral;
  std::unique_ptr<ResESolverClass> resistive;
  double AreaFraction = 0.0;

  // The solver that exists, or null.
  BulkESolverClass* Solver() const {
    if (quasiNeutral) return quasiNeutral.get();
    return resistive.get();
  }
};

class EOSolverClass : public hvObject {
 public:
  bool DisplayPETSCResiduals = false;
  double InternalVoltage = 0.0;
  double MonochromaticWavelength = 0.0;  // nm
  double GenerationScale = 1.0;          // suns
  double MonochromaticIntensity = 0.0;
  double SkinCurrentDensity = 0.0;
  double VocGuess = 0.0;
  double Jg = 0.0;  // main-cell generation current density of the last optics step
  double JgSubcells = 0.0;
  bool SolveElectrical = false;
  bool SolveOptics = false;
  bool Illuminated = false;
  bool ComputeLuminescence = false;
  bool LuminescentCoupling = false;
  bool RATOnly = false;
  bool Monochromatic = false;
  bool MonochromaticBiased = false;
  bool PhotonRecycling = false;
  bool GenerationChanged = false;
  bool MonochromaticJph = false;
  // The bulk solvers end at the tight tolerance of the resistive ones (BulkESolverClass).
  bool PreciseSolves = false;
  double TotalJg = 0.0;
  int32_t ModelType = 0;
  int32_t SubdomainCount = 0;
  DomainClass Domain;
  DetailedESolverClass DetailedSolver;
  OSolverClass Optics;
  std::vector<SubdomainSolverRecord> SubdomainSolvers;
  // Stable addresses: every skin feature points at its record.
  std::deque<SkinModelRecord> SkinRecords;
  LossBreakdownRecord Totals;

  EOSolverClass() = default;
  EOSolverClass(const EOSolverClass&) = delete;
  EOSolverClass& operator=(const EOSolverClass&) = delete;

  // Builds the device, its meshes, the skin records, the electrical solvers (when
  // SolveElectrical) and the prepared optics (when SolveOptics), from the Solver group of a
  // settings root.
  MessageList ReadSettings(ParameterClass& solver) override;
  // Releases every subdomain solver.
  void Reset();
  // One operating point at the present conditions: the optics when asked and illuminated,
  // then the electrics when asked and enabled.
  MessageList Solve(int32_t verbosity, bool electrical, bool optics);
  // Rebuilds every electrical solver for the present meshes.
  void RebuildSolvers();
  // Thermal equilibrium of the detailed one-dimensional device.
  MessageList SolveIntrinsic(int32_t verbosity);
  // Open-circuit voltage guess of the whole stack: the main cell's and every subcell's.
  double GetVocGuess() const;
  // Generated current density per reference area: 0 in the dark.
  double GetJgen() const;
  // Resistive power loss of the last solve per reference area (W/cm2).
  double GetResistiveLoss() const;
  // Everything known of the last solved point, into the result set.
  MessageList WriteSinglePointResults(ResultSet& results);
  double ReferenceAreaFactor() const;

 private:
  MessageList BuildSolvers();
  MessageList ComputeGeneration(bool keepPresolve, int32_t verbosity);
  MessageList SolveElectrics(int32_t verbosity);
  MessageList WriteSkinBlock(ResultSet& results, SkinFeatureClass& skin, SkinModelRecord& record);
};
