#include "electrical/BandedLUClass.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// What the slots of the band outside the pattern read.
constexpr double kZero = 0.0;

PetscErrorCode ShellSetUp(PC pc) {
  PetscFunctionBeginUser;
  void* context = nullptr;
  Mat A = nullptr, P = nullptr;
  PetscCall(PCShellGetContext(pc, &context));
  PetscCall(PCGetOperators(pc, &A, &P));
  const PetscErrorCode code = static_cast<BandedLUClass*>(context)->SetUp(P);
  // Factors without usable pivots fail the linear solve, as a failed factorisation does.
  if (code == PETSC_ERR_MAT_LU_ZRPVT) PetscCall(PCSetFailedReason(pc, PC_FACTOR_NUMERIC_ZEROPIVOT));
  else if (code != 0) PetscFunctionReturn(code);
  PetscFunctionReturn(0);
}

PetscErrorCode ShellApply(PC pc, Vec b, Vec x) {
  PetscFunctionBeginUser;
  void* context = nullptr;
  PetscCall(PCShellGetContext(pc, &context));
  PetscFunctionReturn(static_cast<BandedLUClass*>(context)->Apply(b, x));
}

}  // namespace

PetscErrorCode BandedLUClass::UseIn(PC pc) {
  PetscFunctionBeginUser;
  PetscCall(PCSetType(pc, PCSHELL));
  PetscCall(PCShellSetContext(pc, this));
  PetscCall(PCShellSetSetUp(pc, ShellSetUp));
  PetscCall(PCShellSetApply(pc, ShellApply));
  PetscCall(PCShellSetName(pc, "banded LU"));
  PetscFunctionReturn(0);
}

PetscErrorCode BandedLUClass::SetUp(Mat P) {
  PetscFunctionBeginUser;
  PetscInt rows = 0, columns = 0;
  PetscCall(MatGetSize(P, &rows, &columns));
  PetscObjectState pattern = 0;
  PetscCall(MatGetNonzeroState(P, &pattern));
  if (!HasPattern() || P != matrix_ || pattern != patternState_ || rows != n_) {
    Clear();
    IS rowOrder = nullptr, columnOrder = nullptr;
    PetscCall(MatGetOrdering(P, MATORDERINGRCM, &rowOrder, &columnOrder));
    const PetscInt* order = nullptr;
    const PetscInt* columnPositions = nullptr;
    PetscCall(ISGetIndices(rowOrder, &order));
    PetscCall(ISGetIndices(columnOrder, &columnPositions));
    // The band needs one ordering of rows and columns, which a symmetric ordering gives.
    bool same = rows == columns;
    for (PetscInt i = 0; i < rows && same; ++i) same = order[i] == columnPositions[i];
    PetscInt count = 0;
    const PetscInt* rowStart = nullptr;
    const PetscInt* entries = nullptr;
    PetscBool done = PETSC_FALSE;
    PetscCall(MatGetRowIJ(P, 0, PETSC_FALSE, PETSC_FALSE, &count, &rowStart, &entries, &done));
    const bool made = same && done && count == rows && SetPattern(rows, rowStart, entries, order);
    PetscCall(MatRestoreRowIJ(P, 0, PETSC_FALSE, PETSC_FALSE, &count, &rowStart, &entries, &done));
    PetscCall(ISRestoreIndices(columnOrder, &columnPositions));
    PetscCall(ISRestoreIndices(rowOrder, &order));
    PetscCall(ISDestroy(&columnOrder));
    PetscCall(ISDestroy(&rowOrder));
    if (!made) PetscFunctionReturn(PETSC_ERR_PLIB);
    matrix_ = P;
    patternState_ = pattern;
    ++Orderings;
  }
  const PetscScalar* values = nullptr;
  PetscCall(MatSeqAIJGetArrayRead(P, &values));
  const bool factored = Factor(values);
  PetscCall(MatSeqAIJRestoreArrayRead(P, &values));
  PetscFunctionReturn(factored ? 0 : PETSC_ERR_MAT_LU_ZRPVT);
}

PetscErrorCode BandedLUClass::Apply(Vec b, Vec x) {
  PetscFunctionBeginUser;
  PetscInt size = 0;
  PetscCall(VecGetLocalSize(b, &size));
  if (!HasPattern() || size != n_) PetscFunctionReturn(PETSC_ERR_ARG_SIZ);
  const PetscScalar* from = nullptr;
  PetscScalar* to = nullptr;
  PetscCall(VecGetArrayRead(b, &from));
  PetscCall(VecGetArrayWrite(x, &to));
  Solve(from, to);
  PetscCall(VecRestoreArrayWrite(x, &to));
  PetscCall(VecRestoreArrayRead(b, &from));
  PetscFunctionReturn(0);
}

