// The modify-plot dialog on a plot page under Xvfb: its enabled controls for each kind of
// plot, and its controls driven in place of the modal loop, with the message boxes
// recorded in order.
#include <gtest/gtest.h>

#include <functional>

#include <vtkAxis.h>
#include <vtkChartXY.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "common/GuiText.h"
#include "common/GuiThread.h"
#include "foundation/LoggerClass.h"
#include "hvGUI/common/GuiTestHarness.h"
#include "hvGUI/plots/PlotFixtures.h"
#include "plots/ModifyPlotDialog.h"

namespace {

// Drives the real dialog on a real plot without a person. RunDialog replaces the function that
// runs modal dialogs, so creating the dialog calls the test's drive function, which types, clicks
// and presses through Enter, Click and Press. The recorder catches the message boxes on the way,
// and Texts returns them in order for the checks that follow. The effects are then read from the
// plot and its chart, after the dialog has gone.
class ModifyPlotDialogTest : public PlotTabFixture {
 protected:
  // Opens the dialog on the plot; drive runs in place of its modal loop.
  void RunDialog(const std::function<void(ModifyPlotDialog&)>& drive) {
    GuiSeams seams = ReplaceGuiSeams(GuiSeams());
    bool ran = false;
    // The lambda holds references to ran and drive, which live as long as this call; the next
    // RunDialog installs its own.
    seams.runModalDialog = [&](wxDialog& dialog) {
      // Set before the type check, so a dialog of another type fails differently from no dialog at
      // all.
      ran = true;
      auto* modify = dynamic_cast<ModifyPlotDialog*>(&dialog);
      EXPECT_NE(modify, nullptr);
      if (modify != nullptr) drive(*modify);
      // The dialog ends as cancelled, so a change the tests find in the plot came from the driven
      // controls and not from an accepted dialog.
      return wxID_CANCEL;
    };
    ReplaceGuiSeams(seams);
    // The constructor itself reaches the modal function. Nothing is deleted here, because the
    // dialog destroys itself; pumping the events lets a postponed destruction happen before the
    // top-level windows are searched.
    new ModifyPlotDialog(plot.get());
    PumpEvents();
    EXPECT_TRUE(ran);
    // Closed, it destroys itself.
    for (wxWindow* window : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<ModifyPlotDialog*>(window), nullptr);
  }
  // Checks on the way that each box is an error box with an OK button. An empty result means that
  // no box was shown.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const RecordedBox& box : recorder->Boxes()) {
      texts.push_back(box.text);
      EXPECT_EQ(box.caption, "Error");
      EXPECT_EQ(box.style, wxOK | wxICON_ERROR | wxCENTRE);
    }
    return texts;
  }
  void SetUp() override {
    // Made after the base fixture is up and dropped before it goes down, so the recorder lives
    // wholly within the base's lifetime.
    PlotTabFixture::SetUp();
    recorder = std::make_unique<InteractionRecorder>();
  }
  void TearDown() override {
    recorder.reset();
    PlotTabFixture::TearDown();
  }
  std::unique_ptr<InteractionRecorder> recorder;
};

// ChangeValue sends no text event, so the handler of the Enter key is the one that sees the new
// text.
void Enter(wxTextCtrl* field, const char* text) {
  field->ChangeValue(text);
  wxCommandEvent event(wxEVT_TEXT_ENTER, field->GetId());
  event.SetEventObject(field);
  field->GetEventHandler()->ProcessEvent(event);
}

