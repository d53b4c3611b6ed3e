#pragma once
// The modal window "modify current plot": axis limits with their resets, log scales, the
// legend, equal axes and contour smoothing of one plot, each applied at once. The plot
// panel's "Modify..." button creates it on the heap; the constructor runs the modal loop
// and the dialog destroys itself when closed. The checks live in ModifyPlotRules.
#include <array>

#include <wx/dialog.h>

#include "plots/ModifyPlotRules.h"

class PlotClass;
class wxButton;
class wxCheckBox;
class wxCommandEvent;
class wxPanel;
class wxTextCtrl;

class ModifyPlotDialog : public wxDialog {
 public:
  explicit ModifyPlotDialog(PlotClass* plotIn);
  ~ModifyPlotDialog() override;

  PlotClass* plot;
  // X min, X max, Y min, Y max, Z min, Z max.
  std::array<wxTextCtrl*, 6> limitFields{};
  std::array<wxCheckBox*, 3> logBoxes{};
  wxCheckBox* legendBox = nullptr;
  wxCheckBox* axisEqualBox = nullptr;
  wxCheckBox* smoothContourBox = nullptr;
  std::array<wxButton*, 3> resetButtons{};
  wxButton* applyButton = nullptr;
  std::array<wxPanel*, 3> axisRows{};
  ModifyPlotRules rules;

  void OnApplyLimits(wxCommandEvent& event);
  void OnResetX(wxCommandEvent& event);
  void OnResetY(wxCommandEvent& event);
  void OnResetZ(wxCommandEvent& event);
  void OnLogX(wxCommandEvent& event);
  void OnLogY(wxCommandEvent& event);
  void OnLogZ(wxCommandEvent& event);
  void OnLegend(wxCommandEvent& event);
  void OnAxisEqual(wxCommandEvent& event);
  void OnSmoothContour(wxCommandEvent& event);

 private:
  void BuildAxisRow(int axis, wxWindow* parent);
  // The fields and boxes into the rules, and the rules' texts and ticks back.
  void ReadControls();
  void WriteControls();
  void ApplyLimits();
  void ResetAxis(int axis);
  void ToggleLog(int axis);
};