void BandedLUClass::Clear() {
  matrix_ = nullptr;
  patternState_ = -1;
  n_ = lower_ = upper_ = entries_ = 0;
  shapedBegin_ = shapedEnd_ = 0;
  width_ = 1;
  eliminate_ = nullptr;
  solve_ = nullptr;
  order_.clear();
  first_.clear();
  last_.clear();
  source_.clear();
  slotValues_.clear();
  slotsFor_ = nullptr;
  upperStart_.clear();
  upperColumns_.clear();
  band_.clear();
  inversePivot_.clear();
  work_.clear();
}

bool BandedLUClass::SetPattern(int32_t n, const int32_t* rowStart, const int32_t* columns, const int32_t* order) {
  Clear();
  if (n <= 0 || rowStart == nullptr || columns == nullptr || order == nullptr || rowStart[0] != 0) return false;
  const auto rows = static_cast<size_t>(n);
  std::vector<int32_t> position(rows, -1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t original = order[i];
    if (original < 0 || original >= n || position[static_cast<size_t>(original)] >= 0) return false;
    position[static_cast<size_t>(original)] = i;
  }
  std::vector<int32_t> first(rows), last(rows);
  for (int32_t i = 0; i < n; ++i) first[static_cast<size_t>(i)] = last[static_cast<size_t>(i)] = i;
  for (int32_t r = 0; r < n; ++r) {
    if (rowStart[r + 1] < rowStart[r]) return false;
    const auto i = static_cast<size_t>(position[static_cast<size_t>(r)]);
    for (int32_t e = rowStart[r]; e < rowStart[r + 1]; ++e) {
      if (columns[e] < 0 || columns[e] >= n) return false;
      const int32_t j = position[static_cast<size_t>(columns[e])];
      first[i] = std::min(first[i], j);
      last[i] = std::max(last[i], j);
    }
  }
  // Row i takes the upper factor rows of every column its lower part may hold, so its own upper
  // factor reaches as far as the farthest of them.
  int32_t lower = 0, upper = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t& reach = last[static_cast<size_t>(i)];
    for (int32_t k = first[static_cast<size_t>(i)]; k < i; ++k) reach = std::max(reach, last[static_cast<size_t>(k)]);
    lower = std::max(lower, i - first[static_cast<size_t>(i)]);
    upper = std::max(upper, reach - i);
  }
  n_ = n;
  lower_ = lower;
  upper_ = upper;
  width_ = lower + upper + 1;
  order_.assign(order, order + n);
  first_ = std::move(first);
  last_ = std::move(last);
  // Each slot of the band takes its entry of the values, or (past the last entry) a zero.
  const int32_t entries = rowStart[n];
  entries_ = entries;
  source_.assign(rows * static_cast<size_t>(width_), entries);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t original = order_[static_cast<size_t>(i)];
    int32_t* const slots = source_.data() + static_cast<int64_t>(i) * width_ + lower_ - i;
    for (int32_t e = rowStart[original]; e < rowStart[original + 1]; ++e)
      slots[position[static_cast<size_t>(columns[e])]] = e;
  }
  // The sparse fill, row by row: the row's own entries and, for each column of its lower part
  // in ascending order (fill included), the upper part of that column's row.
  upperStart_.assign(1, 0);
  std::vector<char> marked(static_cast<size_t>(width_));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t firstColumn = first_[static_cast<size_t>(i)], lastColumn = last_[static_cast<size_t>(i)];
    std::fill(marked.begin(), marked.end(), 0);
    const auto mark = [&](int32_t j) -> char& { return marked[static_cast<size_t>(j - firstColumn)]; };
    const int32_t original = order_[static_cast<size_t>(i)];
    for (int32_t e = rowStart[original]; e < rowStart[original + 1]; ++e) mark(position[static_cast<size_t>(columns[e])]) = 1;
    for (int32_t k = firstColumn; k < i; ++k) {
      if (!mark(k)) continue;
      for (int32_t u = upperStart_[static_cast<size_t>(k)]; u < upperStart_[static_cast<size_t>(k) + 1]; ++u)
        mark(upperColumns_[static_cast<size_t>(u)]) = 1;
    }
    for (int32_t j = i + 1; j <= lastColumn; ++j)
      if (mark(j)) upperColumns_.push_back(j);
    upperStart_.push_back(static_cast<int32_t>(upperColumns_.size()));
  }
  band_.assign((rows + static_cast<size_t>(lower_)) * static_cast<size_t>(width_), 0.0);
  inversePivot_.assign(rows + static_cast<size_t>(lower_), 0.0);
  slotValues_.assign(source_.size(), &kZero);
  work_.assign(rows + static_cast<size_t>(lower_ + upper_), 0.0);
  FindShapedRows();
  SelectKernels();
  return true;
}

