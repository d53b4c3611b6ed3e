// The bulk loss analysis of one operating point: the summed loss record of the electrical
// solvers becomes bulk averages and lifetimes as scalar results and every power and current
// loss term an entry of the power-loss (mW/cm2) and current-loss (mA/cm2) breakdowns.
//
// Lifetimes: taueff = dn / R (ms), with the average excess density dn (cm-3) and the average
// recombination rate R (cm-3 s-1); tauBulk = dn q W / (Juser + Jsrh + Jrad + JAuger), W the
// bulk thickness (cm), J the bulk recombination currents (A/cm2). q = 1.602176e-19 As.
#include <cmath>
#include <limits>
#include <string>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/BulkFDClass.h"
#include "electrical/LossBreakdownRecord.h"
#include "materials/SemiconductorStateClass.h"
#include "results/ResultSet.h"

namespace {

// Multiplied by a thickness in cm, it turns a volume rate in cm-3 s-1 into a current density in
// A/cm2.
constexpr double q = 1.602176e-19;  // As
constexpr char kUserLifetime[] =
    "recombination from a user-defined lifetime, either from a fixed lifetime or lifetime-curve";
// The callers multiply by 1000 to reach these units, since the records hold W/cm2 and A/cm2.
constexpr char kPowerUnit[] = "mW/cm2";
constexpr char kCurrentUnit[] = "mA/cm2";

// A lifetime n / rate; a zero rate gives +infinity, also for a zero density.
double Lifetime(double density, double rate) {
  // Without this test a zero density over a zero rate would give NaN instead of infinity.
  if (rate == 0.0) return std::numeric_limits<double>::infinity();
  return density / rate;
}

// Stores the value as given; scaling by f and conversion to the unit named are up to the caller.
void Set(ScalarTable& table, const std::string& name, double value, const char* unit, const std::string& group,
         const std::string& description) {
  SetScalarResult(table.Scalar(name), value, unit, group, description);
}

void WriteProbeVoltages(const LossBreakdownRecord& record, ResultSet& results) {
  for (const auto& [name, voltage] : record.ProbeVoltages) Set(results.Scalars, name, voltage, "V", "Main", "probe voltage");
}

// The per-layer entries of a single stack: only strictly positive terms.
void WriteLayerEntries(const LossBreakdownRecord& layer, ResultSet& results, double f) {
  const std::string& N = layer.Name;
  // The sign test looks at the unscaled loss, so f has no say in whether an entry appears; a NaN
  // fails the test too and is left out. With f = 1 a loss of 0.002 W/cm2 is written as 2 mW/cm2.
  auto power = [&](const char* suffix, double value, const char* description) {
    if (value > 0) Set(results.PLA, N + suffix, f * value * 1000, kPowerUnit, N, description);
  };
  auto current = [&](const char* suffix, double value, const char* description) {
    if (value > 0) Set(results.CLA, N + suffix, f * value * 1000, kCurrentUnit, N, description);
  };
  power(": electron transport", layer.ElectronTransportLoss, "electron transport");
  power(": hole transport", layer.HoleTransportLoss, "hole transport");
  power(": interface electron transport", layer.InterfaceElectronLoss, "electron transport over the interface");
  power(": interface hole transport", layer.InterfaceHoleLoss, "hole transport over the interface");
  power(": Auger recombination", layer.AugerLoss, "Auger recombination");
  power(": radiative recombination", layer.RadiativeLoss, "radiative recombination");
  power(": SRH recombination", layer.SrhLoss, "SRH recombination");
  power(": user-lifetime recombination", layer.UserLifetimeLoss, kUserLifetime);
  current(": Auger recombination", layer.AugerCurrent, "Auger recombination");
  current(": radiative recombination", layer.RadiativeCurrent, "radiative recombination");
  current(": SRH recombination", layer.SrhCurrent, "SRH recombination");
  current(": user-lifetime recombination", layer.UserLifetimeCurrent, kUserLifetime);
  // The current alone decides on both entries, so the power entry appears with it whatever its own
  // value.
  if (layer.SurfaceRecombinationCurrent > 0) {
    Set(results.CLA, N + ": surface recombination", f * layer.SurfaceRecombinationCurrent * 1000, kCurrentUnit, N,
        "surface recombination");
    Set(results.PLA, N + ": surface recombination", f * layer.SurfaceRecombinationLoss * 1000, kPowerUnit, N,
        "surface recombination");
  }
}

// The bulk scalars that need the state at the average splitting; the state is left at zero
// splitting.
MessageList WriteStateScalars(const LossBreakdownRecord& r, SemiconductorStateClass& state, ResultSet& results) {
  MessageList messages;
  // The split is the difference of the two levels, so putting all of it on EFn and zero on EFp
  // gives the wanted injection: an average of 0.65 V becomes EFn = 0.65 and EFp = 0.
  state.Values.EFn = r.QFSplitAverage;
  state.Values.EFp = 0.0;
  messages.Merge(state.SetQuasiFermiLevels());
  if (messages.hasError) return messages;
  ScalarTable& s = results.Scalars;
  // These values have to be read before the levels go back to zero below, because ni_eff and EgEff
  // are reported for the average injection.
  Set(s, "NA", state.NA, "cm-3", "bulk", "acceptor density");
  Set(s, "ND", state.ND, "cm-3", "bulk", "donor density");
  Set(s, "rhoBulk", state.Resistivity0, "Ohmcm", "bulk", "bulk resistivity");
  Set(s, "nieffSteadyState", state.Values.ni_eff, "cm-3", "bulk",
      "effective intrinsic charge carrier density for the given injection level");
  Set(s, "EgSteadyState", state.Values.EgEff, "eV", "bulk", "effective band-gap for the given injection level");
  state.Values.EFn = 0.0;
  state.Values.EFp = 0.0;
  // Setting the two levels alone would leave the quantities derived from them at the average
  // split; this call brings them back in line.
  messages.Merge(state.SetQuasiFermiLevels());
  return messages;
}

}  // namespace

