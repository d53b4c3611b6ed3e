// Results of the resistive and equivalent-circuit bulk model after a converged solve: the
// skin current-density maps of a three-dimensional solution, the potential maps and probe
// voltages of two and three dimensions, and the equivalent-circuit bulk maps.
#include <span>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/ResFDClass.h"
#include "electrical/ResultsPassGuard.h"
#include "foundation/NumericHelpers.h"
#include "materials/SemiconductorStateClass.h"
#include "results/ResultSet.h"

// Runs after the solve, while the solution views are still set, because each step below reads
// potentials from them. The first error ends the sequence.
MessageList ResFDClass::WriteSpatialResults(ResultSet& results) {
  MessageList messages;
  // Without its column elements (none built yet, or the last build failed) an equivalent-
  // circuit bulk has no solved state: nothing is written.
  if (Domain != nullptr && Domain->deviceType == DeviceTypeCode::EquivalentCircuit && ColumnElements.empty())
    return MessageListWithError(
        "internal: results of the equivalent-circuit bulk written without its column elements");
  if (Dimensions == 3 && Domain != nullptr) {
    messages.Merge(SetUpCurrentMaps());
    if (messages.hasError) return messages;
    messages.Merge(FillCurrentMaps());
    if (!messages.hasError) messages.Merge(WriteCurrentDensities(results));
    // Freed before the error is returned, so a failed fill or write does not leave the maps
    // allocated.
    FreeCurrentMaps();
    if (messages.hasError) return messages;
  }
  if (Dimensions >= 2) {
    // Each step needs the one before it: the arrays, then the node values, then the probes and
    // maps. The release follows on success and failure alike.
    messages.Merge(SetUpPotentialMaps());
    if (!messages.hasError) messages.Merge(ComputeNodeResults());
    if (!messages.hasError) messages.Merge(WriteProbes());
    if (!messages.hasError) messages.Merge(WritePotentials(results));
    FreePotentialMaps();
    if (messages.hasError) return messages;
  }
  if (Domain != nullptr && Domain->deviceType == DeviceTypeCode::EquivalentCircuit && results.saveMaps)
    messages.Merge(WriteColumnMaps(results));
  return messages;
}

// The equivalent-circuit bulk of every column at the solved terminal voltage: its junction
// voltage, generation and, unless the bulk is given by a J0, its state at that split.
MessageList ResFDClass::WriteColumnMaps(ResultSet& results) {
  // Has to come first: the array size and the loops below depend on the window, and a
  // one-dimensional model has set up no maps before this call.
  SetMapWindow();
  struct Map {
    const char* name;
    const char* unit;
    const char* description;
  };
  const Map maps[] = {{"QFPsplit", "V", "quasi Fermi potential split, i.e. junction voltage"},
                      {"Jgen", "mA/cm2", "generation current density"},
                      {"Recombination", "cm-3s-1", "total recombination rate"},
                      {"deltan", "cm-3", "excess charge carrier density"},
                      {"n", "cm-3", "electron density"},
                      {"p", "cm-3", "hole density"}};
  // With bulkByJ0 the list ends after Recombination, so the three carrier density maps are not
  // written.
  const size_t count = Domain->bulkByJ0 ? 3 : 6;
  const int32_t mx = MapWindow[3] - MapWindow[2], my = MapWindow[5] - MapWindow[4];
  // One array serves all the maps in turn. Errors inside the loops break instead of returning, so
  // that the release at the end is reached.
  double** values = Allocate2DArray(mx, my);
  if (values == nullptr) return MessageListWithError("not enough memory for the maps of the bulk model");
  SemiconductorStateClass& state = Domain->bulkState;
  const double W = Axes[0]->InteriorLength;
  // Index of the innermost rear end node: 0 for a bare skin, 1 with a metal node below it, 3 with
  // metal and subcell. The front end of the column is the node directly above.
  const int32_t rearZ = 2 * (DomainSide(0).HasSubcell ? 1 : 0) + (DomainSide(0).HasMetalNode ? 1 : 0);
  const int32_t nx = Axes[1]->InteriorNodeCount, ny = Dimensions == 3 ? Axes[2]->InteriorNodeCount : 1;
  MessageList messages;
  std::vector<double> voltages;
  for (size_t k = 0; k < count && !messages.hasError; ++k) {
    for (int32_t y = MapWindow[4]; y < MapWindow[5] && !messages.hasError; ++y)
      for (int32_t x = MapWindow[2]; x < MapWindow[3]; ++x) {
        const ColumnElement* E = ElementAt(x, y);
        if (E == nullptr) {
          messages.AddError("internal: equivalent-circuit column without its element");
          break;
        }
        LoadNodeUnknowns(rearZ, x, y, 0);
        const double rear = PotentialNeighbour;
        LoadNodeUnknowns(rearZ + 1, x, y, 0);
        double J = 0.0, dJ = 0.0;
        // The element's curve is solved at the voltage between the two end nodes, turned by
        // PolaritySign into the junction's direction. Only the first of the returned voltages is
        // used, as the split; the current is ignored.
        messages.Merge(E->Curve.Evaluate((PotentialNeighbour - rear) * PolaritySign, J, dJ, voltages));
        if (messages.hasError || voltages.empty()) break;
        const double S = voltages[0];
        double value = S;
        if (k == 1) {
          const NodeCell& front = MeshSide(1).NodeTable[static_cast<size_t>(y)][static_cast<size_t>(x)];
          const NodeCell& back = MeshSide(0).NodeTable[static_cast<size_t>(y)][static_cast<size_t>(x)];
          const double A = Width(1, x) * Width(2, y);
          double r = 0.0, f = 0.0, b = 0.0;
          Mesh->GetColumnValues(x, y, r, f, b);
          // Column values are currents and the skin sources current densities, hence the factor A
          // on the latter. With A = 0.01 cm2, 3e-4 A from the column and 0.01 A/cm2 from the
          // skins, 4e-4 / 0.01 * 1000 = 40 mA/cm2.
          value = (r + f + b + (front.Source + back.Source) * A) / A * 1000;
        } else if (k >= 2) {
          // The split is set as the difference of the two levels, with EFp as zero point. The
          // levels must be applied before the recombination is computed. The state is the domain's
          // own, not a copy, and keeps the last column's values afterwards.
          state.Values.EFn = S;
          state.Values.EFp = 0.0;
          messages.Merge(state.SetQuasiFermiLevels());
          // One depth, the middle of the bulk, stands for the whole column.
          if (!messages.hasError) messages.Merge(state.ComputeRecombination(x, y, W / 2));
          if (messages.hasError) break;
          value = k == 2 ? state.Recombination[0].Total : k == 3 ? state.Values.DeltaN : k == 4 ? state.Values.n
                                                                                                   : state.Values.p;
        }
        values[y - MapWindow[4]][x - MapWindow[2]] = value;
      }
    if (messages.hasError) break;
    // The span starts at values[0] and covers all rows, so the rows of the array must lie one
    // after another in memory.
    messages.Merge(results.WriteMapResult(
        maps[k].name, maps[k].unit, "bulk properties", maps[k].description, nx, ny, MapOffset[2], MapOffset[4],
        MapOffset[3], MapOffset[5],
        std::span<const double>(values[0], static_cast<size_t>(mx) * static_cast<size_t>(my))));
  }
  Free2DArray(values);
  return messages;
}

