#pragma once
// The records a semiconductor state is made of: its present local values (30 doubles that
// the solvers address by position, also the layout of each derivative record), and the
// recombination values and SRH defect descriptions that the recombination models fill.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/SplineClass.h"

// The recombination types of a region and the SRH defect types, in the order of their setting
// texts ("off", "fixed-lifetime", "intrinsic", "intrinsic plus fixed-lifetime", "intrinsic plus
// SRH", "lifetime-curve", "lifetime-images"; "tau-Et", "sigma-Et-Nt", "sigma-Et-Nt-general",
// "BO-Altermatt2011", "inactive-doping"); Unknown for any other text (RecombinationModels.cpp).
enum class RecombinationKind : int32_t {
  Off,
  FixedLifetime,
  Intrinsic,
  IntrinsicPlusFixed,
  IntrinsicPlusSrh,
  LifetimeCurve,
  LifetimeImages,
  Unknown
};
enum class SrhDefectKind : int32_t { TauEt, SigmaEtNt, General, BoronOxygen, InactiveDoping, Unknown };
RecombinationKind RecombinationKindOf(const std::string& text);
SrhDefectKind SrhDefectKindOf(const std::string& text);

// A type setting's text with its kind, resolved whenever the text is set: the rate evaluation of
// every node reads the kind, not the text. Reads, compares and prints as the text.
template <typename Kind, Kind (*Resolve)(const std::string&)>
class ResolvedText {
 public:
  ResolvedText() : kind_(Resolve(text_)) {}
  ResolvedText(std::string text) : text_(std::move(text)), kind_(Resolve(text_)) {}
  ResolvedText(const char* text) : ResolvedText(std::string(text)) {}
  ResolvedText& operator=(std::string text) {
    text_ = std::move(text);
    kind_ = Resolve(text_);
    return *this;
  }
  ResolvedText& operator=(const char* text) { return *this = std::string(text); }

  operator const std::string&() const { return text_; }
  const std::string& Text() const { return text_; }
  Kind KindOf() const { return kind_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const ResolvedText& a, const ResolvedText& b) { return a.text_ == b.text_; }
  friend bool operator==(const ResolvedText& a, const std::string& b) { return a.text_ == b; }
  friend bool operator==(const ResolvedText& a, const char* b) { return a.text_ == b; }
  friend std::string operator+(const std::string& a, const ResolvedText& b) { return a + b.text_; }
  friend std::string operator+(const char* a, const ResolvedText& b) { return a + b.text_; }
  friend std::ostream& operator<<(std::ostream& out, const ResolvedText& t) { return out << t.text_; }

 private:
  std::string text_;
  Kind kind_;
};
using RecombinationTypeText = ResolvedText<RecombinationKind, RecombinationKindOf>;
using SrhDefectTypeText = ResolvedText<SrhDefectKind, SrhDefectKindOf>;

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
  SrhDefectTypeText Type;  // "tau-Et", "sigma-Et-Nt", "sigma-Et-Nt-general", "BO-Altermatt2011", "inactive-doping"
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