bool BandedLUClass::Fits(int32_t i, const RowShape& shape) const {
  const int32_t first = first_[static_cast<size_t>(i)] - i + lower_, last = last_[static_cast<size_t>(i)] - i + lower_;
  if (first < shape.first || last > shape.last) return false;
  // Each multiplier's row, at the slot of the farthest column its upper factor reaches.
  for (int32_t p = first; p < lower_; ++p)
    if (last_[static_cast<size_t>(i - lower_ + p)] - i + lower_ > shape.reach[static_cast<size_t>(p)]) return false;
  return true;
}

void BandedLUClass::FindShapedRows() {
  shapedBegin_ = shapedEnd_ = 0;
  if (!HasNodeShapes(lower_, upper_)) return;
  const auto nodeFits = [this](int32_t i) {
    return Fits(i, NodeShape(0)) && Fits(i + 1, NodeShape(1)) && Fits(i + 2, NodeShape(2));
  };
  // Nodes may start at any of the first three rows.
  for (int32_t start = 0; start < 3; ++start) {
    for (int32_t i = start; i + 3 <= n_;) {
      if (!nodeFits(i)) {
        i += 3;
        continue;
      }
      const int32_t begin = i;
      while (i + 3 <= n_ && nodeFits(i)) i += 3;
      if (i - begin > shapedEnd_ - shapedBegin_) shapedBegin_ = begin, shapedEnd_ = i;
    }
  }
}

// Inlined into the loops over the rows, so that the band's addresses stay in registers.
template <int32_t FixedLower, int32_t FixedUpper, BandedLUClass::RowShape Shape>
[[gnu::always_inline]] inline BandedLUClass::Outcome BandedLUClass::EliminateRow(int32_t i, double shift) {
  constexpr int32_t lower = FixedLower, upper = FixedUpper, width = lower + upper + 1;
  constexpr int32_t first = Shape.first, last = Shape.last;
  static_assert(first >= 0 && first <= lower && last >= lower && last < width);
  // Row 0's slots, and the inverse pivot of row 0: the rows before it are zeros, and so are
  // their inverse pivots, so that the first rows take them as any other row takes its own.
  double* const band = band_.data() + static_cast<int64_t>(lower) * width;
  double* const inverse = inversePivot_.data() + lower;
  const double* const* const source = slotValues_.data() + static_cast<int64_t>(i) * width;
  double* const stored = band + static_cast<int64_t>(i) * width;
  // The row stays in registers while it is eliminated.
  double row[width];
#pragma GCC unroll 32
  for (int32_t p = first; p <= last; ++p) row[p] = *source[p];
  row[lower] += shift;
  // Slot p holds column i - lower + p; row k = i - lower + p reaches the upper slots from
  // p + 1 on. Zeros of the band leave the row as it is.
#pragma GCC unroll 16
  for (int32_t p = first; p < lower; ++p) {
    const double multiplier = row[p] * inverse[i - lower + p];
    row[p] = multiplier;
    const double* const upperRow = band + static_cast<int64_t>(i - lower + p) * width + lower - p;
    const int32_t reach = Shape.reach[static_cast<size_t>(p)];
#pragma GCC unroll 16
    for (int32_t q = p + 1; q <= reach; ++q) row[q] -= multiplier * upperRow[q];
  }
  // The other entries of the row's factors, in column order.
  double others = 0.0;
#pragma GCC unroll 16
  for (int32_t p = first; p < lower; ++p) others += std::abs(row[p]);
#pragma GCC unroll 16
  for (int32_t p = lower + 1; p <= last; ++p) others += std::abs(row[p]);
  const double pivot = row[lower];
  if (!(others + std::abs(pivot) <= std::numeric_limits<double>::max())) return Outcome::NotFinite;
  if (std::abs(pivot) <= ZeroPivot * others) return Outcome::NeedsShift;
#pragma GCC unroll 32
  for (int32_t p = first; p <= last; ++p) stored[p] = row[p];
  inverse[i] = 1.0 / pivot;
  return Outcome::Factored;
}

