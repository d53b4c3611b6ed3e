#pragma once
// The Newton solver of the resistive bulk model of one subdomain (resistive devices and the
// equivalent-circuit bulk): a DMDA with one unknown per node, the potential, over the
// subdomain's bulk mesh, the callbacks of FormFunctionsForPETSCRes, start values and the
// extrapolation of the last solution to a new voltage. The driver owns one per subdomain.
#include <functional>

#include "electrical/BulkESolverClass.h"
#include "electrical/ResFDClass.h"

class ResESolverClass : public BulkESolverClass {
 public:
  ResFDClass ResModel;

  ~ResESolverClass() override;

  // Builds the PETSc objects and the model's arrays on the mesh; a domain that is not one-
  // or two-dimensional is refused before any PETSc call.
  MessageList Init(BulkMeshClass& mesh);
  void Rebuild() override;
  MessageList SetInitialGuess(double V) override;
  MessageList ExtrapolateSolution(double V) override;
  MessageList WriteResults(ResultSet& results) override;
  MessageList PostProcess() override;

 private:
  // Hands the local solution to the model, runs the step and takes the array back.
  MessageList WithLocalSolution(const std::function<MessageList()>& step);
};
