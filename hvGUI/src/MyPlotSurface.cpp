/*
 * Ties a plot surface's colours to a value range held in LookupTable, which both methods use.
 */
#include "MyPlotSurface.h"

#include <vtkLookupTable.h>
#include <vtkObjectFactory.h>
#include <vtkTable.h>

vtkStandardNewMacro(MyPlotSurface);

void MyPlotSurface::SetColorRange(double min, double max) {
  LookupTable->SetNumberOfTableValues(256);
  LookupTable->SetRange(min, max);
  LookupTable->Build();
  // A surface needs at least two rows and two columns.
  if (InputTable != nullptr && NumberOfRows > 1 && NumberOfColumns > 1) GenerateSurface();
}

void MyPlotSurface::MapColor(double value, unsigned char rgb[3]) {
  const unsigned char* mapped = LookupTable->MapValue(value);
  // MapValue yields RGBA; the alpha byte is dropped.
  for (int c = 0; c < 3; ++c) rgb[c] = mapped[c];
}
