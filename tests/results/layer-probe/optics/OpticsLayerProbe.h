#pragma once
// Stands in for the optical model in the tests of the results layer: a library above
// results that includes its headers and writes into a result set.
#include <vector>

#include "results/ResultSet.h"

// The optical curves as the loss breakdown writes them: the absorptance "Abulk" first, then
// "wavelength" and "alphaBulk", which take two numbers reserved before anything was created
// so that they stand below "Abulk" in the creation order.
void WriteOpticalCurves(ResultSet& set, const std::vector<double>& wavelength,
                        const std::vector<double>& alphaBulk, const std::vector<double>& absorptance);
