/*
 * Shows a text balloon for the feature under a resting mouse. Adding a feature registers its name
 * with VTK's balloon widget and notes its actor and side in two lists that grow together, so one
 * index means the same feature in both. A hover picks a prop, fetches its registered text, finds
 * its side by comparing actor addresses and composes the balloon from the name and the picked
 * point.
 */
#include "view3d/MyBalloonWidget.h"

#include <vtkAbstractPropPicker.h>
#include <vtkActor.h>
#include <vtkAssemblyNode.h>
#include <vtkAssemblyPath.h>
#include <vtkBalloonRepresentation.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindowInteractor.h>

#include "foundation/LoggerClass.h"
#include "view3d/GeometryViewClass.h"

vtkStandardNewMacro(MyBalloonWidget);

MyBalloonWidget::MyBalloonWidget() {
  if (Picker != nullptr) Picker->PickFromListOff();
}

std::string BalloonText(const std::string& name, int side, const double position[3]) {
  // Turns cm into mm: 0.15 becomes 1.5.
  const auto mm = [&](int axis) { return FormatNumberDigits(position[axis] * 10.0, 6); };
  switch (side) {
    case 0:
    case 1: return name + "\nX: " + mm(0) + " mm, Y: " + mm(1) + " mm";
    case 2:
    case 3: return name + "\nY: " + mm(1) + " mm, Z: " + mm(2) + " mm";
    case 4:
    case 5: return name + "\nX: " + mm(0) + " mm, Z: " + mm(2) + " mm";
    default: return name;
  }
}

void MyBalloonWidget::AddFeatureBalloon(const FeatureActorClass* feature) {
  if (feature == nullptr || feature->actor == nullptr) return;
  featureBalloons.emplace_back(feature, feature->actor.Get());
  balloonSides.push_back(feature->side);
  AddBalloon(feature->actor, feature->name.c_str(), nullptr);
}

void MyBalloonWidget::AddFeatureBalloons(const GeometryViewClass& view) {
  featureBalloons.clear();
  balloonSides.clear();
  for (const SideViewClass& side : view.sides)
    for (const auto* list : {&side.skinActors, &side.contactActors, &side.metalActors, &side.padActors,
                             &side.illumActors})
      for (const FeatureActorClass& feature : *list) AddFeatureBalloon(&feature);
}

int MyBalloonWidget::SubclassHoverAction() {
  if (Interactor == nullptr) return 1;
  const int* position = Interactor->GetEventPosition();
  double e[2] = {static_cast<double>(position[0]), static_cast<double>(position[1])};
  // The previous prop's reference is given back before the pick, so the early returns below leave
  // no current prop behind.
  if (CurrentProp != nullptr) {
    CurrentProp->UnRegister(this);
    CurrentProp = nullptr;
  }
  vtkAssemblyPath* path = GetAssemblyPath(e[0], e[1], 0.0, Picker);
  if (path == nullptr) return 1;
  vtkProp* prop = path->GetFirstNode()->GetViewProp();
  const char* text = GetBalloonString(prop);
  if (text == nullptr) return 1;
  CurrentProp = prop;
  CurrentProp->Register(this);

  // A prop that has a text but is not in the list keeps -1 and shows its name alone.
  int side = -1;
  for (size_t i = 0; i < featureBalloons.size(); ++i)
    if (featureBalloons[i].second == prop) {
      side = balloonSides[i];
      break;
    }
  double picked[3] = {0.0, 0.0, 0.0};
  // Reads the point found by the pick above, so it has to follow GetAssemblyPath.
  Picker->GetPickPosition(picked);
  auto* representation = static_cast<vtkBalloonRepresentation*>(WidgetRep);
  representation->SetBalloonText(BalloonText(text, side, picked).c_str());
  representation->SetBalloonImage(GetBalloonImage(prop));
  representation->StartWidgetInteraction(e);
  Render();
  return 1;
}
