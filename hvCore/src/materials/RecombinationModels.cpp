// Bulk recombination of a semiconductor state: the reader of a region's recombination
// settings group and the evaluation of every rate with its derivatives with respect to EFn,
// EFp, Psi and the general defect's TrapVariable, chained through the state's own density
// derivatives. The formulas are declared in RecombinationModels.h.
#include "materials/RecombinationModels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/LoggerClass.h"
#include "materials/OpticalDataClass.h"
#include "materials/SemiconductorStateClass.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"

namespace {

constexpr double q = PhysicalConstants::ElementaryCharge;
// Lifetime given to an image pixel read at a NaN excess density, s.
constexpr double UnreadableImageLifetime = 1e20;

// The state's derivative record behind each recombination derivative record 1 to 4.
constexpr size_t DerivativeOf[4] = {dEFn, dEFp, dPsi, dTrapVariable};
// The electrical unknowns; the intrinsic and lifetime rates do not depend on TrapVariable.
constexpr size_t Electrical = 3;

namespace Type {
const std::string Off = "off";
const std::string FixedLifetime = "fixed-lifetime";
const std::string Intrinsic = "intrinsic";
const std::string IntrinsicPlusFixed = "intrinsic plus fixed-lifetime";
const std::string IntrinsicPlusSrh = "intrinsic plus SRH";
const std::string LifetimeCurve = "lifetime-curve";
const std::string LifetimeImages = "lifetime-images";
}  // namespace Type

namespace Defect {
const std::string TauEt = "tau-Et";
const std::string SigmaEtNt = "sigma-Et-Nt";
const std::string General = "sigma-Et-Nt-general";
const std::string BoronOxygen = "BO-Altermatt2011";
const std::string InactiveDoping = "inactive-doping";
}  // namespace Defect

bool KnownRecombinationType(const std::string& type) { return RecombinationKindOf(type) != RecombinationKind::Unknown; }

const ParameterClass* Child(const ParameterClass& group, const std::string& key) {
  const auto it = group.children.find(key);
  return it == group.children.end() ? nullptr : &it->second;
}
double NumberOf(const ParameterClass& group, const std::string& key) {
  const ParameterClass* child = Child(group, key);
  return child ? child->doubleValue : 0.0;
}
bool BoolOf(const ParameterClass& group, const std::string& key) {
  const ParameterClass* child = Child(group, key);
  return child && child->boolValue;
}
std::string TextOf(const ParameterClass& group, const std::string& key) {
  const ParameterClass* child = Child(group, key);
  return child ? child->textValue : std::string();
}
std::string NameOf(const ParameterClass& node, const std::string& key) {
  return (node.fullName.empty() ? node.name : node.fullName) + "." + key;
}

// The parameters of one SRH element by its kind; the second general defect is an error.
MessageList ReadDefect(const ParameterClass& element, bool haveGeneral, SrhDefectRecord& defect) {
  MessageList messages;
  defect.Type = TextOf(element, "Type");
  const std::string& kind = defect.Type;
  if (kind == Defect::TauEt) {
    defect.Et_Ei = NumberOf(element, "Et_Ei");
    defect.taun = NumberOf(element, "taun");
    defect.taup = NumberOf(element, "taup");
  } else if (kind == Defect::SigmaEtNt || kind == Defect::General) {
    if (kind == Defect::General && haveGeneral) {
      messages.AddError("currently, only a single SRH defect can have the 'sigma-Et-Nt-general' type");
      return messages;
    }
    defect.Et_Ei = NumberOf(element, "Et_Ei");
    defect.sigman = NumberOf(element, "sigman");
    defect.sigmap = NumberOf(element, "sigmap");
    defect.vth = NumberOf(element, "vth");
    defect.vthTdep = BoolOf(element, "vthTdep");
    defect.HasProfile = TextOf(element, "NtType") == "profile";
    if (defect.HasProfile) {
      const ParameterClass* profile = Child(element, "NtProfile");
      if (!profile) {
        messages.AddError("internal: no defect density profile in '" + NameOf(element, "NtProfile") + "'");
        return messages;
      }
      std::vector<double> depth, density;
      messages.Merge(profile->GetCurveData(depth, density));
      if (messages.hasError) return messages;
      // Beyond the given depths the density stays at the end values; a continued slope
      // would reach negative densities and so negative lifetimes.
      defect.NtProfile.FlatEnds = true;
      messages.Merge(defect.NtProfile.Build(depth, density));
      if (messages.hasError) return messages;
      defect.ProfilePosition = -1.0;
    } else {
      defect.Nt = NumberOf(element, "Nt");
    }
  } else if (kind == Defect::BoronOxygen) {
    defect.BO_Oi = NumberOf(element, "BO_Oi");
    defect.BO_m = NumberOf(element, "BO_m");
    defect.BO_DeactivationFraction = NumberOf(element, "BO_DeactivationFraction");
  } else if (kind == Defect::InactiveDoping) {
    defect.Et_Ei = NumberOf(element, "Et_Ei");
    defect.sigman = NumberOf(element, "sigman");
    defect.sigmap = NumberOf(element, "sigmap");
    defect.vth = NumberOf(element, "vth");
  } else {
    messages.AddError("unknown SRH defect type '" + kind + "' in '" + NameOf(element, "Type") + "'");
  }
  return messages;
}

// One entry per defect in every record; the value record's densities are the defects' Nt.
void SizeDefectVectors(SemiconductorStateClass& state) {
  const size_t count = state.Defects.size();
  for (RecombinationRecord& record : state.Recombination) {
    record.DefectRates.assign(count, 0.0);
    record.DefectDensities.assign(count, 0.0);
  }
  for (size_t i = 0; i < count; ++i) state.Recombination[0].DefectDensities[i] = state.Defects[i].Nt;
  state.DefectCount = static_cast<int32_t>(count);
}

// dU/dk of a model whose partials are taken at independent n, p, np and DeltaN.
double Chained(const RecombinationTerms& terms, const StateValues& d) {
  return terms.dn * d.n + terms.dp * d.p + terms.dnp * d.np + terms.dDeltaN * d.DeltaN + terms.dniEff * d.ni_eff +
         terms.dn0 * d.n0 + terms.dp0 * d.p0;
}

// The partials of a plus weight times those of b (the value U of a).
RecombinationTerms WithWeighted(const RecombinationTerms& a, double weight, const RecombinationTerms& b) {
  RecombinationTerms sum = a;
  sum.dn += weight * b.dn;
  sum.dp += weight * b.dp;
  sum.dnp += weight * b.dnp;
  sum.dDeltaN += weight * b.dDeltaN;
  sum.dniEff += weight * b.dniEff;
  sum.dn0 += weight * b.dn0;
  sum.dp0 += weight * b.dp0;
  return sum;
}

// Capture times 1/(sigma v Nt); both 0 without a density.
void CaptureLifetimes(double sigman, double sigmap, double v, double Nt, double& taun, double& taup) {
  if (Nt > 0.0) {
    taun = 1.0 / (sigman * v * Nt);
    taup = 1.0 / (sigmap * v * Nt);
  } else {
    taun = taup = 0.0;
  }
}

}  // namespace

