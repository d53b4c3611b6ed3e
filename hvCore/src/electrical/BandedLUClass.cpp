#include "electrical/BandedLUClass.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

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
  n_ = lower_ = upper_ = 0;
  width_ = 1;
  order_.clear();
  first_.clear();
  last_.clear();
  rowStart_.clear();
  entryColumns_.clear();
  zeroStart_.clear();
  zeroColumns_.clear();
  lowerStart_.clear();
  lowerColumns_.clear();
  upperStart_.clear();
  upperColumns_.clear();
  groupStart_.clear();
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
  rowStart_.assign(rowStart, rowStart + n + 1);
  entryColumns_.resize(static_cast<size_t>(rowStart[n]));
  for (int32_t e = 0; e < rowStart[n]; ++e) entryColumns_[static_cast<size_t>(e)] = position[static_cast<size_t>(columns[e])];
  zeroStart_.assign(1, 0);
  std::vector<char> held;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t firstColumn = first_[static_cast<size_t>(i)], lastColumn = last_[static_cast<size_t>(i)];
    held.assign(static_cast<size_t>(lastColumn - firstColumn + 1), 0);
    const int32_t original = order_[static_cast<size_t>(i)];
    for (int32_t e = rowStart[original]; e < rowStart[original + 1]; ++e)
      held[static_cast<size_t>(entryColumns_[static_cast<size_t>(e)] - firstColumn)] = 1;
    for (int32_t j = firstColumn; j <= lastColumn; ++j)
      if (!held[static_cast<size_t>(j - firstColumn)]) zeroColumns_.push_back(j);
    zeroStart_.push_back(static_cast<int32_t>(zeroColumns_.size()));
  }
  // The sparse fill, row by row: the row's own entries and, for each column of its lower part
  // in ascending order (fill included), the upper part of that column's row.
  lowerStart_.assign(1, 0);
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
      lowerColumns_.push_back(k);
      for (int32_t u = upperStart_[static_cast<size_t>(k)]; u < upperStart_[static_cast<size_t>(k) + 1]; ++u)
        mark(upperColumns_[static_cast<size_t>(u)]) = 1;
    }
    for (int32_t j = i + 1; j <= lastColumn; ++j)
      if (mark(j)) upperColumns_.push_back(j);
    lowerStart_.push_back(static_cast<int32_t>(lowerColumns_.size()));
    upperStart_.push_back(static_cast<int32_t>(upperColumns_.size()));
  }
  // Groups of consecutive rows whose factor rows hold the same columns, diagonal included; when
  // they are more than four fifths of the rows, the rows are taken one by one.
  std::vector<int32_t> columnsI, columnsJ;
  const auto columnsOf = [this](int32_t r, std::vector<int32_t>& all) {
    all.assign(lowerColumns_.begin() + lowerStart_[static_cast<size_t>(r)],
               lowerColumns_.begin() + lowerStart_[static_cast<size_t>(r) + 1]);
    all.push_back(r);
    all.insert(all.end(), upperColumns_.begin() + upperStart_[static_cast<size_t>(r)],
               upperColumns_.begin() + upperStart_[static_cast<size_t>(r) + 1]);
  };
  const auto sameColumns = [&](int32_t i, int32_t j) {
    columnsOf(i, columnsI);
    columnsOf(j, columnsJ);
    return columnsI == columnsJ;
  };
  for (int32_t i = 0; i < n;) {
    groupStart_.push_back(i);
    int32_t j = i + 1;
    while (j < n && j - i < GroupLimit && sameColumns(i, j)) ++j;
    i = j;
  }
  if (static_cast<double>(groupStart_.size()) > 0.8 * n) groupStart_.clear();
  else groupStart_.push_back(n);
  band_.assign(rows * static_cast<size_t>(width_), 0.0);
  inversePivot_.assign(rows, 0.0);
  work_.assign(rows, 0.0);
  return true;
}

template <int32_t Reach>
bool BandedLUClass::EliminateRows(const double* values, double shift) {
  double* const band = band_.data();
  const double* const inverse = inversePivot_.data();
  for (int32_t i = 0; i < n_; ++i) {
    double* const row = band + rowOffset(i);
    const int32_t first = first_[static_cast<size_t>(i)], last = last_[static_cast<size_t>(i)];
    // The row's profile from the matrix, zeros where it has no entry; the band beyond the
    // profile holds zeros throughout.
    for (int32_t z = zeroStart_[static_cast<size_t>(i)]; z < zeroStart_[static_cast<size_t>(i) + 1]; ++z)
      row[zeroColumns_[static_cast<size_t>(z)]] = 0.0;
    const int32_t original = order_[static_cast<size_t>(i)];
    for (int32_t e = rowStart_[static_cast<size_t>(original)]; e < rowStart_[static_cast<size_t>(original) + 1]; ++e)
      row[entryColumns_[static_cast<size_t>(e)]] = values[e];
    row[i] += shift;
    for (int32_t k = first; k < i; ++k) {
      const double entry = row[k];
      if (entry == 0.0) continue;
      const double multiplier = entry * inverse[k];
      row[k] = multiplier;
      const double* const upperRow = band + rowOffset(k);
      if (Reach > 0 && std::abs(multiplier) <= std::numeric_limits<double>::max()) {
        // The whole reach of the band: the entries beyond row k's fill are zeros, which leave
        // row i as it is. One entry at a time: the next row k reads them back at once, which
        // a store of two entries at another alignment would delay.
        double* const target = row + k + 1;
        const double* const source = upperRow + k + 1;
        for (int32_t j = 0; j < Reach; ++j) target[j] -= multiplier * source[j];
      } else {
        // Row k's fill alone, so that a multiplier that is not finite reaches no other entry.
        for (int32_t u = upperStart_[static_cast<size_t>(k)]; u < upperStart_[static_cast<size_t>(k) + 1]; ++u) {
          const int32_t j = upperColumns_[static_cast<size_t>(u)];
          row[j] -= multiplier * upperRow[j];
        }
      }
    }
    // The other entries of the row's factors, in column order.
    double others = 0.0;
    for (int32_t j = first; j < i; ++j) others += std::abs(row[j]);
    for (int32_t j = i + 1; j <= last; ++j) others += std::abs(row[j]);
    const double pivot = row[i];
    if (std::abs(pivot) <= ZeroPivot * others && !std::isnan(pivot)) return false;
    inversePivot_[static_cast<size_t>(i)] = 1.0 / pivot;
  }
  return true;
}

