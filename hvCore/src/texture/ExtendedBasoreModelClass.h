#pragma once
// Ray-optics light trapping in the absorber of a quasi-one-dimensional subcell that lies
// between two internally reflecting sides with parasitically absorbing films. Gives R, A, T,
// the split of A into band-to-band, free-carrier and film absorption, the path-length
// enhancement Z and the escape probabilities of light emitted in the bulk. Owned by the Text-Z
// optics, evaluated once per wavelength by its RAT and luminescence solves.
//
// Light-trapping model of Basore 1993 ("Extended spectral analysis of internal quantum
// efficiency", 23rd IEEE PVSC), extended by film absorption: a first pass at the refracted
// angle, a second pass after the opposite side, and the infinite series of later passes summed
// in closed form. tau = (alpha1 + alpha2) W is the optical thickness (alpha in 1/cm, W in cm),
// n the refractive index of the absorber; isotropic light crosses the bulk with
// Td(tau) = e^-tau (1 - tau) + tau^2 E1(tau) = 2 E3(tau). Angles in radians.
#include <cstdint>
#include <vector>

#include "foundation/MessageList.h"

// One side of the absorber: its internal reflection, surface angle and film absorption.
// Absorptances and reflectances are fractions 0..1.
struct BasoreSideRecord {
  double RintFirst = 0.0;   // first internal reflection at this side; -1 = Lambertian 1 - 1/n^2
  double Rint = 0.0;        // every later reflection; -1 = Lambertian
  double FacetAngle = 0.0;  // rad; sets the refraction of light entering through this side
  double Appp = 0.0;        // film absorptance of one perpendicular pass
  double ApppPass1 = 0.0;   // derived: film absorptance during the first pass
  double ApppPass2 = 0.0;   // derived: during the second pass
  double ApppLater = 0.0;   // derived: during each later pass
  double ApppFirstPass = 0.0;  // film absorptance of the entering pass, per perpendicular pass
  double ApppEntry = 0.0;      // derived: ApppFirstPass at the refraction angle
  uint8_t Diffuse = 0;         // internal reflection here is fully scattered
  uint8_t Scatter = 0;         // light entering through this side is fully scattered
};

// Td(tau) = 2 E3(tau), the transmission of isotropic light through an optical thickness tau;
// its limit 1 at tau = 0.
double DiffuseTransmission(double tau);

class ExtendedBasoreModelClass {
 public:
  BasoreSideRecord record0;  // the illuminated side of this model's own illumination
  BasoreSideRecord record1;  // the other side
  BasoreSideRecord* illuminated = nullptr;  // set by Evaluate
  BasoreSideRecord* opposite = nullptr;
  double W = 0.0;    // absorber thickness, cm
  double tau = 0.0;  // (alpha1 + alpha2) W
  double f = 0.0;    // alpha1 / (alpha1 + alpha2), 0 when alpha1 = 0
  double n = 0.0;    // refractive index of the absorber
  bool useFirstPassAppp = false;  // the entering pass uses ApppFirstPass
  // Angles in the bulk and survivals of each pass (bulk and films together).
  double thetaR = 0.0, theta1 = 0.0, S1 = 0.0, theta2 = 0.0, S2 = 0.0, thetaN = 0.0, Sn = 0.0;
  // Fractions of the light entering the bulk: losses, bulk absorption, film absorption of the
  // illuminated (P) and opposite (Q) sides.
  double L1 = 0.0, L2 = 0.0, Ln = 0.0;
  double B1 = 0.0, B2 = 0.0, Bn = 0.0, B = 0.0;
  double P1 = 0.0, P2 = 0.0, Pn = 0.0;
  double Q1 = 0.0, Q2 = 0.0, Qn = 0.0;
  double a1 = 0.0, a2 = 0.0, an = 0.0;  // bulk absorptance of one pass
  double Resc = 0.0;                    // escape reflectance
  double K = 0.0;                       // sum of the absorptances of one later pass
  double RI1 = 0.0, RI = 0.0, RO1 = 0.0, RO = 0.0;  // reflectances in use

  // Stores the five values in record 1 for a non-zero index, else in record 0.
  MessageList SetSideParameters(int32_t sideIndex, double rintFirst, double rint,
                                double facetAngle, uint8_t diffuse, uint8_t scatter);
  // alpha1 band-to-band, alpha2 free-carrier absorption, 1/cm; W must be set.
  MessageList SetBulkParameters(double refractiveIndex, double alpha1, double alpha2,
                                double appp0, double appp1, double apppFirstPass0,
                                double apppFirstPass1);
  // Light enters through side sideIndex with external transmission Text and external film
  // absorption Aext. The parasitic outputs are in record order.
  MessageList Evaluate(int32_t sideIndex, double Text, double Aext, bool escapeVariant,
                       double& R, double& A, double& T, double& Abb, double& Apar,
                       double& appp0, double& appp1, double& Z);
  MessageList EvaluateRAT(int32_t sideIndex, double Text, double Aext, double& R, double& A,
                          double& T, double& Abb, double& Apar, double& appp0, double& appp1,
                          double& Z);
  // Reabsorption probability of light emitted in the bulk and, per depth (cm from the
  // illuminated surface), the probability of escape through the illuminated side.
  MessageList ComputeEscapeProbability(int32_t sideIndex, double Text, double Aext,
                                       std::vector<double> depths, double& reabsorption,
                                       std::vector<double>& escape);
};

// Generalised Planck law (Wuerfel 1982) of band-to-band emission with a quasi-Fermi-level
// splitting deltaMu: 8 pi c n^2 alpha / lambda^4 / (exp((hc/lambda - q deltaMu)/kT) - 1), in
// photons per cm^3, s and nm of wavelength. lambda in nm, alpha in 1/cm, deltaMu in eV, T in K.
double GeneralizedPlanckFlux(double lambdaNm, double n, double alpha, double deltaMu,
                             double temperature);
