/*
 * Builds the panel with the device's tree beside its VTK view and refills both from the one
 * geometryView. ShowGeometry puts actors and mesh lines into the scene first, because camera, tree
 * and hover balloons are all derived from them. Tree and balloons refer to geometryView's records,
 * so the destructor lets both go while that member still exists.
 */
#include "view3d/hvThreeDPanel.h"

#include <vtkBalloonRepresentation.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSmartPointer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "view3d/GeomViewTree.h"
#include "view3d/MyBalloonWidget.h"
#include "view3d/hvVTKPanel.h"

hvThreeDPanel::hvThreeDPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel") {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(sizer);
  vtkPanel = new hvVTKPanel(this);
  auto* left = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  auto* leftSizer = new wxBoxSizer(wxVERTICAL);
  left->SetSizer(leftSizer);
  auto* caption = new wxStaticText(left, wxID_ANY, "3D View", wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE_HORIZONTAL, "staticText");
  wxFont font = caption->GetFont();
  font.SetWeight(wxFONTWEIGHT_BOLD);
  caption->SetFont(font);
  leftSizer->Add(caption, 0, wxALL | wxEXPAND, 5);
  tree = new GeomViewTree(left);
  leftSizer->Add(tree, 1, wxALL | wxEXPAND, 0);
  sizer->Add(left, 1, wxALL | wxEXPAND, 10);
  // Proportions 1 and 2 share out the width: at 900 pixels the tree's side gets 300 and the view
  // 600, borders included.
  sizer->Add(vtkPanel, 2, wxALL | wxEXPAND, 10);
}

hvThreeDPanel::~hvThreeDPanel() {
  // The balloons point at the view's records: the widget goes first.
  VTKSceneClass& scene = vtkPanel->scene;
  if (scene.balloonWidget != nullptr) {
    scene.balloonWidget->EnabledOff();
    scene.balloonWidget = nullptr;
  }
  if (tree != nullptr) tree->Clear();
}

MessageList hvThreeDPanel::ShowGeometry(DomainClass& domain) {
  MessageList messages;
  VTKSceneClass& scene = vtkPanel->scene;
  messages.Merge(geometryView.Build(domain, scene));
  if (!messages.hasError) messages.Merge(geometryView.BuildMesh());
  if (messages.hasError) {
    // The tree's items referred to the records just rebuilt.
    tree->Clear();
    return messages;
  }
  // The camera is fitted to the visible props, so the new actors must be in the scene by now.
  scene.ResetCamera();
  tree->Fill(geometryView);

  auto representation = vtkSmartPointer<vtkBalloonRepresentation>::New();
  auto widget = vtkSmartPointer<MyBalloonWidget>::New();
  if (scene.balloonWidget != nullptr) scene.balloonWidget->EnabledOff();
  scene.balloonWidget = widget;
  // A VTK widget cannot be enabled without an interactor, so EnabledOn() comes last.
  widget->SetInteractor(scene.interactor);
  widget->SetRepresentation(representation);
  widget->AddFeatureBalloons(geometryView);
  widget->EnabledOn();
  return messages;
}