// The box takes its new state before the event, as with a real click, so a handler that refuses
// the tick can take it back and the test can read the result.
void Click(wxCheckBox* box, bool ticked) {
  box->SetValue(ticked);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(ticked ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

void Press(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// Rows run over Y and columns over X, the order SetupSurface is given here. Map(3, 2) is {1, 2, 3}
// and {11, 12, 13}, so all its values differ and are above zero.
std::vector<std::vector<double>> Map(size_t nx, size_t ny) {
  std::vector<std::vector<double>> z(ny, std::vector<double>(nx));
  for (size_t k = 0; k < ny; ++k)
    for (size_t j = 0; j < nx; ++j) z[k][j] = 1 + j + 10.0 * k;
  return z;
}

TEST_F(ModifyPlotDialogTest, ControlsAreEnabledByTheKindOfPlot) {
  MakeTab();
  // The rows are X, Y and Z. Axis equal goes with equal units, and two empty units count as equal.
  // A contour with a single Y loses the Y row and with it axis equal, though both units are cm.
  const struct {
    const char* plot;
    std::function<void(PlotClass&)> build;
    std::array<bool, 3> rows;
    bool legend, axisEqual, smooth;
  } cases[] = {
      {"line V mA/cm2", [](PlotClass& p) { p.AddLineSeries({0, 1}, {1, 2}, "s", "V", "mA/cm2"); },
       {true, true, false}, true, false, false},
      {"line cm cm", [](PlotClass& p) { p.AddLineSeries({0, 1}, {1, 2}, "s", "cm", "cm"); },
       {true, true, false}, true, true, false},
      {"line no units", [](PlotClass& p) { p.AddLineSeries({0, 1}, {1, 2}, "s", "", ""); },
       {true, true, false}, true, true, false},
      {"contour map", [](PlotClass& p) { p.SetupSurface({0, 1, 2}, {0, 1}, Map(3, 2), "J", "cm", "cm", "A"); },
       {true, true, true}, false, true, true},
      {"contour single Y", [](PlotClass& p) { p.SetupSurface({0, 1, 2}, {0}, Map(3, 1), "J", "cm", "cm", "A"); },
       {true, false, true}, false, false, true},
      {"nothing drawn", [](PlotClass&) {}, {false, false, false}, true, false, false},
      {"pie", [](PlotClass& p) { p.AddPieCharts({{"g", {{"a", "", 1}, {"b", "", 2}}}}, "P", 150); },
       {false, false, false}, true, false, false},
      {"quiver",
       [](PlotClass& p) { p.SetupQuiver({0, 1, 2}, {0, 1}, Map(3, 2), Map(3, 2), {}, {0, 2}, {0, 1}, "J", "cm", "cm", ""); },
       {false, false, false}, true, false, false},
  };
  for (const auto& c : cases) {
    // Clears the plot of the case before; "nothing drawn" draws nothing itself and depends on
    // this.
    plot->Reset();
    c.build(*plot);
    RunDialog([&](ModifyPlotDialog& dialog) {
      EXPECT_EQ(dialog.GetTitle(), "modify current plot");
      for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(dialog.axisRows[axis]->IsEnabled(), c.rows[axis]) << c.plot;
      EXPECT_EQ(dialog.legendBox->IsEnabled(), c.legend) << c.plot;
      EXPECT_EQ(dialog.axisEqualBox->IsEnabled(), c.axisEqual) << c.plot;
      EXPECT_EQ(dialog.smoothContourBox->IsEnabled(), c.smooth) << c.plot;
      EXPECT_TRUE(dialog.applyButton->IsEnabled()) << c.plot;
    });
  }
}

TEST_F(ModifyPlotDialogTest, EnterAppliesValidRowsAndReportsTheOthers) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 10}, {0, 100}, "s", "V", "A").hasError);
  // A copy, since the dialog changes viewRange.
  const std::array<double, 6> before = plot->viewRange;
  RunDialog([&](ModifyPlotDialog& dialog) {
    EXPECT_EQ(ToUtf8(dialog.limitFields[1]->GetValue()), FormatNumber(before[1]));
    // The Y texts are read by their leading number, 20 and 100, and are taken although the X row
    // fails both times. "letters" gives the first message; the limits 2 and 2 give the second,
    // because equal bounds are refused too.
    dialog.limitFields[2]->ChangeValue("  20abc");
    dialog.limitFields[3]->ChangeValue("1e2");
    Enter(dialog.limitFields[0], "letters");
    dialog.limitFields[0]->ChangeValue("2");
    dialog.limitFields[1]->ChangeValue("2");
    Press(dialog.applyButton);
  });
  EXPECT_EQ(Texts(), (std::vector<std::string>{"invalid input for Xmin", "Xmax must be greater than Xmin"}));
  EXPECT_EQ(plot->viewRange[0], before[0]);
  EXPECT_EQ(plot->viewRange[1], before[1]);
  EXPECT_EQ(plot->viewRange[2], 20);
  EXPECT_EQ(plot->viewRange[3], 100);
  // The unscaled limits are in the units of the data, whether the axis is logarithmic or not.
  vtkAxis* left = plot->chart->GetAxis(vtkAxis::LEFT);
  EXPECT_EQ(left->GetUnscaledMinimum(), 20);
  EXPECT_EQ(left->GetUnscaledMaximum(), 100);
}

