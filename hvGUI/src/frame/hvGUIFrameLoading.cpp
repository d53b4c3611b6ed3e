// The main frame's loading of settings and results files: reading and evaluating the
// settings, building the device and its 3-D view, the load report in the Simulation Log,
// and reading a results file with its stored settings and result groups.
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "control/hvSimControlPanel.h"
#include "foundation/HDF5FileClass.h"
#include "frame/hvGUIFrame.h"
#include "frame/hvViewPanels.h"
#include "settings/SettingsRegistry.h"
#include "syntax/hvSettingsClass.h"

namespace {

const char* const kDashLine = "----------------------------------- \n";

// What the load report writes, collected on the GUI thread before the worker starts, so the
// worker never reads objects that a later load replaces.
struct LoadReport {
  std::string fileName;
  std::vector<std::string> unusedLines;
  std::vector<std::string> warnings;
  int64_t meshElements = 0;
};

void PostLoadReport(hvSimControlPanel* panel, const LoadReport& report) {
  auto post = [panel](const std::string& text) { panel->PostLogText(ToWx(text).ToStdWstring()); };
  post("reading settingsfile: " + report.fileName + "\n\n");
  if (!report.unusedLines.empty()) {
    post("Warning: the following settings are not used:\n");
    post(kDashLine);
    for (const std::string& line : report.unusedLines) post(line + "\n");
    post(kDashLine);
    post("Warning: the above settings are not used\n\n");
  }
  if (!report.warnings.empty()) {
    for (const std::string& warning : report.warnings) post("Warning: " + warning + "\n");
    post("\n");
  }
  post("mesh size: " + std::to_string(report.meshElements) + " elements\n");
}

// Points the thread's settings registry at an open results file for the data files its
// settings name, and switches that off and closes the file on every way out.
class HDF5InputScope {
 public:
  explicit HDF5InputScope(HDF5FileClass& file) : file_(file) {
    SettingsRegistry::inputFileMode = true;
    SettingsRegistry::inputFile = &file_;
  }
  HDF5InputScope(const HDF5InputScope&) = delete;
  HDF5InputScope& operator=(const HDF5InputScope&) = delete;
  ~HDF5InputScope() {
    SettingsRegistry::inputFileMode = false;
    SettingsRegistry::inputFile = nullptr;
    file_.Close();
  }

 private:
  HDF5FileClass& file_;
};

std::string FileName(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace

void hvGUIFrame::ShowMessages(const MessageList& messages, const std::string& caption) {
  if (!messages.hasError) return;
  std::string text = caption + ":\n";
  for (const std::string& error : messages.errors) text += error + "\n";
  ShowMessageBox(text, "Error", wxOK | wxCENTRE | wxICON_ERROR);
}

void hvGUIFrame::OnOpenSettingsFile(wxCommandEvent&) {
  FileChoice choice;
  choice.message = "Choose a settingsfile";
  choice.wildcard = "*.m;*.txt";
  const std::filesystem::path chosen = ChooseFile(this, choice);
  if (chosen.empty()) return;
  settingsFilePath = std::filesystem::absolute(chosen);
  settingsValid = true;
  wxCommandEvent empty;
  OnReloadSettingsFile(empty);
}

void hvGUIFrame::OnReloadSettingsFile(wxCommandEvent&) {
  if (!settingsValid) return;
  LoadReport report;
  bool loaded = false;
  {
    wxWindowDisabler disabler;
    controlPanel->PostClearLog();
    ReadSettingsFile();
    if (settingsValid) {
      const std::string name = FileName(settingsFilePath);
      SetStatus("creating geometry view ...");
      MessageList messages;
      domain.problemsAsWarnings = true;
      messages.Merge(domain.Initialize(settings->genericTree, nullptr));
      if (!messages.hasError) messages.Merge(threeDPanel->ShowGeometry(domain));
      if (messages.hasError) {
        SetStatus("Ready");
        ShowMessages(messages, "error in " + name);
        return;
      }
      SetStatus(ToWx(name), 1);
      report.fileName = name;
      report.unusedLines = settings->GetUnusedSettings();
      report.warnings = messages.warnings;
      report.meshElements = domain.GetNumberOfMeshElements();
      loaded = true;
    }
    SetStatus("Ready");
  }
  if (!loaded) return;
  hvSimControlPanel* panel = controlPanel;
  controlPanel->workers.Start([panel, report] { PostLoadReport(panel, report); });
}

void hvGUIFrame::ReadSettingsFile() {
  MessageList messages;
  settingsValid = false;
  wxWindowDisabler disabler;
  SetStatus("reading settingsfile ...");
  // The panel may still hold the previous object; it stays alive through its own reference.
  settings = std::make_shared<hvSettingsClass>();
  settings->Reset();
  const std::string caption = "error in " + FileName(settingsFilePath);
  messages.Merge(settings->ReadSettingsFromFile(settingsFilePath));
  if (messages.hasError) {
    ShowMessages(messages, caption);
    return;
  }
  messages.Merge(settings->Evaluate());
  if (messages.hasError) {
    ShowMessages(messages, caption);
    return;
  }
  controlPanel->SetSettings(settings);
  settingsValid = true;
}

void hvGUIFrame::OnOpenResultsFile(wxCommandEvent&) {
  FileChoice choice;
  choice.message = "Choose a resultsfile";
  choice.wildcard = "*.h5";
  const std::filesystem::path chosen = ChooseFile(this, choice);
  if (chosen.empty()) return;
  resultsFilePath = std::filesystem::absolute(chosen);
  ReadResultsFile();
  SetStatus("Ready");
}

void hvGUIFrame::ReadResultsFile() {
  MessageList messages;
  resultsLoaded = false;
  wxWindowDisabler disabler;
  SetStatus("reading resultsfile ...");
  const std::string name = FileName(resultsFilePath);
  settings = std::make_shared<hvSettingsClass>();
  settings->Reset();
  bool buildGeometry = true;
  messages.Merge(settings->ReadSettingsFromFile(resultsFilePath));
  if (messages.hasError) {
    messages.Clear();
    buildGeometry = false;
  }
  {
    HDF5FileClass file;
    messages.Merge(file.OpenReadOnly(resultsFilePath, resultsFileLimitMiB));
    if (messages.hasError) {
      SettingsRegistry::inputFileMode = false;
      SettingsRegistry::inputFile = nullptr;
      ShowMessages(messages, "error reading resultsfile " + name);
      return;
    }
    HDF5InputScope input(file);
    if (buildGeometry) {
      messages.Merge(settings->Evaluate());
      if (messages.hasError) {
        messages.Clear();
        buildGeometry = false;
      }
    }
  }
  const std::string caption = "error in " + name;
  if (buildGeometry) {
    SetStatus("creating geometry view ...");
    domain.problemsAsWarnings = true;
    messages.Merge(domain.Initialize(settings->genericTree, nullptr));
    if (!messages.hasError) messages.Merge(threeDPanel->ShowGeometry(domain));
    if (messages.hasError) {
      ShowMessages(messages, caption);
      return;
    }
  }
  messages.Merge(resultsReader.Read(resultsFilePath));
  if (!messages.hasError) messages.Merge(plotPanel->SetResultsGroups(&resultsReader));
  if (messages.hasError) {
    ShowMessages(messages, caption);
    return;
  }
  SetStatus(ToWx(name), 2);
  resultsLoaded = true;
}