RecombinationKind RecombinationKindOf(const std::string& text) {
  const std::string* names[] = {&Type::Off,          &Type::FixedLifetime,    &Type::Intrinsic,
                                &Type::IntrinsicPlusFixed, &Type::IntrinsicPlusSrh, &Type::LifetimeCurve,
                                &Type::LifetimeImages};
  for (size_t k = 0; k < std::size(names); ++k)
    if (text == *names[k]) return static_cast<RecombinationKind>(k);
  return RecombinationKind::Unknown;
}

SrhDefectKind SrhDefectKindOf(const std::string& text) {
  const std::string* names[] = {&Defect::TauEt, &Defect::SigmaEtNt, &Defect::General, &Defect::BoronOxygen,
                                &Defect::InactiveDoping};
  for (size_t k = 0; k < std::size(names); ++k)
    if (text == *names[k]) return static_cast<SrhDefectKind>(k);
  return SrhDefectKind::Unknown;
}

CaptureRates GeneralDefectCapture(double n, double p, double n0, double p0, double n1, double p1, double f,
                                  double taun, double taup) {
  const double f0 = n0 / (n0 + n1);
  CaptureRates rates;
  rates.Un = ((n - n0) * (1.0 - f) - (n0 + n1) * (f - f0)) / taun;
  rates.Up = ((p0 + p1) * (f - f0) + (p - p0) * f) / taup;
  return rates;
}

