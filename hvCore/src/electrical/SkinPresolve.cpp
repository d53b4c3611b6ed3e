// Presolve of a detailed skin: the boundary-shift search on the light solve, the dark
// repetition, the reduction to lumped parameters and the tables over voltage (and boundary
// shift) that stand for them.
//
// Reduction: rhoVertical = x / J for a non-zero target current; the sheet conductance of the
// part of the stack with the skin's conduction type; with the skin's generation G and the
// recombination integrals R of the light and dark solves (A/cm2),
// colleff = (G - (Rlight - Rdark)) / G and J0 = m Rdark / E(V / Vt) (ni / ni1)^2, m the texture
// multiplier, E(x) = exp(x) - 1, ni1 the intrinsic density at the bulk-side element.
#include <cmath>
#include <limits>

#include "electrical/SkinModelRecord.h"
#include "foundation/EquationSolverClass.h"
#include "foundation/LoggerClass.h"

namespace {

std::string ParameterizationFailed(const std::string& name) {
  return "internal: parameterization of skin '" + name + "' failed, please report bug";
}

}  // namespace

std::string SkinModelRecord::SkinName() const { return skin != nullptr ? skin->Name : std::string(); }

MessageList SkinModelRecord::Presolve(double Vpresolve, double Voperating, int32_t verbosity) {
  MessageList messages;
  if (!isDetailed) return messages;
  const std::string name = SkinName();
  if (!(Vpresolve > 0.0) || !std::isfinite(Vpresolve)) {
    messages.AddError("the presolve voltage of skin '" + name +
                      "' must be positive; check 'Solver.Electrical.VocGuess'");
    return messages;
  }
  if (!detailedSolves) {
    messages.AddError("internal: no detailed solver for skin '" + name + "'");
    return messages;
  }
  useSeff = false;
  J02 = 0.0;
  detailedSolves->SetVoltageScale(Vpresolve);

  if (presolveMode == 0) {
    if (!presolved || Vpresolve != lastPresolveVoltage || generationChanged) {
      if (verbosity >= 1)
        GlobalLogger.Print("presolving skin '" + name + " @ " + FormatNumberDigits(Vpresolve, 4) + " V ...");
      MessageList solve = SolveDetailed(Vpresolve, 0.0);
      if (solve.hasError) {
        messages.Merge(solve);
        return messages;
      }
      if (solve.hasWarning) {
        solve.ClearWarnings();
        solve.AddWarning("convergence dificulty during presolving detailed skin '" + name +
                         ", skin properties may be not accurate");
      }
      messages.Merge(solve);
      if (verbosity >= 1) {
        std::string line = "Rsheet = " + FormatNumberDigits(Rsheet, 4) + " Ohm, J0skin = " +
                           FormatNumberDigits(J0 * 1e15, 4) + " fA/cm2, J0skin_over_ni2 = " +
                           FormatNumberDigits(J0 / (ni * ni), 4) + " Acm4, ";
        if (rhoVertical > 0.0) line += "rhoskin = " + FormatNumberDigits(rhoVertical * 1000.0, 4) + " mOhmcm2, ";
        line += "colleff = " + FormatNumberDigits(colleff * 100.0, 4) + " %";
        GlobalLogger.Print(line);
        GlobalLogger.Print("presolving skin '" + name + "' finished");
      }
    }
  } else if (presolveMode == 1) {
    if (!presolved || generationChanged) {
      const double s = 0.01 / tableStepDivisor;
      std::vector<double> grid;
      for (int k = -2; k <= 2; ++k) grid.push_back(Voperating + k * s);
      messages.Merge(voltageTable.Init(grid, s, TableRowVoltage, this));
      if (messages.hasError) return messages;
    }
  } else if (presolveMode == 2) {
    if (!presolved || generationChanged) {
      const double t = 0.01 / tableStepDivisor;
      std::vector<double> voltages;
      for (int k = -2; k <= 2; ++k) voltages.push_back(Voperating + k * t);
      couplingTable.Clear();
      messages.Merge(couplingTable.Init({-2.0 * t, -t, t, 2.0 * t}, voltages, Vpresolve / tableStepDivisor, t,
                                        TableValueVoltageGeneration, this));
      if (messages.hasError) return messages;
      couplingTable.AdaptiveStep = true;
      couplingTable.MinStepU = t;
      couplingTable.StepFactorU = 0.001 / tableStepDivisor;
      couplingTable.AvoidZero = true;
    }
  } else {
    messages.AddError("internal: unknown presolve mode of skin '" + name + "'");
    return messages;
  }
  lastPresolveVoltage = Vpresolve;
  presolved = true;
  return messages;
}

