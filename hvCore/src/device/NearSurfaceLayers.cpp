// The layer mesh of a detailed skin: the meshed layers (near-surface region, semiconductor
// layers) gridded from the bulk interface (z = 0) to the outer surface, node states with the
// local doping of the layer profiles, and the face records; the first unmeshed layer beyond
// the last meshed one (transport film, insulator) is folded into the outermost face.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "device/SkinFeatureClass.h"

namespace {

// The lower end of a skin mesh: no skin, metal or subcell, not refined.
const DomainSideRecord& OpenEnd() {
  static const DomainSideRecord side;
  return side;
}

// The outer end of a skin mesh: refined, with one zero-width end node that the set-up drops.
const DomainSideRecord& OuterSurface() {
  static const DomainSideRecord side = [] {
    DomainSideRecord record;
    record.HasSkin = true;
    record.NearSurfaceDepth = 0.0;
    return record;
  }();
  return side;
}

bool IsMeshed(const SkinLayerClass& layer) { return layer.type == "near-surface" || layer.type == "semiconductor"; }

std::string InSkin(const SkinFeatureClass& skin) { return "in skin '" + skin.Name + "': "; }

// Both step profiles of z rebuilt from the profile as read with its knots moved by shift: the
// start steps at the knots, the growing steps half a step earlier.
MessageList ShiftStepProfiles(MeshAxisRecord& z, const SplineClass& asRead, double shift) {
  MessageList messages;
  const std::vector<double> x = asRead.GetX(), y = asRead.GetY();
  std::vector<double> knots(x.size()), earlier(x.size());
  for (size_t k = 0; k < x.size() && k < y.size(); ++k) {
    knots[k] = x[k] + shift;
    earlier[k] = knots[k] - y[k] / 2;
  }
  SplineClass start, step;
  messages.Merge(start.Build(knots, y));
  if (messages.hasError) return messages;
  messages.Merge(step.Build(earlier, y));
  if (messages.hasError) return messages;
  z.StartStepProfile = std::move(start);
  z.StepProfile = std::move(step);
  return messages;
}

// The doping a node of the layer takes before ionisation: active and total densities.
struct NodeDoping {
  double NA = 0.0, ND = 0.0, NAtot = 0.0, NDtot = 0.0;
  bool operator==(const NodeDoping&) const = default;
};

// The node's doping from the layer's profiles over the node [d - w/2, d + w/2], d the depth
// below the layer's outer side, starting from the state's own (the layer's); the state's
// uniform doping when the layer's total profile is off.
NodeDoping DopingOfNode(const SemiconductorStateClass& state, const SkinLayerClass& layer, double d, double w) {
  const DopingProfileClass& total = layer.totalProfile;
  const DopingProfileClass& active = layer.activeProfile;
  NodeDoping doping{state.NA, state.ND, state.NAtot, state.NDtot};
  if (total.type.empty() || total.IsOff()) return {state.NA, state.ND, state.NA, state.ND};
  const double a = std::max(d - w / 2, 0.0), b = d + w / 2;
  const double Q = total.GetAverageDoping(a, b);
  const double R = !active.type.empty() && !active.IsOff() ? active.GetAverageDoping(a, b) : Q;
  if (total.nType == 1) {
    doping.NDtot = std::max(doping.ND, Q);
    doping.ND = std::max(doping.ND, R);
  } else {
    doping.NAtot = std::max(doping.NA, Q);
    doping.NA = std::max(doping.NA, R);
  }
  return doping;
}

// The equilibrium of the node at its doping. A node of the same layer and doping as the node
// before it (the inside of a box profile) takes that node's equilibrium instead of solving it
// again: both start from a copy of the layer's state, so the solve would repeat itself bit for
// bit; the copy keeps the solved values, their derivative records and the band-shift start.
MessageList SetNodeEquilibrium(SemiconductorStateClass& state, const NodeDoping& doping,
                               const SemiconductorStateClass* same) {
  if (same == nullptr) {
    state.SetDoping(doping.NA, doping.ND, doping.NAtot, doping.NDtot);
    return state.ComputeEquilibrium();
  }
  const int32_t code = state.NodeTypeCode, stackIndex = state.StackLayerIndex, skinIndex = state.SkinLayerIndex;
  state.CopyFrom(*same);
  state.NodeTypeCode = code;
  state.StackLayerIndex = stackIndex;
  state.SkinLayerIndex = skinIndex;
  state.Values = same->Values;
  std::copy(std::begin(same->Derivatives), std::end(same->Derivatives), std::begin(state.Derivatives));
  state.EquilibriumFresh = same->EquilibriumFresh;
  state.RestoreShiftStart(same->KeptShiftStart());
  return MessageList();
}

}  // namespace

