// The terms a bulk model places at skin nodes: the skin's recombination current with its
// continuation ramps, the current through its vertical contact, the conductances of the
// subcell junction and of a metal contact, and the two set-up questions.
#include <cmath>

#include "electrical/SkinModelRecord.h"
#include "foundation/NumericHelpers.h"

namespace {

constexpr double kQ = 1.602176e-19;          // C
constexpr double kContinuationSeff = 500.0;  // cm/s: slower surfaces need no ramp
constexpr double kShortedJunction = 1e6;     // S/cm2 of a junction without resistivity

MessageList CheckConductance(double G) {
  MessageList messages;
  if (!std::isfinite(G)) messages.AddError("internal: nan or inf contact conductivity");
  return messages;
}

}  // namespace

bool SkinModelRecord::NeedsContinuation(double bulkDoping, double bulkNiIn) {
  // A bulk ni <= 1 marks a resistive-only bulk, which has no intrinsic density of its own.
  bulkNi = bulkNiIn > 1.0 ? bulkNiIn : ni;
  if (isDetailed) return true;
  if (skin == nullptr) return false;
  return skin->lumpedElectrics.GetMaxSurfaceRecombinationVelocity(bulkDoping, bulkNiIn) > kContinuationSeff;
}

bool SkinModelRecord::NeedsCoupledVariable() const {
  if (isDetailed) return presolveMode == 2;
  const bool vertical = skin != nullptr && skin->lumpedElectrics.verticalResistivityEnabled;
  return vertical || (hasSubcell && !subcellAsNodes);
}

MessageList SkinModelRecord::RecombinationCurrent(double V, double x, SemiconductorStateClass* surfaceState,
                                                  double JgenIn, double& J, double& dJdV, double continuation,
                                                  bool contacted) {
  MessageList messages;
  voltage = V;
  double dn = 0.0, ddn = 0.0;
  if (surfaceState != nullptr && !surfaceState->LumpedDiodeMode) {
    StateValues& values = surfaceState->Values;
    if (values.EFn - values.EFp != V) {
      values.EFn = V;
      values.EFp = 0.0;
      const bool wanted = surfaceState->WantDerivatives;
      surfaceState->WantDerivatives = true;
      messages.Merge(surfaceState->SetQuasiFermiLevels());
      surfaceState->WantDerivatives = wanted;
      if (messages.hasError) return messages;
    }
    dn = values.DeltaN;
    ddn = surfaceState->Derivatives[dEFn].DeltaN;
  }
  messages.Merge(EvaluateTables(V, x));
  if (messages.hasError) return messages;

  if (!isDetailed) {
    if (skin == nullptr) {
      messages.AddError("internal: skin model record used before its initialisation");
      return messages;
    }
    const LumpedElectricalClass& lumped = skin->lumpedElectrics;
    const LumpedSkinRecClass& model = contacted ? lumped.contactedRecombination : lumped.nonContactedRecombination;
    messages.Merge(model.GetRecombinationParameters(V, dn, J0, J02, Seff));
    if (messages.hasError) return messages;
    useSeff = Seff > 0.0;
    colleff = lumped.EtaColl;
  } else {
    J02 = 0.0;
    useSeff = false;
  }

  if (useSeff) {
    double S = Seff;
    if (S > kContinuationSeff)
      S = std::min(S, kContinuationSeff + continuation * continuation * (S - kContinuationSeff));
    J = kQ * S * dn;
    dJdV = kQ * S * ddn;
  } else {
    const double ratio = bulkNi / ni;
    const double J0b = J0 * ratio * ratio;
    const double J02b = J02 * ratio;
    const double J0low = std::min(J0Floor, J0b);
    const double J0eff = J0low + continuation * (J0b - J0low);
    J = J0eff * std::expm1(V / Vt) + J02b * std::expm1(V / (2.0 * Vt));
    dJdV = J0eff * std::exp(V / Vt) / Vt + J02b * std::exp(V / (2.0 * Vt)) / (2.0 * Vt);
  }
  J += (1.0 - colleff) * JgenIn;
  return messages;
}

MessageList SkinModelRecord::DetailedCouplingTerm(double V, double& dCoupled) {
  voltage = V;
  dCoupled = 0.0;
  return MessageList();
}

