#pragma once
// A table of curves z_k(x), one per row value y_k, read between rows and knots: the grid
// behind the desktop program's contour and quiver plots, which resample sweep and map data
// onto their own meshes.
//
// Each row is a SplineClass read by straight lines between its knots. Across rows, the
// values of up to three neighbouring rows at x are joined by a second curve, again read
// linearly. Rows are kept in ascending row value whatever order they were given in.
#include <vector>

#include "foundation/MessageList.h"
#include "foundation/SplineClass.h"

class SplineGridClass {
 public:
  std::vector<double> rowValues;                // ascending after Build
  std::vector<std::vector<double>> xValues;     // the X values of each row
  std::vector<std::vector<double>> zRows;       // zRows[k] belongs to rowValues[k]
  std::vector<SplineClass> curves;              // one per row
  SplineClass acrossRows;                       // scratch curve across the rows
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0, zMin = 0, zMax = 0;
  // Outside a row's X range the row's first or last value (else the curve's continuation).
  bool clampEnds = true;

  void Clear();
  // One Z row per row value, each as long as x; rows may come in any order but no row
  // value twice. Errors: "curve table: N Z rows for M row values", "curve table: Z row k
  // has N values for M X values" (k 1-based), "curve table: row value <v> is repeated", and
  // SplineClass's own for NaN or infinite values. After an error the table is empty.
  MessageList Build(const std::vector<double>& rows, const std::vector<double>& x,
                    const std::vector<std::vector<double>>& z);
  void SetClampEnds(bool clamp);
  void GetRanges(double& outXMin, double& outXMax, double& outYMin, double& outYMax,
                 double& outZMin, double& outZMax) const;
  // One row: its curve at x. Otherwise the rows around y (three, or two when there are only
  // two) are read at x and joined by a curve across them, read at y.
  MessageList EvaluateSmooth(double y, double x, double& value);
  // The knot value nearest to (y, x): the nearest row (a tie takes the lower row), in it
  // the nearest knot (a tie takes the higher knot), outside its range the end value.
  MessageList EvaluateNearest(double y, double x, double& value) const;
};
