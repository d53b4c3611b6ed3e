#pragma once
// Free numerical functions shared by the physical models: transcendental functions (Lambert W,
// Fermi-Dirac integral and its inverse, inverse erfc), grids, nearest-point selection for
// local interpolation, sorting of parallel lists, integer helpers, contiguous arrays and
// element-wise list arithmetic. A list taken by value is the caller's copy.
#include <string>
#include <vector>

#include "foundation/SplineClass.h"

// ---- Transcendental functions -----------------------------------------------------------

// Principal branch W(z) of w*exp(w) = z, for z >= -1/e. Near the branch point
// (z + 1/e < 1e-4) the series in sqrt(z + 1/e) of Corless, Gonnet, Hare, Jeffrey and Knuth
// 1996; elsewhere Halley's iteration w -= F/(E*(w + 1) - (w + 2)*F/(2*(w + 1))),
// E = exp(w), F = w*E - z, from the same paper's start values.
// Returns a quiet NaN for z < -1/e, a NaN or infinite z, or no convergence; writes nothing.
double LambertW(double z);
// W(exp(a)), the w > 0 of w + ln(w) = a, for arguments whose exponential overflows (a up to
// the largest double). For a <= 20 it is LambertW(exp(a)); above, Newton's iteration on
// w + ln(w) = a from w = a - ln(a), which converges quadratically there. NaN for a NaN a,
// +infinity for a = +infinity.
double LambertWOfExp(double a);

// Minority carriers generated between a boundary sink (z = 0) and the node at the centre z = h
// of a cell [0, 2h] reach the sink without passing the node with the weight (1 - z / h): for
// D n'' = -g the flux at the sink is q D (n(h) - n(0)) / h + q * integral_0^h (1 - z/h) g dz.
// This is that weighted integral as a share of the cell's whole generation for a profile
// g = g0 exp(-x z / h):
//   share = (1 - (1 - exp(-x)) / x) / (1 - exp(-2 x)),
// 1/4 for uniform generation (x = 0), tending to 1 - 1/x for light absorbed at the sink and
// to 0 for generation rising away from it (x < 0).
double HalfCellSinkShare(double x);

// Fermi-Dirac integral of order 1/2, F(eta) = 2/sqrt(pi) * integral_0^inf sqrt(E)/(exp(E - eta)
// + 1) dE, so that F -> exp(eta) for eta -> -inf; eta is the reduced Fermi level (E_F -
// E_C)/kT. Accurate to a few units of rounding for every eta: the alternating series in
// exp(eta) for eta <= -1, the Sommerfeld expansion (twelve terms) from eta = 40 on, and in
// between Chebyshev series on unit intervals, fitted once to the trapezoidal rule in u
// (E = u^2) with step 1/2 plus the correction for the poles of the Fermi function at
// u^2 = eta + i(2j + 1)pi (Mohankumar and Natarajan 1995).
double FermiIntegral(double eta);
// dF/deta of FermiIntegral, the Fermi-Dirac integral of order -1/2 in the same normalisation
// (-> exp(eta) for eta -> -inf, 2 sqrt(eta/pi) for eta -> +inf): the same series and
// Sommerfeld sums differentiated term by term, and in between Chebyshev series fitted to the
// differentiated trapezoid and pole sums; it is the slope of FermiIntegral to rounding.
double FermiIntegralDerivative(double eta);
// Both in one pass over the shared terms.
void FermiIntegralAndDerivative(double eta, double& F, double& dF);
// Both at two levels (the two bands of a point): the numbers of two calls of
// FermiIntegralAndDerivative, with the exponentials of two series levels taken in one call.
void FermiIntegralsAndDerivatives(double etaA, double etaB, double& Fa, double& dFa, double& Fb, double& dFb);
// eta with FermiIntegral(eta) = x, by the bounded equation solver from min(ln x, 1) within
// [3 ln x or 0.1 ln x, 100]; NaN when x <= 0, x is not finite or the solve fails. The
// 20-step limit holds the result near the solution up to eta of about 25 (x ~ 95).
double InverseFermiIntegral(double x);
// erfinv(1 - x), the inverse of erfc on (0, 2), by the closed form of Winitzki 2008 with
// a = 0.147: erfinv(y) = sign(y) sqrt(sqrt(B^2 - L/a) - B), L = ln(1 - y^2),
// B = 2/(pi a) + L/2. Relative error below about 2e-3.
double InverseErfc(double x);
// a^p with exact shortcuts for p = 3, 2, 0.5, 0.25, 0.75, 1.5 and 2.5; std::pow otherwise.
double FastPow(double a, double p);

