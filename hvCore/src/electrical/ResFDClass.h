#pragma once
// The resistive bulk model: one unknown per node, the electric potential phi (V). It serves
// the resistive devices (a metallised wafer, or a sheet with the bulk excluded) and the
// equivalent-circuit bulk, whose columns are lumped junction elements. The PETSc callbacks
// of FormFunctionsForPETSCRes evaluate it node by node; ResESolverClass owns it.
//
// Discretised equation of node i with the face currents F_d (A, into the node) of its
// 2 * Dimensions faces and the face conductances G_d (S):
//   r_i = f * sum_d F_d,  F_d = G_d (phi_nb - phi_i),  f = 6 / sum_d G_d
// (f = sum_d G_d / 6 for the equivalent circuit with the alternative scaling). Bulk faces
// have G = A / ((hO + hN) rho), A the face area (cm2), h the half spacings (cm), rho the bulk
// resistivity (Ohm cm); lateral skin and metal faces G = 1 / (Rsheet (w1/l1 + w2/l2)), with
// half widths w and face lengths l (cm); contacts and pads G = A / rho_c (Ohm cm2). A node
// without any conducting face is pinned to the terminal voltage. Stencil: the node and its
// 2 * Dimensions neighbours. Joule losses are booked at half per visit, each interior face
// being visited from both of its nodes.
#include <array>
#include <cstdint>
#include <vector>

#include "electrical/BulkFDClass.h"
#include "foundation/JunctionCurveClass.h"

class BulkMeshClass;
class SkinModelRecord;

// The lumped element of one equivalent-circuit column, between its innermost rear and front
// end nodes.
struct ColumnElement {
  double BulkElectronSheetResistance = 0.0;  // Ohm
  double BulkHoleSheetResistance = 0.0;      // Ohm
  double FrontVerticalResistivity = 0.0;     // Ohm cm2
  double RearVerticalResistivity = 0.0;      // Ohm cm2
  double Current = 0.0;                      // A/cm2
  double Derivative = 0.0;                   // S/cm2
  double JunctionVoltage = 0.0;              // V
  double OpenCircuitVoltage = 0.0;           // V
  double NetGeneration = 0.0;                // A/cm2
  JunctionCurveClass Curve;
  SplineClass FrontSubcellCurve, RearSubcellCurve;  // tabulated lumped subcells
  int FrontMember = -1, RearMember = -1;            // member index of each skin's law; -1 none
};

class ResFDClass : public BulkFDClass {
 public:
  double Residual = 0.0;
  double JacobianDiagonal = 0.0;
  std::array<double, 6> JacobianOffDiagonal{};
  // Views of the local solution array: [z], [x][z] and [y][x][z].
  const double* Solution1D = nullptr;
  const double* const* Solution2D = nullptr;
  const double* const* const* Solution3D = nullptr;
  std::array<double, 6> FaceFlux{};                 // A
  std::array<double, 6> FluxDerivativeOwn{};        // S
  std::array<double, 6> FluxDerivativeNeighbour{};  // S
  std::array<double, 6> FaceConductance{};          // S
  double Resistivity = 0.0;                         // Ohm cm
  double PotentialOwn = 0.0, PotentialNeighbour = 0.0;
  std::vector<std::vector<ColumnElement>> ColumnElements;  // [y][x] over the owned columns
  int32_t PolaritySign = 1;
  double JunctionScratch = 0.0;

  // After the PETSc grid and the owned block exist: the base set-up, the column elements
  // cleared and the bulk values handed to every skin record.
  MessageList InitArrays(BulkMeshClass& mesh);
  MessageList WriteSpatialResults(ResultSet& results) override;
  // The equivalent-circuit elements of every owned column (device type 5 only); on an error
  // none is kept.
  MessageList BuildColumnElements();
  // The elements' currents at the present potentials, with their losses booked; every
  // residual evaluation (device type 5 only). Errors go to Messages.
  void UpdateModelElements() override;

 protected:
  void LoadNodeUnknowns(int32_t z, int32_t x, int32_t y, int32_t direction) override;
  void ResetFaceTerms(int32_t direction) override;
  MessageList CoupleBulkBulk(int32_t direction) override;
  MessageList CoupleBulkSkin(int32_t direction, int32_t sign) override;
  MessageList CoupleSkinSkin(int32_t direction) override { return CoupleLateralSkins(direction, 0); }
  MessageList CoupleSubcellSubcell(int32_t direction) override { return CoupleLateralSkins(direction, 1); }
  MessageList CoupleSubcellTopSubcellTop(int32_t direction) override { return CoupleLateralSkins(direction, 2); }
  MessageList CoupleSubcellJunction(int32_t direction, int32_t sign) override;
  MessageList CoupleSubcellTopSkin(int32_t direction, int32_t sign) override;
  MessageList CoupleSubcellSkin(int32_t direction, int32_t sign) override { return CoupleColumn(direction, sign); }
  MessageList CoupleSkinSkinVertical(int32_t direction, int32_t sign) override {
    return CoupleColumn(direction, sign);
  }
  MessageList CoupleSkinMetal(int32_t direction, int32_t sign) override;
  MessageList CoupleMetalMetal(int32_t direction) override;
  MessageList CoupleOther(int32_t direction) override;
  MessageList FinishNode() override;
  MessageList ComputeNodeResults() override;

  // BuildColumnElements without the clean-up of a failure.
  MessageList TabulateColumnElements();
  // The equivalent-circuit bulk maps of the columns in the map window.
  MessageList WriteColumnMaps(ResultSet& results);
  // The current maps of a 3-D solution; the pass leaves losses and feature totals as solved.
  MessageList FillCurrentMaps();
  // Lateral conduction between two end nodes: 0 skins, 1 below a subcell, 2 above it.
  MessageList CoupleLateralSkins(int32_t direction, int32_t layer);
  // The equivalent-circuit column between its two innermost end nodes.
  MessageList CoupleColumn(int32_t direction, int32_t sign);
  // Sets face d to the ohmic current G (phiNb - phiOwn) with derivatives -G and +G.
  void SetOhmicFace(int32_t direction, double G);
  // Half lateral resistance factor HalfWidth / FaceLength of an end node for the direction,
  // 0 where the direction is normal to its side or runs along the side's own normal.
  double LateralFactor(const SideFaceInfo& info, int32_t direction) const;
  // The column element of column (x, y), or null outside the owned columns.
  ColumnElement* ElementAt(int32_t x, int32_t y);
  // Error when the conductance of face d is infinite or NaN.
  MessageList CheckConductance(int32_t direction) const;
};