template <int32_t FixedLower, int32_t FixedUpper>
BandedLUClass::Outcome BandedLUClass::EliminateBand(double shift) {
  static_assert(FixedLower >= 0 && FixedUpper >= 0);
  constexpr RowShape whole = WholeBand(FixedLower, FixedUpper);
  const auto wholeRows = [this, shift](int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      const Outcome outcome = EliminateRow<FixedLower, FixedUpper, whole>(i, shift);
      if (outcome != Outcome::Factored) return outcome;
    }
    return Outcome::Factored;
  };
  if constexpr (HasNodeShapes(FixedLower, FixedUpper)) {
    Outcome outcome = wholeRows(0, shapedBegin_);
    for (int32_t i = shapedBegin_; i < shapedEnd_ && outcome == Outcome::Factored; i += 3) {
      outcome = EliminateRow<FixedLower, FixedUpper, NodeShape(0)>(i, shift);
      if (outcome == Outcome::Factored) outcome = EliminateRow<FixedLower, FixedUpper, NodeShape(1)>(i + 1, shift);
      if (outcome == Outcome::Factored) outcome = EliminateRow<FixedLower, FixedUpper, NodeShape(2)>(i + 2, shift);
    }
    return outcome == Outcome::Factored ? wholeRows(shapedEnd_, n_) : outcome;
  } else {
    return wholeRows(0, n_);
  }
}

BandedLUClass::Outcome BandedLUClass::EliminateAlongFill(double shift) {
  double* const band = band_.data();
  double* const inverse = inversePivot_.data() + lower_;
  for (int32_t i = 0; i < n_; ++i) {
    double* const row = band + rowOffset(i);
    const int32_t first = first_[static_cast<size_t>(i)], last = last_[static_cast<size_t>(i)];
    const double* const* const source = slotValues_.data() + static_cast<int64_t>(i) * width_ - (i - lower_);
    for (int32_t j = i - lower_; j <= i + upper_; ++j) row[j] = *source[j];
    row[i] += shift;
    for (int32_t k = first; k < i; ++k) {
      const double entry = row[k];
      if (entry == 0.0) continue;
      const double multiplier = entry * inverse[k];
      row[k] = multiplier;
      const double* const upperRow = band + rowOffset(k);
      for (int32_t u = upperStart_[static_cast<size_t>(k)]; u < upperStart_[static_cast<size_t>(k) + 1]; ++u) {
        const int32_t j = upperColumns_[static_cast<size_t>(u)];
        row[j] -= multiplier * upperRow[j];
      }
    }
    double others = 0.0;
    for (int32_t j = first; j < i; ++j) others += std::abs(row[j]);
    for (int32_t j = i + 1; j <= last; ++j) others += std::abs(row[j]);
    const double pivot = row[i];
    if (std::abs(pivot) <= ZeroPivot * others && !std::isnan(pivot)) return Outcome::NeedsShift;
    inverse[i] = 1.0 / pivot;
  }
  return Outcome::Factored;
}

template <int32_t FixedLower, int32_t FixedUpper, BandedLUClass::RowShape Shape>
void BandedLUClass::ForwardRow(int32_t i, const double* b) {
  constexpr int32_t lower = FixedLower, width = FixedLower + FixedUpper + 1;
  const double* const row = band_.data() + static_cast<int64_t>(i + lower) * width;
  double* const y = work_.data() + lower;
  double sum = b[order_[static_cast<size_t>(i)]];
#pragma GCC unroll 16
  for (int32_t p = Shape.first; p < lower; ++p) sum -= row[p] * y[i - lower + p];
  y[i] = sum;
}

template <int32_t FixedLower, int32_t FixedUpper, BandedLUClass::RowShape Shape>
void BandedLUClass::BackwardRow(int32_t i, double* x) {
  constexpr int32_t lower = FixedLower, width = FixedLower + FixedUpper + 1;
  const double* const row = band_.data() + static_cast<int64_t>(i + lower) * width + lower;
  double* const y = work_.data() + lower;
  double sum = y[i];
#pragma GCC unroll 16
  for (int32_t j = 1; j <= Shape.last - lower; ++j) sum -= row[j] * y[i + j];
  y[i] = sum * inversePivot_[static_cast<size_t>(i + lower)];
  x[order_[static_cast<size_t>(i)]] = y[i];
}

