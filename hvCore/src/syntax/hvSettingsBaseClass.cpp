/*
 * Gathers settings statements from the command line, a text file or an HDF5 file into
 * settingsLines, applies them to the parameter trees and gives them back as text. Reset comes
 * first, because it declares the trees that later steps work on; a read follows, and then
 * Evaluate, which applies the global tree before the generic one. The settings folder, the input
 * file in use and the used materials are kept in SettingsRegistry, outside the object, so they
 * outlive a single call and have to be cleared explicitly.
 */
#include "syntax/hvSettingsBaseClass.h"

#include <climits>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "foundation/BoundedInputFile.h"
#include "foundation/TextHelpers.h"
#include "settings/SettingKeyCheck.h"
#include "settings/SettingsRegistry.h"
#include "settings/Units.h"
#include "syntax/InputFileScope.h"

namespace {

// Longest settings-file and results-file paths, in bytes, that are accepted.
constexpr size_t kMaxSettingsPathBytes = 246;
constexpr size_t kMaxResultsPathBytes = 255;

// The converted text is thrown away; only the std::range_error matters. Other exceptions pass
// through to the caller.
bool IsUtf8(const std::string& text) {
  try {
    Utf8ToWide(text);
    return true;
  } catch (const std::range_error&) {
    return false;
  }
}

void StripSingleQuotes(std::string& text) {
  TrimCharLeft(text, '\'');
  TrimCharRight(text, '\'');
}

// A fresh, empty top node whose links point to itself; takes the thread's next node id.
void EmptyTree(ParameterClass& tree) {
  tree = ParameterClass();
  tree.rootNode = &tree;
  tree.parentNode = &tree;
  tree.referenceTree = &tree;
}

// Writes the bytes without formatting, so a percent sign in a path stays as it is, and flushes so
// the line shows at once.
void WriteConsoleLine(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// "name = value;" for every statement, or only for those some setting used; never H5inputfile.
std::vector<std::string> StatementTexts(const SettingsLineList& settingsLines, bool onlyUsed) {
  std::vector<std::string> lines;
  for (const SettingsFileEntry& entry : settingsLines)
    if (entry.valid && (entry.used || !onlyUsed) && entry.name != "H5inputfile")
      lines.push_back(entry.name + " = " + entry.value + ";");
  return lines;
}

}  // namespace

hvSettingsBaseClass::hvSettingsBaseClass() : activeTree(&genericTree) {}

// The registry may point to another object's file, hence the comparison before it is reset.
hvSettingsBaseClass::~hvSettingsBaseClass() {
  // The registry must not keep reading input files from a file that is gone.
  if (SettingsRegistry::inputFile == &inputH5File) {
    SettingsRegistry::inputFile = nullptr;
    SettingsRegistry::inputFileMode = false;
  }
}

void hvSettingsBaseClass::Reset() {
  DeclareCatalogue();
  ClearForReading();
}

void hvSettingsBaseClass::DeclareCatalogue() {
  // Units and templates are built once per object, while the three trees are rebuilt on each call.
  // declared_ is set after the tree declarations, so a call that an exception cuts short builds
  // the templates again next time.
  if (!declared_) {
    BuildUnitTable();
    SettingsRegistry::declaredThreshold = INT32_MAX;
    DeclareTemplates();
  }
  // A threshold left by an earlier declaration would make the copies below drop children.
  SettingsRegistry::declaredThreshold = INT32_MAX;
  EmptyTree(globalTree);
  EmptyTree(genericTree);
  EmptyTree(sweepOptimTree);
  DeclareGeneric();
  DeclareSweepOptim();
  declared_ = true;
  ClearRunRegistry();
}

void hvSettingsBaseClass::ClearRunRegistry() {
  if (SettingsRegistry::inputFile == &inputH5File) SettingsRegistry::inputFile = nullptr;
  SettingsRegistry::inputFileMode = false;
  SettingsRegistry::storeInputs = false;
  SettingsRegistry::materialRequirements.clear();
  SettingsRegistry::usedMaterials.clear();
  ClearInputFileCache();
  // Its links would point into the trees of an earlier declaration.
  SettingsRegistry::registeredNodes.clear();
}

// Leaves the declared trees alone. The readers add to settingsLines, so without the clear a second
// read would mix its statements with those of the first. A null syntaxTree makes CheckSettingKeys
// report nothing until Evaluate has applied the global settings.
void hvSettingsBaseClass::ClearForReading() {
  ClearRunRegistry();
  inputH5File.Close();
  useInputFile = false;
  inputH5FilePath.clear();
  resultsFilePath.clear();
  activeTree = &genericTree;
  syntaxTree = nullptr;
  settingsLines.clear();
}

// Argument 0 is the program name and is skipped. Reading stops at the first error, and statements
// parsed before it stay in settingsLines.
MessageList hvSettingsBaseClass::ReadCommandLine(int argumentCount, const char* const* arguments) {
  MessageList messages;
  for (int i = 1; i < argumentCount; ++i) {
    if (arguments[i] == nullptr) continue;
    const std::string argument = arguments[i];
    if (argument == "-diag") continue;
    if (!IsUtf8(argument)) {
      messages.AddError("command-line argument " + std::to_string(i) + " is not valid UTF-8 text");
      return messages;
    }
    SettingsFileEntry entry;
    messages.Merge(ParseSettingsLine(entry, argument));
    if (messages.hasError) return messages;
    if (entry.valid) settingsLines.push_back(std::move(entry));
  }
  return messages;
}

// The command line is read first because it names the settings file. When it names none, its own
// statements are the whole input and no results name can be derived, so resultsfile becomes
// mandatory.
MessageList hvSettingsBaseClass::ReadSettings(int argumentCount, const char* const* arguments) {
  MessageList messages = ReadCommandLine(argumentCount, arguments);
  if (messages.hasError) return messages;
  std::string settingsFile;
  bool noSettingsFile = false;
  messages.Merge(FindSettingsLine(settingsLines, "settingsfile", true, settingsFile, noSettingsFile));
  if (messages.hasError) return messages;
  StripSingleQuotes(settingsFile);
  if (!noSettingsFile) {
    messages.Merge(ReadSettingsFile(std::filesystem::path(settingsFile)));
    return messages;
  }
  std::string resultsFile;
  bool missing = false;
  if (FindSettingsLine(settingsLines, "resultsfile", false, resultsFile, missing).hasError)
    return MessageListWithError("if no settingsfile is defined, the setting 'resultsfile' must be given");
  StripSingleQuotes(resultsFile);
  resultsFilePath = resultsFile;
  // Relative input files then resolve against the folder the program was started in.
  std::error_code ignored;
  SettingsRegistry::settingsFolder = std::filesystem::current_path(ignored);
  return messages;
}

MessageList hvSettingsBaseClass::ReadSettingsFile(const std::filesystem::path& path) {
  MessageList messages;
  if (!IsUtf8(path.filename().string()))
    return MessageListWithError(
        "problem with settingsfilename: symbols / Chinese characters in the filename are not supported");
  BoundedInputFile file;
  // The outcome is kept rather than returned, so the folder and the results path are set even when
  // opening fails.
  const MessageList opened = file.Open(path, settingsFileLimitMiB);
  const std::filesystem::path folder = path.parent_path();
  SettingsRegistry::settingsFolder = folder;
  // 'runs/cell.txt' gives 'runs/cell_results.h5', unless the command line names a resultsfile.
  std::filesystem::path resultsName = path.stem();
  resultsName += "_results.h5";
  resultsFilePath = folder / resultsName;
  // Only the command line's lines are in the list yet, so a resultsfile line inside the
  // settings file has no effect.
  std::string resultsFile;
  bool missing = false;
  messages.Merge(FindSettingsLine(settingsLines, "resultsfile", true, resultsFile, missing));
  if (!missing) {
    StripSingleQuotes(resultsFile);
    resultsFilePath = resultsFile;
  }
  // Neither length error returns here, so a failure to open is reported along with them. The
  // derived name swaps the extension for 11 bytes: a 246-byte path ending in '.txt' gives 246 - 4
  // + 11 = 253 and passes, while one without an extension gives 257 and is refused.
  if (path.string().size() > kMaxSettingsPathBytes)
    messages.AddError(
        "the absolute path of the settingsfile is too long, please shorten folder and / or settingsfile names");
  if (resultsFilePath.string().size() > kMaxResultsPathBytes)
    messages.AddError("the absolute path of the resultsfile is too long, please shorten folder and / or file names");
  if (opened.hasError && !file.NotOpened()) {
    messages.Merge(opened);
    return messages;
  }
  if (!file.IsOpen()) {
    std::error_code ignored;
    WriteConsoleLine(path.string());
    WriteConsoleLine(std::filesystem::current_path(ignored).string());
    messages.AddError("unable to read settings file, likely wrong file / pathname");
    return messages;
  }
  // Statements are held here until the whole file has been read, so a parse or read error leaves
  // settingsLines as the command line filled it.
  SettingsLineList fileLines;
  std::string line;
  std::istream& in = file.Stream();
  // Counting starts at 0: an error in the third line is reported as line number 2.
  for (int32_t lineNumber = 0; std::getline(in, line); ++lineNumber) {
    SettingsFileEntry entry;
    const MessageList parsed = ParseSettingsLine(entry, line);
    if (parsed.hasError) {
      messages.Merge(parsed);
      messages.AddError("in " + path.string() + " line number " + std::to_string(lineNumber));
      return messages;
    }
    if (entry.valid) fileLines.push_back(std::move(entry));
  }
  // getline ends the loop in the same way at the end of the file and on a read failure; the status
  // tells them apart.
  if (file.Status().hasError) {
    messages.Merge(file.Status());
    return messages;
  }
  // The file's statements go before those of the command line, which therefore stay last in the
  // list.
  settingsLines.PrependSettingsLines(fileLines);
  return messages;
}

MessageList hvSettingsBaseClass::ReadSettingsFromFile(const std::filesystem::path& path) {
  settingsFilePath = path;
  // The comparison is case-sensitive, so a name ending in '.H5' is read as text.
  if (path.extension() != ".h5") return ReadSettingsFile(path);
  MessageList messages;
  std::vector<std::string> lines;
  HDF5FileClass file;
  // Settings kept in an HDF5 file are those of a results file.
  messages.Merge(file.OpenReadOnly(path, resultsFileLimitMiB));
  if (messages.hasError) return messages;
  messages.Merge(file.ReadStringVector("/settings", lines));
  // Closed before the error check, so that both outcomes release the file.
  file.Close();
  if (messages.hasError) return messages;
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::absolute(path, ignored).parent_path();
  SettingsRegistry::settingsFolder = folder;
  std::filesystem::path resultsName = path.stem();
  resultsName += "_results.h5";
  // 'a_results.h5' gives 'a_results_results.h5', so the derived path differs from the file just
  // read.
  resultsFilePath = path.parent_path() / resultsName;
  for (const std::string& line : lines) {
    SettingsFileEntry entry;
    const MessageList parsed = ParseSettingsLine(entry, line);
    messages.Merge(parsed);
    if (parsed.hasError) {
      messages.AddError("in the settings of '" + path.string() + "'");
      return messages;
    }
    if (entry.valid) settingsLines.push_back(std::move(entry));
  }
  return messages;
}

MessageList hvSettingsBaseClass::ApplyGlobalSettings() { return globalTree.ApplySettingsLines(settingsLines); }

MessageList hvSettingsBaseClass::Evaluate() {
  activeTree = &genericTree;
  MessageList messages = ApplyGlobalSettings();
  // Set before the generic settings are applied, so unknown keys can still be checked when that
  // step fails.
  if (!messages.hasError) syntaxTree = &genericTree;
  if (!messages.hasError) messages.Merge(ApplyAndCheck());
  if (!messages.hasError) messages.Merge(CheckSweepOptim());
  return messages;
}

// The early returns rely on the scope's destructor to close the file, which drops any messages;
// the explicit Close on the success path keeps them. Clearing usedMaterials first stops a repeated
// evaluation from carrying over materials of the previous one.
MessageList hvSettingsBaseClass::ApplyAndCheck() {
  // While it is open, input files are read from it instead of from the disk.
  InputFileScope inputFile(inputH5File);
  MessageList messages = inputFile.Open(inputH5FilePath, useInputFile);
  if (messages.hasError) return messages;
  activeTree = &genericTree;
  SettingsRegistry::usedMaterials.clear();
  messages.Merge(genericTree.ApplySettingsLines(settingsLines));
  if (messages.hasError) return messages;
  messages.Merge(inputFile.Close());
  return messages;
}

std::vector<std::string> hvSettingsBaseClass::GetSettingsLines() const { return StatementTexts(settingsLines, true); }

std::vector<std::string> hvSettingsBaseClass::GetGivenSettingsLines() const {
  return StatementTexts(settingsLines, false);
}

// Returns the source text instead of a rebuilt statement, and does not leave out H5inputfile.
std::vector<std::string> hvSettingsBaseClass::GetUnusedSettings() const {
  std::vector<std::string> lines;
  for (const SettingsFileEntry& entry : settingsLines)
    if (entry.valid && !entry.used) lines.push_back(entry.source);
  return lines;
}

std::vector<std::string> hvSettingsBaseClass::GetGenericSettingsLines() {
  std::vector<std::string> lines{"Syntax = 'generic';"};
  std::vector<std::string> global;
  globalTree.CollectSettingsLines(global);
  // The list already opens with the generic Syntax line, so the global tree's own is dropped. The
  // space or equals sign in the prefix keeps longer names that merely begin with Syntax.
  for (std::string& line : global)
    if (line.rfind("Syntax ", 0) != 0 && line.rfind("Syntax=", 0) != 0) lines.push_back(std::move(line));
  genericTree.CollectSettingsLines(lines);
  return lines;
}

MessageList hvSettingsBaseClass::CheckSettingKeys() const { return CheckSettingKeys(settingsLines); }

MessageList hvSettingsBaseClass::CheckSettingKeys(const SettingsLineList& lines) const {
  if (syntaxTree == nullptr) return MessageList();
  // The three extra names are accepted as keys without having to be in one of the trees; the
  // readers above look up settingsfile and resultsfile directly in the list.
  const SettingKeyCatalogue catalogue{{&globalTree, syntaxTree, &sweepOptimTree},
                                      {"settingsfile", "resultsfile", "H5inputfile"}};
  return ReportUnknownSettingLines(lines, catalogue);
}
