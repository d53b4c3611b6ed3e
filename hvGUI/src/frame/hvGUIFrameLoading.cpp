// The main frame's loading of settings and results files: reading and evaluating the
// settings, building the device and its 3-D view, the load report in the Simulation Log,
// and reading a results file with its stored settings and result groups.
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "common/SafeText.h"
#include "control/hvSimControlPanel.h"
#include "foundation/HDF5FileClass.h"
#include "frame/hvGUIFrame.h"
#include "frame/hvViewPanels.h"
#include "results/ResultsFileProbe.h"
#include "settings/SettingsRegistry.h"
#include "syntax/hvSettingsClass.h"

namespace {

const char* const kDashLine = "----------------------------------- \n";

// The "settings not used" report shows at most this many lines, then how many more.
constexpr size_t kMaxUnusedLines = 100;

// What the load report writes, collected on the GUI thread before the worker starts, so the
// worker never reads objects that a later load replaces. Only the lines the report shows are
// kept, with the number of the others.
struct LoadReport {
  std::string fileName;
  std::vector<std::string> unusedLines;
  size_t moreUnusedLines = 0;
  std::vector<std::string> warnings;
  int64_t meshElements = 0;
};

void TakeUnusedLines(std::vector<std::string> lines, LoadReport& report) {
  report.moreUnusedLines = lines.size() > kMaxUnusedLines ? lines.size() - kMaxUnusedLines : 0;
  if (lines.size() > kMaxUnusedLines) lines.resize(kMaxUnusedLines);
  report.unusedLines = std::move(lines);
}

// The report goes to the log in one batch: one append, however many lines it holds. Texts
// from the file are made safe, one line each.
void PostLoadReport(hvSimControlPanel* panel, const LoadReport& report) {
  std::string text = "reading settingsfile: " + SafeLine(report.fileName) + "\n\n";
  if (!report.unusedLines.empty()) {
    text += "Warning: the following settings are not used:\n";
    text += kDashLine;
    for (const std::string& line : report.unusedLines) text += SafeLine(line) + "\n";
    if (report.moreUnusedLines > 0)
      text += "\xE2\x80\xA6 and " + std::to_string(report.moreUnusedLines) + " more\n";
    text += kDashLine;
    text += "Warning: the above settings are not used\n\n";
  }
  if (!report.warnings.empty()) {
    for (const std::string& warning : report.warnings) text += "Warning: " + SafeLine(warning) + "\n";
    text += "\n";
  }
  text += "mesh size: " + std::to_string(report.meshElements) + " elements\n";
  panel->PostLogText(ToWx(text).ToStdWstring());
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
  LoadSettings(std::filesystem::absolute(chosen));
}

void hvGUIFrame::OnReloadSettingsFile(wxCommandEvent&) {
  if (!settingsValid) return;
  LoadSettings(settingsFilePath);
}

void hvGUIFrame::LoadSettings(const std::filesystem::path& path) {
  // A failed load changes nothing: the earlier settings (or none) stay loaded, and the status
  // line says so.
  const std::filesystem::path earlierPath = settingsFilePath;
  const std::shared_ptr<hvSettingsClass> earlierSettings = settings;
  const bool earlierValid = settingsValid;
  const auto keepEarlier = [&] {
    settingsFilePath = earlierPath;
    settings = earlierSettings;
    settingsValid = earlierValid;
    SetStatus(ToWx("'" + SafeLine(FileName(path)) + "' could not be read; " +
                   (earlierValid ? "'" + SafeLine(FileName(earlierPath)) + "' stays loaded"
                                 : std::string("no settingsfile loaded"))));
  };
  settingsFilePath = path;
  LoadReport report;
  {
    wxWindowDisabler disabler;
    controlPanel->PostClearLog();
    ReadSettingsFile();
    if (!settingsValid) {
      keepEarlier();
      return;
    }
    const std::string name = FileName(settingsFilePath);
    SetStatus("creating geometry view ...");
    MessageList messages;
    domain.problemsAsWarnings = true;
    messages.Merge(domain.Initialize(settings->genericTree, nullptr));
    if (!messages.hasError) messages.Merge(threeDPanel->ShowGeometry(domain));
    if (messages.hasError) {
      ShowMessages(messages, "error in " + name);
      keepEarlier();
      if (earlierValid)
        controlPanel->SetSettings(earlierSettings);
      else
        controlPanel->ClearSettings();
      return;
    }
    SetStatus(ToWx(name), 1);
    report.fileName = name;
    TakeUnusedLines(settings->GetUnusedSettings(), report);
    report.warnings = messages.warnings;
    report.meshElements = domain.GetNumberOfMeshElements();
    SetStatus("Ready");
  }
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
  const std::filesystem::path earlier = resultsFilePath;
  resultsFilePath = std::filesystem::absolute(chosen);
  if (ReadResultsFile()) {
    SetStatus("Ready");
    return;
  }
  // A failed load changes nothing: the earlier file (or none) stays loaded, and the status
  // line says so.
  const std::string failed = FileName(resultsFilePath);
  resultsFilePath = earlier;
  SetStatus(ToWx("'" + SafeLine(failed) + "' could not be read; " +
                 (resultsLoaded ? "'" + SafeLine(FileName(earlier)) + "' stays loaded"
                                : std::string("no resultsfile loaded"))));
}

namespace {

// What the program reads of a results file, run first in the child process: the stored
// settings (their read is where a damaged text heap crashes the library) and the reader's
// own read. A settings read that fails is no error here, as it is not for the frame.
MessageList ReadResultsFileOnce(const std::filesystem::path& path) {
  hvSettingsClass stored;
  stored.Reset();
  stored.ReadSettingsFromFile(path);
  ResultsReaderClass reader;
  return reader.Read(path);
}

}  // namespace

bool hvGUIFrame::ReadResultsFile() {
  MessageList messages;
  wxWindowDisabler disabler;
  SetStatus("reading resultsfile ...");
  const std::string name = FileName(resultsFilePath);
  const std::string caption = "error in " + name;
  // A file that does not open (no HDF5 file, too large, not a regular file) is refused here.
  {
    HDF5FileClass file;
    messages.Merge(file.OpenReadOnly(resultsFilePath, resultsFileLimitMiB));
    file.Close();
    if (messages.hasError) {
      ShowMessages(messages, "error reading resultsfile " + name);
      return false;
    }
  }
  // It is read first in a child process: a file that crashes the HDF5 library ends only the
  // child, and a file the reader refuses leaves the loaded one untouched.
  {
    const std::filesystem::path path = resultsFilePath;
    messages.Merge(ProbeResultsFile(path, [path] { return ReadResultsFileOnce(path); }));
    if (messages.hasError) {
      ShowMessages(messages, caption);
      return false;
    }
  }
  resultsLoaded = false;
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
      return false;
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
  if (buildGeometry) {
    SetStatus("creating geometry view ...");
    domain.problemsAsWarnings = true;
    messages.Merge(domain.Initialize(settings->genericTree, nullptr));
    if (!messages.hasError) messages.Merge(threeDPanel->ShowGeometry(domain));
    if (messages.hasError) {
      ShowMessages(messages, caption);
      return false;
    }
  }
  messages.Merge(resultsReader.Read(resultsFilePath));
  if (!messages.hasError) messages.Merge(plotPanel->SetResultsGroups(&resultsReader));
  if (messages.hasError) {
    ShowMessages(messages, caption);
    return false;
  }
  SetStatus(ToWx(name), 2);
  resultsLoaded = true;
  return true;
}
