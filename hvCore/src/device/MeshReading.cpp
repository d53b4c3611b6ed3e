// The mesh readers (quality presets, user steps, the dzProfile bound), the column accessors
// of the optical model and the z grid of the domain.
#include <algorithm>

#include "device/DomainClass.h"
#include "device/SettingAccess.h"
#include "device/MeshClass.h"
#include "foundation/NumericHelpers.h"

namespace {

const char* const kNoDomain = "internal: mesh without a domain";

// The dzProfile curve (depth below the front X, largest step Y) as bounds of the z axis by
// position z = W - X: the start steps at the knots, the growing steps half a step earlier.
MessageList ApplyDzProfile(ParameterClass& profile, double thickness, MeshAxisRecord& z) {
  MessageList messages;
  std::vector<double> depth, step;
  messages.Merge(profile.GetCurveData(depth, step));
  if (messages.hasError) return messages;
  // A knot at depth d lands at thickness - d. With thickness 0.018, depth 0.001 and step 0.0002,
  // the start-step knot is at 0.017 and the growing-step knot at 0.0169.
  std::vector<double> position(depth.size()), shifted(depth.size());
  for (size_t k = 0; k < depth.size() && k < step.size(); ++k) {
    position[k] = thickness - depth[k];
    shifted[k] = position[k] - step[k] / 2;
  }
  // The two profiles are built one after the other, so an error in the second leaves the first
  // already replaced. The bulk reader therefore puts both back to unbounded when this function
  // errs.
  messages.Merge(z.StartStepProfile.Build(position, step));
  if (messages.hasError) return messages;
  messages.Merge(z.StepProfile.Build(shifted, step));
  return messages;
}

struct AxisSteps {
  double minStep, maxStep;
};

void SetSteps(MeshAxisRecord& axis, AxisSteps steps) {
  axis.MinStep = steps.minStep;
  axis.MaxStep = steps.maxStep;
}

// The preset of the quality, or null with an error for a text no preset has.
template <typename Preset, size_t N>
const Preset* FindPreset(const Preset (&presets)[N], const std::string& quality, MessageList& messages) {
  // The match is exact, including case. The result points into the caller's array and is valid
  // only as long as that array.
  for (const Preset& candidate : presets)
    if (quality == candidate.name) return &candidate;
  // 'user' is listed although no preset carries it: both readers handle it before they look up a
  // preset.
  messages.AddError("unknown mesh quality '" + quality + "'; use 'coarse', 'standard', 'fine', 'very-fine' or 'user'");
  return nullptr;
}

// A node (position, width) appended to the axis.
void AddNode(MeshAxisRecord& axis, double position, double width) {
  // NodeCount is not touched here; the caller sets it from the list size once all nodes are in.
  axis.Positions.push_back(position);
  axis.Widths.push_back(width);
}

// Puts a zero-width node at position 0 ahead of the others. Every existing node moves up by one
// index, so the caller has to raise LeadingNodeCount to match.
void InsertFrontNode(MeshAxisRecord& axis) {
  axis.Positions.insert(axis.Positions.begin(), 0.0);
  axis.Widths.insert(axis.Widths.begin(), 0.0);
}

// Leaves one node of width 1 centred on 0 between faces at -0.5 and 0.5. The refinement positions
// and sides collected for the axis are kept.
void ResetToUnitCell(MeshAxisRecord& axis) {
  axis.Origin = 0.0;
  axis.Length = axis.TotalLength = axis.InteriorLength = 1.0;
  axis.Positions = axis.InteriorPositions = {0.0};
  axis.Widths = {1.0};
  axis.Boundaries = {-0.5, 0.5};
  axis.NodeCount = 1;
}

}  // namespace