void BoronOxygenLifetimes(double Oi, double m, double deactivatedFraction, double NA, double& taun,
                          double& taup) {
  if (deactivatedFraction == 1.0 || !(NA > 0.0)) {
    taun = taup = 0.0;
    return;
  }
  taun = 4.02024e39 * std::pow(std::max(1.0, Oi), -1.748) * std::pow(NA, -0.824) * m / (1.0 - deactivatedFraction);
  taup = 10.0 * taun;
}

double LumpedDiodeRate(double J0, double ideality, double Vt, double splitting, double& dUdSplitting) {
  const double scale = ideality * Vt;
  const double e = std::exp(splitting / scale);
  dUdSplitting = J0 * e / (scale * q);
  return J0 * (e - 1.0) / q;
}

double ImageLifetime(const SplineClass& curve, double deltaN) {
  return std::isnan(deltaN) ? UnreadableImageLifetime : curve.Evaluate(deltaN);
}

MessageList SemiconductorStateClass::ReadRecombinationSettings(const std::string& name, double temperature,
                                                               ParameterClass& group, bool quasiNeutral,
                                                               double NAtotIn, double NDtotIn, double NAin,
                                                               double NDin) {
  MessageList messages = CreateMaterial(name, temperature, group, quasiNeutral);
  if (messages.hasError) return messages;

  RecombinationType = Type::Off;
  FixedLifetime = 0.0;
  Defects.clear();
  HasGeneralDefect = false;
  GeneralDefectIndex = -1;
  const ParameterClass* type = Child(group, "Type");
  // A type that was never given (an inactive or unset setting) leaves the region without
  // recombination models.
  if (type && group.active && !type->textValue.empty()) {
    RecombinationType = type->textValue;
    if (!KnownRecombinationType(RecombinationType)) {
      messages.AddError("unknown recombination type '" + RecombinationType.Text() + "' in '" + NameOf(group, "Type") +
                        "'");
      return messages;
    }
    if (RecombinationType == Type::IntrinsicPlusSrh) {
      if (const ParameterClass* srh = Child(group, "SRH")) {
        for (const ParameterClass& element : srh->elements) {
          SrhDefectRecord defect;
          messages.Merge(ReadDefect(element, HasGeneralDefect, defect));
          if (messages.hasError) return messages;
          if (defect.Type == Defect::General) {
            HasGeneralDefect = true;
            GeneralDefectIndex = static_cast<int32_t>(Defects.size());
          }
          Defects.push_back(std::move(defect));
        }
      }
    } else if (RecombinationType == Type::FixedLifetime || RecombinationType == Type::IntrinsicPlusFixed) {
      FixedLifetime = NumberOf(group, "FixedLifetime");
      if (!(FixedLifetime > 0.0)) {
        messages.AddError("fixed lifetime '" + FormatNumber(FixedLifetime) + "' s must be positive; check '" +
                          NameOf(group, "FixedLifetime") + "'");
        return messages;
      }
    }
  }
  SizeDefectVectors(*this);

  NAtot = NAtotIn;
  NDtot = NDtotIn;
  NA = NAin;
  ND = NDin;
  Material->SetDopingAndTemperature(NA, ND, NAtot, NDtot, T);
  Material->GetDensityOfStates(Nc, Nv);
  Material->GetBandGap(Eg);

  // Only a material with an ionisation model derives its active doping; user materials have
  // no such setting and keep the densities they are given.
  const ParameterClass* materialGroup = GetRegisteredParameter(name);
  const ParameterClass* ionisation = materialGroup ? Child(*materialGroup, "IncompleteIonizationModel") : nullptr;
  if (ionisation && !ionisation->textValue.empty() && ionisation->textValue != "off") {
    if (NA != NAtot || ND != NDtot) {
      messages.AddError(
          "setting an incomplete ionization model can not be combined with setting both total and active doping "
          "concentrations");
      return messages;
    }
    Material->ComputeIonisedDoping(Nc, Nv, NA, ND);
  }

  IsNType = NA <= ND;
  HasIons = Material->HasMobileIons();
  AnionsMobile = CationsMobile = false;
  if (HasIons) {
    Material->GetIonDensities(N0an, N0cat);
    Values.Nan = N0an;
    Values.Ncat = N0cat;
    Material->GetIonMobilities(Values.Nan, Values.Ncat, Values.MuAn, Values.MuCat);
    AnionsMobile = Values.MuAn != 0.0;
    CationsMobile = Values.MuCat != 0.0;
  }

  double crad = -1.0;
  Material->GetRadiativeCoefficient(crad);
  if (crad < 0.0) {
    ParameterClass* nkGroup = GetRegisteredParameter(name);
    if (!nkGroup) {
      messages.AddError("internal: no settings group for the n,k data of material '" + name + "'");
      return messages;
    }
    messages.Merge(RadiativeCoefficientFromNk(*nkGroup, T, crad));
    if (messages.hasError) return messages;
    Material->GetRadiativeCoefficient(crad);
  }
  return messages;
}

