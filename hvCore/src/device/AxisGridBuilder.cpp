// The axis grid builder: breakpoints at feature edges, step bounds per segment and graded
// runs that grow geometrically from refined points toward segment midpoints.
#include <algorithm>
#include <cmath>
#include <set>

#include "device/DomainSideRecord.h"
#include "device/MeshClass.h"

std::string NodeCountLimitText() {
  return "the mesh needs more than 1000000 nodes along one axis; check the mesh settings 'Quality', 'dzmin', "
         "'dzmax', 'dxmin', 'dxmax', 'dymin' and 'dymax'";
}

MessageList MeshAxisRecord::GradeSegment(double from, double to, double startStep, double stepLimit,
                                         double inflation) {
  MessageList messages;
  const double T = MergeTolerance;
  const double D = std::fabs(to - from);
  const double s = from <= to ? 1.0 : -1.0;
  const size_t room = Positions.size() < static_cast<size_t>(MaxAxisNodeCount)
                          ? static_cast<size_t>(MaxAxisNodeCount) - Positions.size()
                          : 0;
  std::vector<double> p, w;  // offsets from 'from' and widths
  const double h = std::min(startStep, StartStepProfile.EvaluateLinear(from));
  if (D <= 1.33 * h + T) {
    p = {D / 2};
    w = {D};
  } else if (D <= 2.5 * h + T) {
    p = {h / 2, h + (D - h) / 2};
    w = {h, D - h};
  } else if (D <= 3.66 * h + T) {
    const double c = (D - h) / 2;
    p = {h / 2, h + c / 2, h + 1.5 * c};
    w = {h, c, c};
  } else {
    double xc = from + s * h / 2;
    double hn = std::min(startStep * inflation, stepLimit);
    hn = std::min(hn, StepProfile.EvaluateLinear(xc));
    double E = (hn + h) / 2;
    p = {h / 2};
    w = {h};
    while (p.back() + w.back() < D) {
      // A step that does not grow (zero or broken bounds) would append forever; the node
      // limit ends it.
      if (p.size() >= room) {
        messages.AddError(NodeCountLimitText());
        return messages;
      }
      const double previousEnd = p.back() + w.back() / 2;
      p.push_back(p.back() + E);
      w.push_back(2 * E - w.back());
      xc += s * E;
      // The next step would be the new width grown once, within the step limit and the
      // profile; a rest shorter than that is split into two equal nodes, which then neither
      // grow faster than the inflation nor exceed the step limit.
      const double K =
          std::max(w.back(), std::min({w.back() * inflation, stepLimit, StepProfile.EvaluateLinear(xc)}));
      if (D - (p.back() + w.back() / 2) < K) {
        // The rest after the previous node is split into two equal nodes ending at D.
        const double R = (D - previousEnd) / 2;
        p.back() = previousEnd + R / 2;
        w.back() = R;
        p.push_back(previousEnd + 1.5 * R);
        w.push_back(R);
      }
      // The next centre spacing E makes the next width 2E - w(last); bounding E by the mean
      // of the last width and the step limit keeps every width within the limit, where a
      // bound on E alone lets the widths alternate around it.
      E = std::min(E * inflation, stepLimit);
      E = std::min(E, (w.back() + std::min(stepLimit, StepProfile.EvaluateLinear(xc))) / 2);
    }
  }
  if (p.size() > room) {
    messages.AddError(NodeCountLimitText());
    return messages;
  }
  if (s > 0) {
    for (size_t i = 0; i < p.size(); ++i) {
      Positions.push_back(from + p[i]);
      Widths.push_back(w[i]);
    }
  } else {
    for (size_t i = p.size(); i-- > 0;) {
      Positions.push_back(from - p[i]);
      Widths.push_back(w[i]);
    }
  }
  return messages;
}

