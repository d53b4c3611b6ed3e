/*
 * Reads a skin's lumped electrical settings and answers the solvers' questions about recombination
 * and sheet resistance. LumpedElectricalClass reads its two recombination models and the vertical
 * resistivity as child objects, stopping at the first one that reports an error. The model type
 * chosen during reading later decides which stored values or curves the queries use. The flag
 * lumped has to be set before the settings are read, because it selects how much of the group is
 * read.
 */
#include "device/LumpedElectricalClass.h"
#include "device/SettingAccess.h"

#include <algorithm>
#include <limits>

#include "materials/PhysicalConstants.h"

namespace {

constexpr double kUnboundedVelocity = 1e10;  // cm/s

// The curve of the group read and built; abscissae and ordinates in internal units.
MessageList ReadCurve(ParameterClass& settings, const std::string& name, SplineClass& curve) {
  std::vector<double> x, y;
  // On a data error the function returns before Build, so the curve keeps its earlier content.
  MessageList messages = ReadSetting(settings, name)->GetCurveData(x, y);
  if (messages.hasError) return messages;
  messages.Merge(curve.Build(x, y));
  return messages;
}

}  // namespace

MessageList LumpedSkinRecClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  const std::string type = ReadSetting(settings, "ModelType")->textValue;
  // Only the values of the chosen type are read. Those of the other types keep what they had,
  // which does no harm because the queries switch on modelType. An unknown text leaves modelType
  // unchanged.
  if (type == "off") {
    modelType = Off;
  } else if (type == "J0") {
    modelType = J0Model;
    J0 = ReadSetting(settings, "J0")->doubleValue;
    J02 = ReadSetting(settings, "J02")->doubleValue;
  } else if (type == "Seff") {
    modelType = SeffModel;
    Seff = ReadSetting(settings, "Seff")->doubleValue;
  } else if (type == "J0(V)") {
    modelType = J0VModel;
    messages.Merge(ReadCurve(settings, "J0(V)", J0V));
  } else if (type == "Seff(deltan)") {
    modelType = SeffDeltanModel;
    messages.Merge(ReadCurve(settings, "Seff(deltan)", SeffDeltan));
  }
  return messages;
}

MessageList LumpedSkinRecClass::GetRecombinationParameters(double V, double deltan, double& J0Out, double& J02Out,
                                                           double& SeffOut) const {
  // Zeroing all outputs first lets each case set only its own; Off thus yields no recombination.
  J0Out = J02Out = SeffOut = 0.0;
  switch (modelType) {
    case J0Model:
      J0Out = J0;
      J02Out = J02;
      break;
    case SeffModel:
      SeffOut = Seff;
      break;
    case J0VModel:
      J0Out = J0V.Evaluate(V);
      break;
    case SeffDeltanModel:
      SeffOut = SeffDeltan.Evaluate(deltan);
      break;
    default:
      break;
  }
  return MessageList();
}

double LumpedSkinRecClass::GetEffectiveS(double N, double ni) const {
  const double q = PhysicalConstants::ElementaryCharge;
  switch (modelType) {
    case J0Model:
      // With N = 1e16, J0 = 1e-13 and ni = 1e10 the velocity is about 62 cm/s. ni must not be
      // zero. A positive J02 has no such constant velocity, so the unbounded value is returned.
      return J02 > 0.0 ? kUnboundedVelocity : N * J0 / ni / ni / q;
    case SeffModel:
      return Seff;
    case J0VModel:
      // No splitting V is passed in, so the curve's YMax takes the place of a value at an
      // operating point; SeffDeltan is treated alike below.
      return N * J0V.YMax / ni / ni / q;
    case SeffDeltanModel:
      return SeffDeltan.YMax;
    default:
      return 0.0;
  }
}

MessageList LumpedElectricalClass::ReadSettings(ParameterClass& settings) {
  MessageList messages;
  // A skin that is not lumped skips this block but still reads its edge and connection settings
  // below.
  if (lumped) {
    RsheetEnabled = ReadSetting(settings, "RsheetEnable")->boolValue;
    // Stays 2 (none) unless a sheet resistance is enabled, so switching it off also clears an
    // earlier type.
    conductionType = 2;
    if (RsheetEnabled) {
      RsheetType = ReadSetting(settings, "RsheetType")->textValue;
      Rsheet = ReadSetting(settings, "Rsheet")->doubleValue;
      conductionType = ReadSetting(settings, "ConductionType")->textValue == "p-type" ? 0 : 1;
    }
    EtaColl = ReadSetting(settings, "EtaColl")->doubleValue;
    messages.Merge(contactedRecombination.Initialize(*ReadSetting(settings, "ContactedRecombination"), &changed));
    if (messages.hasError) return messages;
    messages.Merge(nonContactedRecombination.Initialize(*ReadSetting(settings, "NonContactedRecombination"), &changed));
    if (messages.hasError) return messages;
    verticalResistivityEnabled = ReadSetting(settings, "VerticalResistivityEnable")->boolValue;
    if (verticalResistivityEnabled) {
      messages.Merge(verticalResistivity.Initialize(*ReadSetting(settings, "VerticalResistivity"), &changed));
      if (messages.hasError) return messages;
    }
  }
  WestEdgeJ02 = ReadSetting(settings, "WestEdgeJ02")->doubleValue;
  EastEdgeJ02 = ReadSetting(settings, "EastEdgeJ02")->doubleValue;
  SouthEdgeJ02 = ReadSetting(settings, "SouthEdgeJ02")->doubleValue;
  NorthEdgeJ02 = ReadSetting(settings, "NorthEdgeJ02")->doubleValue;
  samePolarityIdeal = ReadSetting(settings, "SamePolarityConnection")->textValue == "ideal";
  oppositePolarityShunt = ReadSetting(settings, "OppositePolarityConnection")->textValue == "shunt";
  // Without a shunt these two keep their earlier values, so oppositePolarityShunt has to be
  // checked before they are used.
  if (oppositePolarityShunt) {
    shuntResistivity = ReadSetting(settings, "ShuntResistivity")->doubleValue;
    shuntJ02 = ReadSetting(settings, "ShuntJ02")->doubleValue;
  }
  return messages;
}

double LumpedElectricalClass::GetSheetResistance() const {
  // Infinity makes the sheet conductance 1 / R exactly zero, whatever Rsheet still holds.
  return RsheetEnabled ? Rsheet : std::numeric_limits<double>::infinity();
}

double LumpedElectricalClass::GetMaxSurfaceRecombinationVelocity(double N, double ni) const {
  // One positive edge value is enough, provided none is negative. The edge then outweighs both
  // surface models, which are not evaluated.
  if (WestEdgeJ02 + EastEdgeJ02 + SouthEdgeJ02 + NorthEdgeJ02 > 0.0) return kUnboundedVelocity;
  return std::max(nonContactedRecombination.GetEffectiveS(N, ni), contactedRecombination.GetEffectiveS(N, ni));
}