// The domain must be set first, since the presets scale with its size and the profile is placed by
// its thickness.
MessageList BulkMeshClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  if (Domain == nullptr) {
    messages.AddError(kNoDomain);
    return messages;
  }
  const double W = Domain->size[0], Lx = Domain->size[1], Ly = Domain->size[2];
  // Bounds from an earlier read must not outlive it, so all three axes start unbounded and only z
  // receives a profile again.
  for (MeshAxisRecord* axis : {&ZAxis, &XAxis, &YAxis})
    axis->StartStepProfile = axis->StepProfile = MeshAxisRecord::UnboundedProfile();
  // Only the error flag of the result is used; one general message stands in for the detailed
  // ones.
  if (ApplyDzProfile(*ReadSetting(settings, "dzProfile"), W, ZAxis).hasError) {
    ZAxis.StartStepProfile = ZAxis.StepProfile = MeshAxisRecord::UnboundedProfile();
    messages.AddError("problem with applying user-defined dzProfile, please check your profile for consistency");
    return messages;
  }
  Quality = ReadSetting(settings, "Quality")->textValue;
  double inflation = 0.0;
  if (Quality == "user") {
    SetSteps(ZAxis, {ReadSetting(settings, "dzmin")->doubleValue, ReadSetting(settings, "dzmax")->doubleValue});
    inflation = ReadSetting(settings, "inflation")->doubleValue;
    Resolution = ReadSetting(settings, "resolution")->intValue;
    const int32_t dimensions = Domain->dimensions;
    // Steps of an axis the domain does not have are not read, so that axis keeps the values it
    // had.
    if (dimensions > 1) {
      SetSteps(XAxis, {ReadSetting(settings, "dxmin")->doubleValue, ReadSetting(settings, "dxmax")->doubleValue});
      XAxis.EdgeStep = ReadSetting(settings, "dedgemin")->doubleValue;
    }
    if (dimensions > 2) {
      SetSteps(YAxis, {ReadSetting(settings, "dymin")->doubleValue, ReadSetting(settings, "dymax")->doubleValue});
      YAxis.EdgeStep = ReadSetting(settings, "dedgemin")->doubleValue;
    }
  } else {
    struct Preset {
      const char* name;
      AxisSteps z, x, y;
      double resolution, edge, inflation;
    };
    // Steps are in cm and mostly follow the subject's size: 'standard' with W = 0.018 allows z
    // steps up to 0.0012. The finer presets also cap the smallest in-plane step: for 'fine', Lx =
    // 0.1 gives min(0.00125, 5e-4) = 5e-4, while Lx = 0.02 gives 2.5e-4.
    const Preset presets[] = {
        {"coarse", {1e-4, 1.0}, {Lx / 20, 1.0}, {Ly / 20, 1.0}, 3, 0.002, 3.8},
        {"standard", {6e-5, W / 15}, {Lx / 40, Lx / 15}, {Ly / 40, Ly / 15}, 5, 5e-4, 3.2},
        {"fine", {3e-5, W / 25}, {std::min(Lx / 80, 5e-4), Lx / 25}, {std::min(Ly / 80, 5e-4), Ly / 25}, 8, 1e-4, 2.63},
        {"very-fine",
         {1.5e-5, W / 25},
         {std::min(Lx / 160, 1.5e-4), Lx / 25},
         {std::min(Ly / 160, 1.5e-4), Ly / 25},
         8,
         2e-5,
         2.63},
    };
    const Preset* preset = FindPreset(presets, Quality, messages);
    if (preset == nullptr) return messages;
    SetSteps(ZAxis, preset->z);
    SetSteps(XAxis, preset->x);
    SetSteps(YAxis, preset->y);
    Resolution = preset->resolution;
    XAxis.EdgeStep = YAxis.EdgeStep = preset->edge;
    inflation = preset->inflation;
  }
  // Half of the growth beyond 1 is kept: 3.2 becomes 2.1, and a setting of 1 still means equal
  // steps.
  Inflation = 1 + (inflation - 1) / 2;
  return messages;
}