MessageList SemiconductorStateClass::UpdateRecombination() { return ComputeRecombination(0, 0, 0.0); }

RecombinationIntrinsic RecombinationIntrinsicDensity(const SemiconductorStateClass& state) {
  const StateValues& v = state.Values;
  const size_t records[3] = {dEFn, dEFp, dPsi};
  RecombinationIntrinsic reference;
  if (state.QuasiNeutralMode != 0 || state.LumpedDiodeMode || !(v.np > 0.0)) {
    reference.ni = v.ni_eff;
    for (size_t k = 0; k < 3; ++k) reference.d[k] = state.Derivatives[records[k]].ni_eff;
    return reference;
  }
  const double twoVt = 2.0 * state.Vt;
  reference.ni = std::sqrt(v.np) * state.HalfSplittingFactor();
  // d ln ni = d ln(n p)/2 - d(EFn - EFp)/(2 Vt); the splitting moves by +1 with EFn, -1 with EFp
  // and not with Psi, so its term is one quotient, added, subtracted or left out.
  const double splittingTerm = 1.0 / twoVt, inverseTwoNp = 1.0 / (2.0 * v.np);
  const double splitting[3] = {-splittingTerm, splittingTerm, 0.0};
  for (size_t k = 0; k < 3; ++k)
    reference.d[k] = reference.ni * (state.Derivatives[records[k]].np * inverseTwoNp + splitting[k]);
  return reference;
}

