#pragma once
// What the presolve of a detailed skin asks of the detailed solves of its layer stack: a
// light solve at a voltage and bulk-side boundary shift, the dark repetition without
// generation, and the depth integrals the lumped parameters are reduced from. The skin model
// record owns one; the implementation over two detailed layer-stack solvers lives with
// those solvers.
#include <cstdint>
#include <memory>

#include "foundation/MessageList.h"

class SkinFeatureClass;

class SkinDetailedSolves {
 public:
  virtual ~SkinDetailedSolves() = default;
  // An independent copy with its own solver objects.
  virtual std::unique_ptr<SkinDetailedSolves> Clone() const = 0;
  // Builds the light solve anew on the skin's detailed mesh (boundary shift 0, transient and
  // ions-fixed flags clear) and releases the dark solve's PETSc objects.
  virtual MessageList Rebuild(SkinFeatureClass& skin) = 0;
  // The open-circuit voltage scale of both solves (V).
  virtual void SetVoltageScale(double V) = 0;
  // The light solve at V with both quasi-Fermi potentials at the bulk-side boundary moved by
  // -x; current: its terminal current density (A/cm2), written only on success.
  virtual MessageList SolveLight(double V, double x, int32_t flag, double& current) = 0;
  // The dark solve at V, generation off: taken over from the converged light solve, or, with
  // fresh, on a dark solver built anew on the mesh with boundary shift x.
  virtual MessageList SolveDark(double V, double x, bool fresh) = 0;
  // q times the depth integral of the recombination rate (A/cm2) of the light or dark solve.
  virtual double Recombination(bool dark) const = 0;
  // Sheet conductance (S) of the mesh elements walked from the last inwards while their layer
  // has the conduction type (0 p, 1 n); lastLayer: the skin layer of the last element.
  virtual double MeshSheetConductance(int32_t polarity, int32_t& lastLayer) const = 0;
  // Intrinsic density (cm-3) of the state of the mesh's first element.
  virtual double FirstElementIntrinsicDensity() const = 0;

 protected:
  SkinDetailedSolves() = default;
  SkinDetailedSolves(const SkinDetailedSolves&) = default;
  SkinDetailedSolves& operator=(const SkinDetailedSolves&) = default;
};

// Holds the solves and copies them by Clone, so that the record stays a copyable value.
class SkinDetailedSolvesHolder {
 public:
  SkinDetailedSolvesHolder() = default;
  explicit SkinDetailedSolvesHolder(std::unique_ptr<SkinDetailedSolves> solves) : held(std::move(solves)) {}
  SkinDetailedSolvesHolder(const SkinDetailedSolvesHolder& other)
      : held(other.held ? other.held->Clone() : nullptr) {}
  SkinDetailedSolvesHolder& operator=(const SkinDetailedSolvesHolder& other) {
    if (this != &other) held = other.held ? other.held->Clone() : nullptr;
    return *this;
  }
  SkinDetailedSolvesHolder(SkinDetailedSolvesHolder&&) noexcept = default;
  SkinDetailedSolvesHolder& operator=(SkinDetailedSolvesHolder&&) noexcept = default;
  ~SkinDetailedSolvesHolder() = default;

  SkinDetailedSolves* get() const { return held.get(); }
  SkinDetailedSolves* operator->() const { return held.get(); }
  explicit operator bool() const { return held != nullptr; }

 private:
  std::unique_ptr<SkinDetailedSolves> held;
};
