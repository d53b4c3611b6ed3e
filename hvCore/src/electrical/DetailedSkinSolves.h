#pragma once
// The detailed solves of a skin's presolve over two layer-stack solvers on the skin's own
// detailed mesh: the light solver, and the dark solver that repeats its converged state with
// generation off. The skin model record owns one per detailed skin.
#include "electrical/DetailedESolverClass.h"
#include "electrical/SkinDetailedSolves.h"

class DetailedMeshClass;

class DetailedSkinSolves : public SkinDetailedSolves {
 public:
  DetailedESolverClass lightSolver;
  DetailedESolverClass darkSolver;

  DetailedSkinSolves() = default;
  ~DetailedSkinSolves() override;

  // A copy on the same mesh; its solvers are built again at its first solve.
  std::unique_ptr<SkinDetailedSolves> Clone() const override;
  // Checks the skin's stack when its mesh is set up; the light solver is built at its first
  // solve, and a missing mesh is reported there.
  MessageList Rebuild(SkinFeatureClass& skin) override;
  void SetVoltageScale(double V) override;
  MessageList SolveLight(double V, double x, int32_t flag, double& current) override;
  MessageList SolveDark(double V, double x, bool fresh) override;
  // The recombination currents booked by the solver's model into its per-layer records and
  // its whole-stack record: SRH, Auger, radiative, user-lifetime and surface terms.
  double Recombination(bool dark) const override;
  double MeshSheetConductance(int32_t polarity, int32_t& lastLayer) const override;
  double FirstElementIntrinsicDensity() const override;

 private:
  void PrepareLight();
  MessageList BuildLight();
  DetailedMeshClass* mesh_ = nullptr;  // not owned
  std::string skinName_;
  double voltageScale_ = 0.0;
  bool lightBuilt_ = false;
  bool darkBuilt_ = false;
};
