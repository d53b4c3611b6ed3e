/*
 * Zeroes, sums and books loss totals. Clearing and scaled summing walk one shared table of member
 * pointers, so both cover the same numeric fields, and both recurse into the children. The booking
 * methods add each loss to OtherLoss as well as to its own total, so adding the parts to OtherLoss
 * again would count them twice.
 */
#include "electrical/LossBreakdownRecord.h"

#include <array>

namespace {

// The numeric totals that AddScaled scales and Clear zeroes, in field order.
std::array<double LossBreakdownRecord::*, 25> NumericFields() {
  using R = LossBreakdownRecord;
  // A numeric field left out here is neither cleared nor summed. The array size must match the
  // list, since a larger one leaves null member pointers at the end.
  return {&R::TerminalCurrent,       &R::DeltaNAverage,         &R::QFSplitAverage,
          &R::PowerBalanceError,     &R::RecombinationRateAverage, &R::ExcessSheetConductance,
          &R::TotalResistiveLoss,    &R::GeneratedPower,        &R::ElectronTransportLoss,
          &R::HoleTransportLoss,     &R::ResistiveElectronLoss, &R::ResistiveHoleLoss,
          &R::AugerLoss,             &R::RadiativeLoss,         &R::SrhLoss,
          &R::UserLifetimeLoss,      &R::AugerCurrent,          &R::RadiativeCurrent,
          &R::SrhCurrent,            &R::UserLifetimeCurrent,   &R::OtherLoss,
          &R::InterfaceElectronLoss, &R::InterfaceHoleLoss,     &R::SurfaceRecombinationLoss,
          &R::SurfaceRecombinationCurrent};
}

void AddNamedScaled(std::map<std::string, NamedLossEntry>& into,
                    const std::map<std::string, NamedLossEntry>& from, double x) {
  // With x = 0.5, an entry of 4 that is missing here starts at 2; adding it again gives 4.
  for (const auto& [name, entry] : from) {
    auto found = into.find(name);
    if (found == into.end()) {
      into.emplace(name, NamedLossEntry{x * entry.Value, entry.Group, entry.Description});
    } else {
      found->second.Value += x * entry.Value;
    }
  }
}

}  // namespace

void LossBreakdownRecord::Clear() {
  for (auto field : NumericFields()) this->*field = 0.0;
  ProbeVoltages.clear();
  NamedCurrentLosses.clear();
  NamedPowerLosses.clear();
  for (auto& child : Children) child.Clear();
}

MessageList LossBreakdownRecord::AddScaled(const LossBreakdownRecord& other, double x) {
  // Adding a record to itself reads from a copy, so values already updated are not read back.
  if (&other == this) {
    const LossBreakdownRecord copy = other;
    return AddScaled(copy, x);
  }
  for (auto field : NumericFields()) this->*field += x * (other.*field);
  // When both records hold the same probe, the one added last wins.
  for (const auto& [name, voltage] : other.ProbeVoltages) ProbeVoltages[name] = voltage;
  AddNamedScaled(NamedCurrentLosses, other.NamedCurrentLosses, x);
  AddNamedScaled(NamedPowerLosses, other.NamedPowerLosses, x);
  // Per-layer records merge by name, so the sum over solvers keeps the layer losses.
  for (const auto& otherChild : other.Children) {
    LossBreakdownRecord* child = nullptr;
    for (auto& own : Children) {
      if (own.Name == otherChild.Name) {
        child = &own;
        break;
      }
    }
    // The new child starts at zero, so the sum below leaves x times the other's totals. Its
    // address is taken after the vector has grown, because growth can move the elements.
    if (child == nullptr) {
      Children.emplace_back();
      Children.back().Name = otherChild.Name;
      child = &Children.back();
    }
    child->AddScaled(otherChild, x);
  }
  return {};
}

double LossBreakdownRecord::AddInterfaceElectronLoss(double J, double dPhi) {
  OtherLoss += J * dPhi;
  InterfaceElectronLoss += J * dPhi;
  return OtherLoss;
}

double LossBreakdownRecord::AddInterfaceHoleLoss(double J, double dPhi) {
  OtherLoss += J * dPhi;
  InterfaceHoleLoss += J * dPhi;
  return OtherLoss;
}

// For example, J = 0.002 and V = 0.7 add 0.002 to the current and 0.0014 to both losses.
double LossBreakdownRecord::AddSurfaceRecombination(double J, double V) {
  SurfaceRecombinationCurrent += J;
  OtherLoss += J * V;
  SurfaceRecombinationLoss += J * V;
  return OtherLoss;
}