// The skin and terminal current maps of a 3-D solution from the face currents of every node,
// evaluated once more.
MessageList ResFDClass::FillCurrentMaps() {
  MessageList messages;
  // Evaluating the nodes again would book losses and feature totals a second time. The guard must
  // live until the function returns, including the error paths.
  const ResultsPassGuard guard(*this, Domain);
  const MeshAxisRecord& zAxis = *Axes[0];
  // The end nodes next to the bulk, not the outer skin rows of ComputeNodeResults: with 4 leading
  // and 20 interior nodes, rows 3 and 24.
  const int32_t rearRow = zAxis.LeadingNodeCount - 1;
  const int32_t frontRow = zAxis.LeadingNodeCount + zAxis.InteriorNodeCount;
  for (int32_t y = OwnedStart[2]; y < OwnedStart[2] + OwnedWidth[2] && !messages.hasError; ++y)
    for (int32_t x = OwnedStart[1]; x < OwnedStart[1] + OwnedWidth[1] && !messages.hasError; ++x)
      for (int32_t z = OwnedStart[0]; z < OwnedStart[0] + OwnedWidth[0]; ++z) {
        // Fills FaceFlux and OwnKind for this node, which all the maps below read, so it has to
        // come before them.
        messages.Merge(EvaluateNode(z, x, y, false));
        if (messages.hasError) break;
        if (x < MapWindow[2] || x >= MapWindow[3] || y < MapWindow[4] || y >= MapWindow[5]) continue;
        const int32_t mx = x - MapWindow[2], my = y - MapWindow[4];
        const double A = Width(1, x) * Width(2, y);
        const size_t iy = static_cast<size_t>(my), ix = static_cast<size_t>(mx);
        // Slot 0 is the face below the lowest node and slot 1 the one above the highest, that is,
        // the outer faces. A flux of 2e-4 A through 0.01 cm2 gives 20 mA/cm2, positive into the
        // device.
        if (z == 0 && RearSkinMaps) Currents[0].Terminal[iy][ix] = FaceFlux[0] / A * 1000;
        if (z == NodeCountZ - 1 && FrontSkinMaps) Currents[1].Terminal[iy][ix] = FaceFlux[1] / A * 1000;
        // The node facing the bulk is of the first kind where a subcell is resolved as nodes and a
        // skin otherwise.
        const bool skinKind = OwnKind == NodeKind::SubcellBulkSide || OwnKind == NodeKind::Skin;
        for (int32_t side = 0; side < 2 && skinKind; ++side) {
          if (z != (side == 0 ? rearRow : frontRow) || !(side == 0 ? RearSkinMaps : FrontSkinMaps)) continue;
          CurrentMaps& maps = Currents[static_cast<size_t>(side)];
          // Fluxes are positive into the node, so the minus makes current that leaves the end node
          // towards the bulk positive.
          maps.BulkToSkin[iy][ix] = -FaceFlux[side == 0 ? 1 : 0] / A * 1000;
          // Half the difference is the mean current through the cell: 2 mA entering by face 3 and
          // leaving by face 2 gives (0.002 + 0.002) * 0.5 = 0.002 A. Division by the width across
          // the flow makes it a sheet current in mA/cm, positive from face 3 towards face 2.
          maps.LateralX[iy][ix] = (FaceFlux[3] - FaceFlux[2]) * 0.5 / Width(2, y) * 1000;
          maps.LateralY[iy][ix] = (FaceFlux[5] - FaceFlux[4]) * 0.5 / Width(1, x) * 1000;
        }
      }
  return messages;
}
