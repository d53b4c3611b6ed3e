#pragma once
// The wavelength grids shared by every optics object of a run, with the bulk material's
// optical constants on them: the optical solver's settings read fills them, the optics
// objects only read them, so n, k and alpha are computed once per read and not per subcell.
// Wavelengths in nm, absorption coefficients in 1/cm.
#include <vector>

struct SpectralTables {
  std::vector<double> illumWavelengths;  // illumination grid
  std::vector<double> illumN, illumK, illumAlpha;
  std::vector<double> illumAlphaFCA;  // free-carrier absorption of the bulk
  std::vector<double> lumWavelengths;  // luminescence grid
  std::vector<double> lumN, lumK, lumAlpha;
  std::vector<double> lumAlphaFCA;
  std::vector<double> allWavelengths;  // both grids in use, ascending, without repeats
};

// The tables of the run on this thread. A run reads its settings and solves on one thread,
// so every optical solver and optics object of the run sees the same tables, while runs on
// other threads (the desktop's workers) keep their own.
SpectralTables& GetSpectralTables();
