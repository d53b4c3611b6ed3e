#pragma once
// Analytic model of one face of a detailed layer stack: an open end, an ohmic contact with an
// optional fixed surface charge, or the junction of a meshed semiconductor with an unmeshed
// transport layer (thermionic emission over the band offset, WKB tunnelling through a thin
// insulator, the analytic space-charge relation of the transport layer, ohmic leakage).
//
// Thermionic emission, Richardson constant A* = 120.173 A/(cm2 K2):
//   Jn = -s A* T^2 Tn exp(-(Vins + dEc + G)/Vt) expm1(-dn/Vt),
// dn the step of the electron quasi-Fermi potential (V) across the face, s the face sign.
// WKB factor of a rectangular barrier: T = exp(-2 d sqrt(2 m m0 q phi) 2 pi / h), d in m, phi
// in V, h = 6.62607004e-34 J s. Band bending in the transport layer (depletion-free Poisson
// solution of a non-degenerate film with reduced bulk potential g, Debye length L_D in cm):
//   E_T(u) = sign(u) sqrt(2) Vt/L_D sqrt(cosh(u/Vt + g)/cosh(g) - tanh(g) u/Vt - 1).
// Units: cm, V, A/cm2, charges cm-2.
#include <cstdint>

#include "device/SkinLayerClass.h"
#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "materials/SemiconductorStateClass.h"

struct AnalyticBandBendingRecord {
  // Side codes.
  enum Side : int32_t { SideNone = 0, SideSemiconductor = 1, SidePType = 2, SideNType = 3, SideContact = 4 };
  // Face kinds.
  enum FaceKind : int32_t {
    KindSemiconductors = 0,
    KindTransport = 1,
    KindTransportPair = 2,
    KindOpenEnd = 3,
    KindContact = 4,
    KindInterior = 5
  };
  static constexpr double RichardsonConstant = 120.173;  // A/(cm2 K2)
  static constexpr int32_t TableKnots = 300;

  SemiconductorStateClass* LowerState = nullptr;  // not owned
  SemiconductorStateClass* UpperState = nullptr;
  SemiconductorStateClass* SemiconductorState = nullptr;
  SemiconductorStateClass* TransportState = nullptr;
  int32_t LowerType = 0, UpperType = 0;
  int32_t Kind = 0;
  const SkinLayerInterfaceClass* InterfaceSettings = nullptr;  // not owned
  SkinLayerClass* LayerRef = nullptr;                          // not owned
  int32_t NTypeTransport = 0;
  int32_t TerminalCode = 0;
  int32_t Sign = 0;
  int32_t Direction = 0;
  int32_t Mirror = 1;
  double ConductionOffset = 0.0, ValenceOffset = 0.0;  // V
  double Vt = 0.0;
  double NodeWidth = 0.0;         // cm
  double ActivationEnergy = 0.0;  // V
  double DebyeLength = 0.0;       // cm
  double WorkFunction = 0.0;      // V
  double FixedCharge = 0.0;       // cm-2
  double InterfaceCharge = 0.0, InterfacePermittivity = 0.0;
  double RichardsonFactor = 0.0;  // A/cm2
  double BandBendingValue = 0.0;
  bool FlatBands = false;
  bool AnalyticBandBending = false;
  SplineClass BandBendingTable;

  // Values the face reports of its transport layer (last Solve).
  double TransportMajorityPotential = 0.0;  // V
  double InsulatorVoltage = 0.0;            // V
  double ReducedBulkPotential = 0.0;        // g of the band-bending relation

  MessageList Init(SemiconductorStateClass* lower, SemiconductorStateClass* upper, int32_t lowerType,
                   int32_t upperType, const SkinLayerInterfaceClass* settings);
  void SetInterfaceParameters(double width, SkinLayerClass& layer);

  // Variables of a node: u_n, u_p (quasi-Fermi potentials), psi, and the ion pair.
  struct NodeVariables {
    double un = 0.0, up = 0.0, psi = 0.0, phiAn = 0.0, phiCat = 0.0;
    double width = 0.0;  // cm
  };
  // Derivative record: entry 2k with respect to variable k (u_n, u_p, psi, phi_an, phi_cat) of
  // the node right of the face, 2k + 1 of the node left of it.
  using DerivativeRecord = double[10];
  // The currents Jn, Jp, the field E and the ion currents (always 0 here) with their
  // derivative records dJn, dJp, dE, dJan, dJcat; V the applied voltage. The near state's
  // Values and Derivatives must hold its conductivities at the near node's variables.
  MessageList Solve(const NodeVariables& left, const NodeVariables& right, double& Jn, double& Jp, double& E,
                    double& Jan, double& Jcat, DerivativeRecord& dJn, DerivativeRecord& dJp, DerivativeRecord& dE,
                    DerivativeRecord& dJan, DerivativeRecord& dJcat, double V);
  // Boundary potential of the face at the reference potential r (V).
  double GetFermiLevelOffset(double r, double EFn, double EFp);

  // The band-bending relation y(u) of the transport layer at the reduced bulk potential g.
  static double BandBendingKnot(double u, double g, double Vt, double nodeWidth, double permittivityRatio,
                                double debyeLength);
  // WKB factor of a barrier phi (V) of thickness d (cm) for relative mass m; 1 for a barrier
  // that is not positive.
  static double TunnellingFactor(double d, double m, double phi);
};
