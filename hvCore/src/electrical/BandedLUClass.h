#pragma once
// LU factors of a sparse matrix whose rows and columns, taken in a given order, form a narrow
// band: the Newton systems of the detailed layer-stack solver, whose unknowns couple only to
// the neighbouring nodes. The band and the profile of every row (its first entry, and the last
// entry its upper factor can reach) are found once for the pattern; each factorisation only
// copies the values in and eliminates.
//
// The elimination is row by row without pivoting (each row i takes the rows k < i in turn,
// l_ik = a_ik / u_kk by the stored inverse pivot, then a_ij -= l_ik u_kj), which on the band is
// the same arithmetic as a general sparse row-wise factorisation in the same order: entries of
// the band outside the sparse fill stay exact zeros and add nothing. A pivot no larger than
// ZeroPivot times the sum of the magnitudes of its row's other factor entries (zero, or lost to
// cancellation at a far trial point, where densities underflow) starts the factorisation again
// with ShiftAmount added to every pivot, doubled at each further restart, so that the step
// stays finite.
//
// The triangular solves take the sums in PETSc's order too: over the structural entries of the
// factors (the sparse fill, found once with the band) and, where the factors' rows fall into
// groups of up to five consecutive rows of one pattern (as PETSc's i-node solves take them),
// group by group, each sum taking the entries outside the group in pairs. So the steps are
// PETSc's LU steps bit for bit, at a fraction of the cost.
//
// As a PETSc preconditioner (UseIn) it factors the KSP's preconditioning matrix, a SeqAIJ,
// whenever PETSc sets the preconditioner up (a changed matrix), in PETSc's reverse
// Cuthill-McKee ordering of its pattern, found again whenever the matrix or its nonzero
// pattern is another than the last one's.
#include <petscksp.h>

#include <cstdint>
#include <vector>

class BandedLUClass {
 public:
  // The pattern of a square matrix of n rows in compressed rows (the columns of row r are
  // columns[rowStart[r]] ... columns[rowStart[r + 1] - 1]) and the ordering that makes it a
  // band: position i of the ordering holds row and column order[i]. False, and no pattern, when
  // the pattern or the ordering is inconsistent.
  bool SetPattern(int32_t n, const int32_t* rowStart, const int32_t* columns, const int32_t* order);
  bool HasPattern() const { return n_ > 0; }
  void Clear();
  // Factors the matrix of the pattern with these values, one per entry in the pattern's order.
  // False when no shift gave usable pivots (values that are not finite), the factors then
  // unusable.
  bool Factor(const double* values);
  // x = A^-1 b with the last factors; b and x in the matrix's own order (they must not overlap).
  void Solve(const double* b, double* x);

  // Makes pc a PCSHELL that factors with this object and solves with its factors; the object
  // must outlive the PC's use.
  PetscErrorCode UseIn(PC pc);
  // The PCSHELL's set-up and application: the band (when the matrix is new) and the factors of
  // P; b solved into x. A factorisation without usable pivots fails the PC set-up.
  PetscErrorCode SetUp(Mat P);
  PetscErrorCode Apply(Vec b, Vec x);
  int64_t Orderings = 0;  // patterns the band was found for

  int32_t Rows() const { return n_; }
  // Half-bandwidths below and above the diagonal, in the ordering (fill included).
  int32_t Lower() const { return lower_; }
  int32_t Upper() const { return upper_; }

  double ZeroPivot = 100.0 * 2.220446049250313e-16;
  double ShiftAmount = 100.0 * 2.220446049250313e-16;
  int64_t Factorisations = 0;
  int64_t ShiftedFactorisations = 0;  // factorisations whose pivots had to be shifted
  double LastShift = 0.0;             // shift of the last factorisation (0: none)
  static constexpr int32_t MaxShifts = 100;

 private:
  // Entry (i, j) of the ordered matrix lies at band_[rowOffset(i) + j] for j in the row's band.
  int64_t rowOffset(int32_t i) const { return static_cast<int64_t>(i) * (width_ - 1) + lower_; }
  // Copies the values into the band, the given shift added to every pivot, and eliminates;
  // false when a pivot needs a (larger) shift.
  bool Eliminate(const double* values, double shift);
  template <int32_t Reach>
  bool EliminateRows(const double* values, double shift);

  int32_t n_ = 0, lower_ = 0, upper_ = 0, width_ = 1;
  std::vector<int32_t> order_;        // original index of each position
  std::vector<int32_t> first_, last_;  // first column of each row, last column of its upper factor
  std::vector<int32_t> rowStart_;      // the pattern's row starts, in the original order
  std::vector<int32_t> entryColumns_;  // column position of each pattern entry
  // The positions of each row's profile that the pattern leaves out, row by row.
  std::vector<int32_t> zeroStart_, zeroColumns_;
  // The structural entries of the factors, lower and upper part of each row, columns ascending.
  std::vector<int32_t> lowerStart_, lowerColumns_, upperStart_, upperColumns_;
  // The first row of each group of rows of one factor pattern (one past the last at the end);
  // empty where the rows are taken one by one with plain sums.
  std::vector<int32_t> groupStart_;
  static constexpr int32_t GroupLimit = 5;
  void SolveInGroups(const double* b, double* x);
  std::vector<double> band_, inversePivot_;
  std::vector<double> work_;
  // The matrix and nonzero state the band was found for.
  Mat matrix_ = nullptr;
  PetscObjectState patternState_ = -1;
};
