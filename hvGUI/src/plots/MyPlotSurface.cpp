/*
 * Rebuilds the 256-colour lookup table for a new range, then the triangles once a grid of real
 * size is loaded.
 */
#include "plots/MyPlotSurface.h"

#include <vtkLookupTable.h>
#include <vtkObjectFactory.h>
#include <vtkTable.h>

vtkStandardNewMacro(MyPlotSurface);

void MyPlotSurface::SetColorRange(double min, double max) {
  LookupTable->SetNumberOfTableValues(256);
  LookupTable->SetRange(min, max);
  LookupTable->Build();
  if (InputTable != nullptr && NumberOfRows > 1 && NumberOfColumns > 1) GenerateSurface();
}
