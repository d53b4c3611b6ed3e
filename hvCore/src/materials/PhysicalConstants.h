#pragma once
// Physical constants of the semiconductor models, in the units the models use (cm, eV, V, K).
// Values as CODATA 2006 rounded to the digits the models were fitted with; every material and
// state takes them from here so that thermal voltages agree to the last digit.

namespace PhysicalConstants {
inline constexpr double ElementaryCharge = 1.602176e-19;       // C
inline constexpr double Boltzmann = 1.38065e-23;               // J/K
inline constexpr double VacuumPermittivity = 8.8541878e-14;    // F/cm
inline constexpr double PlanckTimesLightOverCharge = 1.2398424543694065e-4;  // h c / q, eV cm
// k/q in V/K, the same number as Boltzmann / ElementaryCharge.
inline constexpr double BoltzmannOverCharge = 8.617342913637452e-5;
}  // namespace PhysicalConstants

// Thermal voltage kT/q in V at the temperature T in K.
inline constexpr double ThermalVoltage(double T) { return T * PhysicalConstants::BoltzmannOverCharge; }
