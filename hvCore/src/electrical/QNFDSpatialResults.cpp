// Results of a converged quasi-neutral solution: the three-dimensional fields of the bulk
// current densities and of the node quantities (quasi-Fermi potentials, generation,
// recombination, carrier densities), the side current and potential maps and the probes.
// Current densities in mA/cm2 (lateral skin currents in mA/cm), rates in cm-3 s-1.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/QNFDClass.h"
#include "electrical/ResultsPassGuard.h"
#include "foundation/NumericHelpers.h"
#include "materials/SemiconductorStateClass.h"
#include "results/ResultSet.h"

namespace {

// Dividing a current per volume by this charge gives a rate in carriers per cm3 and second, as the
// generation field does.
constexpr double q = 1.602176e-19;  // As

// A field over the map window, [y][x][z], freed with its owner.
struct Field {
  const char* name;
  const char* description;
  double*** values = nullptr;
  ~Field() { Free3DArray(values); }
};

}  // namespace

// Runs in three stages: one pass over the owned nodes fills the current fields and side maps, then
// the potential maps and probes follow for more than one dimension, and last the node quantities
// are computed one at a time. The side maps are written even when saveSpatial is off; the
// three-dimensional fields are not. Once the current maps are set up, each way out goes through
// FreeCurrentMaps.
MessageList QNFDClass::WriteSpatialResults(ResultSet& results) {
  MessageList messages = SetUpCurrentMaps();
  if (messages.hasError) return messages;
  const bool fields = results.saveSpatial;
  // The window holds half-open ranges in the order z, x, y, so limits of 2 and 6 give four nodes,
  // 2 to 5.
  const int32_t nz = MapWindow[1] - MapWindow[0], nx = MapWindow[3] - MapWindow[2], ny = MapWindow[5] - MapWindow[4];
  const MeshAxisRecord& zAxis = *Axes[0];
  const int32_t counts[3] = {zAxis.InteriorNodeCount, Dimensions > 1 ? Axes[1]->InteriorNodeCount : 1,
                             Dimensions > 2 ? Axes[2]->InteriorNodeCount : 1};
  // Hands the array over as one flat block starting at values[0][0], so the storage must be
  // contiguous with z fastest, then x, then y. The size is multiplied as size_t to keep large
  // grids from overflowing 32 bits.
  auto write = [&](const std::string& name, const char* unit, const std::string& description, double*** values) {
    const size_t size = static_cast<size_t>(nz) * static_cast<size_t>(nx) * static_cast<size_t>(ny);
    return results.WriteSpatialResult(name, unit, "bulk", description, counts[0], counts[1], counts[2], MapOffset[0],
                                      MapOffset[2], MapOffset[4], MapOffset[1], MapOffset[3], MapOffset[5],
                                      std::span<const double>(values != nullptr ? values[0][0] : nullptr, size));
  };
  // Electrons then holes per component, in writing order.
  std::vector<Field> currents;
  // Eight is the largest number of fields, reached in 3D. The reservation must cover them: Field
  // has no move constructor, so a reallocation would copy the raw pointers and the old elements
  // would then free the arrays still in use.
  currents.reserve(8);
  // A failed allocation is only recorded here; the check after the last field ends the method.
  auto add = [&](const char* name, const char* description) {
    Field& f = currents.emplace_back(Field{name, description});
    f.values = Allocate3DArray(nz, nx, ny);
    if (f.values == nullptr) messages.AddError("not enough memory for the spatial results of the bulk model");
  };
  if (fields) {
    add("JelZ", "Z-component of electron current density");
    add("JholZ", "Z-component of hole current density");
    if (Dimensions >= 2) {
      add("JelX", "X-component of electron current density");
      add("JholX", "X-component of hole current density");
    }
    if (Dimensions == 3) {
      add("JelY", "Y-component of electron current density");
      add("JholY", "Y-component of hole current density");
    }
    // The magnitudes come after the components, at index 4 and 5 in 2D and at 6 and 7 in 3D. The
    // node pass fills the fields by position, so both orders must change together.
    if (Dimensions >= 2) {
      add("Jel", "electron current density");
      add("Jhol", "hole current density");
    }
    if (messages.hasError) {
      FreeCurrentMaps();
      return messages;
    }
  }
  {
    // The face currents come from evaluating every node once more.
    const ResultsPassGuard guard(*this, Domain);
    ForgetKeptFaces();
    // These are the nodes just outside the interior on either side. With 2 leading and 10 interior
    // nodes the interior is 2 to 11, and the rows are 1 and 12.
    const int32_t rearRow = zAxis.LeadingNodeCount - 1, frontRow = zAxis.LeadingNodeCount + zAxis.InteriorNodeCount;
    // The pass covers the owned block and not just the map window; nodes outside the window are
    // evaluated first and skipped afterwards.
    for (int32_t y = OwnedStart[2]; y < OwnedStart[2] + OwnedWidth[2]; ++y)
      for (int32_t x = OwnedStart[1]; x < OwnedStart[1] + OwnedWidth[1]; ++x)
        for (int32_t z = OwnedStart[0]; z < OwnedStart[0] + OwnedWidth[0]; ++z) {
          // Must come before the reads of Faces, OwnKind and OwnSideNode below, which describe the
          // node evaluated last.
          messages.Merge(EvaluateNode(z, x, y, false));
          const double A = Width(2, y) * Width(1, x);
          FaceArea = A;
          // Only x and y are tested here, because the terminal and skin rows are picked by their
          // own z and need not lie in the z window.
          if (x < MapWindow[2] || x >= MapWindow[3] || y < MapWindow[4] || y >= MapWindow[5]) continue;
          const size_t my = static_cast<size_t>(y - MapWindow[4]), mx = static_cast<size_t>(x - MapWindow[2]);
          if (Dimensions > 1) {
            // Face 0 of the first node and face 1 of the last one are the outer ends of the z
            // axis. Electron and hole currents are summed and scaled from A to mA: 0.0004 A
            // through 0.01 cm2 gives 40 mA/cm2.
            if (z == 0 && Currents[0].Terminal != nullptr)
              Currents[0].Terminal[my][mx] = (Faces[0].FluxP + Faces[0].FluxN) / A * 1000;
            if (z == NodeCountZ - 1 && Currents[1].Terminal != nullptr)
              Currents[1].Terminal[my][mx] = (Faces[1].FluxP + Faces[1].FluxN) / A * 1000;
            const bool endKind = OwnKind == NodeKind::SubcellBulkSide || OwnKind == NodeKind::Skin;
            for (int32_t side = 0; side < 2 && endKind; ++side) {
              if (z != (side == 0 ? rearRow : frontRow)) continue;
              CurrentMaps& maps = Currents[static_cast<size_t>(side)];
              if (maps.BulkToSkin == nullptr) continue;
              // Polarity 1 selects the electron current of the skin; another polarity, or a node
              // without a skin, selects the hole current.
              const bool electrons =
                  OwnSideNode != nullptr && OwnSideNode->Skin != nullptr && OwnSideNode->Skin->GetPolarity() == 1;
              auto flux = [&](size_t d) { return electrons ? Faces[d].FluxN : Faces[d].FluxP; };
              // The bulk lies behind face 1 for the rear row and behind face 0 for the front row.
              // The sign is turned so that current entering the skin counts positive: a flux of
              // -0.0003 A over 0.01 cm2 is stored as 30 mA/cm2.
              maps.BulkToSkin[my][mx] = -flux(side == 0 ? 1 : 0) / A * 1000;
              // Divided by the width across the flow alone, not by an area, which gives a sheet
              // current in mA/cm. The halved difference is the mean of the two opposite faces.
              maps.LateralX[my][mx] = (flux(3) - flux(2)) / 2 / Width(2, y) * 1000;
              if (Dimensions == 3 && maps.LateralY != nullptr)
                maps.LateralY[my][mx] = (flux(5) - flux(4)) / 2 / Width(1, x) * 1000;
            }
          }
          if (!fields || z < MapWindow[0] || z >= MapWindow[1]) continue;
          const size_t mz = static_cast<size_t>(z - MapWindow[0]);
          // Opposite faces count their flux in opposite directions, so half the difference is the
          // mean current through the cell along +z. Face 0 at -0.0002 A and face 1 at 0.0004 A
          // over 0.01 cm2 give 30 mA/cm2. Components of missing dimensions stay 0 and add nothing
          // to the magnitude.
          double el[3] = {(Faces[1].FluxN - Faces[0].FluxN) / 2 / A * 1000, 0, 0};
          double hol[3] = {(Faces[1].FluxP - Faces[0].FluxP) / 2 / A * 1000, 0, 0};
          if (Dimensions > 1) {
            // Faces normal to x span y and z; those normal to y, further down, span x and z.
            const double Ax = Width(2, y) * Width(0, z);
            el[1] = (Faces[3].FluxN - Faces[2].FluxN) / 2 / Ax * 1000;
            hol[1] = (Faces[3].FluxP - Faces[2].FluxP) / 2 / Ax * 1000;
          }
          if (Dimensions == 3) {
            const double Ay = Width(1, x) * Width(0, z);
            el[2] = (Faces[5].FluxN - Faces[4].FluxN) / 2 / Ay * 1000;
            hol[2] = (Faces[5].FluxP - Faces[4].FluxP) / 2 / Ay * 1000;
          }
          // Walks the fields in the order in which they were added: electrons and holes for z, x,
          // y, then the two magnitudes.
          size_t k = 0;
          for (int32_t c = 0; c < Dimensions; ++c) {
            currents[k++].values[my][mx][mz] = el[c];
            currents[k++].values[my][mx][mz] = hol[c];
          }
          if (Dimensions >= 2) {
            currents[k++].values[my][mx][mz] = std::sqrt(el[0] * el[0] + el[1] * el[1] + el[2] * el[2]);
            currents[k].values[my][mx][mz] = std::sqrt(hol[0] * hol[0] + hol[1] * hol[1] + hol[2] * hol[2]);
          }
        }
  }
  // Each array is released as soon as it is written to lower the memory held. The pointer must be
  // cleared, or the destructor of Field would free it a second time.
  for (Field& f : currents) {
    const MessageList written = write(f.name, "mA/cm2", f.description, f.values);
    Free3DArray(f.values);
    f.values = nullptr;
    if (written.hasError) {
      FreeCurrentMaps();
      return written;
    }
  }
  const MessageList maps = WriteCurrentDensities(results);
  FreeCurrentMaps();
  if (maps.hasError) return maps;
  if (Dimensions > 1) {
    // A step runs only if those before it succeeded, while the maps are freed in either case.
    MessageList step = SetUpPotentialMaps();
    if (!step.hasError) step.Merge(ComputeNodeResults());
    if (!step.hasError) step.Merge(WriteProbes());
    if (!step.hasError) step.Merge(WritePotentials(results));
    FreePotentialMaps();
    if (step.hasError) return step;
  }
  if (!fields) return messages;
  // One buffer serves the eight quantities in turn and is freed by its destructor on each return
  // below.
  Field node{"node", "", Allocate3DArray(nz, nx, ny)};
  if (node.values == nullptr) return MessageListWithError("not enough memory for the spatial results of the bulk model");
  if (State == nullptr) return MessageListWithError("internal: quasi-neutral model without a bulk state");
  struct Quantity {
    const char* name;
    const char* unit;
    const char* description;
    std::function<double(const NodeClassification&, int32_t, int32_t, int32_t)> value;
  };
  SemiconductorStateClass& s = *State;
  MessageList stateErrors;
  // Brings the shared state to the potentials last loaded into PhiNOwn and PhiPOwn, so
  // LoadNodeUnknowns must have run for the same node. The position passed on is counted back from
  // the high-z end: a length of 0.018 and a position of 0.003 give 0.015.
  auto stateAt = [&](int32_t z, int32_t x, int32_t y) -> bool {
    s.Values.EFn = PhiNOwn;
    s.Values.EFp = PhiPOwn;
    MessageList step = s.SetQuasiFermiLevels();
    if (!step.hasError) step.Merge(s.ComputeRecombination(x, y, zAxis.TotalLength - zAxis.Positions[static_cast<size_t>(z)]));
    stateErrors.Merge(step);
    return !step.hasError;
  };
  // Stands in for a value whose state failed; it does not reach the results, since stateErrors is
  // checked before writing.
  const double nan = std::nan("");
  const Quantity quantities[] = {
      {"QFPel", "V", "electron quasi Fermi potential", [&](const NodeClassification&, int32_t, int32_t, int32_t) { return PhiNOwn; }},
      {"QFPhol", "V", "hole quasi Fermi potential", [&](const NodeClassification&, int32_t, int32_t, int32_t) { return PhiPOwn; }},
      {"QFPsplit", "V", "quasi Fermi potential split",
       [&](const NodeClassification&, int32_t, int32_t, int32_t) { return PhiNOwn - PhiPOwn; }},
      {"Generation", "cm-3s-1", "generation rate",
       [&](const NodeClassification&, int32_t z, int32_t x, int32_t y) {
         // The node value belongs to the whole cell, hence the division by its volume: 1.602176e-9
         // A in 1e-9 cm3 gives 1e19 cm-3 s-1.
         return Mesh->GetNodeValue3D({z, x, y}) / (Width(0, z) * Width(1, x) * Width(2, y)) / q;
       }},
      {"Recombination", "cm-3s-1", "recombination rate",
       [&](const NodeClassification&, int32_t z, int32_t x, int32_t y) {
         // This quantity and the three after it each recompute the state, so none depends on what
         // an earlier one left there.
         return stateAt(z, x, y) ? s.Recombination[0].Total : nan;
       }},
      {"deltan", "cm-3", "excess charge carrier density",
       [&](const NodeClassification&, int32_t z, int32_t x, int32_t y) { return stateAt(z, x, y) ? s.Values.DeltaN : nan; }},
      {"n", "cm-3", "electron density",
       [&](const NodeClassification&, int32_t z, int32_t x, int32_t y) { return stateAt(z, x, y) ? s.Values.n : nan; }},
      {"p", "cm-3", "hole density",
       [&](const NodeClassification&, int32_t z, int32_t x, int32_t y) { return stateAt(z, x, y) ? s.Values.p : nan; }}};
  const NodeClassification none;
  for (const Quantity& quantity : quantities) {
    for (int32_t y = MapWindow[4]; y < MapWindow[5]; ++y)
      for (int32_t x = MapWindow[2]; x < MapWindow[3]; ++x)
        for (int32_t z = MapWindow[0]; z < MapWindow[1]; ++z) {
          LoadNodeUnknowns(z, x, y, -1);
          node.values[y - MapWindow[4]][x - MapWindow[2]][z - MapWindow[0]] = quantity.value(none, z, x, y);
        }
    // The value functions return a plain number, so their errors gather in stateErrors and are
    // looked at once the window is filled.
    if (stateErrors.hasError) return stateErrors;
    const MessageList written = write(quantity.name, quantity.unit, quantity.description, node.values);
    if (written.hasError) return written;
  }
  return messages;
}