// Chooses the output by device type: one set of entries per child layer for the single stacks, or
// bulk scalars and breakdowns for the types with a bulk mesh; other types get only the probe
// voltages. The factor f scales powers and currents, while averages, lifetimes and the sheet
// conductance stay unscaled. The domain is not just read: its bulk state is moved to the average
// split and back on the way.
MessageList BulkFDClass::WriteBulkLossAnalysis(const LossBreakdownRecord& r, ResultSet& results, DomainClass& domain,
                                               double f) {
  MessageList messages;
  const int32_t type = domain.deviceType;
  if (type == DeviceTypeCode::SemiconductorSkin || type == DeviceTypeCode::DetailedOneDimensional) {
    for (const LossBreakdownRecord& layer : r.Children) WriteLayerEntries(layer, results, f);
  } else if (type == DeviceTypeCode::QuasiNeutral || type == DeviceTypeCode::EquivalentCircuit) {
    const MeshAxisRecord* zAxis = domain.GetMainMeshZNodes();
    // This return comes before anything is written, so the probe voltages are missing as well.
    if (zAxis == nullptr) return MessageListWithError("internal: bulk loss analysis without a bulk mesh");
    const double W = zAxis->InteriorLength;
    ScalarTable& s = results.Scalars;
    const std::string bulk = "bulk";
    Set(s, "QFsplitAvg", r.QFSplitAverage, "V", bulk, "average quasi Fermi potential split");
    Set(s, "deltanAvg", r.DeltaNAverage, "cm-3", bulk, "average excess charge carrier density");
    // Lifetime returns seconds, hence the factor 1000: 1e15 cm-3 over 1e18 cm-3 s-1 is 1e-3 s,
    // written as 1 ms. For the equivalent circuit the average rate also contains the skins'
    // recombination, spread over the bulk thickness, so taueff covers more than tauBulk.
    Set(s, "taueff", Lifetime(r.DeltaNAverage, r.RecombinationRateAverage) * 1000, "ms", bulk,
        "effective lifetime, calculated by average excess charge carrier density over total recombination rate");
    // Only the four bulk channels are summed; surface and skin currents must stay out for tauBulk
    // to describe the bulk alone.
    const double bulkCurrent = r.UserLifetimeCurrent + r.SrhCurrent + r.RadiativeCurrent + r.AugerCurrent;
    // Density times q W is the stored charge per area. With dn = 1e15 cm-3 and W = 0.018 cm it is
    // about 2.88e-6 As/cm2, and a bulk current of 1 mA/cm2 then gives about 2.88 ms.
    Set(s, "tauBulk", Lifetime(r.DeltaNAverage * q * W, bulkCurrent) * 1000, "ms", bulk,
        "bulk lifetime, calculated by average excess charge carrier density over bulk recombination rate");
    messages.Merge(WriteStateScalars(r, domain.bulkState, results));
    // On an error the scalars set so far stay in the results, but the breakdowns and the probe
    // voltages are not written.
    if (messages.hasError) return messages;
    Set(s, "deltaSsheet", r.ExcessSheetConductance, "S", bulk, "excess sheet conductance");
    // The average rate times q W is a current density: 1e16 cm-3 s-1 over 0.018 cm gives about
    // 2.9e-5 A/cm2, or 0.029 mA/cm2 with f = 1.
    Set(s, "Jrec", f * r.RecombinationRateAverage * 1000 * q * W, kCurrentUnit, bulk,
        "total recombination current density");
    const char* diffusive =
        "loss due to diffusion of %s; not contributing to the device resistance, but rather being linked to local "
        "recombination e.g. surface recombination";
    // Replaces the first %s only. The text must contain one, as the replace would otherwise throw
    // for a position past the end.
    auto withCarrier = [](const char* text, const std::string& carrier) {
      std::string out = text;
      out.replace(out.find("%s"), 2, carrier);
      return out;
    };
    // The description is an owned string because withCarrier returns temporaries, which a plain
    // pointer would outlive; the names are literals and need no copy.
    struct Entry {
      const char* name;
      double value;
      std::string description;
    };
    // Unlike the layer entries, these are written even when zero or negative, so the set of names
    // does not change with the operating point. The transport losses of the record appear here as
    // the diffusive part, beside separate resistive terms.
    const Entry powers[] = {
        {"generated power", r.GeneratedPower,
         "generated power within the bulk region; this is the volume integration of the generation rate times the "
         "local quasi Fermi potential split, meaning this values depends stongly on the voltage of the device and "
         "is thus lower than e.g. the Auger-limit"},
        {"bulk: resistive electron transport", r.ResistiveElectronLoss,
         "loss due to drift of electrons; observable as a resistance of the device"},
        {"bulk: resistive hole transport", r.ResistiveHoleLoss,
         "loss due to drift of holes; observable as a resistance of the device"},
        {"bulk: diffusive electron transport", r.ElectronTransportLoss, withCarrier(diffusive, "electrons")},
        {"bulk: diffusive hole transport", r.HoleTransportLoss, withCarrier(diffusive, "holes")},
        {"bulk: Auger recombination", r.AugerLoss, "Auger recombination"},
        {"bulk: radiative recombination", r.RadiativeLoss, "radiative recombination"},
        {"bulk: SRH recombination", r.SrhLoss, "SRH recombination"},
        {"bulk: user-lifetime recombination", r.UserLifetimeLoss, kUserLifetime}};
    for (const Entry& e : powers) Set(results.PLA, e.name, f * e.value * 1000, kPowerUnit, bulk, e.description);
    const Entry currents[] = {{"bulk: Auger recombination", r.AugerCurrent, "Auger recombination"},
                              {"bulk: radiative recombination", r.RadiativeCurrent, "radiative recombination"},
                              {"bulk: SRH recombination", r.SrhCurrent, "SRH recombination"},
                              {"bulk: user-lifetime recombination", r.UserLifetimeCurrent, kUserLifetime}};
    for (const Entry& e : currents) Set(results.CLA, e.name, f * e.value * 1000, kCurrentUnit, bulk, e.description);
    // Named losses bring their own group and description, so they need not appear under the bulk
    // group, but they get the same scaling as the fixed entries.
    for (const auto& [name, entry] : r.NamedCurrentLosses)
      Set(results.CLA, name, f * entry.Value * 1000, kCurrentUnit, entry.Group, entry.Description);
    for (const auto& [name, entry] : r.NamedPowerLosses)
      Set(results.PLA, name, f * entry.Value * 1000, kPowerUnit, entry.Group, entry.Description);
  }
  // Runs for every device type that gets this far; voltages are not scaled by f.
  WriteProbeVoltages(r, results);
  return messages;
}