// ---- Grids, points and sorting -----------------------------------------------------------

// count points from first towards last, accumulated step by step: equal steps, or equal
// ratios when spacing is exactly "log". count < 1 gives an empty list.
std::vector<double> MakeGrid(double first, double last, int count, std::string spacing);
// Width of the control cell of point i, from midpoint to midpoint; the end cells reach as
// far past the end point as their inner half. NaN for fewer than two points or i outside.
double GetCellWidth(std::vector<double> grid, int i);
// Cuts both parallel lists to the n points whose abscissae lie nearest to x, nearest first
// (equal distances: smaller abscissa first); n above the point count keeps every point.
// Returns whether the kept points bracket x: two consecutive ones on opposite sides, or the
// nearest one exactly at x with the values changing direction around its value. With
// bracket set, a point from further away replaces the last kept one when that makes them
// bracket x.
bool KeepNearestPoints(std::vector<double>& values, std::vector<double>& abscissae, double x, int n,
                       bool bracket);
// Sorting of parallel lists: ascending by x (NaN last), equal x by the second list. Lists of
// different length are left unchanged.
void SortByX(std::vector<double>& x, std::vector<double>& y);
void SortByXCopy(std::vector<double> x, std::vector<double>& y);
void SortPairsByX(std::vector<double>& keys, std::vector<int>& values);
void SortUniqueInts(std::vector<int>& list);
// Neighbours that compare equal are removed (every NaN stays).
void SortUniqueDoubles(std::vector<double>& list);
// Abscissa at which a built curve crosses zero, from a spline of x over y through the three
// knots whose ordinates are nearest to zero (bracketing it when possible). NaN when the curve
// is not built or that spline cannot be built.
double ExtrapolateToZero(const SplineClass& curve);

// ---- Integers ----------------------------------------------------------------------------

int GreatestCommonDivisor(int a, int b);
// a/gcd(a, b)*b for positive a and b; 0 when either is 0.
int LeastCommonMultiple(int a, int b);
// Every divisor d of a with 1 < d < a, ascending; empty for primes and for a < 4.
std::vector<int> NontrivialDivisors(int a);

// ---- Contiguous arrays -------------------------------------------------------------------

// r rows of m doubles in one zeroed block; row i starts at element i*m. nullptr for a
// negative size or when the memory is not there. Free with Free2DArray (nullptr is fine).
double** Allocate2DArray(int m, int r);
void Free2DArray(double** table);
// p planes of r rows of m doubles in one zeroed block: [i][j][k] is element (i*r + j)*m + k.
double*** Allocate3DArray(int m, int r, int p);
void Free3DArray(double*** table);

// ---- List arithmetic ---------------------------------------------------------------------

std::vector<double> ScaleVector(std::vector<double> v, double f);
std::vector<double> AddToVector(std::vector<double> v, double c);
// Element-wise; an empty list when the lengths differ (for multiply and divide: when b is
// shorter than a).
std::vector<double> AddVectors(std::vector<double> a, std::vector<double> b);
std::vector<double> MultiplyVectors(std::vector<double> a, std::vector<double> b);
std::vector<double> DivideVectors(std::vector<double> a, std::vector<double> b);
void AppendVector(std::vector<double>& destination, const std::vector<double>& source);
// Largest (smallest) element that is not NaN; NaN when there is none.
double MaxIgnoringNaN(const std::vector<double>& v);
double MinIgnoringNaN(const std::vector<double>& v);
