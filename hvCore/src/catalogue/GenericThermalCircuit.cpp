// The Thermal group (device temperature) and the ExternalCircuit group (lumped series
// resistance, shunt and diode outside the solution domain).
#include "catalogue/GenericCatalogue.h"

// Adds the device temperature and the lumped external circuit to the generic tree through two
// independent functions. The temperature carries no condition, while the circuit values depend on
// the electrical solver being enabled and on the circuit's own switch, which is off by default.
void DeclareThermalSettings(ParameterClass& generic) {
  generic.Lookup("Thermal.T")
      ->SetDoubleDefault(298.15, "K")
      .SetBounds(250, false, 350, false, false)
      .SetDescription("device temperature");
}

void DeclareExternalCircuitSettings(ParameterClass& generic) {
  ParameterClass& circuit = *generic.Lookup("ExternalCircuit");
  // Two different Enable settings are in play: this one belongs to Solver.Electrical and gates the
  // whole group, whereas the empty path in the conditions of the circuit values means
  // ExternalCircuit's own Enable.
  circuit.AddCondition("Solver.Electrical", "Enable", {});
  circuit.Lookup("Enable")
      ->SetBoolDefault(false)
      .AddCondition("Domain", "DeviceType", {"semiconductor device", "resistive device"});
  circuit.Lookup("Rseries")
      ->SetDouble("Ohmcm2")
      .SetBounds(0, true, 10, false, false)
      .AddCondition("", "Enable", {})
      .SetDescription("series resistance additional to series-resistance effects within solution domain");
  circuit.Lookup("Rshunt")
      ->SetDouble("Ohmcm2")
      .SetBounds(100, false, 1e10, false, true)
      .AddCondition("", "Enable", {})
      .SetDescription("shunt / parallel resistance");
  // The unit is A per cm2, not the mA per cm2 used for the solver's current densities: 1e-9 mA/cm2
  // is entered as 1e-12.
  circuit.Lookup("DiodeJ0")
      ->SetDouble("Acm-2")
      .SetBounds(0, true, 1e-4, false, false)
      .AddCondition("", "Enable", {})
      .SetDescription("saturation current density of external diode");
  circuit.Lookup("DiodeIdeality")
      ->SetDouble(" ")
      .SetBounds(1, false, 3, false, true)
      .AddCondition("", "Enable", {})
      .SetDescription("ideality factor of external diode");
}