bool SemiconductorStateClass::ComputeRecombination(int32_t column, int32_t row, double x, MessageList& messages) {
  if (Recombination[0].DefectRates.size() != Defects.size()) SizeDefectVectors(*this);
  RecombinationRecord& r = Recombination[0];
  r.Auger = r.Radiative = r.RadiativeRecycled = r.LifetimeTerm = 0.0;
  r.Total = r.CaptureN = r.CaptureP = 0.0;
  // Mostly one defect: its rate stored directly, where a fill compiles to a library call.
  if (r.DefectRates.size() == 1)
    r.DefectRates[0] = 0.0;
  else
    std::fill(r.DefectRates.begin(), r.DefectRates.end(), 0.0);
  // The derivative records carry only the slopes of the total and of the two capture rates;
  // their other fields are never written and keep the zeros they were made with.
  for (size_t k = 1; k < std::size(Recombination); ++k) {
    RecombinationRecord& record = Recombination[k];
    record.Total = record.CaptureN = record.CaptureP = 0.0;
  }
  r.TrappedElectrons = 0.0;
  StateValues& v = Values;

  if (LumpedDiodeMode) {
    double slope = 0.0;
    r.LifetimeTerm = r.Total = LumpedDiodeRate(DiodeJ0, DiodeIdeality, Vt, v.EFn - v.EFp, slope);
    if (WantDerivatives) {
      Recombination[1].Total = slope;
      Recombination[2].Total = -slope;
    }
    return true;
  }
  if (!Material) {
    messages.AddError("internal: no material for the recombination of material '" + MaterialName + "'");
    return false;
  }

  using Kind = RecombinationKind;
  const Kind type = RecombinationType.KindOf();
  const RecombinationIntrinsic ni = RecombinationIntrinsicDensity(*this);
  if (type == Kind::FixedLifetime || type == Kind::IntrinsicPlusFixed) {
    r.LifetimeTerm = v.DeltaN / FixedLifetime;
    r.Total += r.LifetimeTerm;
    if (WantDerivatives)
      for (size_t k = 0; k < Electrical; ++k)
        Recombination[1 + k].Total += Derivatives[DerivativeOf[k]].DeltaN / FixedLifetime;
  }

  const bool lifetimeData = type == Kind::LifetimeCurve || type == Kind::LifetimeImages;
  if (type == Kind::Intrinsic || type == Kind::IntrinsicPlusSrh || type == Kind::IntrinsicPlusFixed ||
      (lifetimeData && SplitIntrinsic)) {
    RecombinationTerms radiative, auger;
    Material->GetRadiativeRecombination(v.n, v.p, v.DeltaN, ni.ni, v.n0, v.p0, radiative);
    Material->GetAugerRecombination(v.n, v.p, v.DeltaN, ni.ni, v.n0, v.p0, auger);
    const double kept = 1.0 - PhotonRecyclingFraction;
    r.Radiative = kept * radiative.U;
    if (kept < 1.0) r.RadiativeRecycled = (1.0 - kept) * radiative.U;
    r.Auger = auger.U;
    r.Total += r.Radiative + r.Auger;
    if (WantDerivatives) {
      // The partials of the Auger rate and the kept radiative one summed once, then chained
      // through each derivative record.
      const RecombinationTerms both = WithWeighted(auger, kept, radiative);
      for (size_t k = 0; k < Electrical; ++k) {
        const StateValues& d = Derivatives[DerivativeOf[k]];
        // The rates' ni dependence through the equilibrium reference rather than ni_eff.
        const double dni = ni.d[k] - d.ni_eff;
        Recombination[1 + k].Total += Chained(both, d) + both.dniEff * dni;
      }
    }
  }

  if (lifetimeData) {
    double tau = 0.0;
    double excess = v.DeltaN;
    if (type == Kind::LifetimeCurve) {
      if (!LifetimeCurve) {
        messages.AddError("internal: no lifetime curve for the recombination of material '" + MaterialName + "'");
        return false;
      }
      tau = LifetimeCurve->Evaluate(v.DeltaN);
    } else {
      if (!LifetimeImages || row < 0 || column < 0 || static_cast<size_t>(row) >= LifetimeImages->size() ||
          static_cast<size_t>(column) >= (*LifetimeImages)[static_cast<size_t>(row)].size()) {
        messages.AddError("internal: no lifetime-image curve at row " + std::to_string(row) + ", column " +
                          std::to_string(column) + " for material '" + MaterialName + "'");
        return false;
      }
      tau = ImageLifetime((*LifetimeImages)[static_cast<size_t>(row)][static_cast<size_t>(column)], v.DeltaN);
      // An unreadable excess density contributes no lifetime rate instead of a NaN one.
      if (std::isnan(excess)) excess = 0.0;
    }
    r.LifetimeTerm = excess / tau;
    r.Total += r.LifetimeTerm;
    if (WantDerivatives && !std::isnan(v.DeltaN))
      for (size_t k = 0; k < Electrical; ++k) Recombination[1 + k].Total += Derivatives[DerivativeOf[k]].DeltaN / tau;
    return true;
  }

  if (type != Kind::IntrinsicPlusSrh) return true;

  // TrappedElectrons describes the one standard defect; with two or more it is 0.
  int standardDefects = 0;
  for (size_t i = 0; i < Defects.size(); ++i) {
    SrhDefectRecord& defect = Defects[i];
    double taun = 0.0, taup = 0.0, Nt = 0.0, level = defect.Et_Ei;
    const SrhDefectKind defectKind = defect.Type.KindOf();
    if (defectKind == SrhDefectKind::TauEt) {
      taun = defect.taun;
      taup = defect.taup;
    } else if (defectKind == SrhDefectKind::SigmaEtNt || defectKind == SrhDefectKind::General) {
      const double velocity = defect.vthTdep ? defect.vth * std::sqrt(T / 300.0) : defect.vth;
      if (defect.HasProfile && x != defect.ProfilePosition) {
        defect.Nt = defect.NtProfile.Evaluate(x);
        defect.ProfilePosition = x;
        r.DefectDensities[i] = defect.Nt;
        // The trapped density was taken at the previous depth's density.
        if (static_cast<int32_t>(i) == GeneralDefectIndex) {
          const double factor = std::exp(v.TrapVariable / Vt);
          v.TrappedDensity = defect.Nt * (factor - 1.0);
          if (WantDerivatives) Derivatives[dTrapVariable].TrappedDensity = defect.Nt * factor / Vt;
        }
      }
      Nt = r.DefectDensities[i];
      CaptureLifetimes(defect.sigman, defect.sigmap, velocity, Nt, taun, taup);
    } else if (defectKind == SrhDefectKind::BoronOxygen) {
      BoronOxygenLifetimes(defect.BO_Oi, defect.BO_m, defect.BO_DeactivationFraction, NA, taun, taup);
      level = v.EgEff / 2.0 - 0.41;
    } else if (defectKind == SrhDefectKind::InactiveDoping) {
      Nt = IsNType ? NDtot - ND : NAtot - NA;
      CaptureLifetimes(defect.sigman, defect.sigmap, defect.vth, Nt, taun, taup);
    }
    if (taun == 0.0 && taup == 0.0) continue;

    if (!(defect.FactorLevel == level && defect.FactorVt == Vt)) {
      defect.LevelFactor = std::exp(level / Vt);
      defect.InverseLevelFactor = std::exp(-level / Vt);
      defect.FactorLevel = level;
      defect.FactorVt = Vt;
    }
    const double n1 = ni.ni * defect.LevelFactor;
    const double p1 = ni.ni * defect.InverseLevelFactor;
    if (static_cast<int32_t>(i) == GeneralDefectIndex) {
      const double f = v.TrappedDensity / Nt;
      // The expansion point must satisfy n0 p0 = n1 p1 for the hole rate to be p f - p1 (1 - f);
      // with the Fermi-Dirac reference below ni_eff the Boltzmann p0 does not.
      const double p0 = v.n0 > 0.0 ? ni.ni * ni.ni / v.n0 : v.p0;
      const CaptureRates rates = GeneralDefectCapture(v.n, v.p, v.n0, p0, n1, p1, f, taun, taup);
      r.CaptureN += rates.Un;
      r.CaptureP += rates.Up;
      r.DefectRates[i] = std::min(rates.Un, rates.Up);
      MaxDefectLifetime = std::max(taun, taup);
      r.GeneralNt = Nt;
      r.GeneralTaun = taun;
      r.GeneralTaup = taup;
      r.GeneralN1 = n1;
      r.GeneralP1 = p1;
      if (WantDerivatives) {
        for (size_t k = 0; k < Electrical; ++k) {
          const StateValues& d = Derivatives[DerivativeOf[k]];
          Recombination[1 + k].CaptureN += (1.0 - f) * d.n / taun;
          Recombination[1 + k].CaptureP += f * d.p / taup;
        }
        const double g = Derivatives[dTrapVariable].TrappedDensity / Nt;
        Recombination[4].CaptureN += -g * ((v.n - v.n0) + (v.n0 + n1)) / taun;
        Recombination[4].CaptureP += g * ((v.p - v.p0) + (v.p0 + p1)) / taup;
      }
      continue;
    }

    const double denominator = taun * (v.p + p1) + taup * (v.n + n1);
    const double U = SrhRate(v.n, v.p, v.np, ni.ni, n1, p1, taun, taup);
    r.DefectRates[i] = U;
    r.Total += U;
    r.TrappedElectrons = ++standardDefects == 1 ? SrhTrappedElectrons(Nt, v.n, n1, taun, U) : 0.0;
    const bool levelFollowsGap = defectKind == SrhDefectKind::BoronOxygen;
    if (WantDerivatives) {
      // The three records share the quotients by D, by ni and by 2 Vt.
      const double inverseDenominator = 1.0 / denominator, inverseNi = 1.0 / ni.ni;
      const double levelScale = 1.0 / (2.0 * Vt);
      for (size_t k = 0; k < Electrical; ++k) {
        // U = (np - ni^2)/D, D = taun (p + p1) + taup (n + n1), n1 and p1 proportional to ni
        // (the boron-oxygen level moves with half the gap).
        const StateValues& d = Derivatives[DerivativeOf[k]];
        const double relativeNi = ni.d[k] * inverseNi;
        const double levelStep = levelFollowsGap ? d.EgEff * levelScale : 0.0;
        const double dn1 = n1 * (relativeNi + levelStep), dp1 = p1 * (relativeNi - levelStep);
        const double dDenominator = taun * (d.p + dp1) + taup * (d.n + dn1);
        Recombination[1 + k].Total += (d.np - 2.0 * ni.ni * ni.d[k] - U * dDenominator) * inverseDenominator;
      }
    }
  }
  return true;
}
