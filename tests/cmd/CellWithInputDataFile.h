#pragma once
// A settings file whose input data file a cloud run has to pack.
#include <filesystem>
#include <regex>
#include <string>

#include "RunnerEnvironment.h"

// Reads and writes through the environment's file helpers.
struct CellFiles : RunnerEnvironment {
  using RunnerEnvironment::ReadFile;
  using RunnerEnvironment::WriteFile;
};

// examples/cell-1D.txt as folder/cell.txt, its spectrum taken from the file data/spectrum.csv
// beside it (an input data file that a cloud run packs).
// The spectrum has `perNm` points per nanometre from 300 to 1200 nm.
inline std::filesystem::path WriteCellWithInputDataFile(const std::filesystem::path& folder, int perNm = 1) {
  std::string spectrum = "nm mWcm-2nm-1\n";
  for (int step = 300 * perNm; step <= 1200 * perNm; ++step)
    spectrum += std::to_string(static_cast<double>(step) / perNm) + ", 0.1" + std::to_string(step % 7) + "\n";
  CellFiles::WriteFile(folder / "data" / "spectrum.csv", spectrum);
  std::string cell = CellFiles::ReadFile(std::filesystem::path(HV_EXAMPLES) / "cell-1D.txt");
  cell = std::regex_replace(cell, std::regex("Spectrum.Type = 'AM1.5g';"),
                            "Spectrum.Type = 'file';\nOptical.FrontIllumination.Spectrum.File = 'data/spectrum.csv';");
  CellFiles::WriteFile(folder / "cell.txt", cell);
  return folder / "cell.txt";
}