MessageList DetailedMeshClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  // Cleared before anything can fail, so that SetUpNearSurfaceLayers cannot take its early return
  // on a mesh gridded with the former settings.
  Built = false;
  // A missing domain is no error here. The knots then lie at -depth and the recorded thickness is
  // 0, which still gives the right place after the skin set-up's shift.
  const double W = Domain != nullptr ? Domain->size[0] : 0.0;
  ZAxis.StartStepProfile = ZAxis.StepProfile = MeshAxisRecord::UnboundedProfile();
  messages.Merge(ApplyDzProfile(*ReadSetting(settings, "dzProfile"), W, ZAxis));
  if (messages.hasError) return messages;
  // The set-up shifts this copy by s - ProfileThickness, s being the meshed depth. With W = 0.018,
  // a knot at depth 1e-5 is kept as 0.01799 and moves to 9e-5 for s = 1e-4.
  StartStepProfileAsRead = ZAxis.StartStepProfile;
  ProfileThickness = W;
  Quality = ReadSetting(settings, "Quality")->textValue;
  double inflation = 0.0;
  if (Quality == "user") {
    SetSteps(ZAxis, {ReadSetting(settings, "dzmin")->doubleValue, ReadSetting(settings, "dzmax")->doubleValue});
    inflation = ReadSetting(settings, "inflation")->doubleValue;
    Resolution = ReadSetting(settings, "resolution")->intValue;
  } else {
    struct Preset {
      const char* name;
      AxisSteps z;
      // Inflation comes before resolution here, the reverse of the bulk presets, and the table
      // below is filled by position.
      double inflation, resolution;
    };
    const Preset presets[] = {{"coarse", {1.5e-7, 3e-5}, 1.83, 15},
                              {"standard", {5e-8, 1e-5}, 1.37, 30},
                              {"fine", {2e-8, 3e-6}, 1.29, 60},
                              {"very-fine", {5e-9, 1e-6}, 1.21, 120}};
    const Preset* preset = FindPreset(presets, Quality, messages);
    if (preset == nullptr) return messages;
    SetSteps(ZAxis, preset->z);
    inflation = preset->inflation;
    Resolution = preset->resolution;
  }
  ZAxis.BaseMaxStep = ZAxis.MaxStep;
  Inflation = 1 + (inflation - 1) / 2;
  return messages;
}

int32_t MeshClass::GetDimensions() const { return Domain != nullptr ? Domain->dimensions : 0; }

void MeshClass::GetColumnValues(int32_t i, int32_t j, double& first, double& second, double& third) const {
  first = second = third = 0.0;
  if (!NodeValuesAllocated) return;
  // Indices outside the column read as 0, so the lookups below need no range checks of their own.
  const auto value = [this, i, j](int32_t k) { return GetNodeValue3D({k, i, j}); };
  const int32_t L = ZAxis.LeadingNodeCount;
  // Without subcells or metal nodes L is 1 and the entries read are 0, 1 and 2. Entry 2 exists
  // because columns of this device type hold one entry more than there are nodes.
  if (Domain != nullptr && Domain->deviceType == DeviceTypeCode::EquivalentCircuit) {
    first = value(L - 1);
    third = value(L);
    second = value(L + 1);
    return;
  }
  // A rear metal node occupies index 0 and moves the surface node to 1.
  const bool rearMetal = Domain != nullptr && Domain->sides[0].HasMetalNode;
  first = value(rearMetal ? 1 : 0);
  second = value(L + ZAxis.InteriorNodeCount);
  // With L = 2 and five interior nodes this sums entries 2 to 6, and the second value above is
  // entry 7.
  for (int32_t k = L; k < L + ZAxis.InteriorNodeCount; ++k) third += value(k);
}

