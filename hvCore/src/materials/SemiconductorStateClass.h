#pragma once
// The local semiconductor state of one region (the bulk, a skin layer, a layer of the
// one-dimensional model) or of one node that a solver evaluates: the region's material, its
// doping, the thermal equilibrium with self-consistent band-gap narrowing, and the present
// carrier densities, mobilities and conductivities with their derivatives with respect to
// the solver's unknowns. Solvers write the potentials into Values, call the operations and
// read the fields directly.
//
// Energies in eV with the electron energy equal to minus the potential; band edges from the
// intrinsic level at zero potential; densities cm-3, conductivities S/cm, T in K.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "materials/MaterialClass.h"
#include "materials/SemiconductorStateRecords.h"

class ParameterClass;
class SkinLayerSurfaceClass;

class SemiconductorStateClass {
 public:
  std::string MaterialName;
  int32_t QuasiNeutralMode = 0;  // densities from the splitting and charge neutrality
  bool HasGeneralDefect = false;
  int32_t GeneralDefectIndex = -1;
  bool IsSilicon = false;
  bool AnionsMobile = false, CationsMobile = false, HasIons = false;
  std::unique_ptr<MaterialClass> Material;
  double T = 300.0, Vt = ThermalVoltage(300.0);
  double Eg = 0.0;
  double Nc = 0.0, Nv = 0.0;
  double EgEffEq = 0.0, n0Eq = 0.0, p0Eq = 0.0;
  double ni0 = 0.0;
  double niEffEq = 0.0, DeltaEvEq = 0.0, DeltaEcEq = 0.0;
  double PsiEq = 0.0;
  double Reserved = 0.0;
  double SigmaN0 = 0.0, SigmaP0 = 0.0;
  StateValues Values;
  double Resistivity0 = 0.0;  // Ohm cm
  double ND = 0.0, NA = 0.0, NDtot = 0.0, NAtot = 0.0;
  double Nnet = 0.0;
  double N0an = -1.0, N0cat = -1.0;
  bool IonsFixed = false;
  bool SplitIntrinsic = true;
  StateValues Derivatives[6];
  RecombinationRecord Recombination[5];  // values, then d/dEFn, d/dEFp, d/dPsi, d/dTrapVariable
  bool WantDerivatives = false;
  bool LumpedDiodeMode = false;
  double DiodeJ0 = 0.0;  // A/cm3
  double DiodeIdeality = 1.0;
  double MaxDefectLifetime = 0.0;
  bool InjectionMobilityTables = false, InjectionBGNTables = false;

  // Recombination settings, read and used by the recombination models.
  RecombinationTypeText RecombinationType;
  double FixedLifetime = 0.0;
  double PhotonRecyclingFraction = 0.0;
  std::vector<SrhDefectRecord> Defects;
  const SplineClass* LifetimeCurve = nullptr;                            // not owned
  const std::vector<std::vector<SplineClass>>* LifetimeImages = nullptr;  // not owned, [row][column]
  int32_t DefectCount = 0;

  int32_t IsNType = 0;
  double Discriminant = 0.0, npFromSplitting = 0.0;
  SplineClass MuNSpline, MuPSpline;
  SplineClass DeltaEcSpline, DeltaEvSpline;
  std::vector<double> SplittingTable, MuNTable, MuPTable, DeltaEcTable, DeltaEvTable;
  bool EquilibriumFresh = false;
  int32_t MaterialReadStatus = 0;
  bool OwnsMaterial = false;

  // Placement of a node state in a detailed layer stack.
  int32_t NodeTypeCode = 0;
  SkinLayerSurfaceClass* SurfaceRef = nullptr;  // not owned
  double Depth = 0.0;                            // cm
  int32_t StackLayerIndex = 0;
  int32_t SkinLayerIndex = 0;

  SemiconductorStateClass() = default;
  // A copy of another region's parameters is made by CopyFrom, which gives it its own material;
  // states move, so that lists of node states can grow.
  SemiconductorStateClass(const SemiconductorStateClass&) = delete;
  SemiconductorStateClass& operator=(const SemiconductorStateClass&) = delete;
  SemiconductorStateClass(SemiconductorStateClass&&) noexcept = default;
  SemiconductorStateClass& operator=(SemiconductorStateClass&&) noexcept = default;
  ~SemiconductorStateClass() = default;

