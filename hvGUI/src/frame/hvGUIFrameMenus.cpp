// The frame's export and help menu commands: the workbook of the open results file with its
// retry while the workbook cannot be replaced, the settings in the generic syntax, the 3-D
// view and the current plot as files, the settings lookup and the cloud options.
#include <fstream>

#include <wx/msgdlg.h>

#include "common/GuiThread.h"
#include "control/hvCloudOptionsDialog.h"
#include "control/hvCloudPanel.h"
#include "control/hvSimControlPanel.h"
#include "frame/MenuExportRules.h"
#include "frame/SettingsHelpDialog.h"
#include "frame/hvGUIFrame.h"
#include "frame/hvMaxSweepPointsDialog.h"
#include "frame/hvViewPanels.h"
#include "plots/PlotClass.h"
#include "plots/hvPlotPanel.h"
#include "syntax/hvSettingsClass.h"

namespace {

void ErrorBox(const std::string& text) { ShowMessageBox(text, "Error", wxOK | wxCENTRE | wxICON_ERROR); }

FileChoice SaveChoice(const std::string& message, const std::string& wildcard) {
  FileChoice choice;
  choice.save = true;
  choice.message = message;
  choice.wildcard = wildcard;
  return choice;
}

void ShowFirstError(const MessageList& messages) {
  if (messages.hasError && !messages.errors.empty()) ErrorBox(messages.errors.front());
}

}  // namespace

void hvGUIFrame::OnExportExcel(wxCommandEvent&) {
  if (!resultsLoaded) {
    ErrorBox("no resultsfile open");
    SetStatus("Ready");
    return;
  }
  FileChoice choice = SaveChoice("Export Excel File", "*.xlsx");
  choice.defaultFolder = resultsFilePath.parent_path();
  choice.defaultName = resultsFilePath.stem().string();
  const std::filesystem::path workbook = ChooseFile(this, choice);
  if (!workbook.empty()) {
    int points = resultsReader.nPointsA * resultsReader.nPointsB;
    if (points > 10) new hvMaxSweepPointsDialog(&points);
    SetStatus("writing Excel file ...");
    MessageList messages;
    bool retry = true;
    while (retry) {
      messages.Merge(controlPanel->runner.ExportResultsFileToExcel(retry, resultsFilePath, workbook, points));
      if (!retry) break;
      const std::string first = messages.errors.empty() ? std::string() : messages.errors.front();
      const int answer = ShowMessageBox("Problem creating Excel file:\n" + first + "\nPress OK to retry", "Error",
                                        wxOK | wxCANCEL | wxCENTRE | wxICON_ERROR);
      if (answer != wxOK) {
        messages.AddError("Excel file creation aborted");
        break;
      }
      messages.Clear();
    }
    if (messages.hasError && !messages.errors.empty())
      ErrorBox("error creating Excel file: " + messages.errors.front());
  }
  SetStatus("Ready");
}

void hvGUIFrame::OnExportGenericSettings(wxCommandEvent&) {
  if (!settingsValid) {
    ErrorBox("no settingsfile open");
    return;
  }
  const std::filesystem::path path = ChooseFile(this, SaveChoice("Export generic syntax settingsfile", ".m file|*.m"));
  if (path.empty()) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : settings->GetGenericSettingsLines()) {
    if (!out) break;
    out << line << '\n';
    out.flush();
  }
  out.close();
  if (!out) ErrorBox(GenericExportError(path));
}

void hvGUIFrame::OnExport3DView(wxCommandEvent&) {
  if (!settingsValid) {
    ErrorBox("no settingsfile open");
    return;
  }
  const std::filesystem::path path = ChooseFile(
      this, SaveChoice("Export 3D view", kViewExportWildcard));
  if (path.empty()) return;
  std::string base, extension;
  SplitExportPath(path, base, extension);
  ShowFirstError(threeDPanel->vtkPanel->scene.ExportView(base, extension));
}

void hvGUIFrame::OnExportCurrentPlot(wxCommandEvent&) {
  if (plotPanel->currentPlot == nullptr) {
    ErrorBox("no plot to export");
    return;
  }
  const std::filesystem::path path = ChooseFile(this, SaveChoice("Export plot", kPlotExportWildcard));
  if (path.empty()) return;
  std::string base, extension;
  SplitExportPath(path, base, extension);
  ShowFirstError(plotPanel->currentPlot->ExportData(base, extension));
}

void hvGUIFrame::OnSettingsLookup(wxCommandEvent&) {
  // A private, freshly declared object: looking at a simplified syntax changes the object's
  // active tree, which must never touch the loaded settings or a run reading them.
  auto lookup = std::make_unique<hvSettingsClass>();
  lookup->Reset();
  new SettingsHelpDialog(lookup.get());
}

void hvGUIFrame::OnCloudOptions(wxCommandEvent&) {
  // The menu is greyed during a run, but its event may still come (a queued click): changing
  // the options takes the panel offline, which would end following the run in the middle.
  if (controlPanel->Running()) {
    SetStatus("the cloud options cannot be changed while a simulation runs; wait for its end or disconnect it");
    return;
  }
  // The password change reconfigures the cloud client, which a refresh in flight would race.
  if (controlPanel->online) controlPanel->cloudPanel->StopRefresh();
  new hvCloudOptionsDialog(&controlPanel->runner);
  // Going offline: the next connection uses the new options. The refresh stays stopped.
  if (controlPanel->online) {
    wxCommandEvent none;
    controlPanel->OnGoOnline(none);
  }
}
