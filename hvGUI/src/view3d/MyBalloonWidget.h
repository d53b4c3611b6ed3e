#pragma once
// The hover balloons of the 3-D device view: resting the mouse on a feature shows its name
// and, on a second line, the picked point in mm in the two coordinates of the feature's
// plane. The 3-D panel makes one widget per device shown and keeps it in the scene. Probe
// cones and mesh lines have no balloon.
#include <string>
#include <utility>
#include <vector>

#include <vtkBalloonWidget.h>

class FeatureActorClass;
class GeometryViewClass;
class vtkActor;

// The balloon text: the name, then for side 0-1 "\nX: x mm, Y: y mm", for 2-3
// "\nY: y mm, Z: z mm", for 4-5 "\nX: x mm, Z: z mm" with the pick position (cm) in mm to six
// significant digits; any other side gives the name alone.
std::string BalloonText(const std::string& name, int side, const double position[3]);

class MyBalloonWidget : public vtkBalloonWidget {
 public:
  static MyBalloonWidget* New();
  vtkTypeMacro(MyBalloonWidget, vtkBalloonWidget);

  // Per balloon its feature record and that record's actor, in the order added.
  std::vector<std::pair<const FeatureActorClass*, vtkActor*>> featureBalloons;
  // The side index of each balloon's feature, copied when it was added: the hover reads no
  // record, so a view rebuilt under an old widget is never reached through it.
  std::vector<int> balloonSides;

  // Balloons for every feature actor of the view, side by side: skins, contacts, metal,
  // pads, illumination areas.
  void AddFeatureBalloons(const GeometryViewClass& view);
  void AddFeatureBalloon(const FeatureActorClass* feature);
  // The timer of the hover now running, for callers that fire the hover themselves.
  int GetHoverTimerId() const { return TimerId; }

 protected:
  // Every visible prop is picked, not only those with balloons: a probe cone or a mesh line
  // in front of a feature hides its balloon instead of letting the feature show through.
  MyBalloonWidget();
  ~MyBalloonWidget() override = default;
  int SubclassHoverAction() override;

 private:
  MyBalloonWidget(const MyBalloonWidget&) = delete;
  void operator=(const MyBalloonWidget&) = delete;
};
