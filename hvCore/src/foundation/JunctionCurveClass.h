#pragma once
// A series stack of a junction and its skins as cheap lookup curves over the total voltage,
// for the resistive model: every member carries the same current density and their voltages
// add up. Build inverts the members once on a grid of current densities; Evaluate is then a
// few curve lookups per call.
//
// A member of sign s contributes the voltage s*V at stack current m where its own
// characteristic gives s*m at V. Current densities in A/cm2, voltages in V.
#include <vector>

#include "foundation/EquationSolverClass.h"
#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"

class JunctionCurveClass {
 public:
  int memberCount = 0;  // members added; the index of the next one
  std::vector<SolverFunction> solvedFunctions;  // member voltage -> its current density
  std::vector<void*> solvedContexts;
  std::vector<const SplineClass*> tables;  // borrowed JV tables (V -> J) until Build returns
  std::vector<int> tableIndices;           // member index of each table
  std::vector<int> solvedIndices;          // member index of each solved member
  std::vector<int> signs;                  // per member index: +1 or -1
  SplineClass mainCurve;                   // total voltage -> current density
  std::vector<SplineClass> memberCurves;   // per member index: total voltage -> member voltage

  // Empties the member lists and the curves.
  void Reset();
  void AddSolvedMember(SolverFunction function, void* context, int sign);
  void AddTabulatedMember(const SplineClass* table, int sign);

  // For every grid value m: each member's voltage at m (tables first, then solved members
  // within [lower, upper], each warm-started from its previous voltage), summed. A row is
  // kept when every member was found without a message, the sum lies in [lower, upper] and
  // differs from the last kept sum; rows that cannot be solved are dropped. Fewer than 5
  // rows: "JV series creation failed" and no curve is rebuilt.
  MessageList Build(std::vector<double>& grid, double lower, double upper);
  // Current density, dJ/dV and every member's voltage at the total voltage V; beyond the
  // kept rows all curves continue linearly with their end slopes.
  MessageList Evaluate(double V, double& J, double& dJdV, std::vector<double>& members) const;
};
