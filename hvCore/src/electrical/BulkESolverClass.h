#pragma once
// The solver of one bulk subdomain (quasi-neutral, resistive or equivalent-circuit model):
// the SNES with line search and damping chosen by device type, the DMDA over the subdomain's
// bulk mesh (z along the DMDA's first axis, x along its second) and the named lumped losses
// that the bulk models book on the device's features instead of on the loss record.
#include <algorithm>
#include <petscdmda.h>
#include <petscsnes.h>

#include <cstdint>

#include "electrical/ESolverClass.h"

class BulkMeshClass;

class BulkESolverClass : public ESolverClass {
 public:
  BulkMeshClass* BulkMesh = nullptr;  // not owned
  bool FullNewtonStep = false;        // force damping 1.0
  bool BulkDamping = false;           // damping 0.55 instead of 1.0 on a first attempt
  // End at the absolute tolerance of the resistive solvers (3e-12) instead of 3e-9: a point's
  // current then holds to about 1e-11 A/cm2 instead of a few 1e-9, as figures formed from
  // voltage differences of microvolts (the double-light series resistance) need.
  bool PreciseSolves = false;

  ~BulkESolverClass() override;

  void DestroyPetscObjects() override;
  MessageList ConfigureSnes(bool full, bool continuation, bool stepLimits, bool normalLimits) override;
  // The named lumped losses of the last solution, booked into the loss record; returns their
  // sum T (W/cm2). Adds the lumped resistive losses to TotalResistiveLoss and the subcells'
  // generated power to GeneratedPower.
  double ComputeLossBreakdown() override;
  virtual void SetFullNewtonStep(bool flag) { FullNewtonStep = flag; }
  virtual MessageList Setup();
  virtual MessageList AttachDM();

  // The local callbacks of a model, by the domain's dimension count; each receives the model
  // as context.
  struct LocalCallbacks {
    DMDASNESFunction residual1D = nullptr;
    DMDASNESJacobian jacobian1D = nullptr;
    DMDASNESFunction residual2D = nullptr;
    DMDASNESJacobian jacobian2D = nullptr;
  };
  // Start indices and widths of the owned part of the grid.
  struct OwnedRange {
    PetscInt xs = 0, ys = 0, zs = 0, xm = 0, ym = 0, zm = 0;
  };
 protected:
  // Builds the PETSc objects of the concrete solver's Init on BulkMesh: destroys old ones,
  // refuses a domain that is not one- or two-dimensional before creating anything, runs
  // Setup, creates the DMDA with dof unknowns per node and the callbacks, the solution
  // vectors, and returns the owned range. Its errors are also kept in BuildMessages; on an
  // error nothing stays built.
  MessageList BuildPetscObjects(PetscInt dof, const LocalCallbacks& callbacks, FDClass* context, OwnedRange& range);
  // The shared Init of the bulk models: binds the model and the mesh, builds the PETSc objects,
  // hands the model its owned range and lets it size its arrays; a failed array set-up
  // destroys what was built and keeps its errors in BuildMessages.
  template <class BulkModel>
  MessageList InitBulkModel(BulkMeshClass& mesh, BulkModel& model, PetscInt dof, const LocalCallbacks& callbacks) {
    Model = &model;
    BulkMesh = &mesh;
    MessageList messages = BuildPetscObjects(dof, callbacks, &model, range_);
    if (messages.hasError) return messages;
    model.SetOwnedRange(static_cast<int32_t>(range_.xs), static_cast<int32_t>(range_.ys),
                        static_cast<int32_t>(range_.zs), static_cast<int32_t>(range_.xm),
                        static_cast<int32_t>(std::max<PetscInt>(range_.ym, 1)),
                        static_cast<int32_t>(std::max<PetscInt>(range_.zm, 1)));
    messages.Merge(model.InitArrays(mesh));
    if (messages.hasError) {
      DestroyPetscObjects();
      BuildMessages = messages;
    }
    return messages;
  }
  OwnedRange range_;
  // The Krylov method around the LU preconditioner, set at the build and at every full
  // configuration: BiCGStab with the tolerances of the build.
  virtual PetscErrorCode ConfigureKrylov();

 private:
  // Set by ConfigureSnes for a damped first attempt: the damping gives way to full steps once
  // a damped step has done what the linearisation predicts (TrustFullSteps).
  bool adaptiveDamping_ = false;
  double lastNorm_ = 0.0;  // residual norm after the previous Newton step of this SNES solve
  // Tells the model whether the next residual pass is expected to end the solve, from the
  // residual norms of this iteration and the one before (lastNorm_, not yet updated).
  void ExpectLastPass(PetscInt iteration, PetscReal norm, SNESConvergedReason reason);
  static PetscErrorCode TrustFullSteps(SNES snes, PetscInt iteration, PetscReal xnorm, PetscReal stepNorm,
                                       PetscReal norm, SNESConvergedReason* reason, void* context);
};

// Refusal of a domain the electrical solvers cannot grid.
inline constexpr char kDimensionsRefused[] =
    "the electrical solver supports one- and two-dimensional domains only; set 'Domain.Dimensions' "
    "to 1 or 2, or switch off 'Solver.Electrical.Enable' for a purely optical simulation";