MessageList SkinModelRecord::ZeroCouplingTerm(double& dCoupled) const {
  dCoupled = 0.0;
  return MessageList();
}

MessageList SkinModelRecord::VerticalContactCurrent(double V, double gSeries, double& I, double& G, double& dIdV,
                                                    double& zero) const {
  MessageList messages;
  const double rho = rhoVertical;
  zero = 0.0;
  if (!(J0MIS > 0.0) || rho == 0.0) {
    // Ohmic contact, or an MIS path shorted by a zero resistivity.
    G = rho == 0.0 ? gSeries : 1.0 / (1.0 / gSeries + rho);
    I = V * G;
    dIdV = G;
    return messages;
  }
  // The drop x across the contact (sign of V' = -V) solves g (V' - x) = x / rho + J0MIS E(x / Vt):
  // x = c / e - Vt W(exp(c / (e Vt)) / (e Vt)), e = (1 / rho + g) / J0MIS, c = V' g / J0MIS + 1,
  // with W in log form so that no exponential overflows.
  const double Vp = -V;
  const double e = (1.0 / rho + gSeries) / J0MIS;
  const double c = Vp * gSeries / J0MIS + 1.0;
  double x = c / e - Vt * LambertWOfExp(c / (e * Vt) - std::log(e * Vt));
  for (int step = 0; step < 3; ++step) {
    const double F = gSeries * (Vp - x) - x / rho - J0MIS * std::expm1(x / Vt);
    const double slope = gSeries + 1.0 / rho + J0MIS * std::exp(x / Vt) / Vt;
    const double delta = F / slope;
    if (!std::isfinite(delta)) break;
    x += delta;
    if (std::abs(delta) <= 1e-15 * std::abs(x)) break;
  }
  const double Jx = x / rho + J0MIS * std::expm1(x / Vt);
  I = -Jx;
  // The chord Jx / V' tends to the series conductance of g and the contact's small-signal
  // conductance 1 / rho + J0MIS / Vt.
  G = std::abs(Vp) > 1e-7 ? Jx / Vp : 1.0 / (1.0 / gSeries + 1.0 / (1.0 / rho + J0MIS / Vt));
  dIdV = G;
  return messages;
}

MessageList SkinModelRecord::GetSubcellJunctionConductance(double V, double& G, double& dG) const {
  G = dG = 0.0;
  if (!hasSubcell || skin == nullptr) return MessageList();
  const LumpedContactResistClass& model = skin->GetContactResistModel();
  if (model.ohmicResistivity == 0.0) {
    G = kShortedJunction;
    return MessageList();
  }
  ContactChordConductance(V, model.ohmicResistivity, model.MISJ0, Vt, G, dG);
  return CheckConductance(G);
}

MessageList SkinModelRecord::GetMetalContactConductance(double V, double& G, double& dG,
                                                        const LumpedContactResistClass& contact) const {
  if (contact.ohmicResistivity == 0.0)
    return MessageListWithError("internal: zero contact resistivity detected, please report bug");
  ContactChordConductance(V, contact.ohmicResistivity, contact.MISJ0, Vt, G, dG);
  return CheckConductance(G);
}

MessageList SkinModelRecord::EvaluateTables(double V, double x) {
  MessageList messages;
  if (!isDetailed) return messages;
  std::vector<double> row;
  if (presolveMode == 1) {
    useSeff = false;
    voltageTable.UserData = this;
    messages.Merge(voltageTable.Evaluate(V, row));
    if (messages.hasError) return messages;
    if (row.size() < 3) return MessageListWithError("internal: voltage table of a skin has too few columns");
    J0 = row[0];
    colleff = row[1];
    Rsheet = row[2];
  } else if (presolveMode == 2) {
    useSeff = false;
    couplingTable.UserData = this;
    messages.Merge(couplingTable.Evaluate(x, V, row));
    if (messages.hasError) return messages;
    if (row.size() < 5) return MessageListWithError("internal: coupling table of a skin has too few columns");
    rhoVertical = row[0];
    J0 = row[1];
    colleff = row[2];
    Rsheet = row[3];
    current = row[4];
  }
  voltage = V;
  boundaryShift = x;
  return messages;
}