namespace {

// One breakpoint of the interior: its coordinate, the sides whose features put it there
// (-1 for the interior ends) and its local step wish (0 for none).
struct Breakpoint {
  double x = 0.0;
  std::set<int32_t> sides;
  double localStep = 0.0;
};

std::vector<Breakpoint> CollectBreakpoints(const MeshAxisRecord& axis, double xs, double xe) {
  const double T = axis.MergeTolerance;
  std::vector<Breakpoint> points{{xs, {-1}, 0.0}};
  for (size_t k = 0; k < axis.RefinementPositions.size(); ++k) {
    const double p = axis.RefinementPositions[k];
    const int32_t side = k < axis.RefinementSides.size() ? axis.RefinementSides[k] : -1;
    const double local = k < axis.LocalSteps.size() ? axis.LocalSteps[k] : 0.0;
    if (p > points.back().x + T && p < xe - T)
      points.push_back({p, {side}, local});
    else
      points.back().sides.insert(side);
  }
  points.push_back({xe, {-1}, 0.0});
  return points;
}

bool ShareASide(const std::set<int32_t>& a, const std::set<int32_t>& b) {
  return std::any_of(a.begin(), a.end(), [&b](int32_t side) { return b.count(side) > 0; });
}

}  // namespace

MessageList BuildAxisGrid(MeshAxisRecord& axis, double resolution, double inflation) {
  MessageList messages;
  static const DomainSideRecord kNoSide;
  const DomainSideRecord& lower = axis.LowerSide != nullptr ? *axis.LowerSide : kNoSide;
  const DomainSideRecord& upper = axis.UpperSide != nullptr ? *axis.UpperSide : kNoSide;
  const double T = axis.MergeTolerance;
  const double r = resolution;
  // Subdomain sizes are floating-point sums, so the domain's ends are found within the
  // merge tolerance; an exact test would drop the end nodes of an edge subdomain.
  const bool atLower = std::fabs(axis.Origin) <= T;
  const bool atUpper = std::fabs(axis.Origin + axis.Length - axis.TotalLength) <= T;
  const double dL = atLower && lower.HasSkin ? lower.NearSurfaceDepth : 0.0;
  const double dU = atUpper && upper.HasSkin ? upper.NearSurfaceDepth : 0.0;
  const double xs = axis.Origin + dL;
  const double xe = axis.Origin + axis.Length - dU;
  axis.InteriorLength = xe - xs;
  const bool refinedLower = atLower && (lower.HasSkin || axis.RefineLowerEnd);
  const bool refinedUpper = atUpper && (upper.HasSkin || axis.RefineUpperEnd);

  axis.Positions.clear();
  axis.Widths.clear();
  axis.LowerSurfaceIndex = axis.UpperSurfaceIndex = -1;
  axis.LeadingNodeCount = atLower ? int32_t(lower.HasMetalNode) + int32_t(lower.HasSkin) : 0;
  const auto addNode = [&axis](double position, double width) {
    axis.Positions.push_back(position);
    axis.Widths.push_back(width);
  };
  if (atLower) {
    if (lower.HasMetalNode) addNode(axis.Origin, 0.0);
    if (lower.HasSubcell) {
      addNode(axis.Origin, 0.0);
      addNode(axis.Origin, 0.0);
      axis.LeadingNodeCount += 2;
    }
    if (lower.HasSkin) {
      addNode(axis.Origin + dL / 2, dL);
      axis.LowerSurfaceIndex = lower.HasMetalNode ? 1 : 0;
    }
  }

  if (axis.InteriorLength > 0) {
    const std::vector<Breakpoint> b = CollectBreakpoints(axis, xs, xe);
    const size_t n = b.size() - 1;  // segments
    std::vector<double> segMin(n), segMax(n);
    for (size_t k = 0; k < n; ++k) {
      const double m = (b[k].x + b[k + 1].x) / 2;
      bool inCircle = false;
      double e = 0.0;
      for (size_t c = 0; c + 1 < axis.CircleExtents.size(); c += 2) {
        if (axis.CircleExtents[c] < m && m < axis.CircleExtents[c + 1]) {
          inCircle = true;
          e = (axis.CircleExtents[c + 1] - axis.CircleExtents[c]) / (8 * r);
        }
      }
      if (inCircle) {
        segMax[k] = e;
        segMin[k] = std::min(axis.MinStep, e);
      } else {
        segMax[k] = axis.LimitMaxStep ? std::min(axis.MaxStep, axis.InteriorLength / r) : axis.MaxStep;
        segMin[k] = axis.MinStep;
      }
      const bool shared = k + 1 == n || k == 0 || ShareASide(b[k].sides, b[k + 1].sides);
      if (shared) {
        segMin[k] = std::min(segMin[k], (b[k + 1].x - b[k].x) / r);
      } else {
        // Half a segment between edges of different sides gets one, two or three nodes.
        const double d = (b[k + 1].x - b[k].x) / 2;
        if (d < 1.33 * segMin[k] + T)
          segMin[k] = std::min(segMin[k], d);
        else if (d < 2.5 * segMin[k] + T)
          segMin[k] = std::min(segMin[k], d / 2);
        else if (d < 3.66 * segMin[k] + T)
          segMin[k] = std::min(segMin[k], d / 3);
      }
    }
    for (size_t k = 0; k < n; ++k) {
      const double x0 = b[k].x, x1 = b[k + 1].x;
      double target = (x0 + x1) / 2;
      double hL = 0.0, hR = 0.0;
      if (k == 0) {
        if (refinedLower) {
          hL = std::min({segMin[k], axis.EdgeStep, axis.LowerEndStep});
        } else {
          hL = std::min(axis.MaxStep, axis.LowerEndStep);
          target = x0;
        }
      } else {
        hL = std::min(segMin[k - 1], segMin[k]);
      }
      if (k + 1 == n) {
        if (refinedUpper) {
          hR = std::min({segMin[k], axis.EdgeStep, axis.UpperEndStep});
        } else {
          hR = std::min(axis.MaxStep, axis.UpperEndStep);
          target = x1;
        }
      } else {
        hR = std::min(segMin[k], segMin[k + 1]);
      }
      if (b[k].localStep > 0) hL = std::min(hL, b[k].localStep / (2 * r));
      if (b[k + 1].localStep > 0) hR = std::min(hR, b[k + 1].localStep / (2 * r));
      const bool open = n == 1 && !refinedLower && !refinedUpper;
      if (open) {
        target = (x0 + x1) / 2;
        hL = std::min(hL, (x1 - x0) / 4);
        hR = std::min(hR, (x1 - x0) / 4);
      }
      if (k != 0 || refinedLower || open) {
        messages.Merge(axis.GradeSegment(x0, target, hL, segMax[k], inflation));
        if (messages.hasError) return messages;
      }
      if (k + 1 != n || refinedUpper || open) {
        messages.Merge(axis.GradeSegment(x1, target, hR, segMax[k], inflation));
        if (messages.hasError) return messages;
      }
    }
  }

  axis.InteriorNodeCount = static_cast<int32_t>(axis.Positions.size()) - axis.LeadingNodeCount;
  if (atUpper) {
    const double end = axis.Origin + axis.Length;
    if (upper.HasSkin) addNode(end - dU / 2, dU);
    if (upper.HasSubcell) {
      addNode(end, 0.0);
      addNode(end, 0.0);
    }
    if (upper.HasMetalNode) addNode(end, 0.0);
    if (upper.HasSkin)
      axis.UpperSurfaceIndex = static_cast<int32_t>(axis.Positions.size()) - int32_t(upper.HasMetalNode) - 1;
  }
  axis.NodeCount = static_cast<int32_t>(axis.Positions.size());
  const size_t first = static_cast<size_t>(axis.LeadingNodeCount);
  const size_t interior = static_cast<size_t>(std::max(axis.InteriorNodeCount, 0));
  axis.InteriorPositions.assign(axis.Positions.begin() + static_cast<std::ptrdiff_t>(first),
                                axis.Positions.begin() + static_cast<std::ptrdiff_t>(first + interior));
  axis.Boundaries.clear();
  for (size_t j = 0; j < interior; ++j) axis.Boundaries.push_back(axis.Positions[first + j] - axis.Widths[first + j] / 2);
  if (interior > 0)
    axis.Boundaries.push_back(axis.Boundaries.back() + axis.Widths[first + interior - 1]);
  else
    axis.Boundaries.push_back(xs);

  double sum = 0.0;
  for (double width : axis.Widths) sum += width;
  if (!(std::fabs(sum - axis.Length) <= axis.Length / 1e6)) messages.AddError("internal: inconsistent coordinates");
  return messages;
}
