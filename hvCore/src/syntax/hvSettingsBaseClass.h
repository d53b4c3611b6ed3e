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
  // Declares the Sweep and Optim groups into the emptied Sweep/Optim tree and finalizes it.
  virtual void DeclareSweepOptim();
  // Declares the global-settings tree and the generic tree, finalizes both and sets the
  // thread's catalogue threshold to the id of its last node.
  virtual void DeclareGeneric() = 0;
  virtual MessageList ReadSettingsFile(const std::filesystem::path& path);
  // Every argument after the program name is one settings line; "-diag" and arguments
  // starting with '-' add none.
  virtual MessageList ReadCommandLine(int argumentCount, const char* const* arguments);
  // Binds the Sweep/Optim tree to the active tree, applies the lines to it (the HDF5 input file
  // open meanwhile) and checks the definitions: equal value counts within each sweep group, a
  // list of values for every swept setting, and a 'min' or 'max' goal only as the sole goal.
  virtual MessageList CheckSweepOptim();
  // Applies the lines to the generic tree, the HDF5 input file open meanwhile when one is in
  // use; the file is closed on every way out.
  virtual MessageList ApplyAndCheck();

  virtual ~hvSettingsBaseClass();

  // Prepares the object for reading: declares the catalogue (the first time with a fresh
  // unit table and node numbering, the templates and then the rest; a second time only the
  // global, generic and Sweep/Optim trees again), clears the thread's per-run settings state
  // and empties the lines.
  void Reset();
  // Reset in two halves, for a run that reads its lines before it needs the catalogue (and
  // so builds none when the command line or the settings file fails): ClearForReading
  // clears the per-run settings state and empties the lines; DeclareCatalogue declares the
  // catalogue and clears the per-run registry state again, keeping the lines read.
  void ClearForReading();
  void DeclareCatalogue();
  // The command line, then the settings file it names; without one, resultsfile is required.
  MessageList ReadSettings(int argumentCount, const char* const* arguments);
  // For the front ends: stores the path as the settings-file path and reads its settings
  // lines without evaluating them. A ".h5" file (a results file or an input pack) gives the
  // lines of its string dataset "/settings", parsed up to the first one that fails; its
  // folder, made absolute, becomes the settings folder and the default results-file name is
  // derived from it. Any other file is read by ReadSettingsFile.
  MessageList ReadSettingsFromFile(const std::filesystem::path& path);
  // name = value; for every line that some setting used, except H5inputfile, in list order.
  std::vector<std::string> GetSettingsLines() const;
  // The same for every statement read, used or not: what the run was given, for a run whose
  // evaluation ended before it decided which lines the settings take.
  std::vector<std::string> GetGivenSettingsLines() const;
  // For the desktop program: the source text (UTF-8) of every statement that no declared
  // setting took, in list order.
  std::vector<std::string> GetUnusedSettings() const;
  // For the generic-settings export: "Syntax = 'generic';", then the global settings without
  // their own Syntax line (it would make the export read back in a simplified syntax) and
  // the generic tree, one line per active setting.
  std::vector<std::string> GetGenericSettingsLines();
  // After Evaluate, for the run: one warning per settings line whose key, whatever its indices,
  // names no setting of the global tree, the tree of the syntax in use, the Sweep/Optim tree
  // or the object's own keys (settingsfile, resultsfile, H5inputfile), in list order, with the
  // declared key it most likely meant. Lines of declared settings that are inactive give none.
  // Nothing is judged before Evaluate has chosen the syntax.
  MessageList CheckSettingKeys() const;
  // The same judgement of other lines against this object's catalogue (documentation and
  // tools that name keys).
  MessageList CheckSettingKeys(const SettingsLineList& lines) const;

  // --- Sweeps and optimisations, after a successful Evaluate ---

  // The Sweep and the Optim group of the Sweep/Optim tree; never null.
  ParameterClass* GetSweepGroup();
  ParameterClass* GetOptimGroup();
  // Sweep point (ia, ib), both counted from 0: value ia of the Values of every Sweep.GroupA
  // element and value ib of every Sweep.GroupB element is imposed on the setting its Parameter
  // names in the active tree (bool, double, int, text, input file or option; the setting is
  // marked imposed, active and set, and later applications keep the value and do not read its
  // line). An inactive group is skipped. Then ApplyAndCheck runs again. Errors: a position at
  // or beyond a group's value count, a setting of another type, and those of ApplyAndCheck;
  // settings imposed before an error keep their new values.
  MessageList ApplySweepPoint(int32_t ia, int32_t ib);
  // One optimiser step: values[i] belongs to the i-th element of Optim.Variable and is given in
  // the unit its Guess was written in. It is multiplied by that unit's factor (no temperature
  // offset: the driver hands kelvin for a Guess in degC) and imposed on the double setting the
  // variable's Parameter names and on every setting its Link(j).Parameter names. Then
  // ApplyAndCheck runs again. Errors: a value count other than the variable count, a target
  // that is missing or not a double (before ApplyAndCheck), and those of ApplyAndCheck.
  MessageList ApplyOptimVariables(const std::vector<double>& values);

 protected:
  // Applies the lines to the global-settings tree.
  MessageList ApplyGlobalSettings();
  // The tree of the syntax the lines are written in, once Evaluate has chosen it; null before.
  const ParameterClass* syntaxTree = nullptr;

 private:
  // The registry's per-run state: its input file, stored inputs, material requirements and
  // registered nodes.
  void ClearRunRegistry();
  bool declared_ = false;
};
