// The terminal record's stored points read as time or voltage curves: one value per point,
// in the order the points were stored.
#include "driver/CellJVClass.h"

std::vector<double> CellJVClass::GetVtermCurve() const { return Column(&CellJVPoint::Vterm); }

std::vector<double> CellJVClass::GetJtermCurve() const { return Column(&CellJVPoint::Jterm); }

std::vector<double> CellJVClass::GetDeltanAvgCurve() const { return Column(&CellJVPoint::deltaNAverage); }