MessageList SkinModelRecord::SolveDetailed(double V, double targetCurrent) {
  MessageList messages;
  solveFlag = 0;
  if (targetCurrent == lastTargetCurrent && V == lastSolveVoltage && !generationChanged) return messages;
  const std::string name = SkinName();
  // J0 = R / E(V / Vt) does not exist at V = 0, and a zero step bound could not move.
  if (V == 0.0 || !std::isfinite(V)) {
    messages.AddError(ParameterizationFailed(name));
    return messages;
  }
  if (!detailedSolves) {
    messages.AddError("internal: no detailed solver for skin '" + name + "'");
    return messages;
  }
  lastTargetCurrent = targetCurrent;
  lastSolveVoltage = V;
  voltage = V;
  if (!presolved) boundaryShift = targetCurrent > 0.0 ? 1e-5 : -1e-5;

  EquationSolverClass search;
  search.MaxIterations = 100;
  // A current within 1e-10 A/cm2 of the target ends the search: the shift is then known to
  // about 1e-11 V, and a relative step bound on a shift of some 1e-5 V would only ask for
  // further light solves at the rounding level of the current, which may wander off again.
  search.ToleranceY = 1e-10;
  search.ToleranceX = std::numeric_limits<double>::infinity();
  search.ReturnBestMatch = true;
  search.AbsoluteStep = true;
  search.InitialStep = 9e-6;
  search.MaxStep = std::abs(V) / 50.0;
  search.StepGrowth = 2.0;
  search.SplineSteps = true;
  search.WholeHistory = true;
  search.Verbose = false;
  double x = boundaryShift;
  messages.Merge(search.Solve(BoundaryCurrentAt, x, targetCurrent, -V, 2.0 - V, this));
  if (messages.hasError) return messages;
  boundaryShift = x;
  // The search returns the best point that met its tolerance, solved again, or else silently
  // its newest point when it runs out of iterations.
  if (std::abs(current - targetCurrent) > 1e-10) messages.AddWarning("maximum number of iterations reached");

  if (skin != nullptr && skin->detailedMesh.SumNodeValues() > 0.0) {
    MessageList dark = detailedSolves->SolveDark(V, boundaryShift, false);
    if (dark.hasWarning || dark.hasError) {
      // Retried once on a dark solver built anew; the failed attempt's messages go.
      messages.Clear();
      dark = detailedSolves->SolveDark(V, boundaryShift, true);
      if (dark.hasError) {
        messages.Merge(dark);
        return messages;
      }
    }
    messages.Merge(dark);
  }
  messages.Merge(ExtractParameters());
  return messages;
}

double SkinModelRecord::BoundaryCurrentAt(double x, void* data, MessageList& messages) {
  auto& record = *static_cast<SkinModelRecord*>(data);
  messages.ClearWarnings();
  messages.Merge(record.SolveAtBoundaryShift(x));
  return record.current;
}

MessageList SkinModelRecord::SolveAtBoundaryShift(double x) {
  MessageList messages;
  if (!detailedSolves) {
    messages.AddError("internal: no detailed solver for skin '" + SkinName() + "'");
    return messages;
  }
  // The search may ask for the point it has just solved; the solve would only repeat itself.
  if (lightSolveValid && !generationChanged && x == lastLightShift && voltage == lastLightVoltage) {
    current = lastLightCurrent;
    return messages;
  }
  lightSolveValid = false;
  double J = 0.0;
  messages.Merge(detailedSolves->SolveLight(voltage, x, solveFlag, J));
  if (messages.hasError) return messages;
  current = J;
  generationChanged = false;
  lightSolveValid = true;
  lastLightShift = x;
  lastLightVoltage = voltage;
  lastLightCurrent = J;
  return messages;
}

MessageList SkinModelRecord::ExtractParameters() {
  MessageList messages;
  if (!detailedSolves || skin == nullptr) {
    messages.AddError("internal: no detailed solver for skin '" + SkinName() + "'");
    return messages;
  }
  rhoVertical = lastTargetCurrent != 0.0 ? boundaryShift / current : 0.0;

  // Sheet conductance of the part with the skin's conduction type: the mesh, then the layers
  // outside the mesh from the outermost inwards.
  int32_t lastLayer = -1;
  const double meshPart = detailedSolves->MeshSheetConductance(polarity, lastLayer);
  double outerPart = 0.0;
  const std::vector<SkinLayerClass*>& layers = skin->electricalLayers;
  for (int32_t j = static_cast<int32_t>(layers.size()) - 1; j > lastLayer; --j) {
    const SkinLayerClass& layer = *layers[static_cast<size_t>(j)];
    if (layer.conductionType != polarity) break;
    outerPart += 1.0 / layer.sheetResistance;
  }
  if (!hasSubcell) {
    Rsheet = 1.0 / (meshPart + outerPart);
  } else if (layers.size() > 1 && layers[1]->type == "transport" && layers[1]->conductionType == polarity) {
    RsheetBelowSubcell = 1.0 / (1.0 / layers[1]->sheetResistance + meshPart);
  }

  const double G = skin->detailedMesh.SumNodeValues();
  const double Rlight = detailedSolves->Recombination(false);
  double R = Rlight;
  if (G > 0.0) {
    const double Rdark = detailedSolves->Recombination(true);
    colleff = (G - (Rlight - Rdark)) / G;
    R = Rdark;
  } else {
    colleff = 1.0;
  }
  const double ni1 = detailedSolves->FirstElementIntrinsicDensity();
  J0 = J0Multiplier * R / std::expm1(voltage / Vt) * (ni * ni) / (ni1 * ni1);

  for (double value : {rhoVertical, colleff, J0, Rsheet})
    if (!std::isfinite(value)) {
      messages.AddError(ParameterizationFailed(SkinName()));
      break;
    }
  return messages;
}

MessageList SkinModelRecord::TableRowVoltage(void* data, double V, std::vector<double>& row) {
  auto& record = *static_cast<SkinModelRecord*>(data);
  MessageList local = record.SolveDetailed(V, 0.0);
  if (!local.hasError) row = {record.J0, record.colleff, record.Rsheet};
  MessageList messages;
  messages.Merge(local);
  return messages;
}

MessageList SkinModelRecord::TableValueVoltageGeneration(void* data, double x, double V, std::vector<double>& row) {
  auto& record = *static_cast<SkinModelRecord*>(data);
  MessageList messages;
  record.voltage = V;
  record.boundaryShift = x;
  messages.Merge(record.SolveAtBoundaryShift(x));
  if (messages.hasError) return messages;
  messages.Merge(record.ExtractParameters());
  if (messages.hasError) return messages;
  row = {record.rhoVertical, record.J0, record.colleff, record.Rsheet, record.current};
  return messages;
}
