#pragma once
// Settings lines of the electrical tests for a tandem front skin.
#include "syntax/SettingsObjectHelpers.h"

// A two-diode lumped subcell in the front skin: a tandem whose top cell delivers 20 mA/cm2.
inline const Lines kFrontSubcell = {"SkinFeature(1).Layer(1).Name = 'top cell'",
                             "SkinFeature(1).Layer(1).Type = 'lumped-subcell'",
                             "SkinFeature(1).Layer(1).Material = 'Si'",
                             "SkinFeature(1).Layer(1).Thickness = 500 nm",
                             "SkinFeature(1).Layer(1).Subcell.JVType = 'two-diode'",
                             "SkinFeature(1).Layer(1).Subcell.J01 = 1e-13",
                             "SkinFeature(1).Layer(1).Subcell.J02 = 0",
                             "SkinFeature(1).Layer(1).Subcell.Rseries = 0",
                             "SkinFeature(1).Layer(1).Subcell.Rshunt = 1e11",
                             "SkinFeature(1).Layer(1).Subcell.Jsc = 20"};
