#pragma once
// Coherent optics of a stack of thin films between a semi-infinite ambient medium (the light
// comes from there) and a semi-infinite exit medium, at one angle of incidence and one
// wavelength: R, T and A of s and p light and, on request, the absorptance of every film.
// Used by the texture reflection model once per facet hit of a ray path.
//
// Characteristic-matrix (transfer-matrix) formulation with complex indices n + i k (k >= 0
// absorbs) and complex propagation angles; the per-film absorption integrates the absorbed
// power profile A1 e^(a1 z) + A2 e^(-a1 z) + A3 e^(i a3 z) + conj(A3) e^(-i a3 z) over the
// film (Byrnes 2016, "Multilayer optical calculations", arXiv:1603.02720). Lengths (wavelength
// and thicknesses) in one unit of the caller's choice, angles in radians.
#include <complex>
#include <vector>

#include "foundation/MessageList.h"

using Complex = std::complex<double>;

// A 2x2 complex matrix in row order.
struct Matrix2x2 {
  Complex m00{1.0, 0.0};
  Complex m01{0.0, 0.0};
  Complex m10{0.0, 0.0};
  Complex m11{1.0, 0.0};
};

// product = left * right. The returned list is always empty; callers merge it like any other.
MessageList MultiplyMatrix2x2(const Matrix2x2& left, const Matrix2x2& right, Matrix2x2& product);

class ThinFilmStackClass {
 public:
  // When set, Compute also yields the absorptance of every film (film 0 touches the ambient).
  bool perLayerFlag = false;
  std::vector<double> perLayerAbsorptanceP;
  std::vector<double> perLayerAbsorptanceS;
  std::vector<double> perLayerAbsorptance;
  double Rs = 0.0;
  double Rp = 0.0;
  double Ts = 0.0;
  double Tp = 0.0;
  double sumP = 0.0;
  double sumS = 0.0;
  Complex rs, ts, rp, tp;
  Complex exitAngle;
  // Per film: the s and p products from the ambient up to and including the interface into it.
  std::vector<Matrix2x2> partialProductsS;
  std::vector<Matrix2x2> partialProductsP;

  // theta0: angle of incidence; lambda: wavelength; (n0Re, n0Im) ambient and (nxRe, nxIm) exit
  // index; n, k, d: per film, from the ambient side; the film count is d.size(). R, A and T
  // are the averages over s and p and are written only on success. The error "nonunity RAT
  // sum in TMM" reports results that do not balance or are not finite.
  MessageList Compute(double theta0, double lambda, double n0Re, double n0Im, double nxRe,
                      double nxIm, const std::vector<double>& n, const std::vector<double>& k,
                      const std::vector<double>& d, double& R, double& A, double& T);

  // Ellipsometric angles of the last Compute: rho = rp / rs, psi = atan|rho|, Delta = -arg rho
  // taken in [-pi/2, 3pi/2).
  void GetReflectionPhase(double& psi, double& delta, double& rhoRe, double& rhoIm) const;
};
