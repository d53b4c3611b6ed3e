#pragma once
// A quasi-neutral test device filled by hand: silicon bulk of the given resistivity at
// 300 K with a fixed lifetime, a bulk mesh built by the mesh builder over the domain (1-D or
// 2-D), uniform generation, and helpers that evaluate the solver's model at its solution or
// at any state through the PETSc callbacks.
#include <gtest/gtest.h>
#include <petscdmda.h>

#include <cmath>
#include <memory>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/QNESolverClass.h"
#include "QNCallbackProbe.h"
#include "materials/MaterialTestHelpers.h"
#include "settings/FreshSettings.h"

constexpr double kQ = 1.602176e-19;

class QNCell : public FreshSettings {
 protected:
  void SetUp() override {
    FreshSettings::SetUp();
    // Constant mobilities and no band-gap narrowing: the state's derivatives are then exact
    // (its density-dependent mobility and self-consistent narrowing enter them only in part,
    // some 1e-5 relative), so the Jacobian checks see the model's own assembly.
    silicon = std::make_unique<RegisteredMaterialGroup>(
        "Si", "Si", std::map<std::string, std::string>{{"MobilityModel", "user-const"}, {"BGNModel", "off"}},
        std::map<std::string, double>{{"ElectronMobility", 1200.0}, {"HoleMobility", 450.0}});
  }
  // Bulk of resistivity rho (Ohm cm), p-type unless nType, with lifetime tau (s).
  void MakeBulk(double rho, double tau, bool nType = false) {
    double NAtot = 0, NDtot = 0, NA = 0, ND = 0;
    MessageList messages = domain.bulkState.ComputeDopingFromResistivity("Si", tree, 300.0, rho, nType, NAtot,
                                                                         NDtot, NA, ND);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    domain.bulkState.QuasiNeutralMode = 1;
    domain.bulkState.SetDoping(NA, ND, NAtot, NDtot);
    messages = domain.bulkState.ComputeEquilibrium();
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    domain.bulkState.RecombinationType = "fixed-lifetime";
    domain.bulkState.FixedLifetime = tau;
    domain.NA = NA;
    domain.ND = ND;
  }
  // The domain of thickness W (cm) and width (cm, 2-D when > 0) and its mesh.
  void MakeMesh(double W, double width = 0.0, double zStep = 2e-4) {
    domain.dimensions = width > 0 ? 2 : 1;
    domain.size = {W, width > 0 ? width : 1.0, 1.0};
    domain.electricalEnabled = true;
    domain.metalPadContactMode = "error";
    domain.deviceType = DeviceTypeCode::QuasiNeutral;
    mesh.SetDomain(&domain);
    mesh.Resolution = 3;
    mesh.Inflation = 1.5;
    mesh.ZAxis.MinStep = 1e-4;
    mesh.ZAxis.MaxStep = zStep;
    for (MeshAxisRecord* axis : {&mesh.XAxis, &mesh.YAxis}) {
      axis->MinStep = 0.0005;
      axis->MaxStep = width > 0 ? width / 6 : 1.0;
      axis->EdgeStep = 0.0005;
    }
    const MessageList messages = mesh.Build({0.0, 0.0, 0.0}, domain.size, true);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }
  // Generation rate G (cm-3 s-1) over every bulk node, as the generation current of its volume.
  void FillGeneration(double G) {
    mesh.ResetNodeValues();
    for (int32_t x = 0; x < mesh.NodeCountX; ++x) {
      double* column = mesh.GetNodeValueColumn(x, 0);
      const double wx = mesh.XAxis.Widths.empty() ? 1.0 : mesh.XAxis.Widths[static_cast<size_t>(x)];
      for (int32_t z = 0; z < mesh.NodeCountZ; ++z) column[z] = kQ * G * mesh.ZAxis.Widths[static_cast<size_t>(z)] * wx;
    }
  }
  MessageList Init(double voltageScale = 0.6) {
    solver.VoltageScale = voltageScale;
    solver.Domain = &domain;
    return solver.Init(mesh);
  }
  // The solver's solution as (phiN, phiP) pairs, z fastest.
  std::vector<QNPair> Solution() {
    const PetscScalar* x = nullptr;
    PetscInt n = 0;
    VecGetLocalSize(solver.Solution, &n);
    VecGetArrayRead(solver.Solution, &x);
    std::vector<QNPair> out(static_cast<size_t>(n / 2));
    for (PetscInt k = 0; k + 1 < n; k += 2) out[static_cast<size_t>(k / 2)] = {x[k], x[k + 1]};
    VecRestoreArrayRead(solver.Solution, &x);
    return out;
  }
  // The bulk state at the node potentials.
  const StateValues& StateAt(const QNPair& pair) {
    SemiconductorStateClass& s = domain.bulkState;
    s.WantDerivatives = false;
    s.Values.EFn = pair.PhiN;
    s.Values.EFp = pair.PhiP;
    EXPECT_FALSE(s.SetQuasiFermiLevels().hasError);
    return s.Values;
  }

  std::unique_ptr<RegisteredMaterialGroup> silicon;
  ParameterClass tree;
  DomainClass domain;
  BulkMeshClass mesh;
  QNESolverClass solver;
};