MessageList MeshClass::BuildGrids() {
  MessageList messages;
  if (Domain == nullptr) {
    messages.AddError(kNoDomain);
    return messages;
  }
  // The loops below append, so without clearing, a repeated call would enter every edge twice.
  for (MeshAxisRecord* axis : {&ZAxis, &XAxis, &YAxis}) {
    axis->RefinementPositions.clear();
    axis->RefinementSides.clear();
    axis->CircleExtents.clear();
  }
  for (int32_t s = 0; s < 6; ++s) {
    const DomainSideRecord& side = Domain->sides[static_cast<size_t>(s)];
    // In-plane axes: (x, y) for rear and front, (z, y) for west and east, (z, x) for south
    // and north.
    MeshAxisRecord& first = s < 2 ? XAxis : ZAxis;
    MeshAxisRecord& second = s < 4 ? YAxis : XAxis;
    first.CircleExtents.insert(first.CircleExtents.end(), side.circleXEdges.begin(), side.circleXEdges.end());
    second.CircleExtents.insert(second.CircleExtents.end(), side.circleYEdges.begin(), side.circleYEdges.end());
    // A J02 edge on either the rear or the front is enough to refine that end of the in-plane
    // axis.
    if (s < 2) {
      XAxis.RefineLowerEnd = XAxis.RefineLowerEnd || side.J02EdgeWest;
      XAxis.RefineUpperEnd = XAxis.RefineUpperEnd || side.J02EdgeEast;
      YAxis.RefineLowerEnd = YAxis.RefineLowerEnd || side.J02EdgeSouth;
      YAxis.RefineUpperEnd = YAxis.RefineUpperEnd || side.J02EdgeNorth;
    }
    for (double x : side.xEdges) {
      first.RefinementPositions.push_back(x);
      first.RefinementSides.push_back(s);
    }
    for (double y : side.yEdges) {
      second.RefinementPositions.push_back(y);
      second.RefinementSides.push_back(s);
    }
  }
  // The grid builder expects ascending positions; sorting in pairs keeps each side index with its
  // edge.
  for (MeshAxisRecord* axis : {&ZAxis, &XAxis, &YAxis}) SortPairsByX(axis->RefinementPositions, axis->RefinementSides);

  const double W = Domain->size[0];
  const DomainSideRecord& rear = Domain->sides[0];
  const DomainSideRecord& front = Domain->sides[1];
  ZAxis.LowerSide = &rear;
  ZAxis.UpperSide = &front;
  ZAxis.Origin = 0.0;
  ZAxis.Length = ZAxis.TotalLength = W;
  if (Domain->deviceType == DeviceTypeCode::EquivalentCircuit) {
    const double b = W - rear.NearSurfaceDepth - front.NearSurfaceDepth;
    ZAxis.InteriorLength = b;
    ZAxis.Positions.clear();
    ZAxis.Widths.clear();
    // Two equal halves represent the bulk: b = 0.016 gives centres 0.004 and 0.012, each 0.008
    // wide.
    AddNode(ZAxis, b / 4, b / 2);
    AddNode(ZAxis, 3 * b / 4, b / 2);
    ZAxis.LeadingNodeCount = 1;
    ZAxis.LowerSurfaceIndex = rear.HasMetalNode ? 1 : 0;
    if (rear.HasSubcell) {
      InsertFrontNode(ZAxis);
      InsertFrontNode(ZAxis);
      ZAxis.LeadingNodeCount += 2;
    }
    // Inserted after the subcell nodes so that the metal ends up outermost, at index 0. With both
    // present, LeadingNodeCount is 1 + 2 + 1 = 4.
    if (rear.HasMetalNode) {
      InsertFrontNode(ZAxis);
      ZAxis.LeadingNodeCount += 1;
    }
    if (front.HasSubcell) {
      AddNode(ZAxis, W, 0.0);
      AddNode(ZAxis, W, 0.0);
    }
    // Appended last for the same reason: the metal is the outermost node at the front.
    if (front.HasMetalNode) AddNode(ZAxis, W, 0.0);
    ZAxis.NodeCount = static_cast<int32_t>(ZAxis.Positions.size());
    ZAxis.InteriorNodeCount = 0;
    // This index fits the value column with its extra entry, not the node list: two bulk nodes
    // alone give 2, and so do two bulk nodes plus a front metal node (3 - 1).
    ZAxis.UpperSurfaceIndex = ZAxis.NodeCount - (front.HasMetalNode ? 1 : 0);
  } else if (Domain->deviceType == DeviceTypeCode::ResistiveWithoutBulk) {
    ZAxis.InteriorLength = W;
    ZAxis.Positions.clear();
    ZAxis.Widths.clear();
    AddNode(ZAxis, W / 2, W);
    ZAxis.LeadingNodeCount = 0;
    if (front.HasMetalNode) AddNode(ZAxis, W, 0.0);
    ZAxis.NodeCount = static_cast<int32_t>(ZAxis.Positions.size());
    // With no interior nodes GetColumnValues sums nothing, and its second value is entry 0, the
    // single bulk node.
    ZAxis.InteriorNodeCount = 0;
  } else {
    // On an error the function returns before the counts below are updated.
    messages.Merge(BuildAxisGrid(ZAxis, Resolution, Inflation));
    if (messages.hasError) return messages;
  }
  ElementCount = NodeCountZ = ZAxis.NodeCount;
  ResetToUnitCell(XAxis);
  ResetToUnitCell(YAxis);
  NodeCountX = NodeCountY = 1;
  return messages;
}
