// The skin model record: initialisation from the skin, the sheet resistance of a lumped skin
// with its parallel transport layers, the lumped subcell's J(V) tables and the vertical
// contact law.
#include "electrical/SkinModelRecord.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "electrical/DetailedSkinSolves.h"
#include "foundation/NumericHelpers.h"

MessageList InverseInterpolateVoltage(std::vector<double> voltages, std::vector<double> currents, double J, double& V) {
  KeepNearestPoints(voltages, currents, J, 3, true);
  SplineClass scratch;
  return scratch.InterpolateSpline(currents, voltages, J, V);
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kSubcellGridPoints = 100;

double Parallel(double a, double b) { return 1.0 / (1.0 / a + 1.0 / b); }

// Voltage at zero current of a curve of current over voltage: a spline of voltage over
// current through the three knots whose currents lie nearest to zero.
MessageList VoltageAtZeroCurrent(const SplineClass& curve, double& V) {
  return InverseInterpolateVoltage(curve.GetX(), curve.GetY(), 0.0, V);
}

}  // namespace

double VerticalContactDrop(double J, double rho, double J0MIS, double Vt) {
  if (J == 0.0 || rho == 0.0) return 0.0;
  if (!(J0MIS > 0.0)) return J * rho;
  // u = A + Vt W(b exp(-A/Vt)); W in log form keeps it finite for any J0MIS rho / Vt.
  const double A = rho * (J - J0MIS);
  const double logArgument = std::log(rho * J0MIS / Vt) - A / Vt;
  double u = A + Vt * LambertWOfExp(logArgument);
  // A and Vt W nearly cancel for small |J|; Newton steps on I(u) = J restore full accuracy.
  for (int step = 0; step < 3; ++step) {
    const double e = std::exp(-u / Vt);
    const double residual = u / rho - J0MIS * std::expm1(-u / Vt) - J;
    const double slope = 1.0 / rho + J0MIS * e / Vt;
    const double delta = residual / slope;
    if (!std::isfinite(delta)) break;
    u -= delta;
    if (std::abs(delta) <= 1e-15 * std::abs(u)) break;
  }
  return u;
}

void ContactChordConductance(double V, double rho, double J0, double Vt, double& G, double& dG) {
  const double x = -V;
  const double y = x / Vt;
  G = 0.0;
  dG = 0.0;
  if (J0 != 0.0) {
    if (std::abs(y) < 1e-3) {
      // Series of E(y)/y and of its slope, exact to rounding there.
      G = J0 / Vt * (1.0 + y * (0.5 + y * (1.0 / 6.0 + y / 24.0)));
      dG = -J0 / (Vt * Vt) * (0.5 + y * (1.0 / 3.0 + y * (0.125 + y / 30.0)));
    } else {
      const double E = std::expm1(y);
      G = J0 * E / x;
      dG = -J0 * (std::exp(y) / (Vt * x) - E / (x * x));
    }
  }
  if (rho > 0.0) G += 1.0 / rho;
}

SkinModelRecord* RecordOfSkin(const SkinFeatureClass& skin) {
  return dynamic_cast<SkinModelRecord*>(skin.generationReceiver);
}

const SkinLayerClass* SkinModelRecord::SubcellLayer() const {
  if (skin == nullptr || skin->subcellIndex < 0 ||
      static_cast<size_t>(skin->subcellIndex) >= skin->electricalLayers.size())
    return nullptr;
  return skin->electricalLayers[static_cast<size_t>(skin->subcellIndex)];
}