TEST_F(ModifyPlotDialogTest, LogBoxIsRefusedForAMinimumNotAboveZero) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 10}, {1, 100}, "s", "V", "A").hasError);
  ASSERT_FALSE(plot->logX);
  RunDialog([&](ModifyPlotDialog& dialog) {
    dialog.limitFields[0]->ChangeValue("0");
    // Two messages come from this click: one for the 0 in the field and one because the stored
    // minimum, used in its place, is not positive either. The box is then unticked.
    Click(dialog.logBoxes[0], true);
    EXPECT_FALSE(dialog.logBoxes[0]->GetValue());
    // A positive minimum typed first: the log scale is taken.
    dialog.limitFields[0]->ChangeValue("0.5");
    // With 0.5 in the field the same click adds no message.
    Click(dialog.logBoxes[0], true);
    EXPECT_TRUE(dialog.logBoxes[0]->GetValue());
    // Zero under the ticked box: refused, the field shows the stored minimum again.
    Enter(dialog.limitFields[0], "0");
    EXPECT_EQ(ToUtf8(dialog.limitFields[0]->GetValue()), "0.5");
  });
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Xmin can not be negative when X axis is set to log",
                                               "X-axis can only be set to log for positive Xmin",
                                               "Xmin can not be negative when X axis is set to log"}));
  EXPECT_TRUE(plot->logX);
  // The flag of the plot and the scale of the chart's axis must agree.
  EXPECT_TRUE(plot->chart->GetAxis(vtkAxis::BOTTOM)->GetLogScale());
  EXPECT_EQ(plot->viewRange[0], 0.5);
}

TEST_F(ModifyPlotDialogTest, ResetWithAMinimumNotAboveZeroSwitchesLogOff) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 10}, {1, 100}, "s", "V", "A").hasError);
  // The range comes first, because a log scale needs a minimum above zero.
  plot->SetXRange(1, 10);
  plot->SetLogX(true);
  RunDialog([&](ModifyPlotDialog& dialog) {
    ASSERT_TRUE(dialog.logBoxes[0]->GetValue());
    // The reset minimum is not above zero, so the log scale cannot stay. The dialog drops it
    // without a message, unlike a refused click on the box.
    Press(dialog.resetButtons[0]);
    EXPECT_FALSE(dialog.logBoxes[0]->GetValue());
    EXPECT_EQ(ToUtf8(dialog.limitFields[0]->GetValue()), FormatNumber(plot->resetRange[0]));
  });
  EXPECT_TRUE(Texts().empty());
  EXPECT_FALSE(plot->logX);
  EXPECT_EQ(plot->viewRange[0], plot->resetRange[0]);
}

TEST_F(ModifyPlotDialogTest, ClosingWithTypedLimitsLeavesThePlotAsItWas) {
  MakeTab();
  ASSERT_FALSE(plot->AddLineSeries({0, 10}, {1, 100}, "s", "V", "A").hasError);
  const std::array<double, 6> before = plot->viewRange;
  // Typing alone applies nothing: neither Enter nor Apply is sent before the dialog closes.
  RunDialog([&](ModifyPlotDialog& dialog) {
    dialog.limitFields[0]->ChangeValue("3");
    dialog.limitFields[3]->ChangeValue("7");
  });
  EXPECT_EQ(plot->viewRange, before);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(ModifyPlotDialogTest, OptionBoxesSetTheLegendAxisEqualAndSmoothing) {
  MakeTab();
  ASSERT_FALSE(plot->SetupSurface({0, 1, 2}, {0, 1}, Map(3, 2), "J", "cm", "cm", "A").hasError);
  RunDialog([&](ModifyPlotDialog& dialog) {
    Click(dialog.smoothContourBox, true);
    Click(dialog.axisEqualBox, true);
  });
  EXPECT_TRUE(plot->smoothContour);
  EXPECT_TRUE(plot->axisEqual);
  // The legend box is disabled for a contour, so its part of the test needs a line plot.
  plot->Reset();
  ASSERT_FALSE(plot->AddLineSeries({0, 1}, {1, 2}, "s", "V", "A").hasError);
  RunDialog([&](ModifyPlotDialog& dialog) { Click(dialog.legendBox, false); });
  EXPECT_FALSE(plot->legendOn);
  // The chart must have followed the option and not just the plot's flag.
  EXPECT_FALSE(plot->chart->GetShowLegend());
}

}  // namespace
