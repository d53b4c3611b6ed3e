// The single-point results of the electro-optical solver: skin parameters, the device
// resistance, power losses derived from the current losses, the solvers' own results and
// the axis data behind maps and spatial results.
#include <cmath>
#include <string>
#include <vector>

#include "driver/EOSolverClass.h"
#include "electrical/BulkFDClass.h"

namespace {

// Nothing is converted here: the caller passes the value already in the unit it names.
void Scalar(ResultSet& results, const std::string& name, double value, const std::string& unit,
            const std::string& group, const std::string& description) {
  SetScalarResult(results.Scalars.Scalar(name), value, unit, group, description);
}

// Faces of an axis: the lower end of every node and the upper end of the last.
std::vector<double> Faces(const MeshAxisRecord& axis) {
  // Gives one face more than there are nodes, and none for an empty axis. Positions 1 and 2.5 with
  // widths 2 and 1 give the faces 0, 2 and 3. Only lower ends are used inside the axis, so
  // neighbouring nodes have to touch, and each position needs a width.
  std::vector<double> faces;
  faces.reserve(axis.Positions.size() + 1);
  for (size_t i = 0; i < axis.Positions.size(); ++i) faces.push_back(axis.Positions[i] - 0.5 * axis.Widths[i]);
  if (!axis.Positions.empty()) faces.push_back(axis.Positions.back() + 0.5 * axis.Widths.back());
  return faces;
}

}  // namespace

// The skin's name starts every result name and is also the group, which keeps the values of
// differently named skins apart.
MessageList EOSolverClass::WriteSkinBlock(ResultSet& results, SkinFeatureClass& skin, SkinModelRecord& record) {
  const std::string& name = skin.Name;
  if (skin.ElectricalModelType == "detailed") {
    if (skin.multiscaleModelType == "single point") {
      Scalar(results, name + ": Rsheet", record.Rsheet, "Ohm", name, "sheet resistance");
      // From A/cm2 to fA/cm2: 5e-14 is written as 50.
      Scalar(results, name + ": J0skin", record.J0 * 1e15, "fA/cm2", name, "effective surface recombination parameter J0");
      Scalar(results, name + ": J0skin_ni", record.ni, "cm-3", name,
             "intrinsic charge carrier density corresponding to the value of J0");
      const double ni2 = record.ni * record.ni;
      // A density of zero writes 0 instead of dividing by it. A J0 of 5e-14 with ni 1e10 gives
      // 5e-34.
      Scalar(results, name + ": J0skin_over_ni2", ni2 > 0.0 ? record.J0 / ni2 : 0.0, "Acm4", name,
             "J0 divided by ni^2, a more fundamental effective surface recombination parameter");
      // Left out when there is no vertical resistivity; 0.002 Ohm cm2 is written as 2 mOhmcm2.
      if (record.rhoVertical > 0.0)
        Scalar(results, name + ": rhoskin", record.rhoVertical * 1000.0, "mOhmcm2", name,
               "vertical resistivity (i.e. contact resistivity)");
      // A skin that collects everything has neither value to report. Below 1, an efficiency of
      // 0.95 is written as 95 %, and a depth of 1e-5 cm as 0.1 um.
      if (record.colleff < 1.0) {
        Scalar(results, name + ": colleff", record.colleff * 100.0, "%", name,
               "collection efficiency, i.e. ratio of collected over generated charge carriers within this skin");
        Scalar(results, name + ": near-surface depth", skin.skinDepth * 1e4, "um", name,
               "depth of the near-surface layer belonging to the bulk");
      }
    }
    // Written for every detailed skin, whatever its multiscale model.
    Scalar(results, name + ": MeshSize", skin.detailedMesh.GetNumberOfElements(), " ", name, "mesh size");
  }
  if (SolveOptics && skin.lumpedOptics.Internal.ApppType == "from layers")
    Scalar(results, name + ": Appp", skin.GetLayerAbsorptance(1100.0) * 100.0, "%", name,
           "parasitic absorption per perpendicular pass @ 1100nm");
  // Written only where the record's value differs from the lumped input, so an unchanged input is
  // not repeated as a result. It uses the same result name as the sheet resistance of a detailed
  // skin above.
  if (SolveElectrical && !skin.hasSubcell && record.GetSheetResistance() != skin.lumpedElectrics.GetSheetResistance())
    Scalar(results, name + ": Rsheet", record.GetSheetResistance(), "Ohm", name, "lumped effective sheet resistance");
  return {};
}

