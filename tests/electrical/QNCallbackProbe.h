#pragma once
// The quasi-neutral callbacks driven directly: residual and Jacobian of a solver's model at
// any state, and the check of the Jacobian against central differences of the residual.
#include <gtest/gtest.h>
#include <petscdmda.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "electrical/FromFunctionsForPETSCQN.h"
#include "electrical/QNESolverClass.h"

// Residual and Jacobian of the model at a state, through the callbacks.
class CallbackProbe {
 public:
  CallbackProbe(QNESolverClass& solver) : solver_(solver), model_(solver.QNModel) {
    DMDAGetLocalInfo(solver.Dm, &info_);
    twoD_ = info_.dim == 2;
    rows_ = twoD_ ? info_.my : 1;
  }
  ~CallbackProbe() {
    if (matrix_ != nullptr) MatDestroy(&matrix_);
  }
  int Unknowns() const { return 2 * info_.mx * rows_; }
  // Residual at x (2 per node, z fastest); the callback's return code in code.
  std::vector<double> Residual(std::vector<double> x, PetscErrorCode* code = nullptr) {
    std::vector<double> f(x.size(), 0.0);
    std::vector<QNPair*> xr, fr;
    Rows(x, xr);
    Rows(f, fr);
    const PetscErrorCode c = twoD_ ? FormFunctionLocalQN2D(&info_, xr.data(), fr.data(), &model_)
                                   : FormFunctionLocalQN1D(&info_, xr[0], fr[0], &model_);
    if (code != nullptr) *code = c;
    return f;
  }
  // The Jacobian at x, assembled by the callback into the solver's matrix type.
  Mat Jacobian(std::vector<double> x, PetscErrorCode* code = nullptr) {
    if (matrix_ == nullptr) DMCreateMatrix(solver_.Dm, &matrix_);
    std::vector<QNPair*> xr;
    Rows(x, xr);
    const PetscErrorCode c = twoD_ ? FormJacobianLocalQN2D(&info_, xr.data(), matrix_, matrix_, &model_)
                                   : FormJacobianLocalQN1D(&info_, xr[0], matrix_, matrix_, &model_);
    if (code != nullptr) *code = c;
    return matrix_;
  }
  DMDALocalInfo info_{};

 private:
  void Rows(std::vector<double>& v, std::vector<QNPair*>& rows) {
    rows.resize(static_cast<size_t>(rows_));
    for (PetscInt j = 0; j < rows_; ++j)
      rows[static_cast<size_t>(j)] = reinterpret_cast<QNPair*>(v.data() + 2 * j * info_.mx);
  }
  QNESolverClass& solver_;
  QNFDClass& model_;
  bool twoD_ = false;
  PetscInt rows_ = 1;
  Mat matrix_ = nullptr;
};

// Central differences of the residual callback against the Jacobian callback at a state
// away from equilibrium; each entry within 1e-6 of its row's largest.
inline void ExpectJacobianMatchesDifferences(QNESolverClass& solver, const std::vector<double>& x0) {
  CallbackProbe probe(solver);
  const int n = probe.Unknowns();
  ASSERT_EQ(static_cast<int>(x0.size()), n);
  PetscErrorCode code = 0;
  Mat J = probe.Jacobian(x0, &code);
  ASSERT_EQ(code, 0);
  std::vector<std::vector<double>> numeric(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n)));
  const double h = 1e-7;
  for (int c = 0; c < n; ++c) {
    std::vector<double> up = x0, down = x0;
    up[static_cast<size_t>(c)] += h;
    down[static_cast<size_t>(c)] -= h;
    const std::vector<double> fu = probe.Residual(up), fd = probe.Residual(down);
    for (int r = 0; r < n; ++r)
      numeric[static_cast<size_t>(r)][static_cast<size_t>(c)] = (fu[static_cast<size_t>(r)] - fd[static_cast<size_t>(r)]) / (2 * h);
  }
  for (PetscInt r = 0; r < n; ++r) {
    double largest = 0.0;
    for (int c = 0; c < n; ++c) largest = std::max(largest, std::abs(numeric[static_cast<size_t>(r)][static_cast<size_t>(c)]));
    for (PetscInt c = 0; c < n; ++c) {
      PetscScalar value = 0.0;
      MatGetValues(J, 1, &r, 1, &c, &value);
      EXPECT_NEAR(value, numeric[static_cast<size_t>(r)][static_cast<size_t>(c)], 1e-6 * largest)
          << "row " << r << " column " << c;
    }
  }
}

// A state with phiN and phiP varying from node to node around a splitting of 0.55 V.
inline std::vector<double> DisturbedState(int unknowns, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-0.03, 0.03);
  std::vector<double> x(static_cast<size_t>(unknowns));
  for (size_t k = 0; k < x.size(); k += 2) {
    x[k] = 0.55 + jitter(random);
    x[k + 1] = jitter(random);
  }
  return x;
}