MessageList SkinModelRecord::Init(SkinFeatureClass& skinIn, double niIn, double T, bool subcellSideFlag) {
  MessageList messages;
  skin = &skinIn;
  hasSubcell = skinIn.hasSubcell;
  isDetailed = skinIn.ElectricalModelType == "detailed";
  Vt = T * 1.38065e-23 / 1.602176e-19;
  subcellModel.Vthermal = Vt;
  ni = niIn;
  bulkNi = niIn;
  subcellAsNodes = subcellSideFlag && hasSubcell;

  // The multiscale model of a detailed skin; an inactive group (empty type) is a single point.
  const std::string& type = skinIn.multiscaleModelType;
  presolveMode = type == "injection dependent recombination" ? 1 : type == "full" ? 2 : 0;
  J0Multiplier = type.empty() ? 1.0 : skinIn.textureMultiplier;
  // New skin settings invalidate whatever the last detailed solve cached.
  generationChanged = true;
  lightSolveValid = false;

  const LumpedElectricalClass& lumped = skinIn.lumpedElectrics;
  if (!isDetailed) {
    polarity = lumped.conductionType;
    InitLumpedSheetResistance();
    rhoVertical = lumped.verticalResistivity.ohmicResistivity;
    J0MIS = lumped.verticalResistivity.MISJ0;
  } else {
    polarity = skinIn.GetPolarity();
    // The light solve is rebuilt on the skin's present mesh; presolved and boundaryShift stay,
    // so the next search starts from the last shift.
    if (!detailedSolves) detailedSolves = SkinDetailedSolvesHolder(std::make_unique<DetailedSkinSolves>());
    messages.Merge(detailedSolves->Rebuild(skinIn));
    if (messages.hasError) return messages;
  }
  InitSubcellSheetResistances();

  lastJgen = lastJgenNoDrop = -1.0;
  Jgen = 0.0;
  messages.Merge(UpdateSubcellJV(true));
  return messages;
}

void SkinModelRecord::InitLumpedSheetResistance() {
  const LumpedElectricalClass& lumped = skin->lumpedElectrics;
  Rsheet = lumped.GetSheetResistance();
  if (!lumped.RsheetEnabled || lumped.RsheetType != "near-surface") return;
  if (hasSubcell) Rsheet = 1e30;
  const std::vector<SkinLayerClass*>& layers = skin->electricalLayers;
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    if ((*layer)->type != "transport" || (*layer)->conductionType != polarity) break;
    Rsheet = Parallel((*layer)->sheetResistance, Rsheet);
  }
  // With a subcell and no transport layer outside it the lumped value stands for the outer
  // sheet resistance.
  if (Rsheet > 1e29 && hasSubcell) Rsheet = lumped.GetSheetResistance();
}

void SkinModelRecord::InitSubcellSheetResistances() {
  RsheetBelowSubcell = RsheetAboveSubcell = kInf;
  if (!hasSubcell) return;
  const LumpedElectricalClass& lumped = skin->lumpedElectrics;
  const std::vector<SkinLayerClass*>& layers = skin->electricalLayers;
  if (layers.empty()) return;
  const SkinLayerClass& last = *layers.back();
  if (last.type == "transport" && last.conductionType == polarity && lumped.RsheetType == "near-surface")
    RsheetBelowSubcell = lumped.GetSheetResistance();
  const size_t k = layers.front()->type == "near-surface" ? 1 : 0;
  if (k >= layers.size() || layers[k]->type != "transport") return;
  const SkinLayerClass& inner = *layers[k];
  if (inner.conductionType == polarity) {
    RsheetBelowSubcell = Parallel(RsheetBelowSubcell, inner.sheetResistance);
    if (k + 1 < layers.size() && layers[k + 1]->conductionType != polarity && layers[k + 1]->type == "transport")
      RsheetAboveSubcell = layers[k + 1]->sheetResistance;
  } else {
    RsheetAboveSubcell = inner.sheetResistance;
  }
}

