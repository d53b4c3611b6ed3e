// Temperature coefficients of an illuminated cell: the automatic light JV-curve at T, open
// circuit, maximum power point and short circuit again at T + DeltaT, and for each figure of
// merit X the relative change (X2 - X1) / X1 / DeltaT in %/K. Temperatures in K. Open
// circuit and short circuit of the coefficients (TcVoc, TcJsc and both fill factors of TcFF)
// are solved there at both temperatures, so that the coefficients do not depend on the paths
// of the searches.
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "driver/hvCoreClass.h"
#include "driver/hvCoreCurves.h"
#include "foundation/LoggerClass.h"
#include "results/ResultTable.h"

namespace {

// Puts the run's temperature back into the settings tree and the JV record when it goes out
// of scope, whichever way the second pass ends.
class TemperatureRestore {
 public:
  TemperatureRestore(hvCoreClass& core, ParameterClass& T, double value) : core_(core), T_(T), value_(value) {}
  TemperatureRestore(const TemperatureRestore&) = delete;
  TemperatureRestore& operator=(const TemperatureRestore&) = delete;
  ~TemperatureRestore() {
    SetTemperature(T_, value_);
    core_.SetRecordThermalVoltage(RecordThermalVoltage(value_));
  }
  static void SetTemperature(ParameterClass& T, double value) {
    T.doubleValue = value;
    T.SetActive();
    T.valueSet = true;
  }

 private:
  hvCoreClass& core_;
  ParameterClass& T_;
  double value_;
};

}  // namespace

MessageList hvCoreClass::StoredScalar(const ResultSet& results, const std::string& name, double& value) const {
  const ScalarResult* entry = results.Scalars.Find(name);
  if (entry == nullptr) return MessageListWithError("internal: the result '" + name + "' was not stored");
  value = entry->value;
  return {};
}

MessageList hvCoreClass::StoredScalars(const ResultSet& results,
                                       std::initializer_list<std::pair<std::string, double*>> wanted) const {
  MessageList messages;
  for (const auto& [name, value] : wanted) {
    messages.Merge(StoredScalar(results, name, *value));
    if (messages.hasError) return messages;
  }
  return messages;
}

void hvCoreClass::SetRecordThermalVoltage(double Vt) {
  JVRecord.Vt = Vt;
  JVRecord.model.Vthermal = Vt;
}

MessageList hvCoreClass::SolveCoefficientPoints(int verbosity, double& Voc, double& JscSolved, double& Pmpp) {
  double vertex = 0.0, bestV = 0.0;
  PowerVertex(JVRecord, vertex, bestV, &Pmpp);
  if (!std::isfinite(Pmpp)) return MessageListWithError("internal: no power points for the temperature coefficients");
  MessageList messages = SolveShortCircuit(verbosity, JscSolved);
  if (messages.hasError) return messages;
  double Jterm = 0.0, Vterm = 0.0;
  // Open circuit: at Jterm = 0 the terminal and internal voltages agree. The secant through
  // the two recorded points nearest open circuit, then through the solve there and the nearer
  // of them; within the open-circuit search's tolerance the current is a straight line to
  // parts in 1e8 of a thermal voltage, and the second secant is exact to rounding.
  if (JVRecord.points.size() < 2)
    return MessageListWithError("internal: no open-circuit points for the temperature coefficients");
  messages.Merge(SolveAtVintern(VoltageAtCurrent(JVRecord, 0.0, &CellJVPoint::Vintern), Jterm, Vterm));
  if (messages.hasError) return messages;
  Voc = VoltageAtCurrent(JVRecord, 0.0, &CellJVPoint::Vintern);
  if (verbosity > 1)
    GlobalLogger.Print("solved: Voc = " + FormatNumber(Voc) + " V, Jsc = " + FormatNumber(1000.0 * JscSolved) +
                       " mA/cm2, Pmpp = " + FormatNumber(1000.0 * Pmpp) + " mW/cm2");
  return messages;
}