  // Creates the material from the settings group registered under the name (the thread's
  // registry); settings is the caller's tree or layer group. Silicon when the registered
  // group's own name contains "Si".
  MessageList CreateMaterial(const std::string& name, double temperature, ParameterClass& settings,
                             bool quasiNeutral);
  // Stores the doping; when the active densities equal the totals the material replaces the
  // active ones by its ionised densities.
  void SetDoping(double NAin, double NDin, double NAtotIn, double NDtotIn);
  // Thermal equilibrium with self-consistent band-gap narrowing.
  MessageList ComputeEquilibrium();
  // Potential of charge neutrality at the present quasi-Fermi levels (Fermi-Dirac
  // statistics); NaN when the solve does not meet its tolerance.
  double SolveEquilibriumPotential();
  // Densities with self-consistent narrowing at the quasi-Fermi levels (and Psi outside the
  // quasi-neutral mode) that the caller has set.
  MessageList SetQuasiFermiLevels() {
    MessageList messages;
    SetQuasiFermiLevels(messages);
    return messages;
  }
  // The same with its messages merged into the caller's list: false after an error. For the
  // node solvers' hot path, where no list need be made and destroyed per node.
  bool SetQuasiFermiLevels(MessageList& messages);
  // Densities at the present EgEff; returns p0.
  double ComputeCarrierDensities(bool quasiNeutral);
  void ComputeMobilities();
  // This state becomes a copy of the other's parameters with a fresh material.
  SemiconductorStateClass& CopyFrom(const SemiconductorStateClass& other);
  bool HasSameParameters(const SemiconductorStateClass& other) const;
  // The dopant density that gives the resistivity (Ohm cm) at the temperature with the
  // material's own models, n-type or p-type; the other dopant is 1 cm-3. The state is left
  // holding the material and the equilibrium at the found doping.
  MessageList ComputeDopingFromResistivity(const std::string& name, ParameterClass& settings, double temperature,
                                           double resistivity, bool nType, double& NAtotOut, double& NDtotOut,
                                           double& NAout, double& NDout);

  // The band shifts of the last solve, the levels and band parameters they
  // belong to, and their slopes in EFn, EFp and Psi: the next solve starts from the shifts
  // moved along the slopes, which saves about one Newton step when the levels moved a little.
  struct ShiftResponse {
    bool valid = false;
    double EFn = 0.0, EFp = 0.0, Psi = 0.0, Eg = 0.0, Vt = 0.0, Nc = 0.0, Nv = 0.0;
    double DeltaEc = 0.0, DeltaEv = 0.0;
    double dDeltaEc[3] = {}, dDeltaEv[3] = {};
  };
  // The start of the next band-shift solve: the present shifts and the kept response to the
  // levels, which every evaluation moves. An evaluation repeated at the same levels from a
  // restored start gives the states of the first one bit for bit.
  struct ShiftStart {
    double DeltaEc = 0.0, DeltaEv = 0.0, EgEff = 0.0;
    ShiftResponse Response;
  };
  ShiftStart KeptShiftStart() const { return {Values.DeltaEc, Values.DeltaEv, Values.EgEff, LastShifts}; }
  void RestoreShiftStart(const ShiftStart& start) {
    Values.DeltaEc = start.DeltaEc;
    Values.DeltaEv = start.DeltaEv;
    Values.EgEff = start.EgEff;
    LastShifts = start.Response;
  }

  // --- Recombination (RecombinationModels.cpp) ---

  // Creates the material, reads the region's recombination group (type, SRH defects, fixed
  // lifetime), sets the doping (with the material's ionisation model when it has one) and
  // the radiative coefficient, computing it from n and k for 'from nk'.
  MessageList ReadRecombinationSettings(const std::string& name, double temperature, ParameterClass& group,
                                        bool quasiNeutral, double NAtotIn, double NDtotIn, double NAin,
                                        double NDin);
  // Fills the recombination records from the present state: the lifetime-image pixel at
  // (column, row) and the depth x (cm) for defect profiles. Derivative records with
  // WantDerivatives. Errors only for a missing lifetime curve or image pixel.
  MessageList ComputeRecombination(int32_t column, int32_t row, double x) {
    MessageList messages;
    ComputeRecombination(column, row, x, messages);
    return messages;
  }
  // The same with its errors added to the caller's list: false after an error.
  bool ComputeRecombination(int32_t column, int32_t row, double x, MessageList& messages);
  MessageList UpdateRecombination();
  // exp(-(EFn - EFp)/(2 Vt)) at the present levels, the factor of the recombination's intrinsic
  // density (RecombinationIntrinsicDensity): kept from the evaluation of ni_eff at the same
  // splitting and Vt, where it came in one pair with ni_eff's exponential, else evaluated.
  double HalfSplittingFactor() const;