MessageList SkinModelRecord::UpdateSubcellJV(bool applyVerticalDrop) {
  MessageList messages;
  double& builtAt = applyVerticalDrop ? lastJgen : lastJgenNoDrop;
  if (Jgen == builtAt) return messages;
  builtAt = Jgen;
  const SkinLayerClass* layer = SubcellLayer();
  if (isDetailed || !hasSubcell || layer == nullptr) return messages;

  const SubcellJVRecord& data = layer->subcell;
  const bool user = data.JVType == "user";
  if (user) {
    const std::vector<double> shifted = AddToVector(data.userJV.GetY(), data.Jsc - Jgen);
    SplineClass curve;
    messages.Merge(curve.Build(data.userJV.GetX(), shifted));
    if (messages.hasError) return messages;
    userSubcellCurve = curve;
    messages.Merge(VoltageAtZeroCurrent(userSubcellCurve, subcellVoc));
  } else {
    subcellModel.Jgen = Jgen;
    data.SetDiodeParameters(subcellModel);
    // A dark subcell passes through the origin; the model's start value ln(Jgen/J01) would
    // not exist there.
    if (Jgen > 0.0)
      messages.Merge(subcellModel.TerminalVoltageAtCurrent(0.0, subcellVoc));
    else
      subcellVoc = 0.0;
  }
  if (messages.hasError) return messages;

  const double VocLayer = skin->subcellVoltage;
  const bool drop = applyVerticalDrop && skin->lumpedElectrics.verticalResistivityEnabled;
  std::vector<double> voltages(kSubcellGridPoints), currents(kSubcellGridPoints);
  for (int i = 0; i < kSubcellGridPoints; ++i) {
    const double V = -VocLayer + 3.0 * VocLayer * i / (kSubcellGridPoints - 1);
    double J = 0.0;
    if (user) {
      J = userSubcellCurve.Evaluate(V);
    } else {
      messages.Merge(subcellModel.CurrentAtVoltage(V, J));
      if (messages.hasError) return messages;
    }
    voltages[static_cast<size_t>(i)] = drop ? V + VerticalContactDrop(J, rhoVertical, J0MIS, Vt) : V;
    currents[static_cast<size_t>(i)] = J;
  }
  SplineClass table;
  messages.Merge(table.Build(voltages, currents));
  if (messages.hasError) return messages;
  (applyVerticalDrop ? subcellCurve : subcellCurveNoDrop) = table;
  return messages;
}

MessageList SkinModelRecord::GetSubcellJVCurve(double JgenIn, double gSeries, SplineClass& curve) {
  MessageList messages;
  if (!hasSubcell || isDetailed) return messages;
  Jgen = JgenIn;
  messages.Merge(UpdateSubcellJV(true));
  if (messages.hasError) return messages;
  std::vector<double> voltages = subcellCurve.GetX();
  const std::vector<double>& currents = subcellCurve.Y;
  for (size_t i = 0; i < voltages.size(); ++i) voltages[i] += currents[i] / gSeries;
  SplineClass shifted;
  messages.Merge(shifted.Build(voltages, currents));
  if (messages.hasError) return messages;
  // The shift J / gSeries and the contact drop vanish at J = 0, so the shifted table's
  // zero-current voltage is the subcell's own, which the rebuild took from the model or the
  // user curve itself; interpolating the coarse table again would only add its error.
  curve = shifted;
  return messages;
}

MessageList SkinModelRecord::SubcellVoltageAtCurrent(double JgenIn, double J, double& V) {
  MessageList messages;
  V = 0.0;
  const SkinLayerClass* layer = SubcellLayer();
  if (!hasSubcell || isDetailed || layer == nullptr) return messages;
  Jgen = JgenIn;
  messages.Merge(UpdateSubcellJV(false));
  if (messages.hasError) return messages;
  if (layer->subcell.JVType == "user") {
    double Vout = 0.0;
    messages.Merge(InverseInterpolateVoltage(userSubcellCurve.GetX(), userSubcellCurve.GetY(), J, Vout));
    if (!messages.hasError) V = Vout;
    return messages;
  }
  double Vi = 0.0;
  // At or beyond short circuit the diode start ln((J + Jgen)/J01) does not exist; there the
  // model is convex and increasing, so Newton from 0, right of the root, converges.
  if (J + Jgen > 0.0)
    messages.Merge(subcellModel.InternalVoltageAtCurrent(J, Vi));
  else
    messages.Merge(subcellModel.SolveInternalVoltage(J, 0.0, Vi));
  if (!messages.hasError) V = Vi;
  return messages;
}

MessageList SkinModelRecord::EvaluateSubcell(double V, double JgenIn, double& J, double& dJdV, double& dJdV2,
                                             double& zero, double& Vint) {
  MessageList messages;
  if (!hasSubcell || isDetailed) return messages;
  Jgen = JgenIn;
  messages.Merge(UpdateSubcellJV(false));
  if (messages.hasError) return messages;
  J = subcellCurveNoDrop.Evaluate(V);
  dJdV = dJdV2 = subcellCurveNoDrop.Derivative(V);
  zero = 0.0;
  messages.Merge(SubcellVoltageAtCurrent(JgenIn, J, Vint));
  return messages;
}
