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
// The band of both carriers and the potential, node by node, leaves about a third of its slots
// zero in the factors: the potential's row couples to the neighbouring nodes through the
// potential alone, so that rows start later than the band's first column and earlier rows'
// upper factors end before its last. The longest stretch of whole nodes whose rows keep within
// the shapes of such a node (their first and last columns, fill included, and the reach of each
// earlier row they take) is eliminated and solved by kernels that leave the other slots out;
// the remaining rows take the whole band. The slots left out hold exact zeros in the whole
// band's elimination too, which subtracts nothing with them: the factors and solutions are the
// same to the bit.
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

#include <array>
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
  // Rows eliminated and solved by the kernels of a node's shapes (the others over the whole band).
  int32_t ShapedRows() const { return shapedEnd_ - shapedBegin_; }

  double ZeroPivot = 100.0 * 2.220446049250313e-16;
  double ShiftAmount = 100.0 * 2.220446049250313e-16;
  int64_t Factorisations = 0;
  int64_t ShiftedFactorisations = 0;  // factorisations whose pivots had to be shifted
  double LastShift = 0.0;             // shift of the last factorisation (0: none)
  static constexpr int32_t MaxShifts = 100;

 private:
  enum class Outcome { Factored, NeedsShift, NotFinite };
  // Where a row's factors may be non-zero, in its slots (slot p of row i holds column
  // i - lower_ + p, the pivot at slot lower_): slots first ... last, the multiplier of each slot
  // p < lower_ subtracting the earlier row's upper factor from slots p + 1 ... reach[p].
  struct RowShape {
    int32_t first = 0, last = 0;
    std::array<int32_t, 8> reach{};
  };
  // The whole band of these widths as a shape.
  static constexpr RowShape WholeBand(int32_t lower, int32_t upper) {
    RowShape shape{0, lower + upper, {}};
    for (int32_t p = 0; p < lower; ++p) shape.reach[static_cast<size_t>(p)] = p + upper;
    return shape;
  }
  // Bands of these widths have node kernels: those of both carriers and the potential.
  static constexpr bool HasNodeShapes(int32_t lower, int32_t upper) { return lower == 4 && upper == 5; }
  // Row 0, 1 or 2 of such a node: the two carriers', coupled to every unknown of the
  // neighbouring nodes, and the potential's, coupled to the neighbours' potentials alone.
  static constexpr RowShape NodeShape(int32_t row) {
    if (row == 0) return {1, 9, {0, 6, 6, 6}};
    if (row == 1) return {0, 8, {5, 5, 5, 8}};
    return {1, 7, {0, 4, 7, 7}};
  }
  // Whether row i's fill keeps within the shape.
  bool Fits(int32_t i, const RowShape& shape) const;
  // Finds the longest stretch of whole nodes that the node kernels eliminate.
  void FindShapedRows();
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
  // One row of it, the slots outside the shape left as they are.
  template <int32_t FixedLower, int32_t FixedUpper, RowShape Shape>
  Outcome EliminateRow(int32_t i, double shift);
  // The solves, the half-bandwidths constants (or, at -1, lower_ and upper_).
  template <int32_t FixedLower, int32_t FixedUpper>
  void SolveBand(const double* b, double* x);
  // The forward and backward step of one row of the fixed widths.
  template <int32_t FixedLower, int32_t FixedUpper, RowShape Shape>
  void ForwardRow(int32_t i, const double* b);
  template <int32_t FixedLower, int32_t FixedUpper, RowShape Shape>
  void BackwardRow(int32_t i, double* x);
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
  // Rows shapedBegin_ ... shapedEnd_ - 1, whole nodes, take the node kernels.
  int32_t shapedBegin_ = 0, shapedEnd_ = 0;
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
