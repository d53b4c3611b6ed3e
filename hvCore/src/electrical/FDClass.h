#pragma once
// The discretised half of every electrical model: it knows the solution variables, brings
// the node states up to date, evaluates residual and Jacobian entries for its PETSc
// callbacks, fills the solver's loss record and writes results. Its solver (ESolverClass)
// owns the PETSc objects and drives Newton's method through these operations.
#include <cstdint>
#include <string>

#include "electrical/LossBreakdownRecord.h"
#include "foundation/MessageList.h"

class ResultSet;

class FDClass {
 public:
  MessageList Messages;  // errors raised while evaluating; checked after every SNES solve
  bool Continuation = false;
  bool Transient = false;
  bool MobileIons = false;
  bool IonsDisabled = false;
  bool IonsFixed = false;
  bool AnionsPresent = false, CationsPresent = false;
  bool EquilibriumMode = false;  // carrier equations off, potential only
  int32_t ContinuationStep = 0;
  int32_t ContinuationSteps = 0;
  int32_t StepIterationLimit = 0;  // Newton iterations of one continuation step
  // After the solve at Lambda 0, solve at Lambda 1 straight away; the ramp of
  // ContinuationSteps runs only when that solve fails.
  bool DirectContinuation = false;
  double Lambda = 1.0;             // continuation parameter, 0 to 1
  double VoltageScale = 0.0;       // V
  int32_t AlternativeScaling = 0;
  double FixedAnionPotential = 0.0, FixedCationPotential = 0.0;  // V
  double Voltage = 0.0;                                          // V
  std::string IonMaterial;  // name of the material that carries mobile ions, for messages
  LossBreakdownRecord* LossRecord = nullptr;                     // the solver's; not owned
  // Newton solves started on this model; what a residual pass keeps for the Jacobian at the
  // same point serves only the solve it was made in.
  int64_t SnesSolveCount = 0;

  virtual ~FDClass() = default;

  // Brings every node's state, fluxes and sources up to date for the current solution
  // variables and fills the loss record; first in every residual and Jacobian evaluation.
  virtual void UpdateState() = 0;
  virtual void SetVoltage(double V) { Voltage = V; }
  virtual void SetLossRecord(LossBreakdownRecord* record) { LossRecord = record; }
  virtual void SetVoltageScale(double value) { VoltageScale = value; }
  virtual MessageList WriteSpatialResults(ResultSet& results) = 0;
  virtual MessageList PostProcess() = 0;
  virtual MessageList StartTransient() = 0;
  virtual MessageList AdvanceTransient() = 0;
  // Width-weighted average anion and cation densities and their reference densities (cm-3).
  virtual MessageList GetIonConcentrations(double& anionAverage, double& cationAverage,
                                           double& anionReference, double& cationReference);
};