MessageList hvCoreClass::RunTcLightJV(ResultSet& results, int verbosity) {
  MessageList messages;
  if (TcDeltaT == 0.0) return MessageListWithError("'Solver.Tc.DeltaT' must not be 0 for temperature coefficients");
  ParameterClass* T = SettingsTree != nullptr ? SettingsTree->FindNode("Thermal.T") : nullptr;
  ParameterClass* solverGroup = SettingsTree != nullptr ? SettingsTree->FindNode("Solver") : nullptr;
  if (T == nullptr || solverGroup == nullptr)
    return MessageListWithError("internal: the settings tree of the engine holds no 'Thermal.T' or 'Solver'");

  ResultSet scratch;
  messages.Merge(RunLightJVCurve(results, verbosity));
  if (messages.hasError) return messages;
  const bool power = IncidentPower() > 0.0;
  double Voc1 = 0.0, Jsc1 = 0.0, P1 = 0.0;
  messages.Merge(SolveCoefficientPoints(verbosity, Voc1, Jsc1, P1));
  if (messages.hasError) return messages;
  JVRecord.ClearPoints();

  if (verbosity > 1) GlobalLogger.Print("starting automatic light JV-curve at different temperature ...");
  const double T1 = TcTemperature, T2 = TcTemperature + TcDeltaT;
  JVRecord.ClearPoints();
  SetRecordThermalVoltage(RecordThermalVoltage(T2));
  TemperatureRestore restore(*this, *T, T1);
  TemperatureRestore::SetTemperature(*T, T2);

  messages.Merge(Solver.Initialize(*solverGroup, nullptr));
  if (messages.hasError) return messages;
  messages.Merge(Solver.Solve(verbosity, false, true));
  if (messages.hasError) return messages;
  Jgen = Solver.GetJgen();
  JVRecord.SetGenerationCurrent(Jgen);
  messages.Merge(RunOCPoint(verbosity, scratch, Solver.GetVocGuess()));
  if (messages.hasError) return messages;
  messages.Merge(FindMPP(verbosity, scratch));
  if (messages.hasError) return messages;
  JVRecord.predictionSteps = 0;
  JVRecord.freshJscStart = false;
  messages.Merge(RunJscPoint(verbosity, scratch));
  if (messages.hasError) return messages;

  double Voc2 = 0.0, Jsc2 = 0.0, P2 = 0.0;
  messages.Merge(SolveCoefficientPoints(verbosity, Voc2, Jsc2, P2));
  if (messages.hasError) return messages;
  // Both fill factors by the rule of the light curve, from the solved points. The incident
  // power is the same at both temperatures: the efficiency changes as the maximum power.
  const double FF1 = P1 / Voc1 / Jsc1 * 100.0, FF2 = P2 / Voc2 / Jsc2 * 100.0;

  struct Coefficient {
    std::string name;
    double value;
    const char* description;
  };
  const Coefficient coefficients[] = {
      {"TcVoc", TemperatureCoefficient(Voc1, Voc2, TcDeltaT), "Voc temperature coefficient"},
      {"TcJsc", TemperatureCoefficient(Jsc1, Jsc2, TcDeltaT), "Jsc temperature coefficient"},
      {power ? "TcEta" : "TcPmpp", TemperatureCoefficient(P1, P2, TcDeltaT),
       power ? "efficiency temperature coefficient" : "power temperature coefficient"},
      {"TcFF", TemperatureCoefficient(FF1, FF2, TcDeltaT), "FF temperature coefficient"},
  };
  for (const Coefficient& c : coefficients)
    SetScalarResult(results.Scalars.Scalar(c.name), c.value, "%/K", "Main", c.description);
  if (verbosity > 1) GlobalLogger.Print("automatic light JV-curve finished");
  if (verbosity > 0)
    for (const Coefficient& c : coefficients)
      GlobalLogger.Print(c.name + " = " + FormatNumber(results.Scalars.Find(c.name)->value) + " %/K");
  return messages;
}
