#pragma once
// LU factors of a sparse matrix whose rows and columns, taken in a given order, form a narrow
// band: the Newton systems of the detailed layer-stack solver, whose unknowns couple only to
// the neighbouring nodes. The band is found once for the pattern, with a table that takes each
// slot of the band from its matrix entry (or from a zero); each factorisation gathers the values
// into the band and eliminates in dense loops over it.
//
// The band is stored row by row, Lower() + Upper() + 1 slots a row, with rows of zeros before
// the first row, so that every row takes the same fixed count of earlier rows and no loop needs
// an index look-up. For the usual widths these are constants of the loops, and each row stays
// in registers while the earlier rows are subtracted from it; a band of other widths is
// eliminated along its sparse fill.
//
// The elimination is row by row without pivoting (each row i takes the rows k < i in turn,
// l_ik = a_ik / u_kk by the stored inverse pivot, then a_ij -= l_ik u_kj), in the same order as
// a general sparse row-wise factorisation in the same ordering: entries of the band outside the
// sparse fill stay exact zeros and add nothing, so the factors are those of such an LU. A pivot
// no larger than ZeroPivot times the sum of the magnitudes of its row's other factor entries
// (zero, or lost to cancellation at a far trial point, where densities underflow) starts the
// factorisation again with ShiftAmount added to every pivot, doubled at each further restart,
// so that the step stays finite. A row that comes out not finite (values that are not, or an
// overflow) has the factorisation taken again along the sparse fill alone, where a multiplier
// that is not finite reaches only the entries the sparse factors hold.
//
// The triangular solves run over the band in its order: the right-hand side taken in the
// ordering as the forward sweep reads it, the solution put back in the matrix's order as the
// backward sweep leaves each row.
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
  enum class Outcome { Factored, NeedsShift, NotFinite };
  // Slots of row i (columns i - lower_ ... i + upper_) start at band_[rowStart(i)]; the rows
  // -lower_ ... -1 before the first are zeros.
  int64_t rowStart(int32_t i) const { return static_cast<int64_t>(i + lower_) * width_; }
  // Entry (i, j) of the ordered matrix lies at band_[rowOffset(i) + j] for j in the row's band.
  int64_t rowOffset(int32_t i) const { return rowStart(i) + lower_ - i; }
  // Gathers the values into the band, the given shift added to every pivot, and eliminates.
  Outcome Eliminate(double shift);
  // The dense elimination of a band of the usual widths, those the template's constants.
  template <int32_t FixedLower, int32_t FixedUpper>
  Outcome EliminateBand(double shift);
  // The solves, the half-bandwidths constants (or, at -1, lower_ and upper_).
  template <int32_t FixedLower, int32_t FixedUpper>
  void SolveBand(const double* b, double* x);
  // The elimination along each row's sparse fill: for bands of other widths (such as the wide
  // and sparse one of moving ions, where it skips the band's many zeros), and for the
  // factorisations whose band meets values that are not finite.
  Outcome EliminateAlongFill(double shift);
  using EliminateKernel = Outcome (BandedLUClass::*)(double);
  using SolveKernel = void (BandedLUClass::*)(const double*, double*);
  EliminateKernel eliminate_ = nullptr;
  SolveKernel solve_ = nullptr;
  template <int32_t FixedLower, int32_t FixedUpper>
  void UseKernels();
  void SelectKernels();

  int32_t n_ = 0, lower_ = 0, upper_ = 0, width_ = 1;
  std::vector<int32_t> order_;         // original index of each position
  std::vector<int32_t> first_, last_;  // first column of each row, last column of its upper factor
  // For each slot of the band (rows 0 ... n - 1), the entry of the values it takes; the entry
  // past the last stands for a zero. The slots' addresses in the values last factored (or of a
  // zero), so that a factorisation gathers without an index look-up.
  std::vector<int32_t> source_;
  int32_t entries_ = 0;
  std::vector<const double*> slotValues_;
  const double* slotsFor_ = nullptr;
  // The upper part of each row's sparse factors, columns ascending.
  std::vector<int32_t> upperStart_, upperColumns_;
  // The band (rows of zeros before the first), the inverse pivots (zeros before the first row)
  // and the solves' work vector (zeros on either side).
  std::vector<double> band_, inversePivot_, work_;
  // The matrix and nonzero state the band was found for.
  Mat matrix_ = nullptr;
  PetscObjectState patternState_ = -1;
};
