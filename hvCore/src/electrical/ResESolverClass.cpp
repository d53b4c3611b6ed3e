/*
 * Connects the bulk model ResModel to a PETSc solution vector on a one- or two-dimensional grid.
 * After Init has built the PETSc objects, the vector is filled by SetInitialGuess or scaled to a
 * new voltage by ExtrapolateSolution, and both record that voltage in InternalVoltage. Work in the
 * model that needs the potentials goes through WithLocalSolution, which lends it a read-only view
 * of the vector for the length of one call. For equivalent circuits the column elements are built
 * from that view.
 */
#include "electrical/ResESolverClass.h"

#include <algorithm>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/FormFunctionsForPETSCRes.h"
#include "electrical/PetscResult.h"

namespace {

// Polarity of the first skin of the stack from the rear: a rear skin before a front one.
int32_t FirstStackedSkinPolarity(const DomainClass& domain) {
  // The side is the outer loop, so a side 0 skin wins even if a side 1 skin comes earlier in the
  // list.
  for (int32_t side : {0, 1})
    for (const SkinFeatureClass& skin : domain.skinFeatures)
      if (skin.geometry.Side == side) return skin.GetPolarity();
  // Without a skin on either side the result is 2, which SetInitialGuess treats as not polarity 1.
  return 2;
}

}  // namespace

ResESolverClass::~ResESolverClass() { DestroyPetscObjects(); }

MessageList ResESolverClass::Init(BulkMeshClass& mesh) {
  BulkDamping = false;
  LocalCallbacks callbacks;
  callbacks.residual1D = FormFunctionLocalRes1D;
  callbacks.jacobian1D = FormJacobianLocalRes1D;
  callbacks.residual2D = FormFunctionLocalRes2D;
  callbacks.jacobian2D = FormJacobianLocalRes2D;
  return InitBulkModel(mesh, ResModel, 1, callbacks);
}

// Without a mesh from an earlier Init the objects are destroyed and not built again.
void ResESolverClass::Rebuild() {
  DestroyPetscObjects();
  if (BulkMesh != nullptr) Init(*BulkMesh);
}

MessageList ResESolverClass::SetInitialGuess(double V) {
  if (!Built || Solution == nullptr)
    return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  InternalVoltage = V;
  const bool equivalentCircuit = Domain != nullptr && Domain->deviceType == DeviceTypeCode::EquivalentCircuit;
  PetscScalar* x = nullptr;
  HV_PETSC_TRY(VecGetArray(Solution, &x));
  MessageList messages;
  const int32_t leading = ResModel.Axes[0] != nullptr ? ResModel.Axes[0]->LeadingNodeCount : 0;
  const bool firstPolarity1 = Domain != nullptr && FirstStackedSkinPolarity(*Domain) == 1;
  // The owned block is stored with z fastest, then x.
  PetscInt k = 0;
  // At least one pass is made even if the y width is 0. An error ends both loops but still reaches
  // the restore of the array.
  for (PetscInt j = range_.ys; j < range_.ys + std::max<PetscInt>(range_.ym, 1) && !messages.hasError; ++j)
    for (PetscInt i = range_.xs; i < range_.xs + range_.xm; ++i, ++k) {
      if (!equivalentCircuit) {
        // Other device types start from a uniform guess: 0.6 V puts 0.3 V on each node.
        x[k] = V / 2;
        continue;
      }
      double first = V, second = 0.0;
      messages.Merge(ResModel.GetInitialPotentials(static_cast<int32_t>(i), static_cast<int32_t>(j), 0, V, first,
                                                   second));
      if (messages.hasError) break;
      // Nodes from the leading count on, the interior included, belong to the front part. With 3
      // leading nodes and a first skin of polarity 1, node 2 takes first and node 3 takes second;
      // another polarity swaps them.
      const bool rearPart = i < leading;
      x[k] = rearPart == firstPolarity1 ? first : second;
    }
  HV_PETSC_TRY(VecRestoreArray(Solution, &x));
  if (messages.hasError) return messages;
  // Needs the restored array, because the local copy is taken from the finished guess.
  if (equivalentCircuit) messages.Merge(WithLocalSolution([&] { return ResModel.BuildColumnElements(); }));
  ReinitRequested = false;
  return messages;
}

MessageList ResESolverClass::ExtrapolateSolution(double V) {
  if (!Built || Solution == nullptr)
    return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  // Must be computed before InternalVoltage is overwritten, as it relates the new voltage to the
  // previous one.
  const double d = ExtrapolationFactor(V, InternalVoltage, VoltageScale);
  InternalVoltage = V;
  PetscScalar* x = nullptr;
  PetscInt n = 0;
  HV_PETSC_TRY(VecGetLocalSize(Solution, &n));
  HV_PETSC_TRY(VecGetArray(Solution, &x));
  for (PetscInt k = 0; k < n; ++k) x[k] = d * x[k];
  HV_PETSC_TRY(VecRestoreArray(Solution, &x));
  MessageList messages;
  // The column elements are rebuilt only on request here, and after the scaling so that they see
  // the new potentials.
  if (Domain != nullptr && Domain->deviceType == DeviceTypeCode::EquivalentCircuit && ReinitRequested)
    messages.Merge(WithLocalSolution([&] { return ResModel.BuildColumnElements(); }));
  ReinitRequested = false;
  return messages;
}

// Copies the owned values and those of neighbouring ghost nodes into the local vector, then runs
// the step on it. Changes made to Solution afterwards are not seen until the next call.
MessageList ResESolverClass::WithLocalSolution(const std::function<MessageList()>& step) {
  if (!Built || Dm == nullptr)
    return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  HV_PETSC_TRY(DMGlobalToLocalBegin(Dm, Solution, INSERT_VALUES, LocalSolution));
  HV_PETSC_TRY(DMGlobalToLocalEnd(Dm, Solution, INSERT_VALUES, LocalSolution));
  void* array = nullptr;
  HV_PETSC_TRY(DMDAVecGetArrayRead(Dm, LocalSolution, &array));
  if (ResModel.Dimensions == 2) ResModel.Solution2D = static_cast<const double* const*>(array);
  else ResModel.Solution1D = static_cast<const double*>(array);
  MessageList messages = step();
  // Reached also when the step reports an error, so the array is given back before its messages
  // are returned.
  HV_PETSC_TRY(DMDAVecRestoreArrayRead(Dm, LocalSolution, &array));
  // The view ends with the restore, so the model must not keep pointers into it.
  ResModel.Solution1D = nullptr;
  ResModel.Solution2D = nullptr;
  return messages;
}

MessageList ResESolverClass::WriteResults(ResultSet& results) {
  return WithLocalSolution([&] { return ResModel.WriteSpatialResults(results); });
}

MessageList ResESolverClass::PostProcess() {
  return WithLocalSolution([&] { return ResModel.PostProcess(); });
}
