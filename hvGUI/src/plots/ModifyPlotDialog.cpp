/*
 * Connects the controls of one plot's settings window to the plot. The constructor loads the
 * plot's ranges and log flags into the rules object, builds the controls from it and runs the
 * window modally. The limit, reset and log handlers copy the fields and log boxes into the rules,
 * let the rules check them and act on the plot through a small adapter, then copy the corrected
 * texts and ticks back. The three option boxes apply the limits first and then change the plot
 * directly.
 */
#include "plots/ModifyPlotDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "plots/PlotClass.h"

namespace {

// The dialog's view of the plot.
class PlotTarget : public ModifyPlotTarget {
 public:
  explicit PlotTarget(PlotClass& plotIn) : plot(plotIn) {}
  void SetRange(int axis, double min, double max) override {
    if (axis == 0) plot.SetXRange(min, max);
    if (axis == 1) plot.SetYRange(min, max);
    if (axis == 2) plot.SetZRange(min, max);
  }
  void SetLog(int axis, bool on) override {
    if (axis == 0) plot.SetLogX(on);
    if (axis == 1) plot.SetLogY(on);
    if (axis == 2) plot.SetLogZ(on);
  }
  void Redraw() override { plot.Redraw(); }

 private:
  PlotClass& plot;
};

const char* const kRowLabel[3] = {"X-axis: ", "Y-axis: ", "Z-axis: "};

}  // namespace

// The plot must not be null and must stay alive until the modal loop ends, since the handlers keep
// calling it.
ModifyPlotDialog::ModifyPlotDialog(PlotClass* plotIn)
    : wxDialog(nullptr, -1, "modify current plot", wxDefaultPosition, wxSize(400, 205),
               wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER),
      plot(plotIn) {
  std::array<double, 6> reset{}, current{};
  plot->GetAxisRanges(reset, current);
  bool x = false, y = false, z = false;
  plot->GetActiveAxes(x, y, z);
  // Must come before BuildAxisRow, which takes the first field texts and log ticks from the rules.
  rules.Start(reset, current, {plot->logX, plot->logY, plot->logZ}, {x, y, z});
  rules.report = [](const std::string& text) { ShowMessageBox(text, "Error", wxOK | wxICON_ERROR | wxCENTRE); };

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  for (int axis = 0; axis < 3; ++axis) {
    BuildAxisRow(axis, this);
    sizer->Add(axisRows[axis], 0, wxALL | wxEXPAND, 3);
  }
  applyButton = new wxButton(this, wxID_ANY, "apply axis limits");
  applyButton->Bind(wxEVT_BUTTON, &ModifyPlotDialog::OnApplyLimits, this);
  sizer->Add(applyButton, 0, wxALL | wxCENTRE, 3);

  const ModifyPlotEnables enables = ModifyPlotEnabled(rules.active, plot->plotKind, plot->xUnit, plot->yUnit);
  auto* options = new wxGridSizer(1, 3, 3, 3);
  legendBox = new wxCheckBox(this, wxID_ANY, "legend");
  axisEqualBox = new wxCheckBox(this, wxID_ANY, "axis equal");
  smoothContourBox = new wxCheckBox(this, wxID_ANY, "smooth contour");
  legendBox->SetValue(plot->legendOn);
  axisEqualBox->SetValue(plot->axisEqual);
  smoothContourBox->SetValue(plot->smoothContour);
  legendBox->Enable(enables.legend);
  axisEqualBox->Enable(enables.axisEqual);
  smoothContourBox->Enable(enables.smoothContour);
  legendBox->Bind(wxEVT_CHECKBOX, &ModifyPlotDialog::OnLegend, this);
  axisEqualBox->Bind(wxEVT_CHECKBOX, &ModifyPlotDialog::OnAxisEqual, this);
  smoothContourBox->Bind(wxEVT_CHECKBOX, &ModifyPlotDialog::OnSmoothContour, this);
  for (wxCheckBox* box : {legendBox, axisEqualBox, smoothContourBox})
    options->Add(box, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 3);
  sizer->Add(options, 1, wxALL | wxEXPAND, 3);
  // Disabling a row's panel also disables the fields, button and box inside it, so one call per
  // axis is enough.
  for (int axis = 0; axis < 3; ++axis) axisRows[axis]->Enable(enables.rows[axis]);
  SetSizer(sizer);

  CentreOnScreen(wxBOTH);
  RunModalDialog(*this);
  Destroy();
}

ModifyPlotDialog::~ModifyPlotDialog() = default;