// The optics write first, because the power losses further down are derived from their current
// losses.
MessageList EOSolverClass::WriteSinglePointResults(ResultSet& results) {
  MessageList messages;
  ScalarTable currentLosses;
  if (SolveOptics) {
    messages.Merge(Optics.WriteOpticalLossResults(results));
    if (messages.hasError) return messages;
    // A copy taken before the bulk analysis gets the result set, so that only the optical losses
    // are turned into power losses below.
    currentLosses = results.CLA;
  }
  if (SolveElectrical) {
    messages.Merge(BulkFDClass::WriteBulkLossAnalysis(Totals, results, Domain, ReferenceAreaFactor()));
    if (messages.hasError) return messages;
    const int32_t type = Domain.deviceType;
    if (type == DeviceTypeCode::SemiconductorSkin) {
      if (SkinRecords.empty()) return MessageListWithError("internal: the semiconductor skin has no skin record");
      SkinModelRecord& record = SkinRecords.front();
      double J = record.current * 1000.0;
      // Solve reversed the imposed current for this polarity; reversing it again reports it in the
      // caller's direction.
      if (record.polarity == 0) J = -J;
      Scalar(results, "Jskin", J, "mA/cm2", "Main", "net current density through skin");
      messages.Merge(record.WriteLumpedResults(results));
      if (messages.hasError) return messages;
    } else if (type != DeviceTypeCode::DetailedOneDimensional) {
      // Skins and records belong together by index; the double bound keeps both accesses in range.
      for (size_t i = 0; i < Domain.skinFeatures.size() && i < SkinRecords.size(); ++i) {
        messages.Merge(WriteSkinBlock(results, Domain.skinFeatures[i], SkinRecords[i]));
        if (messages.hasError) return messages;
      }
      if (PhotonRecycling)
        Scalar(results, "PRprob", Optics.photonRecyclingProbability, " ", "Secondary",
               "reabsorption probability of radiative emission");
      if (type == DeviceTypeCode::Resistive || type == DeviceTypeCode::ResistiveWithoutBulk) {
        const double I = Totals.TerminalCurrent * Domain.size[1] * Domain.size[2];
        // Without a finite current other than zero the quotient below has no meaning, so the point
        // ends with an error.
        if (I == 0.0 || !std::isfinite(I))
          return MessageListWithError("the device resistance can not be computed: no current flows at '" +
                                      std::to_string(InternalVoltage) + "' V");
        // At 0.5 V, a density of 0.01 A/cm2 through 2 cm by 1 cm is 0.02 A, which gives 25 Ohm.
        Scalar(results, "Resistance", InternalVoltage / I, "Ohm", "Main",
               "resistance of device excluding external series resistance");
      }
    }
    // One voltage serves all losses here, which does not hold for a stack with subcells; such a
    // device gets no power losses from this step.
    if (!Domain.subcellSkinsUsed) {
      for (const auto& [name, entry] : currentLosses) {
        ScalarResult& power = results.PLA.Scalar(name);
        // Current density times voltage: 2 mA/cm2 at a split of 0.7 V is 1.4 mW/cm2.
        SetScalarResult(power, entry.value * Totals.QFSplitAverage, "mW/cm2", entry.Group, entry.Description);
        // The shift keeps the order of the current losses while moving the power losses behind
        // them: index 12 becomes 1012. The advance by the same 1000 after the loop accounts for
        // the indices used here.
        power.Index = entry.Index + 1000;
      }
      AdvanceResultIndex(1000);
    }
    // The solvers' spatial results share one opening of the results file.
    ResultsFileSession session(results);
    // Spatial results come from a single solver: the detailed one or that of the only subdomain.
    // With several subdomains none are written here.
    if (type == DeviceTypeCode::DetailedOneDimensional) {
      messages.Merge(DetailedSolver.WriteResults(results));
    } else if (type != DeviceTypeCode::SemiconductorSkin && SubdomainSolvers.size() == 1 &&
               SubdomainSolvers.front().Solver() != nullptr) {
      messages.Merge(SubdomainSolvers.front().Solver()->WriteResults(results));
    }
    // Closed by hand rather than left to the end of the scope, so that a failure in closing
    // reaches the messages.
    messages.Merge(session.Close());
    if (messages.hasError) return messages;
  }

  // A stack takes the axes of the main detailed mesh, any other device those of its first
  // subdomain. Having no mesh is no error: the results simply carry no axes.
  const MeshClass* main = Domain.singleStack ? static_cast<const MeshClass*>(Domain.mainDetailedMesh)
                                             : (Domain.subdomainMeshes.empty() ? nullptr : &Domain.subdomainMeshes.front());
  if (main == nullptr) return messages;
  if (results.hasLineProfiles)
    SetCurveResult(results.Curves.Curve("X"), main->XAxis.Positions, "cm", "line profiles of Maps", "X coordinates");
  // Nx and Ny count nodes, so the face arrays are one longer: 50 nodes have 51 faces.
  if (results.hasMaps || results.hasSpatial) {
    results.X = main->XAxis.Positions;
    results.XFace = Faces(main->XAxis);
    results.Y = main->YAxis.Positions;
    results.YFace = Faces(main->YAxis);
    results.Nx = static_cast<int32_t>(results.X.size());
    results.Ny = static_cast<int32_t>(results.Y.size());
    results.Wx = main->XAxis.Length;
    results.Wy = main->YAxis.Length;
    // Maps are flat and need only X and Y; the depth axis is filled for spatial results alone.
    if (results.hasSpatial) {
      results.Z = main->ZAxis.Positions;
      results.ZFace = Faces(main->ZAxis);
      results.Nz = static_cast<int32_t>(results.Z.size());
      results.Wz = main->ZAxis.Length;
    }
  }
  return messages;
}
