#pragma once
// The settings object of one simulation run: it declares every setting the core knows, turns
// the program's command line and the settings file into one ordered list of settings lines,
// applies them to its trees and hands the used lines back for the results file. The driver
// creates one object per run; model objects then read their values from the generic tree.
// This base class holds everything reading and evaluation need; the catalogue comes from a
// derived class (hvSettingsClass), which supplies DeclareGeneric.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/HDF5FileClass.h"
#include "foundation/MessageList.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsFileEntry.h"

class hvSettingsBaseClass {
 public:
  ParameterClass genericTree;
  // The tree the settings lines were applied to last: the generic tree or a simplified one.
  ParameterClass* activeTree;
  ParameterClass sweepOptimTree;
  // Syntax, DisplayPETSCResiduals, CoordinateOutputUnit, SaveMaps and SaveSpatial.
  ParameterClass globalTree;
  // The settings file's statements, then the command line's; a later line wins.
  SettingsLineList settingsLines;
  std::filesystem::path resultsFilePath;
  // Filled by the front ends; the core leaves it empty.
  std::filesystem::path settingsFilePath;
  // The file named by H5inputfile; open only while lines are applied.
  HDF5FileClass inputH5File;
  std::filesystem::path inputH5FilePath;
  bool useInputFile = false;

  hvSettingsBaseClass();
  hvSettingsBaseClass(const hvSettingsBaseClass&) = delete;
  hvSettingsBaseClass& operator=(const hvSettingsBaseClass&) = delete;

  // --- The eight virtual operations, in slot order ---

  // Applies the lines to the global-settings tree and then to the generic tree, and checks.
  virtual MessageList Evaluate();
  virtual void DeclareTemplates() {}
  // Declares the Sweep and Optim groups into the Sweep/Optim tree.
  virtual void DeclareSweepOptim();
  // Declares the global-settings tree and the generic tree, finalizes both and sets the
  // thread's catalogue threshold to the id of its last node.
  virtual void DeclareGeneric() = 0;
  virtual MessageList ReadSettingsFile(const std::filesystem::path& path);
  // Every argument after the program name is one settings line; "-diag" and arguments
  // starting with '-' add none.
  virtual MessageList ReadCommandLine(int argumentCount, const char* const* arguments);
  virtual MessageList CheckSweepOptim();
  // Opens the HDF5 input file when one is in use, applies the lines to the generic tree and
  // closes the file again.
  virtual MessageList ApplyAndCheck();

  virtual ~hvSettingsBaseClass();

  // Prepares the object for reading: declares the catalogue (the first time with a fresh
  // unit table and node numbering, the templates and then the rest; a second time only the
  // global, generic and Sweep/Optim trees again), clears the thread's per-run settings state
  // and empties the lines.
  void Reset();
  // The command line, then the settings file it names; without one, resultsfile is required.
  MessageList ReadSettings(int argumentCount, const char* const* arguments);
  // name = value; for every line that some setting used, except H5inputfile, in list order.
  std::vector<std::string> GetSettingsLines() const;

 protected:
  // Applies the lines to the global-settings tree.
  MessageList ApplyGlobalSettings();

 private:
  bool declared_ = false;
};
