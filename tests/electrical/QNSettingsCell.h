#pragma once
// A quasi-neutral device read from the generic cell of the settings tests with the lines a
// test adds: the domain with its meshes, one skin model record per skin linked to its skin,
// and the quasi-neutral solver of the first subdomain.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "SkinRecords.h"
#include "device/DomainClass.h"
#include "electrical/QNESolverClass.h"
#include "electrical/SkinModelRecord.h"
#include "syntax/SettingsObjectHelpers.h"

class QNSettingsCell : public ::testing::Test {
 protected:
  // Reads and builds the device and its records; fails the test on an error.
  void Read(const Lines& lines) {
    const MessageList evaluation =
        ReadAndEvaluate(settings, Lines{"settingsfile='" + GenericCellFile().string() + "'"} + lines);
    ASSERT_FALSE(evaluation.hasError) << evaluation.errors.front();
    bool changed = false;
    MessageList messages = domain.Initialize(settings.genericTree, &changed);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    messages = domain.BuildMeshes();
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    ASSERT_FALSE(domain.subdomainMeshes.empty());
    messages = LinkSkinRecords(domain, records);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }
  BulkMeshClass& Mesh() { return domain.subdomainMeshes.front(); }
  MessageList Init(double voltageScale = 0.65) {
    solver.VoltageScale = voltageScale;
    solver.Domain = &domain;
    Mesh().ResetNodeValues();
    return solver.Init(Mesh());
  }

  // Generation rate G (cm-3 s-1) over every node of the interior, as the generation current
  // of its volume (A).
  void FillGeneration(double G) {
    BulkMeshClass& mesh = Mesh();
    mesh.ResetNodeValues();
    const MeshAxisRecord& z = mesh.ZAxis;
    for (int32_t x = 0; x < mesh.NodeCountX; ++x) {
      double* column = mesh.GetNodeValueColumn(x, 0);
      const double wx = domain.dimensions > 1 ? mesh.XAxis.Widths[static_cast<size_t>(x)] : 1.0;
      for (int32_t k = z.LeadingNodeCount; k < z.LeadingNodeCount + z.InteriorNodeCount; ++k)
        column[k] = 1.602176e-19 * G * z.Widths[static_cast<size_t>(k)] * wx;
    }
  }
  // Solves at V, then once more from the converged point with full Newton steps: the drive's
  // first stop, at its absolute tolerance on the conductance-scaled residual, leaves the
  // power balance some 1e-6 to 1e-5 off; the forced step of the second solve settles it.
  void SolveSettled(double V) {
    MessageList messages = solver.Solve(V, 0);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
    solver.SetFullNewtonStep(true);
    messages = solver.Solve(V, 0);
    solver.SetFullNewtonStep(false);
    ASSERT_FALSE(messages.hasError) << messages.errors.front();
  }

  hvSettingsClass settings;
  DomainClass domain;
  std::deque<SkinModelRecord> records;  // stable addresses for the skins' links
  QNESolverClass solver;
};