MessageList SetUpNearSurfaceLayers(DetailedMeshClass& M, SkinFeatureClass& S) {
  MessageList messages;
  M.Contacted = false;
  if (M.Built && !S.HasChanged() && !M.HasChanged()) return messages;
  M.Built = false;
  if (M.Domain == nullptr) {
    messages.AddError("internal: the layer mesh of skin '" + S.Name + "' has no domain");
    return messages;
  }
  const DomainClass& domain = *M.Domain;
  const double W = domain.size[0];
  const std::vector<SkinLayerClass*>& layers = S.electricalLayers;
  if (layers.empty() || layers.front() == nullptr || !IsMeshed(*layers.front())) {
    messages.AddError(InSkin(S) + "for a detailed skin, the first layer must be of 'near-surface' type");
    return messages;
  }
  M.FreeResources();
  M.FaceRecords.clear();
  M.NodeStates.clear();

  MeshAxisRecord& z = M.ZAxis;
  M.LayerNames.clear();
  z.RefinementPositions.clear();
  z.RefinementSides.clear();
  z.LocalSteps.clear();
  z.CircleExtents.clear();
  z.LowerSide = &OpenEnd();
  z.UpperSide = &OuterSurface();
  const double savedMinStep = z.MinStep;
  M.LayerObjects = layers;

  // Meshed thickness s and the refinement points of the meshed layers.
  double s = 0.0;
  std::vector<double> depths, steps;
  for (SkinLayerClass* L : layers) {
    if (IsMeshed(*L)) {
      const double t = L->type == "near-surface" ? S.skinDepth : L->thickness;
      if (s > 0.0) {
        z.RefinementPositions.push_back(s);
        z.RefinementSides.push_back(4);
        z.LocalSteps.push_back(0.0);
      }
      L->GetJunctionDepths(depths, steps);
      for (size_t k = 0; k < depths.size(); ++k) {
        z.RefinementPositions.push_back(s + t - depths[k]);
        z.RefinementSides.push_back(4);
        z.LocalSteps.push_back(steps[k]);
      }
      s += t;
    }
    M.LayerNames.push_back(L->name);
    const std::string& barrier = L->interface.barrierHeightType;
    if (M.Quality != "user" && ((!barrier.empty() && barrier != "flat-bands") || L->surface.fixedCharge != 0.0))
      z.MinStep /= 10;
  }
  if (!(s > 0.0)) {
    z.MinStep = savedMinStep;
    messages.AddError(InSkin(S) + "the near-surface depth must be positive to mesh the detailed skin");
    return messages;
  }

  z.Origin = 0.0;
  z.Length = z.TotalLength = s;
  // The knots lie at W - depth for the thickness of the read: the solved skin's domain takes the
  // skin's depth as its thickness only after the skin was read.
  messages.Merge(ShiftStepProfiles(z, M.StartStepProfileAsRead, s - M.ProfileThickness));
  if (messages.hasError) {
    z.MinStep = savedMinStep;
    return messages;
  }
  z.LimitMaxStep = true;
  messages.Merge(BuildAxisGrid(z, M.Resolution, M.Inflation));
  z.MinStep = savedMinStep;
  if (messages.hasError) return messages;
  if (z.NodeCount < 2 || z.Widths.back() != 0.0) {
    messages.AddError("internal: the layer mesh of skin '" + S.Name + "' lacks its outer end node");
    return messages;
  }
  z.Positions.pop_back();
  z.Widths.pop_back();
  z.NodeCount -= 1;
  const int32_t n = z.NodeCount;
  M.ElementCount = M.NodeCountZ = n;
  M.NodeCountX = M.NodeCountY = 1;

  // Fresh states and faces; the lists are sized once, so the references into them hold.
  M.SkinNodeStates.clear();
  M.SkinNodeStates.resize(static_cast<size_t>(n));
  M.SkinFaceRecords.assign(static_cast<size_t>(n) + 1, AnalyticBandBendingRecord());
  for (AnalyticBandBendingRecord& face : M.SkinFaceRecords) face.Kind = AnalyticBandBendingRecord::KindInterior;
  M.NodeStates.assign(static_cast<size_t>(n), nullptr);
  M.FaceRecords.assign(static_cast<size_t>(n) + 1, nullptr);
  M.LayerStarts.assign(layers.size(), 0.0);

  const int32_t side = S.geometry.Side;
  size_t l = 0, previousLayer = 0;
  NodeDoping previousDoping;
  double E = S.skinDepth;
  layers[0]->startPosition = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const size_t I = static_cast<size_t>(i);
    SemiconductorStateClass& state = M.SkinNodeStates[I];
    AnalyticBandBendingRecord& face = M.SkinFaceRecords[I];
    if (E < z.Positions[I]) {
      if (l + 1 >= layers.size() || !IsMeshed(*layers[l + 1])) {
        messages.AddError("internal: a node of skin '" + S.Name + "' lies beyond its meshed layers");
        return messages;
      }
      ++l;
      SkinLayerClass& next = *layers[l];
      next.startPosition = M.LayerStarts[l] = E;
      E += next.thickness + (next.interface.insulatorEnabled ? next.interface.insulatorThickness : 0.0);
      state.CopyFrom(next.state);
      messages.Merge(face.Init(&M.SkinNodeStates[I - 1], &state, AnalyticBandBendingRecord::SideSemiconductor,
                               AnalyticBandBendingRecord::SideSemiconductor, &next.interface));
      if (messages.hasError) return messages;
    } else {
      state.CopyFrom(layers[l]->state);
      face.Kind = AnalyticBandBendingRecord::KindInterior;
    }
    SkinLayerClass& layer = *layers[l];
    state.NodeTypeCode = 1;
    state.StackLayerIndex = state.SkinLayerIndex = static_cast<int32_t>(l);
    state.LifetimeCurve = domain.bulkState.LifetimeCurve;
    state.SplitIntrinsic = domain.bulkState.SplitIntrinsic;
    const double position = z.Positions[I], width = z.Widths[I];
    const NodeDoping doping = DopingOfNode(state, layer, E - position, width);
    const bool same = i > 0 && l == previousLayer && doping == previousDoping;
    messages.Merge(SetNodeEquilibrium(state, doping, same ? &M.SkinNodeStates[I - 1] : nullptr));
    if (messages.hasError) return messages;
    previousLayer = l;
    previousDoping = doping;
    if (side == 1) {
      state.Depth = s - position;
    } else if (side == 0) {
      state.Depth = layer.type == "near-surface" ? W - s + position : s - position;
    } else {
      state.Depth = layer.state.Depth;
    }
    state.SurfaceRef = nullptr;
    if (i == n - 1) {
      state.SurfaceRef = &layer.surface;
      if (l + 1 < layers.size()) {
        SkinLayerClass& beyond = *layers[l + 1];
        beyond.startPosition = M.LayerStarts[l + 1] = E;
        AnalyticBandBendingRecord& outer = M.SkinFaceRecords[static_cast<size_t>(n)];
        outer.SetInterfaceParameters(width, beyond);
        messages.Merge(outer.Init(&state, &beyond.state, state.NodeTypeCode,
                                  beyond.conductionType == 1 ? AnalyticBandBendingRecord::SideNType
                                                             : AnalyticBandBendingRecord::SidePType,
                                  &beyond.interface));
        if (messages.hasError) return messages;
        if (layer.surface.fixedCharge != 0.0) {
          messages.AddError(InSkin(S) + "FixedCharge can only be defined for the last layer");
          return messages;
        }
      }
    }
    M.NodeStates[I] = &state;
    M.FaceRecords[I] = &face;
  }
  // Layers beyond the folded one follow in stack order.
  for (size_t j = l + 2; j < layers.size(); ++j) {
    const SkinLayerClass& below = *layers[j - 1];
    layers[j]->startPosition = M.LayerStarts[j] = M.LayerStarts[j - 1] + below.thickness;
  }

  AnalyticBandBendingRecord& outer = M.SkinFaceRecords[static_cast<size_t>(n)];
  M.FaceRecords[static_cast<size_t>(n)] = &outer;
  SemiconductorStateClass& first = M.SkinNodeStates.front();
  messages.Merge(M.SkinFaceRecords.front().Init(nullptr, &first, AnalyticBandBendingRecord::SideNone,
                                                first.NodeTypeCode, nullptr));
  if (messages.hasError) return messages;
  if (outer.Kind == AnalyticBandBendingRecord::KindInterior) {
    SemiconductorStateClass& last = M.SkinNodeStates.back();
    messages.Merge(outer.Init(&last, nullptr, last.NodeTypeCode, AnalyticBandBendingRecord::SideContact, nullptr));
    if (messages.hasError) return messages;
    outer.FixedCharge = layers[l]->surface.fixedCharge;
  }
  M.RearTerminalCode = 2;
  M.FrontTerminalCode = layers.back()->conductionType == 1 ? 1 : 0;
  outer.TerminalCode = M.FrontTerminalCode;

  z.InteriorPositions = z.Positions;
  z.InteriorNodeCount = n;
  M.Built = true;
  return messages;
}
