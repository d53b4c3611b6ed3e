#pragma once
// Detailed solves of a skin in closed form, for the presolve's tests: a layer stack whose
// terminal current at the boundary shift x is J(x) = (x - x0)/rho + a (x - x0)^3 with
// x0 = offset*V, whose dark recombination is J0 E(V/Vt) (E(x) = exp(x) - 1) and whose light
// recombination adds the uncollected share of the mesh's generation, and whose sheet
// conductance is sigma times the skin depth. The presolve must recover these exactly, and
// the counters show which solves it ran.
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/SkinFeatureClass.h"
#include "electrical/SkinDetailedSolves.h"

struct ClosedFormSkin {
  double J0 = 2e-14;         // A/cm2 at the record's ni
  double rho = 0.05;         // Ohm cm2
  double cubic = 1e3;        // A/(cm2 V3)
  double offset = 2e-4;      // x0 per volt of V
  double uncollected = 0.1;  // share of the generation that recombines in the light
  double sigma = 400.0;      // S/cm of the same-type part
  double ni1 = 9.65e9;       // cm-3 at the bulk-side element
  double Vt = 300.0 * 1.38065e-23 / 1.602176e-19;
  double step = 0.0;         // A/cm2: a jump of the current at x0, so no root exists
  double noise = 0.0;        // A/cm2: rounding-like noise of the current, a hash of x's bits
  int darkWarnings = 0;      // this many non-fresh dark solves report a warning
};

struct SolveCounters {
  int light = 0, dark = 0, darkFresh = 0, rebuilds = 0;
  std::vector<double> lightVoltages, lightShifts;
  double voltageScale = 0.0;
};

class ClosedFormSkinSolves : public SkinDetailedSolves {
 public:
  ClosedFormSkinSolves(ClosedFormSkin model, std::shared_ptr<SolveCounters> counters)
      : model_(model), counters_(std::move(counters)) {}
  std::unique_ptr<SkinDetailedSolves> Clone() const override {
    return std::make_unique<ClosedFormSkinSolves>(*this);
  }
  MessageList Rebuild(SkinFeatureClass& skin) override {
    ++counters_->rebuilds;
    depth_ = skin.skinDepth;
    skin_ = &skin;
    return {};
  }
  void SetVoltageScale(double V) override { counters_->voltageScale = V; }
  MessageList SolveLight(double V, double x, int32_t, double& current) override {
    ++counters_->light;
    counters_->lightVoltages.push_back(V);
    counters_->lightShifts.push_back(x);
    const double d = x - model_.offset * V;
    current = d / model_.rho + model_.cubic * d * d * d + (d >= 0.0 ? model_.step : -model_.step);
    const uint64_t hash = std::bit_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    current += model_.noise * (2.0 * static_cast<double>(hash >> 11) * 0x1p-53 - 1.0);
    lightV_ = V;
    return {};
  }
  MessageList SolveDark(double V, double, bool fresh) override {
    MessageList messages;
    ++counters_->dark;
    if (fresh) ++counters_->darkFresh;
    if (!fresh && counters_->dark <= model_.darkWarnings) messages.AddWarning("dark solve struggled");
    darkV_ = V;
    return messages;
  }
  double Recombination(bool dark) const override {
    const double V = dark ? darkV_ : lightV_;
    const double R = model_.J0 * std::expm1(V / model_.Vt);
    if (dark || skin_ == nullptr) return R;
    return R + model_.uncollected * skin_->detailedMesh.SumNodeValues();
  }
  double MeshSheetConductance(int32_t, int32_t& lastLayer) const override {
    lastLayer = 0;
    return model_.sigma * depth_;
  }
  double FirstElementIntrinsicDensity() const override { return model_.ni1; }

 private:
  ClosedFormSkin model_;
  std::shared_ptr<SolveCounters> counters_;
  SkinFeatureClass* skin_ = nullptr;
  double depth_ = 0.0;
  double lightV_ = 0.0, darkV_ = 0.0;
};
