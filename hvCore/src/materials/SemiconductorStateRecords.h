#pragma once
// The records a semiconductor state is made of: its present local values (30 doubles that
// the solvers address by position, also the layout of each derivative record), and the
// recombination values and SRH defect descriptions that the recombination models fill.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/SplineClass.h"

// Present local state of a region or node; a derivative record holds in entry k the
// derivative of entry k.
struct StateValues {
  double Ec = 0.0, Ev = 0.0;                          // 0, 1: band edges, eV
  double Psi = 0.0, EFn = 0.0, EFp = 0.0;             // 2-4: potential and quasi-Fermi levels (caller)
  double n = 0.0, p = 0.0;                            // 5, 6
  double DeltaN = 0.0;                                // 7: excess minority density
  double np = 0.0;                                    // 8
  double MuN = 0.0, MuP = 0.0, MuAn = 0.0, MuCat = 0.0;              // 9-12
  double SigmaN = 0.0, SigmaP = 0.0, SigmaAn = 0.0, SigmaCat = 0.0;  // 13-16, S/cm
  double ExcessConductivity = 0.0;                    // 17
  double n0 = 0.0, p0 = 0.0;                          // 18, 19: equilibrium at the present charge
  double DeltaEv = 0.0, DeltaEc = 0.0;                // 20, 21: present narrowing shifts
  double EgEff = 0.0;                                 // 22
  double ni_eff = 0.0;                                // 23
  double PhiAn = 0.0, PhiCat = 0.0;                   // 24, 25: ion quasi-Fermi potentials (caller)
  double Nan = 0.0, Ncat = 0.0;                       // 26, 27
  double TrapVariable = 0.0;                          // 28: general-defect occupation variable (caller)
  double TrappedDensity = 0.0;                        // 29

  static constexpr size_t Count = 30;
  // Entry k in the order above; k < Count.
  double& operator[](size_t k) { return this->*Members()[k]; }
  double operator[](size_t k) const { return this->*Members()[k]; }

 private:
  static const std::array<double StateValues::*, Count>& Members();
};

// Positions of the derivative records: with respect to EFn, EFp, Psi, PhiAn, PhiCat and
// TrapVariable.
enum StateDerivative : size_t { dEFn = 0, dEFp = 1, dPsi = 2, dPhiAn = 3, dPhiCat = 4, dTrapVariable = 5 };

// One SRH defect of a region's recombination settings.
struct SrhDefectRecord {
  std::string Type;  // "tau-Et", "sigma-Et-Nt", "sigma-Et-Nt-general", "BO-Altermatt2011", "inactive-doping"
  double Nt = 0.0;   // cm-3
  double sigman = 0.0, sigmap = 0.0;  // cm2
  double Et_Ei = 0.0;                 // eV
  double taun = 0.0, taup = 0.0;      // s
  double BO_Oi = 0.0, BO_m = 0.0, BO_DeactivationFraction = 0.0;
  double vth = 0.0;  // cm/s at 300 K
  SplineClass NtProfile;
  double ProfilePosition = 0.0;
  bool HasProfile = false;
  bool vthTdep = false;
  std::string Label;
  // exp(Et_Ei/Vt) and exp(-Et_Ei/Vt) of the last rate evaluation with the level and thermal
  // voltage they were taken at: the rates of every node of a region reuse them (NaN: none yet).
  double FactorLevel = std::numeric_limits<double>::quiet_NaN();
  double FactorVt = std::numeric_limits<double>::quiet_NaN();
  double LevelFactor = 1.0, InverseLevelFactor = 1.0;
};

// Recombination values of a state (rates in cm-3 s-1), or their derivatives.
struct RecombinationRecord {
  double Auger = 0.0;
  double Radiative = 0.0;
  double RadiativeRecycled = 0.0;
  std::vector<double> DefectRates;
  std::vector<double> DefectDensities;
  double LifetimeTerm = 0.0;
  double Total = 0.0;
  double CaptureN = 0.0, CaptureP = 0.0;
  double TrappedElectrons = 0.0;
  double GeneralNt = 0.0, GeneralTaun = 0.0, GeneralTaup = 0.0, GeneralN1 = 0.0, GeneralP1 = 0.0;
};
