/*
 * Reads a contact's ohmic resistivity and its MIS saturation current density from the settings.
 * The current density is either taken directly as J0 or computed from temperature, barriers,
 * thickness and mass by MISSaturationCurrent, which uses TunnellingExponent for its tunnelling
 * factor.
 */
#include "device/LumpedContactResistClass.h"
#include "device/SettingAccess.h"

#include <cmath>

#include "materials/PhysicalConstants.h"

namespace {

constexpr double kPi = 3.14159265359;
constexpr double kPlanck = 6.62607004e-34;           // J s
constexpr double kTwoMassCharge = 2.918967142925312e-49;  // 2 m0 q, kg C
constexpr double kRichardson = 120.173;              // A/(cm2 K2)

}  // namespace

double TunnellingExponent(double barrier, double thickness, double effectiveMass) {
  // 2 pi / kPlanck is 1 / hbar, and 0.01 turns the thickness from cm into m to match the SI
  // constants. A barrier of 1 eV, 1e-7 cm thick, with mass 1 gives about -10.2.
  return -(2.0 * kPi / kPlanck) * 2.0 * (0.01 * thickness) * std::sqrt(kTwoMassCharge * effectiveMass * barrier);
}

double MISSaturationCurrent(double T, double barrier, double thickness, double effectiveMass,
                            double schottkyBarrier) {
  const double Vt = T * PhysicalConstants::Boltzmann / PhysicalConstants::ElementaryCharge;
  return kRichardson * T * T * std::exp(TunnellingExponent(barrier, thickness, effectiveMass)) *
         std::exp(-schottkyBarrier / Vt);
}

MessageList LumpedContactResistClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  ParameterClass& model = *ReadSetting(settings, "CurrentTransportModel");
  // An inactive model leaves both fields as they were.
  if (!model.active) return messages;
  if (model.textValue == "MIS") {
    if (ReadSetting(settings, "MISInputType")->textValue == "J0") {
      MISJ0 = ReadSetting(settings, "J0")->doubleValue;
    } else {
      // The temperature belongs to the whole settings tree, so it is looked up from the root,
      // which must be set on this path. If it is missing, ohmicResistivity is not read either.
      const ParameterClass* T = settings.rootNode->FindNode("Thermal.T");
      if (T == nullptr) {
        messages.AddError("internal: required setting for Thermal.T missing");
        return messages;
      }
      MISJ0 = MISSaturationCurrent(T->doubleValue, ReadSetting(settings, "TunnelBarrier")->doubleValue,
                                   ReadSetting(settings, "TunnelThickness")->doubleValue,
                                   ReadSetting(settings, "EffectiveMass")->doubleValue,
                                   ReadSetting(settings, "SchottkyBarrier")->doubleValue);
    }
  } else {
    // Clears a J0 left by an earlier reading as MIS.
    MISJ0 = 0.0;
  }
  ohmicResistivity = ReadSetting(settings, "OhmicResistivity")->doubleValue;
  return messages;
}
