#pragma once
// The electrical face of one skin towards the bulk models: its lumped parameters (sheet
// resistance, J0 and J02 or Seff, the vertical contact with its MIS term, the collection
// efficiency), the J(V) table of a lumped subcell it holds, and the boundary terms the bulk
// models place at skin nodes. The electro-optical solver keeps one record per domain skin
// and links it to the skin, whose generation hooks then reach the record.
//
// Units: current densities A/cm2, voltages V, sheet resistances Ohm per square, vertical
// resistivities Ohm cm2, densities cm-3, velocities cm/s; Vt = k T / q with
// k = 1.38065e-23 J/K and q = 1.602176e-19 C.
//
// Vertical contact: a drop u across it carries I(u) = u / rho - J0MIS (exp(-u / Vt) - 1), an
// ohmic resistivity rho in parallel with a tunnelling (MIS) path of saturation current J0MIS.
// Its exact inverse is u = A + Vt W(b exp(-A / Vt)), A = rho (J - J0MIS), b = rho J0MIS / Vt,
// with W the principal Lambert W, taken in log form where the exponential overflows.
//
// Skin recombination: J = J0eff E(V / Vt) + J02b E(V / (2 Vt)) + (1 - colleff) Jgen with
// E(x) = exp(x) - 1, J0b = J0 (niBulk / ni)^2, J02b = J02 (niBulk / ni), and during Newton
// continuation (c in [0, 1]) J0eff = J0low + c (J0b - J0low), J0low = min(5e-13, J0b);
// or, with an effective velocity, J = q S dn with S > 500 cm/s ramped as
// min(S, 500 + c^2 (S - 500)).
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "device/LumpedContactResistClass.h"
#include "device/SkinFeatureClass.h"
#include "device/SkinGenerationInterface.h"
#include "electrical/SkinDetailedSolves.h"
#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"
#include "foundation/SplineFamilyClass.h"
#include "foundation/TwoDiodeModel.h"
#include "materials/SemiconductorStateClass.h"

class ResultSet;

// ---- Contact laws -------------------------------------------------------------------------

// The drop u (V) across a vertical contact of resistivity rho and MIS saturation current
// J0MIS that carries J, the exact inverse of I(u) above for every J: J rho without an MIS
// term, 0 for J = 0 or rho = 0.
double VerticalContactDrop(double J, double rho, double J0MIS, double Vt);

// Chord conductance G = I(x) / x (S/cm2) of the contact law at the drop x = -V, with
// G(0) = 1 / rho + J0 / Vt, and dG = dG/dV. An ohmic part is added only for rho > 0.
void ContactChordConductance(double V, double rho, double J0, double Vt, double& G, double& dG);

// Voltage of a tabulated J(V) at the current J: a spline of voltage over current through the
// three knots nearest to J in current, one of them replaced so that they bracket J where the
// table does.
MessageList InverseInterpolateVoltage(std::vector<double> voltages, std::vector<double> currents, double J,
                                      double& V);

// ---- The record ---------------------------------------------------------------------------

class SkinModelRecord : public SkinGenerationInterface {
 public:
  static constexpr double J0Floor = 5e-13;  // lower end of the J0 continuation ramp

  SkinFeatureClass* skin = nullptr;  // not owned

  bool isDetailed = false;
  bool hasSubcell = false;
  bool subcellAsNodes = false;
  int32_t polarity = 2;  // 0 p-type, 1 n-type, 2 none

  double Vt = 0.0;
  double ni = 0.0;  // reference intrinsic density of J0
  double Rsheet = 0.0;
  double RsheetBelowSubcell = std::numeric_limits<double>::infinity();
  double RsheetAboveSubcell = std::numeric_limits<double>::infinity();
  double rhoVertical = 0.0;
  double J0MIS = 0.0;
  double J0 = 0.0, J02 = 0.0;
  double Seff = 0.0;
  bool useSeff = false;
  double colleff = 1.0;
  double bulkNi = 0.0;  // intrinsic density of the bulk the skin recombination is scaled to

  // Presolve state of a detailed skin.
  int32_t presolveMode = 0;  // 0 single point, 1 table over voltage, 2 over shift and voltage
  double J0Multiplier = 1.0;
  double tableStepDivisor = 2.0;
  bool presolved = false;
  double lastPresolveVoltage = 0.0;
  bool generationChanged = true;
  double boundaryShift = 0.0;
  double voltage = 0.0;
  double current = 0.0;
  double lastTargetCurrent = std::numeric_limits<double>::quiet_NaN();
  double lastSolveVoltage = std::numeric_limits<double>::quiet_NaN();
  int32_t solveFlag = 0;
  // The last light solve (shift, voltage, current), valid until the skin changes.
  bool lightSolveValid = false;
  double lastLightShift = 0.0, lastLightVoltage = 0.0, lastLightCurrent = 0.0;

  // Lumped subcell. Two tables are kept, with and without the vertical contact drop, each
  // rebuilt when the generation differs from the one it was built at.
  double Jgen = 0.0;
  double lastJgen = -1.0;         // of subcellCurve
  double lastJgenNoDrop = -1.0;   // of subcellCurveNoDrop
  double subcellVoc = 0.0;
  TwoDiodeModel subcellModel;
  SplineClass userSubcellCurve;
  SplineClass subcellCurve;        // J(V) with the vertical contact drop
  SplineClass subcellCurveNoDrop;  // J(V) of the subcell alone

