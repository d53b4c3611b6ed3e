#include "driver/CellJVClass.h"

#include <cmath>

#include "device/SettingAccess.h"

MessageList CellJVClass::ReadSettings(ParameterClass& circuit) {
  MessageList messages;
  const ParameterClass* enable = circuit.FindNode("Enable");
  externalCircuitEnabled = enable != nullptr && enable->active && enable->boolValue;
  if (externalCircuitEnabled) {
    Rseries = ReadSetting(circuit, "Rseries")->doubleValue;
    Rshunt = ReadSetting(circuit, "Rshunt")->doubleValue;
    diodeJ0 = ReadSetting(circuit, "DiodeJ0")->doubleValue;
    diodeIdeality = ReadSetting(circuit, "DiodeIdeality")->doubleValue;
    if (!(Rshunt > 0.0)) Rshunt = 1e30;
    if (!(diodeIdeality > 0.0)) diodeIdeality = 1.0;
  } else {
    Rseries = 0.0;
    Rshunt = 1e30;
    diodeJ0 = 0.0;
  }
  return messages;
}

void CellJVClass::SetGenerationCurrent(double J) {
  if (J == 0.0) J = generationCurrent;
  else generationCurrent = J;
  Jgen = J;
  // One diode carrying Jgen at the voltage guess: the open-circuit condition of the estimate.
  diodeModel.J01 = VocGuess > 0.0 ? std::abs(J) / std::expm1(VocGuess / Vt) : 0.0;
  diodeModel.J02 = 0.0;
}

MessageList CellJVClass::TerminalPoint(double Vintern, double Jintern, double deltaN, CellJVPoint& point) const {
  if (!std::isfinite(Vintern) || !std::isfinite(Jintern))
    return MessageListWithError("internal: the solved point is not finite (Vintern '" + std::to_string(Vintern) +
                                "', Jintern '" + std::to_string(Jintern) + "')");
  const bool parallelElements = externalCircuitEnabled && (diodeJ0 > 0.0 || Rshunt < 1e29);
  if (parallelElements)
    return MessageListWithError(
        "the external circuit with a shunt or a diode is not yet available: the terminal model is not part of "
        "this build; set ExternalCircuit.Enable = 0");
  point.Vintern = Vintern;
  point.Jintern = Jintern;
  point.deltaNAverage = deltaN;
  point.Jterm = Jintern;
  point.Vterm = Vintern + Jintern * Rseries;
  return {};
}

MessageList CellJVClass::ResetToPoint(double Vintern, double Jintern, double deltaN) {
  CellJVPoint point;
  MessageList messages = TerminalPoint(Vintern, Jintern, deltaN, point);
  if (messages.hasError) return messages;
  points.assign(1, point);
  return messages;
}

MessageList CellJVClass::WritePointResults(ResultSet& results) const {
  if (points.empty()) return MessageListWithError("internal: no operating point was solved");
  const CellJVPoint& last = points.back();
  SetScalarResult(results.Scalars.Scalar("Vterm"), last.Vterm, "V", group, "terminal voltage");
  SetScalarResult(results.Scalars.Scalar("Jterm"), last.Jterm * 1000.0, "mA/cm2", group, "terminal current density");
  SetScalarResult(results.Scalars.Scalar("Iterm"), last.Jterm * referenceArea, "A", group, "terminal current");
  if (externalCircuitEnabled) {
    SetScalarResult(results.Scalars.Scalar("Vintern"), last.Vintern, "V", group,
                    "internal voltage, i.e. simulation domain voltage before external circuit elements");
    SetScalarResult(results.Scalars.Scalar("Jintern"), last.Jintern * 1000.0, "mA/cm2", group,
                    "internal current density, i.e. simulation domain current density before external circuit elements");
    SetScalarResult(results.Scalars.Scalar("Iintern"), last.Jintern * referenceArea, "A", group,
                    "internal current, i.e. simulation domain current before external circuit elements");
    SetScalarResult(results.PLA.Scalar("external circuit: Rseries"), last.Jterm * last.Jterm * Rseries * 1000.0,
                    "mW/cm2", "external circuit", "external series resistance loss");
  }
  SetScalarResult(results.PLA.Scalar("terminal power"), -last.Vterm * last.Jterm * 1000.0, "mW/cm2",
                  "external circuit", "terminal power density");
  return {};
}
