#pragma once
// One layer of a detailed skin's stack, read from an element of the skin's indexed group
// Layer: a near-surface diffusion, a transport film (poly-Si, TCO), a lumped subcell or an
// optical film. It checks the rules of its type and derives what the skin solver, the mesh
// set-up and the optics need: conduction type, junction depth and width, thickness, Debye
// length, doping density, activation energy, sheet resistance, band edges, the subcell's
// reference Voc and the parasitic absorptance per pass.
//
// Debye length L_D = sqrt(eps_r eps0 Vt / (q N)) in cm, eps0 = 8.8541878e-14 F/cm, N in cm-3.
// Doping of a degenerate transport layer from its activation energy Eact (eV), the distance
// of the Fermi level below the majority band edge: N = N_maj F_1/2(-Eact/Vt), and back
// Eact = -Vt F_1/2^-1(N/N_maj).
#include <cstdint>
#include <string>
#include <vector>

#include "device/DopingProfileClass.h"
#include "device/LumpedContactResistClass.h"
#include "device/SkinLayerSurfaceClass.h"
#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "foundation/TwoDiodeModel.h"
#include "materials/SemiconductorStateClass.h"
#include "materials/nkClass.h"
#include "settings/hvObject.h"

// JV description of a lumped subcell; current densities A/cm2, resistances Ohm cm2.
struct SubcellJVRecord {
  std::string JVType;  // "user" or "two-diode"
  double J01 = 0.0, J02 = 0.0;
  double Rseries = 0.0, Rshunt = 0.0;
  double Jsc = 0.0;
  double VocRef = 0.0;  // V, open-circuit voltage at a photocurrent of 0.02 A/cm2
  double n2 = 2.0;
  SplineClass userJV;  // current density over voltage

  // Copies J01, J02, n2, Rseries and Rshunt into the model.
  void SetDiodeParameters(TwoDiodeModel& model) const {
    model.J01 = J01;
    model.J02 = J02;
    model.n2 = n2;
    model.Rseries = Rseries;
    model.Rshunt = Rshunt;
  }
};

// The layer's semiconductor state as a value: a copy owns a fresh copy of the material, so a
// copied layer (a skin's layers are value objects) never shares its material model.
class LayerStateClass : public SemiconductorStateClass {
 public:
  LayerStateClass() = default;
  LayerStateClass(const LayerStateClass& other) : SemiconductorStateClass() { CopyFrom(other); }
  LayerStateClass& operator=(const LayerStateClass& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  LayerStateClass(LayerStateClass&&) noexcept = default;
  LayerStateClass& operator=(LayerStateClass&&) noexcept = default;
  ~LayerStateClass() = default;
};

class SkinLayerClass : public hvObject {
 public:
  SkinLayerSurfaceClass surface;
  SkinLayerInterfaceClass interface;
  DopingProfileClass totalProfile;
  DopingProfileClass activeProfile;
  LayerStateClass state;
  const SemiconductorStateClass* bulkState = nullptr;  // not owned; set by the skin before each read
  SubcellJVRecord subcell;
  LumpedContactResistClass junctionResistivity;
  bool doped = false;
  bool electrical = false;
  bool opticalStack = false;
  double solverBand[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // [1] is the band reference energy E_ref, eV
  double etaColl = 0.0;
  bool opticalOnly = false;  // set by the owner: a pure optical layer of the external optics
  std::string type;
  std::string name;
  std::string transportModelType;
  std::string material;
  int32_t conductionType = 0;          // 1 n, 0 p, as the skin and solvers see it
  int32_t declaredConductionType = 0;  // ConductionType as written
  double thickness = 0.0;              // cm
  double workFunction = -1.0;          // eV
  double junctionDepth = 0.0;          // cm
  double junctionWidth = 0.0;          // cm
  double thermalVoltage = -1.0;        // V
  double debyeLength = -1.0;           // cm
  double bulkAcceptors = -1.0, bulkDonors = -1.0;  // cm-3
  double dopingDensity = -1.0;                     // cm-3
  double sheetResistance = -1.0;                   // Ohm per square
  double activationEnergy = -1.0;                  // eV
  // Start of the layer in the stack it was last meshed into (cm): along the skin's own mesh
  // after the skin set-up, along the device after the detailed device build.
  double startPosition = 0.0;
  bool junction = false;
  SplineClass parasiticAbsorptance;  // Appp over wavelength (nm)
  bool ApppModel = false;
  bool detailedOptics = false;  // set by the owner: the skin's external optics are detailed
  nkClass optical;
  bool activeProfileRead = false;  // the active profile was read by the last ReadSettings

  MessageList ReadSettings(ParameterClass& settings) override;
  // True when the transport layer's band bending is the analytic space-charge model.
  bool IsAnalyticBandBending() const { return transportModelType == "analytic band-bending"; }
  double GetConductionBandEdgeEnergy();
  double GetValenceBandEdgeEnergy();
  // Depths (cm) the mesh refines around, with the local step there: a junction of a
  // near-surface layer and its width.
  void GetJunctionDepths(std::vector<double>& depths, std::vector<double>& widths) const;
  void GetRefinementPoints(std::vector<double>& depths, std::vector<double>& widths) const {
    GetJunctionDepths(depths, widths);
  }
  // Parasitic absorptance per pass (when ApppType is 'model') and the free-carrier extinction
  // of a film of the detailed optical stack, at the wavelengths (nm).
  MessageList ComputeOptics(std::vector<double> wavelengths);

 private:
  MessageList ReadNearSurface(ParameterClass& settings, ParameterClass& root);
  MessageList ReadTransport(ParameterClass& settings, ParameterClass& root);
  MessageList ReadSubcell(ParameterClass& settings, ParameterClass& root);
  MessageList ReadOpticalConstants(ParameterClass& root);
  // Thickness, material and state of a layer of its own material (transport, subcell), and
  // its optical constants with detailed optics.
  MessageList ReadOwnMaterial(ParameterClass& settings, ParameterClass& root);
  // The state becomes a copy of the candidate when their parameters differ.
  void TakeState(const SemiconductorStateClass& candidate);
};

// Extinction coefficient k = lambda 1e-7 alpha / (4 pi) of the absorption coefficient alpha
// (1/cm) at the wavelength lambda (nm); 0 where alpha is not positive.
double ExtinctionOfAbsorption(double lambda, double alpha);
// Debye length (cm) at the permittivity, thermal voltage (V) and density (cm-3).
double DebyeLength(double relativePermittivity, double Vt, double N);