 private:
  // Equilibrium n0, p0 from the net charge and the intrinsic density, the smaller one as
  // ni^2 over the larger; returns the root sqrt(net^2/4 + ni^2) they are formed from.
  static double EquilibriumDensities(double net, double ni, double& n0, double& p0);
  // Self-consistent gap at the present EFn: EgEff with EgEff = Eg - DeltaEc - DeltaEv(n, p).
  // Outside the quasi-neutral mode by SolveBandShifts.
  bool SolveEffectiveGap(MessageList& messages);
  // Outside the quasi-neutral mode: the band shifts equal to the narrowing at the densities
  // they give, n(DeltaEc) and p(DeltaEv), by Newton's method on the two shifts from the
  // present ones, to rounding; then the densities and derivatives at the solution, with the
  // narrowing's response.
  bool SolveBandShifts(MessageList& messages);
  // SetQuasiFermiLevels with injection-dependent tables, or in the lumped diode mode or
  // without a material: false after an error of its own, whatever the list held before.
  bool SetLevelsWithTables(MessageList& messages);
  // The Fermi integrals of both bands with their slopes and the narrowing's slopes in n and p
  // at the present shifts, as the band-shift solve has them at its solution.
  struct BandPoint {
    double fn = 0.0, dfn = 0.0, fp = 0.0, dfp = 0.0;
    double cn = 0.0, cp = 0.0, vn = 0.0, vp = 0.0;
  };
  // Densities; with shiftsFollowDensities (outside the quasi-neutral mode) the derivative
  // records include the response of the self-consistent shifts to n and p. A known band point
  // (outside the quasi-neutral mode) stands for the Fermi integrals and narrowing slopes.
  double ComputeCarrierDensities(bool quasiNeutral, bool shiftsFollowDensities, const BandPoint* known = nullptr);
  // Slopes of n (slopes[0]) and p (slopes[1]) in EFn, EFp and Psi at the band point's Fermi
  // integral slopes, with the response of the shifts through its narrowing slopes.
  void DensitySlopes(const BandPoint& point, double slopes[2][3]) const;
  ShiftResponse LastShifts;
  // ni_eff of the last evaluation with the material, band parameters and gap it was taken at.
  struct IntrinsicDensityPoint {
    const MaterialClass* material = nullptr;
    double Nc = 0.0, Nv = 0.0, gap = 0.0, Vt = 0.0, ni = 0.0;
  };
  IntrinsicDensityPoint LastIntrinsic;
  // HalfSplittingFactor at the splitting EFn - EFp and Vt it was taken at (NaN: none yet).
  struct SplittingPoint {
    double splitting = std::numeric_limits<double>::quiet_NaN(), Vt = std::numeric_limits<double>::quiet_NaN();
    double factor = 0.0;
  };
  SplittingPoint LastSplitting;
  // n0, p0 and the root of EquilibriumDensities at the net charge and ni_eff they were taken
  // at (NaN: none yet).
  struct EquilibriumPoint {
    double net = std::numeric_limits<double>::quiet_NaN(), ni = std::numeric_limits<double>::quiet_NaN();
    double n0 = 0.0, p0 = 0.0, root = 0.0;
  };
  EquilibriumPoint LastEquilibrium;
  // GetIntrinsicDensity of the material at the present band parameters and the gap, evaluated
  // only when one of them changed since the last call; outside the quasi-neutral mode together
  // with HalfSplittingFactor at the present levels when that is not kept.
  double IntrinsicDensityAt(double gap);
  // Mobile ion densities at the present potentials, with their derivative records.
  void UpdateIonDensities();
  // Derivative records of n0 and p0 from those of ni_eff and of the ion charge, with the root
  // that EquilibriumDensities returned for the present net charge and ni_eff.
  void EquilibriumDensityDerivatives(double root);
  // Adds the splitting point (front or back) to the tables.
  MessageList TabulatePoint(double splitting, bool inFront);
  MessageList RebuildSplines();
};
