#pragma once
// The lumped electrical description of a skin that is not resolved in detail: lateral sheet
// resistance and conduction type, recombination of its contacted and non-contacted parts,
// vertical resistivity to the bulk, J02 where it corners the domain's edges and how it
// connects to neighbouring skins. The electrical solvers read the fields and call the
// operations below. Units: cm, A/cm2 for J0 and J02, cm/s for velocities, cm-3 for densities.
//
// Effective surface recombination velocity of a J0 model (the diode-like surface of a highly
// doped skin): Seff = N J0 / (q ni^2), N the doping and ni the intrinsic density in cm-3,
// q = 1.602176e-19 C.
#include <cstdint>
#include <string>

#include "device/LumpedContactResistClass.h"
#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "settings/hvObject.h"

// One recombination model of a skin (ContactedRecombination, NonContactedRecombination).
class LumpedSkinRecClass : public hvObject {
 public:
  // Values of modelType.
  static constexpr int32_t J0Model = 0, SeffModel = 1, J0VModel = 2, SeffDeltanModel = 3, Off = 4;

  int32_t modelType = SeffModel;
  double J0 = 0.0;   // A/cm2
  double Seff = 0.0;  // cm/s
  double J02 = 0.0;  // A/cm2
  SplineClass J0V;       // J0 over the bulk-side quasi-Fermi-level splitting (V)
  SplineClass SeffDeltan;  // Seff over the bulk-side excess carrier density (cm-3)

  MessageList ReadSettings(ParameterClass& settings) override;
  // The recombination parameters at the splitting V and excess density deltan; the ones the
  // model type does not give are 0.
  MessageList GetRecombinationParameters(double V, double deltan, double& J0Out, double& J02Out,
                                         double& SeffOut) const;
  // Effective velocity (cm/s) at the doping N and intrinsic density ni; 1e10 (unbounded) for
  // a J0 model with a positive J02.
  double GetEffectiveS(double N, double ni) const;
};

class LumpedElectricalClass : public hvObject {
 public:
  LumpedContactResistClass verticalResistivity;
  LumpedSkinRecClass contactedRecombination;
  LumpedSkinRecClass nonContactedRecombination;
  bool lumped = false;  // set by the skin: its electrical model type is "lumped"
  std::string RsheetType;
  bool verticalResistivityEnabled = false;
  bool RsheetEnabled = false;
  bool samePolarityIdeal = false;
  bool oppositePolarityShunt = false;
  double Rsheet = 0.0;              // Ohm per square
  double shuntResistivity = 0.0;    // Ohm cm, per line towards a skin of opposite polarity
  double shuntJ02 = 0.0;            // A/cm, per line
  double EtaColl = 1.0;
  int32_t conductionType = 2;  // 0 p, 1 n, 2 none
  double WestEdgeJ02 = 0.0, EastEdgeJ02 = 0.0, SouthEdgeJ02 = 0.0, NorthEdgeJ02 = 0.0;

  MessageList ReadSettings(ParameterClass& settings) override;
  // Rsheet, or +infinity without lateral conduction.
  double GetSheetResistance() const;
  // The larger effective velocity of the two recombination models; 1e10 with any edge J02.
  double GetMaxSurfaceRecombinationVelocity(double N, double ni) const;
};