  // Tables of a detailed skin.
  SplineFamilyClass voltageTable;
  ExpandingGridSpline couplingTable;
  // The light and dark detailed solves of a detailed skin.
  SkinDetailedSolvesHolder detailedSolves;

  SkinModelRecord() = default;
  SkinModelRecord(const SkinModelRecord&) = default;
  SkinModelRecord& operator=(const SkinModelRecord&) = default;
  ~SkinModelRecord() override = default;

  // Links the record to its skin and derives the lumped parameters at the domain's
  // intrinsic density ni (cm-3) and temperature T (K); subcellSideFlag: the skin's side
  // resolves subcells as node layers of the bulk mesh.
  MessageList Init(SkinFeatureClass& skin, double ni, double T, bool subcellSideFlag);

  // Rebuilds the subcell table of the variant when Jgen differs from the generation it was
  // built at.
  MessageList UpdateSubcellJV(bool applyVerticalDrop);
  // The subcell table with the vertical drop, every voltage moved by J / gSeries, into curve;
  // subcellVoc is its zero-current voltage. Nothing for a skin without subcell.
  MessageList GetSubcellJVCurve(double JgenIn, double gSeries, SplineClass& curve);
  // Internal voltage of the subcell at J; 0 without subcell.
  MessageList SubcellVoltageAtCurrent(double JgenIn, double J, double& V);
  // J and dJ/dV of the subcell table (without the vertical drop) at V, both derivative
  // outputs alike, zero = 0, and the subcell's internal voltage at that J.
  MessageList EvaluateSubcell(double V, double JgenIn, double& J, double& dJdV, double& dJdV2, double& zero,
                              double& Vint);
  double GetSheetResistance() const { return Rsheet; }

  // Boundary terms.
  // Stores bulkNi (a bulk ni <= 1, the marker of a resistive-only bulk, keeps the record's
  // ni) and says whether the skin needs Newton continuation: always for a detailed skin,
  // else when its largest effective velocity exceeds 500 cm/s.
  bool NeedsContinuation(double bulkDoping, double bulkNiIn);
  bool NeedsCoupledVariable() const;
  // Recombination current density J (A/cm2) and dJ/dV of the skin at the bulk node's
  // splitting V; x the voltage across the skin, surfaceState the node's state (nullptr: no
  // excess density), Jgen the generation whose uncollected part recombines.
  MessageList RecombinationCurrent(double V, double x, SemiconductorStateClass* surfaceState, double JgenIn,
                                   double& J, double& dJdV, double continuation, bool contacted);
  MessageList DetailedCouplingTerm(double V, double& dCoupled);
  MessageList ZeroCouplingTerm(double& dCoupled) const;
  // Current density I through the vertical contact in series with the bulk conductance
  // gSeries at the voltage V across both, its chord conductance G, dIdV = G and zero = 0.
  MessageList VerticalContactCurrent(double V, double gSeries, double& I, double& G, double& dIdV,
                                     double& zero) const;
  MessageList GetSubcellJunctionConductance(double V, double& G, double& dG) const;
  MessageList GetMetalContactConductance(double V, double& G, double& dG, const LumpedContactResistClass& contact) const;

  // Presolve of a detailed skin: brings the lumped parameters (mode 0) or the tables (modes
  // 1 and 2) up to date at the presolve voltage Vpresolve (> 0) and operating voltage;
  // verbosity >= 1 logs.
  MessageList Presolve(double Vpresolve, double Voperating, int32_t verbosity);
  // Light solve at V for the boundary shift whose terminal current is targetCurrent, the dark
  // solve without generation when the skin has generation, and the lumped parameters.
  MessageList SolveDetailed(double V, double targetCurrent);
  // One light solve at voltage with boundary shift x; sets current.
  MessageList SolveAtBoundaryShift(double x);
  // Reduces the light and dark solutions to rhoVertical, Rsheet, colleff and J0.
  MessageList ExtractParameters();
  // Detailed tables at (V, x) into the record, then voltage = V and boundaryShift = x.
  MessageList EvaluateTables(double V, double x);
  // Table callbacks (userData: the record): (J0, colleff, Rsheet) at V, and
  // (rhoVertical, J0, colleff, Rsheet, current) at the shift x and voltage V.
  static MessageList TableRowVoltage(void* record, double V, std::vector<double>& row);
  static MessageList TableValueVoltageGeneration(void* record, double x, double V, std::vector<double>& row);
  // The function the boundary-shift search drives to its target: current at the shift x.
  static double BoundaryCurrentAt(double x, void* record, MessageList& messages);

  // Results of a skin-only run: the lumped parameters of a detailed record as scalars.
  MessageList WriteLumpedResults(ResultSet& results) const;

  // Generation hooks, reached through the skin.
  void AddGenerationCurrent(double value) override { Jgen += value; }
  void MarkGenerationChanged() override { generationChanged = true; }
  void ResetGeneration() override { Jgen = 0.0; }

 private:
  std::string SkinName() const;
  void InitLumpedSheetResistance();
  void InitSubcellSheetResistances();
  const SkinLayerClass* SubcellLayer() const;
};

// The record linked to the skin, or nullptr when none is.
SkinModelRecord* RecordOfSkin(const SkinFeatureClass& skin);