template <int32_t FixedLower, int32_t FixedUpper>
void BandedLUClass::SolveBand(const double* b, double* x) {
  // y[i] for the rows of the band; the zeros on either side stand for the rows beyond.
  if constexpr (FixedLower < 0) {
    const int32_t lower = lower_, upper = upper_, width = lower + upper + 1;
    const double* const band = band_.data() + static_cast<int64_t>(lower) * width;
    const double* const inverse = inversePivot_.data() + lower;
    const int32_t* const order = order_.data();
    double* const y = work_.data() + lower;
    for (int32_t i = 0; i < n_; ++i) {
      const double* const row = band + static_cast<int64_t>(i) * width;
      double sum = b[order[i]];
      for (int32_t p = 0; p < lower; ++p) sum -= row[p] * y[i - lower + p];
      y[i] = sum;
    }
    for (int32_t i = n_ - 1; i >= 0; --i) {
      const double* const row = band + static_cast<int64_t>(i) * width + lower;
      double sum = y[i];
      for (int32_t j = 1; j <= upper; ++j) sum -= row[j] * y[i + j];
      y[i] = sum * inverse[i];
      x[order[i]] = y[i];
    }
  } else {
    constexpr RowShape whole = WholeBand(FixedLower, FixedUpper);
    constexpr bool nodes = HasNodeShapes(FixedLower, FixedUpper);
    // Rows begin ... end - 1 take the node kernels (none for other widths).
    const int32_t begin = nodes ? shapedBegin_ : n_, end = nodes ? shapedEnd_ : n_;
    for (int32_t i = 0; i < begin; ++i) ForwardRow<FixedLower, FixedUpper, whole>(i, b);
    if constexpr (nodes) {
      for (int32_t i = begin; i < end; i += 3) {
        ForwardRow<FixedLower, FixedUpper, NodeShape(0)>(i, b);
        ForwardRow<FixedLower, FixedUpper, NodeShape(1)>(i + 1, b);
        ForwardRow<FixedLower, FixedUpper, NodeShape(2)>(i + 2, b);
      }
    }
    for (int32_t i = end; i < n_; ++i) ForwardRow<FixedLower, FixedUpper, whole>(i, b);
    for (int32_t i = n_ - 1; i >= end; --i) BackwardRow<FixedLower, FixedUpper, whole>(i, x);
    if constexpr (nodes) {
      for (int32_t i = end - 3; i >= begin; i -= 3) {
        BackwardRow<FixedLower, FixedUpper, NodeShape(2)>(i + 2, x);
        BackwardRow<FixedLower, FixedUpper, NodeShape(1)>(i + 1, x);
        BackwardRow<FixedLower, FixedUpper, NodeShape(0)>(i, x);
      }
    }
    for (int32_t i = begin - 1; i >= 0; --i) BackwardRow<FixedLower, FixedUpper, whole>(i, x);
  }
}

template <int32_t FixedLower, int32_t FixedUpper>
void BandedLUClass::UseKernels() {
  eliminate_ = &BandedLUClass::EliminateBand<FixedLower, FixedUpper>;
  solve_ = &BandedLUClass::SolveBand<FixedLower, FixedUpper>;
}

void BandedLUClass::SelectKernels() {
  // The widths as constants of the loops for the bands of the detailed solver (the potential
  // alone; the potential and both carriers; traps or a second potential block added). Other
  // bands, such as the wide and sparse one of moving ions, are eliminated along their sparse
  // fill, which skips the band's many zeros, and solved over the widths of the band.
  const auto is = [this](int32_t lower, int32_t upper) { return lower_ == lower && upper_ == upper; };
  if (is(4, 5)) UseKernels<4, 5>();
  else if (is(1, 1)) UseKernels<1, 1>();
  else if (is(5, 5)) UseKernels<5, 5>();
  else if (is(6, 5)) UseKernels<6, 5>();
  else {
    eliminate_ = &BandedLUClass::EliminateAlongFill;
    solve_ = &BandedLUClass::SolveBand<-1, -1>;
  }
}

BandedLUClass::Outcome BandedLUClass::Eliminate(double shift) {
  const Outcome outcome = (this->*eliminate_)(shift);
  return outcome == Outcome::NotFinite ? EliminateAlongFill(shift) : outcome;
}

bool BandedLUClass::Factor(const double* values) {
  if (n_ == 0) return false;
  ++Factorisations;
  // The slots read the values in place: their addresses are taken again only for another array.
  if (values != slotsFor_) {
    for (size_t s = 0; s < source_.size(); ++s) slotValues_[s] = source_[s] < entries_ ? values + source_[s] : &kZero;
    slotsFor_ = values;
  }
  double shift = 0.0;
  int32_t shifts = 0;
  bool done = Eliminate(shift) == Outcome::Factored;
  while (!done && shifts < MaxShifts) {
    shift = shifts == 0 ? ShiftAmount : 2.0 * shift;
    ++shifts;
    done = Eliminate(shift) == Outcome::Factored;
  }
  if (shifts > 0) ++ShiftedFactorisations;
  LastShift = shift;
  return done;
}

void BandedLUClass::Solve(const double* b, double* x) { (this->*solve_)(b, x); }
