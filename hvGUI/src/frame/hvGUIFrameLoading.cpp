// The main frame's loading of settings and results files: reading and evaluating the
// settings, building the device and its 3-D view, the load report in the Simulation Log,
// and reading a results file with its stored settings and result groups.
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "common/SafeText.h"
#include "common/WorkerThreads.h"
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

// A settings load, built on its worker and then handed whole to the GUI thread. The settings
// registry is per thread: the evaluation registers the tree's nodes and materials in the
// worker's registry and the device reads them there, so reading, evaluating and building the
// device all run on the worker, with objects of its own; the GUI thread only shows them.
struct hvGUIFrame::SettingsLoad {
  std::filesystem::path path;
  bool forRun = false;
  std::shared_ptr<hvSettingsClass> settings;
  std::unique_ptr<DomainClass> domain;
  MessageList read;    // reading and evaluating the file
  MessageList device;  // building the device and its meshes
  LoadReport report;
};

bool hvGUIFrame::RefusedWhileLoading() {
  if (settingsLoad == nullptr) return false;
  SetStatus(ToWx("'" + SafeLine(FileName(settingsLoad->path)) +
                 "' is still being read, please wait until it is loaded"));
  return true;
}

void hvGUIFrame::OnOpenSettingsFile(wxCommandEvent&) {
  if (RefusedWhileLoading()) return;
  FileChoice choice;
  choice.message = "Choose a settingsfile";
  choice.wildcard = "*.m;*.txt";
  const std::filesystem::path chosen = ChooseFile(this, choice);
  if (chosen.empty()) return;
  LoadSettings(std::filesystem::absolute(chosen));
}

void hvGUIFrame::OnReloadSettingsFile(wxCommandEvent&) {
  if (RefusedWhileLoading() || !settingsValid) return;
  LoadSettings(settingsFilePath);
}

void hvGUIFrame::LoadSettings(const std::filesystem::path& path) {
  if (RefusedWhileLoading()) return;
  StartSettingsLoad(path, false);
}

bool hvGUIFrame::StartSettingsLoad(const std::filesystem::path& path, bool forRun) {
  auto load = std::make_shared<SettingsLoad>();
  load->path = path;
  load->forRun = forRun;
  if (!forRun) controlPanel->PostClearLog();
  SetStatus("reading settingsfile ...");
  settingsLoad = load;
  busyCursor = std::make_unique<wxBusyCursor>();
  hvGUIFrame* frame = this;
  WorkerThreads& workers = controlPanel->workers;
  // The frame joins its workers before it goes, so the worker may use it; when the frame is
  // closing, the hand-over does not run and the worker's objects go with it.
  const bool started = workers.Start([frame, load, &workers] {
    BuildSettingsLoad(*load, workers);
    InvokeOnGuiThread([frame, load] { frame->FinishSettingsLoad(*load); });
  });
  if (started) return true;
  settingsLoad.reset();
  busyCursor.reset();
  SetStatus(ToWx("'" + SafeLine(FileName(path)) + "' could not be read; the program is closing"));
  return false;
}

void hvGUIFrame::BuildSettingsLoad(SettingsLoad& load, const WorkerThreads& workers) {
  load.settings = std::make_shared<hvSettingsClass>();
  hvSettingsClass* settings = load.settings.get();
  settings->Reset();
  load.read.Merge(settings->ReadSettingsFromFile(load.path));
  // A closing frame stops the load between its steps.
  if (load.read.hasError || workers.StopRequested()) return;
  load.read.Merge(settings->Evaluate());
  if (load.read.hasError || workers.StopRequested() || load.forRun) return;
  load.domain = std::make_unique<DomainClass>();
  DomainClass& domain = *load.domain;
  domain.problemsAsWarnings = true;
  load.device.Merge(domain.Initialize(settings->genericTree, nullptr));
  if (load.device.hasError || workers.StopRequested()) return;
  // The meshes too: the 3-D view then only draws them.
  load.device.Merge(domain.BuildMeshes());
  if (load.device.hasError) return;
  load.report.fileName = FileName(load.path);
  TakeUnusedLines(settings->GetUnusedSettings(), load.report);
  load.report.meshElements = domain.GetNumberOfMeshElements();
}

void hvGUIFrame::FinishSettingsLoad(SettingsLoad& load) {
  settingsLoad.reset();
  busyCursor.reset();
  const std::string name = FileName(load.path);
  const std::string caption = "error in " + name;
  if (load.forRun) {
    FinishRunRead(load, caption);
    return;
  }
  // A failed load changes nothing: the earlier settings (or none) stay loaded, and the status
  // line says so.
  const auto keepEarlier = [&] {
    SetStatus(ToWx("'" + SafeLine(name) + "' could not be read; " +
                   (settingsValid ? "'" + SafeLine(FileName(settingsFilePath)) + "' stays loaded"
                                  : std::string("no settingsfile loaded"))));
  };
  if (load.read.hasError || load.device.hasError) {
    ShowMessages(load.read.hasError ? load.read : load.device, caption);
    keepEarlier();
    return;
  }
  if (load.domain == nullptr) return;  // stopped by a closing frame
  SetStatus("creating geometry view ...");
  const MessageList shown = threeDPanel->ShowGeometry(*load.domain);
  if (shown.hasError) {
    ShowMessages(shown, caption);
    // The view keeps a link to the device it shows: it shows the earlier device again, or,
    // when there was none, the frame keeps the new one for it.
    if (domain->initialised)
      threeDPanel->ShowGeometry(*domain);
    else
      domain = std::move(load.domain);
    keepEarlier();
    return;
  }
  domain = std::move(load.domain);
  settings = load.settings;
  settingsFilePath = load.path;
  settingsValid = true;
  controlPanel->SetSettings(settings);
  SetStatus(ToWx(name), 1);
  load.report.warnings = load.device.warnings;
  load.report.warnings.insert(load.report.warnings.end(), shown.warnings.begin(), shown.warnings.end());
  PostLoadReport(controlPanel, load.report);
  SetStatus("Ready");
}

void hvGUIFrame::FinishRunRead(SettingsLoad& load, const std::string& caption) {
  // The panel may still hold the previous object; it stays alive through its own reference.
  settings = load.settings;
  settingsValid = false;
  SetStatus("Ready");
  if (load.read.hasError || GuiClosing()) {
    ShowMessages(load.read, caption);
    EnableMenusAndPanel(true);
    return;
  }
  controlPanel->SetSettings(settings);
  settingsValid = true;
  StartRun();
}

void hvGUIFrame::OnOpenResultsFile(wxCommandEvent&) {
  if (RefusedWhileLoading()) return;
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
    domain->problemsAsWarnings = true;
    messages.Merge(domain->Initialize(settings->genericTree, nullptr));
    if (!messages.hasError) messages.Merge(threeDPanel->ShowGeometry(*domain));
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