bool BandedLUClass::Eliminate(const double* values, double shift) {
  // The reach above the diagonal as a constant of the loop for the bands of the detailed
  // solver (two to six unknowns a node); others take each row's fill.
  switch (upper_) {
    case 3: return EliminateRows<3>(values, shift);
    case 4: return EliminateRows<4>(values, shift);
    case 5: return EliminateRows<5>(values, shift);
    case 6: return EliminateRows<6>(values, shift);
    case 7: return EliminateRows<7>(values, shift);
    case 8: return EliminateRows<8>(values, shift);
    case 9: return EliminateRows<9>(values, shift);
    case 10: return EliminateRows<10>(values, shift);
    case 11: return EliminateRows<11>(values, shift);
    case 12: return EliminateRows<12>(values, shift);
    case 13: return EliminateRows<13>(values, shift);
    default: return EliminateRows<0>(values, shift);
  }
}

bool BandedLUClass::Factor(const double* values) {
  if (n_ == 0) return false;
  ++Factorisations;
  double shift = 0.0;
  int32_t shifts = 0;
  bool done = Eliminate(values, shift);
  while (!done && shifts < MaxShifts) {
    shift = shifts == 0 ? ShiftAmount : 2.0 * shift;
    ++shifts;
    done = Eliminate(values, shift);
  }
  if (shifts > 0) ++ShiftedFactorisations;
  LastShift = shift;
  return done;
}

void BandedLUClass::SolveInGroups(const double* b, double* x) {
  const double* const band = band_.data();
  double* const y = work_.data();
  const size_t groups = groupStart_.size() - 1;
  // The entries outside the group, in pairs, then those of the group's earlier rows in order.
  const auto pairedSum = [&](double sum, const double* row, const int32_t* columns, int32_t count) {
    int32_t j = 0;
    for (; j + 1 < count; j += 2) sum -= row[columns[j]] * y[columns[j]] + row[columns[j + 1]] * y[columns[j + 1]];
    if (j < count) sum -= row[columns[j]] * y[columns[j]];
    return sum;
  };
  for (size_t g = 0; g < groups; ++g) {
    const int32_t first = groupStart_[g], size = groupStart_[g + 1] - first;
    const int32_t* columns = lowerColumns_.data() + lowerStart_[static_cast<size_t>(first)];
    const int32_t count = lowerStart_[static_cast<size_t>(first) + 1] - lowerStart_[static_cast<size_t>(first)];
    for (int32_t t = 0; t < size; ++t) {
      const double* const row = band + rowOffset(first + t);
      double sum = pairedSum(b[order_[static_cast<size_t>(first + t)]], row, columns, count);
      for (int32_t u = 0; u < t; ++u) sum -= row[first + u] * y[first + u];
      y[first + t] = sum;
    }
  }
  // Upwards from the group's last row: the entries right of the group in pairs, then the
  // group's later rows from the last one on.
  for (size_t g = groups; g-- > 0;) {
    const int32_t first = groupStart_[g], last = groupStart_[g + 1] - 1;
    const int32_t* columns = upperColumns_.data() + upperStart_[static_cast<size_t>(last)];
    const int32_t count = upperStart_[static_cast<size_t>(last) + 1] - upperStart_[static_cast<size_t>(last)];
    for (int32_t r = last; r >= first; --r) {
      const double* const row = band + rowOffset(r);
      double sum = pairedSum(y[r], row, columns, count);
      for (int32_t u = last; u > r; --u) sum -= row[u] * y[u];
      y[r] = sum * inversePivot_[static_cast<size_t>(r)];
      x[order_[static_cast<size_t>(r)]] = y[r];
    }
  }
}

void BandedLUClass::Solve(const double* b, double* x) {
  if (!groupStart_.empty()) {
    SolveInGroups(b, x);
    return;
  }
  const double* const band = band_.data();
  double* const y = work_.data();
  for (int32_t i = 0; i < n_; ++i) {
    const double* const row = band + rowOffset(i);
    double sum = b[order_[static_cast<size_t>(i)]];
    for (int32_t k = first_[static_cast<size_t>(i)]; k < i; ++k) sum -= row[k] * y[k];
    y[i] = sum;
  }
  for (int32_t i = n_ - 1; i >= 0; --i) {
    const double* const row = band + rowOffset(i);
    double sum = y[i];
    const int32_t last = last_[static_cast<size_t>(i)];
    for (int32_t j = i + 1; j <= last; ++j) sum -= row[j] * y[j];
    y[i] = sum * inversePivot_[static_cast<size_t>(i)];
    x[order_[static_cast<size_t>(i)]] = y[i];
  }
}
