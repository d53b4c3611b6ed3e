#pragma once
// The places of the 3-D device view and of the plots on the right of the main frame.
#include "plots/hvPlotPanel.h"
#include "view3d/hvThreeDPanel.h"