// Limits sit in pairs, min at 2 * axis and max one after it: for the Y row, axis 1, the fields are
// 2 and 3.
void ModifyPlotDialog::BuildAxisRow(int axis, wxWindow* parent) {
  auto* row = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* label = new wxStaticText(row, wxID_ANY, kRowLabel[axis]);
  wxFont bold = label->GetFont();
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  label->SetFont(bold);
  sizer->Add(label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  for (int end = 0; end < 2; ++end) {
    sizer->Add(new wxStaticText(row, wxID_ANY, end == 0 ? "min:" : "max:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
    // Without wxTE_PROCESS_ENTER the field would not send wxEVT_TEXT_ENTER, and Enter would not
    // apply the limits.
    wxTextCtrl* field = new wxTextCtrl(row, wxID_ANY, ToWx(rules.fields[2 * axis + end]), wxDefaultPosition,
                                       wxSize(50, -1), wxTE_PROCESS_ENTER);
    field->Bind(wxEVT_TEXT_ENTER, &ModifyPlotDialog::OnApplyLimits, this);
    limitFields[2 * axis + end] = field;
    sizer->Add(field, 0, wxALL | wxEXPAND, 3);
  }
  resetButtons[axis] = new wxButton(row, wxID_ANY, "reset");
  logBoxes[axis] = new wxCheckBox(row, wxID_ANY, "log");
  logBoxes[axis]->SetValue(rules.logTicked[axis]);
  // The handlers get only the event, so each axis has its own one, picked here by the row's index.
  static constexpr void (ModifyPlotDialog::*kReset[3])(wxCommandEvent&) = {
      &ModifyPlotDialog::OnResetX, &ModifyPlotDialog::OnResetY, &ModifyPlotDialog::OnResetZ};
  static constexpr void (ModifyPlotDialog::*kLog[3])(wxCommandEvent&) = {
      &ModifyPlotDialog::OnLogX, &ModifyPlotDialog::OnLogY, &ModifyPlotDialog::OnLogZ};
  resetButtons[axis]->Bind(wxEVT_BUTTON, kReset[axis], this);
  logBoxes[axis]->Bind(wxEVT_CHECKBOX, kLog[axis], this);
  sizer->Add(resetButtons[axis], 0, wxALL | wxEXPAND, 3);
  sizer->Add(logBoxes[axis], 1, wxALL | wxALIGN_CENTER, 3);
  row->SetSizer(sizer);
  axisRows[axis] = row;
}

// Takes over all six fields and three ticks, as the rules apply every active axis, not just the
// one clicked.
void ModifyPlotDialog::ReadControls() {
  for (int i = 0; i < 6; ++i) rules.fields[i] = ToUtf8(limitFields[i]->GetValue());
  for (int axis = 0; axis < 3; ++axis) rules.logTicked[axis] = logBoxes[axis]->GetValue();
}

void ModifyPlotDialog::WriteControls() {
  // Only differing texts are written, which leaves the cursor alone in the others; ChangeValue,
  // unlike SetValue, sends no text event.
  for (int i = 0; i < 6; ++i)
    if (ToUtf8(limitFields[i]->GetValue()) != rules.fields[i]) limitFields[i]->ChangeValue(ToWx(rules.fields[i]));
  for (int axis = 0; axis < 3; ++axis) logBoxes[axis]->SetValue(rules.logTicked[axis]);
}

// The write back matters after a refused input: the rules may have put an earlier min back into
// its field.
void ModifyPlotDialog::ApplyLimits() {
  PlotTarget target(*plot);
  ReadControls();
  rules.ApplyLimits(target);
  WriteControls();
}

// Reading first keeps what was typed for the other axes; the rules then apply those entries
// together with the reset ones.
void ModifyPlotDialog::ResetAxis(int axis) {
  PlotTarget target(*plot);
  ReadControls();
  rules.ResetAxis(axis, target);
  WriteControls();
}

// The box already shows its new state when the event comes, so ReadControls hands the wanted tick
// to the rules, and WriteControls clears it again if they refuse.
void ModifyPlotDialog::ToggleLog(int axis) {
  PlotTarget target(*plot);
  ReadControls();
  rules.ToggleLog(axis, target);
  WriteControls();
}

void ModifyPlotDialog::OnApplyLimits(wxCommandEvent&) { ApplyLimits(); }
void ModifyPlotDialog::OnResetX(wxCommandEvent&) { ResetAxis(0); }
void ModifyPlotDialog::OnResetY(wxCommandEvent&) { ResetAxis(1); }
void ModifyPlotDialog::OnResetZ(wxCommandEvent&) { ResetAxis(2); }
void ModifyPlotDialog::OnLogX(wxCommandEvent&) { ToggleLog(0); }
void ModifyPlotDialog::OnLogY(wxCommandEvent&) { ToggleLog(1); }
void ModifyPlotDialog::OnLogZ(wxCommandEvent&) { ToggleLog(2); }

// Limits typed but not yet applied are applied first, so the redraw shows them too.
void ModifyPlotDialog::OnLegend(wxCommandEvent&) {
  ApplyLimits();
  plot->SetLegendVisible(legendBox->GetValue());
  plot->Redraw();
}

void ModifyPlotDialog::OnAxisEqual(wxCommandEvent&) {
  ApplyLimits();
  plot->SetAxisEqual(axisEqualBox->GetValue());
  plot->Redraw();
}

void ModifyPlotDialog::OnSmoothContour(wxCommandEvent&) {
  ApplyLimits();
  plot->smoothContour = smoothContourBox->GetValue();
  // Resampling comes after the flag is set and before the redraw, so that the redraw shows the new
  // surface.
  if (plot->has3DChart) plot->ResampleSurface();
  plot->Redraw();
}
