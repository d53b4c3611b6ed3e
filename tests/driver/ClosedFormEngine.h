#pragma once
// An engine whose results are closed-form functions of two double settings, for tests of
// the optimiser: p = Domain.Wz in um and q = Bulk.BackgroundDoping.NA / 1e16 cm-3.
//   scalar "Wz" = p (um), "Product" = p q (mV), "Hill" = 1 - ((p - 150)/100)^2 (V),
//   "Temp" = Thermal.T (K), curves "Decay/X" = 0, 0.1, ..., 1 (V) and "Decay/Y" = p exp(-q x) (mA/cm2).
#include <cmath>
#include <string>
#include <vector>

#include "driver/hvSingleSimBaseClass.h"
#include "results/ResultSet.h"

class ClosedFormEngine : public hvSingleSimBaseClass {
 public:
  static constexpr double kNAUnit = 1e16;  // cm-3 per unit of q
  int runCalls = 0;
  bool onceScalar = false;  // the first run alone also writes the scalar "Once"
  std::vector<double> pSeen, qSeen;
  // A copy of the tree the engine last read, whose values the runs use.
  ParameterClass readTree;

  MessageList ReadSettings(ParameterClass& settings) override {
    readTree = settings;
    return {};
  }

  static std::vector<double> Xs() {
    std::vector<double> x;
    for (int k = 0; k <= 10; ++k) x.push_back(0.1 * k);
    return x;
  }
  static double Y(double p, double q, double x) { return p * std::exp(-q * x); }
  static double Hill(double p) { return 1.0 - std::pow((p - 150.0) / 100.0, 2); }

  MessageList RunSimulation(ResultSet& results, int) override {
    ++runCalls;
    const ParameterClass* wz = readTree.FindNode("Domain.Wz");
    const ParameterClass* na = readTree.FindNode("Bulk.BackgroundDoping.NA");
    if (wz == nullptr || na == nullptr) return MessageListWithError("closed-form engine: settings missing");
    const double p = wz->doubleValue * 1e4, q = na->doubleValue / kNAUnit;
    pSeen.push_back(p);
    qSeen.push_back(q);
    SetScalarResult(results.Scalars.Scalar("Wz"), p, "um", "Main", "wafer thickness");
    SetScalarResult(results.Scalars.Scalar("Product"), p * q, "mV", "Main", "p q");
    SetScalarResult(results.Scalars.Scalar("Hill"), Hill(p), "V", "Main", "a hill in p");
    if (const ParameterClass* T = readTree.FindNode("Thermal.T"))
      SetScalarResult(results.Scalars.Scalar("Temp"), T->doubleValue, "K", "Main", "temperature");
    if (onceScalar && runCalls == 1) SetScalarResult(results.Scalars.Scalar("Once"), 1.0, "V", "Main", "first run");
    std::vector<double> y;
    for (const double x : Xs()) y.push_back(Y(p, q, x));
    SetCurveResult(results.Curves.Curve("Decay/X"), Xs(), "V", "Decay", "x");
    SetCurveResult(results.Curves.Curve("Decay/Y"), y, "mA/cm2", "Decay", "p exp(-q x)");
    results.hasResults = true;
    return {};
  }
};
