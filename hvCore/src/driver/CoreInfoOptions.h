#pragma once
// hvcore's information options, '--help', '-h' and '--version', with their texts. They are
// answered before anything else starts: by the small hvcore program itself, before it loads
// the core's libraries, and by every program that runs the core's entry. Only the C library
// is used, so that the small program links to nothing else.
#include <cstdio>
#include <cstring>
#include <string_view>

// The version text of the core, written as "hvVersion" and shown in the banner.
inline constexpr std::string_view coreVersionText = "2.5.2";

inline constexpr char kCoreUsage[] =
    "Usage: hvcore settingsfile=<settings file> [resultsfile=<results file>] ['Key = value' ...] [PETSc options]\n"
    "\n"
    "Simulates the solar cell that the settings file describes and writes one HDF5 results file:\n"
    "the run's settings (/settings), scalar results such as Voc, Jsc, FF and eta (/Scalars),\n"
    "curves (/Curves), loss breakdowns, spatial results and maps, and sweep and optimisation\n"
    "results. Without 'resultsfile' the results file lies beside the settings file.\n"
    "Each further 'Key = value' argument is a settings line that overrides the file's, for example\n"
    "  hvcore settingsfile=cell.txt resultsfile=out.h5 'Thermal.T = 310 K'\n"
    "Example settings files are in the folder examples/ of the source tree (examples/cell-1D.txt:\n"
    "the light JV curve of a one-dimensional silicon cell). PETSc's single-dash options (such as\n"
    "-snes_rtol 1e-10 or -help) may follow and reach PETSc.\n"
    "\n"
    "Options:\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when the simulation succeeded, 255 (-1) after an error, which is printed.\n";

// Prints the usage or the version line for the first '--help', '-h' or '--version' among the
// arguments and returns true (the program then exits 0); false when none is given.
inline bool AnswerCoreInfoOption(int argumentCount, const char* const* arguments) {
  for (int i = 1; i < argumentCount; ++i) {
    const char* argument = arguments[i];
    if (argument == nullptr) continue;
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      std::fputs(kCoreUsage, stdout);
    } else if (std::strcmp(argument, "--version") == 0) {
      std::printf("Helvar3 core version %.*s\n", static_cast<int>(coreVersionText.size()), coreVersionText.data());
    } else {
      continue;
    }
    std::fflush(stdout);
    return true;
  }
  return false;
}
