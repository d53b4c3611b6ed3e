/*
 * Draws a 3-D chart flat in a fractional rectangle of the render window, with its own ticks and
 * titles, and turns mouse input into pans and zooms. Three coordinate spaces meet here: the unit
 * box, whose edges are the axes, pixels, and data. Box leads from the unit box to pixels and
 * ContextTransform from data to pixels, and their inverses lead back. Each paint first settles the
 * rectangle and the transforms, then draws the plots, the axes, the ticks and finally the titles,
 * which need the offsets the ticks leave behind. Mouse input either changes the chart itself or
 * goes to the owner's callback.
 */
#include "plots/MyChartXYZ.h"
#include "plots/PlotFont.h"

#include <cmath>
#include <vector>

#include <vtkAxis.h>
#include <vtkCommand.h>
#include <vtkContext2D.h>
#include <vtkContext3D.h>
#include <vtkContextMouseEvent.h>
#include <vtkContextScene.h>
#include <vtkObjectFactory.h>
#include <vtkPen.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkTextProperty.h>
#include <vtkTransform.h>

#include "plots/PlotRules.h"

vtkStandardNewMacro(MyChartXYZ);

namespace {

// The input is copied first, so `in` and `out` may be the same array.
void Through(vtkLinearTransform* transform, const double in[3], double out[3]) {
  double copy[3] = {in[0], in[1], in[2]};
  transform->TransformPoint(copy, out);
}

}  // namespace

// Without a scene, renderer or window the size stays 0 and the rectangle collapses to nothing.
// With a window of 800 x 600 and fractions 0.1, 0.1, 0.8, 0.8 the rectangle is 80, 60, 640, 480:
// the X axis then runs from (80, 60) to (720, 60) and the Y axis from (80, 60) to (80, 540).
void MyChartXYZ::UpdateGeometry() {
  int width = 0, height = 0;
  if (vtkContextScene* scene = GetScene()) {
    if (vtkRenderer* renderer = scene->GetRenderer()) {
      if (vtkRenderWindow* window = renderer->GetRenderWindow()) {
        const int* size = window->GetSize();
        width = size[0];
        height = size[1];
      }
    }
  }
  PixelGeometry[0] = static_cast<float>(width * RelativeGeometry[0]);
  PixelGeometry[1] = static_cast<float>(height * RelativeGeometry[1]);
  PixelGeometry[2] = static_cast<float>(width * RelativeGeometry[2]);
  PixelGeometry[3] = static_cast<float>(height * RelativeGeometry[3]);
  // The comparison is with the base chart's rectangle, not with the previous PixelGeometry, which
  // is already overwritten here. A rectangle set on the base chart by other means is therefore
  // replaced too.
  if (Geometry.GetX() == PixelGeometry[0] && Geometry.GetY() == PixelGeometry[1] &&
      Geometry.GetWidth() == PixelGeometry[2] && Geometry.GetHeight() == PixelGeometry[3])
    return;
  const float x = PixelGeometry[0], y = PixelGeometry[1], w = PixelGeometry[2], h = PixelGeometry[3];
  SetGeometry(vtkRectf(x, y, w, h));
  GetAxis(0)->SetPoint1(x, y);
  GetAxis(0)->SetPoint2(x + w, y);
  GetAxis(1)->SetPoint1(x, y);
  GetAxis(1)->SetPoint2(x, y + h);
  // The Z axis only gives depth; without a length the data-to-pixel transform cannot be
  // computed at all.
  GetAxis(2)->SetPoint1(x, 0);
  GetAxis(2)->SetPoint2(x, h);
}

// The geometry must be current before CalculateTransforms, because the transforms are derived from
// the axis end points. Everything drawn after that relies on them.
bool MyChartXYZ::Paint(vtkContext2D* painter) {
  if (!GetVisible() || GetScene() == nullptr || painter == nullptr) return false;
  UpdateGeometry();
  vtkContext3D* context = painter->GetContext3D();
  if (context == nullptr) return false;
  Update();
  // The chart follows the window through its fractions; the base chart's own reaction to a
  // new scene size (moving the axes by half the change and rescaling) would undo that.
  SceneWidth = GetScene()->GetSceneWidth();
  SceneHeight = GetScene()->GetSceneHeight();
  if (FitToScene) RescaleAxes();
  CalculateTransforms();
  if (ClippingPlanesEnabled) {
    for (int i = 0; i < 6; ++i) {
      double plane[4];
      GetClippingPlaneEquation(i, plane);
      context->EnableClippingPlane(i, plane);
    }
  }
  context->PushMatrix();
  context->AppendTransform(ContextTransform);
  PaintChildren(painter);
  // The planes are switched off before the axes, ticks and labels are drawn, since these lie on or
  // outside the edge of the box and would be cut.
  for (int i = 0; i < 6; ++i) context->DisableClippingPlane(i);
  context->PopMatrix();

  context->PushMatrix();
  context->AppendTransform(Box);
  DrawAxes(context);
  context->PopMatrix();

  // The order matters: the labelled edges are chosen first, the ticks then store TickLabelOffset,
  // and the titles add it to their own offset.
  if (DrawAxesDecoration) {
    ComputeDataBounds();
    DetermineWhichAxesToLabel();
    PaintTickMarks(painter);
    PaintAxisTitles(painter);
  }
  return true;
}

void MyChartXYZ::PaintTickMarks(vtkContext2D* painter) {
  vtkContext3D* context = painter->GetContext3D();
  if (context == nullptr) return;
  context->ApplyPen(Pen);
  // Set after DetermineWhichAxesToLabel has run, so these fixed directions hold for X and Y at
  // every paint; the entry for Z is left alone.
  DirectionToData[0] = 0;
  DirectionToData[1] = 2;
  vtkLinearTransform* toData = ContextTransform->GetLinearInverse();
  vtkLinearTransform* toBox = Box->GetLinearInverse();
  for (int i = 0; i < 3; ++i) {
    if (!ShowAxis[i]) continue;
    double edgeStart[3] = {0, 0, 0}, edgeEnd[3] = {0, 0, 0};
    if (i == 2) {
      edgeStart[0] = edgeEnd[0] = ZAxisToLabel[0];
      edgeStart[1] = edgeEnd[1] = ZAxisToLabel[1];
    }
    // The edge runs from 0 to 1 in the unit box. Taking both ends to pixels and back through the
    // data transform gives the data range visible now, after any pan or zoom. On a log axis this
    // is a range of exponents: 0 to 3 stands for the values 1 to 1000.
    edgeEnd[i] = 1;
    double pixel[3], start[3], end[3];
    Through(Box, edgeStart, pixel);
    Through(toData, pixel, start);
    double pixelOrigin[2] = {pixel[0], pixel[1]};
    Through(Box, edgeEnd, pixel);
    Through(toData, pixel, end);
    const double pixelLength = std::hypot(pixel[0] - pixelOrigin[0], pixel[1] - pixelOrigin[1]);
    TickRange[i][0] = start[i];
    TickRange[i][1] = end[i];
    const double lo = start[i], hi = end[i];
    // Copies go into the spacing, so that lo and hi still hold the unrounded ends for WalkTicks.
    double niceStart = lo, niceEnd = hi;
    const double spacing = TickSpacing(niceStart, niceEnd, pixelLength, LogScale[i]);
    const std::vector<AxisTick> ticks = WalkTicks(niceStart, niceEnd, spacing, LogScale[i], lo, hi);

    std::vector<float> points;
    float kept[2] = {0, 0};
    for (const AxisTick& tick : ticks) {
      // Only the coordinate along the axis changes, which keeps the tick on its edge. The mark is
      // collected in box coordinates and drawn under Box below, while the label is placed directly
      // in pixels.
      double dataPoint[3] = {start[0], start[1], start[2]};
      dataPoint[i] = tick.value;
      double tickPixel[3], boxPoint[3];
      Through(ContextTransform, dataPoint, tickPixel);
      Through(toBox, tickPixel, boxPoint);
      points.push_back(static_cast<float>(i == 0 ? boxPoint[0] : edgeStart[0]));
      points.push_back(static_cast<float>(i == 1 ? boxPoint[1] : edgeStart[1]));
      points.push_back(static_cast<float>(i == 2 ? boxPoint[2] : edgeStart[2]));
      if (tick.label.empty()) continue;
      float bounds[4];
      painter->ComputeStringBounds(tick.label, bounds);
      // Entry 2 is the text width: a label 40 pixels wide counts as 27.
      bounds[2] = bounds[2] * 0.5f + 7;
      float offset[2] = {0, 0};
      GetOffsetForAxisLabel(i, bounds, offset);
      painter->DrawString(static_cast<float>(tickPixel[0]) + offset[0], static_cast<float>(tickPixel[1]) + offset[1],
                          tick.label);
      // Keeps the largest offset in each direction with its sign, so -20 followed by -34 leaves
      // -34 and the title clears the widest label.
      for (int c = 0; c < 2; ++c)
        if (std::abs(offset[c]) > std::abs(kept[c])) kept[c] = offset[c];
    }
    if (!points.empty()) {
      context->PushMatrix();
      context->AppendTransform(Box);
      context->DrawPoints(points.data(), static_cast<int>(points.size() / 3));
      context->PopMatrix();
      TickLabelOffset[i][0] = kept[0];
      TickLabelOffset[i][1] = kept[1];
    }
  }
  context->ApplyPen(AxisPen);
}

void MyChartXYZ::PaintAxisTitles(vtkContext2D* painter) {
  auto property = vtkSmartPointer<vtkTextProperty>::New();
  property->SetJustificationToCentered();
  property->SetVerticalJustificationToCentered();
  property->SetColor(0, 0, 0);
  property->SetFontFamilyAsString("Arial");
  property->SetFontSize(static_cast<int>(LabelFontSize));
  // The titles carry their units in square brackets.
  UsePlotFont(property, false);
  painter->ApplyTextProp(property);

  const double origin[3] = {0, 0, 0};
  double originPixel[3];
  Through(Box, origin, originPixel);
  const std::string* titles[3] = {&XAxisLabel, &YAxisLabel, &ZAxisLabel};
  for (int i = 0; i < 3; ++i) {
    if (!ShowAxis[i]) continue;
    double unit[3] = {0, 0, 0}, unitPixel[3];
    unit[i] = 1;
    Through(Box, unit, unitPixel);
    // An axis seen end-on has both ends on one pixel, as Z has from straight above, and gets no
    // title.
    if (unitPixel[0] == originPixel[0] && unitPixel[1] == originPixel[1]) continue;
    double anchor[3] = {0, 0, 0};
    if (i == 2) {
      anchor[0] = ZAxisToLabel[0];
      anchor[1] = ZAxisToLabel[1];
    }
    anchor[i] = 0.5;
    double anchorPixel[3];
    Through(Box, anchor, anchorPixel);
    float bounds[4];
    painter->ComputeStringBounds(*titles[i], bounds);
    // The doubled height moves the X title further from the axis: a text 14 pixels high counts as
    // 28.
    if (i == 0) bounds[3] *= 2;
    // The Y title is drawn turned by 90 degrees, so its width and height change places; a height
    // of 14 becomes a width of 35, which includes spare room.
    if (i == 1) {
      const float textWidth = bounds[2];
      bounds[2] = 2.5f * bounds[3];
      bounds[3] = textWidth;
    }
    float offset[2] = {0, 0};
    GetOffsetForAxisLabel(i, bounds, offset);
    const float x = static_cast<float>(anchorPixel[0]) + offset[0] + TickLabelOffset[i][0];
    const float y = static_cast<float>(anchorPixel[1]) + offset[1] + TickLabelOffset[i][1];
    if (i == 1) {
      // The turn is made on a copy and the upright property applied again afterwards, so that a Z
      // title stays horizontal.
      auto rotated = vtkSmartPointer<vtkTextProperty>::New();
      rotated->ShallowCopy(property);
      rotated->SetOrientation(90);
      painter->ApplyTextProp(rotated);
      painter->DrawString(x, y, *titles[i]);
      painter->ApplyTextProp(property);
    } else {
      painter->DrawString(x, y, *titles[i]);
    }
  }
}

bool MyChartXYZ::MouseMoveEvent(const vtkContextMouseEvent& mouse) {
  const vtkVector2i now = mouse.GetScreenPos();
  const vtkVector2i last = mouse.GetLastScreenPos();
  if (mouse.GetButton() == vtkContextMouseEvent::LEFT_BUTTON && PanEnabled) {
    if (InteractionCallback == nullptr) return Pan(mouse);
    vtkLinearTransform* toData = ContextTransform->GetLinearInverse();
    const double nowPixel[3] = {static_cast<double>(now[0]), static_cast<double>(now[1]), 0};
    const double lastPixel[3] = {static_cast<double>(last[0]), static_cast<double>(last[1]), 0};
    double nowData[3], lastData[3];
    Through(toData, nowPixel, nowData);
    Through(toData, lastPixel, lastData);
    // The pan is the old position minus the new: dragging from data x 3 to 5 reports -2, and
    // limits shifted by that keep the grabbed point under the pointer. On a log axis the
    // difference is in decades.
    InteractionCallback(1.0, lastData[0] - nowData[0], lastData[1] - nowData[1], CallbackData);
    InvokeEvent(vtkCommand::InteractionEvent);
    return false;
  }
  if (mouse.GetButton() == vtkContextMouseEvent::RIGHT_BUTTON && ZoomEnabled) {
    const int sceneHeight = GetScene() != nullptr ? GetScene()->GetSceneHeight() : 0;
    RequestZoom(DragZoomFactor(last[1], now[1], sceneHeight));
    return true;
  }
  return false;
}

bool MyChartXYZ::MouseWheelEvent(const vtkContextMouseEvent&, int delta) {
  if (!ZoomEnabled) return false;
  RequestZoom(WheelZoomFactor(delta));
  return true;
}

// With a callback the chart's own scale stays untouched and the owner has to carry out the zoom.
// Without one the factors multiply up: two zooms by 1.1 give 1.21. Observers are told in both
// cases, after the change.
void MyChartXYZ::RequestZoom(float factor) {
  // Zooming never scales the Z direction.
  if (InteractionCallback != nullptr) {
    InteractionCallback(factor, 0, 0, CallbackData);
  } else {
    Scale->Scale(factor, factor, 1);
    if (GetScene() != nullptr) GetScene()->SetDirty(true);
  }
  InvokeEvent(vtkCommand::InteractionEvent);
}

// An axis outside 0 to 2 is ignored here, whereas the getter answers it with the Z title.
void MyChartXYZ::SetAxisTitleText(int axis, const std::string& text) {
  if (axis == 0) XAxisLabel = text;
  if (axis == 1) YAxisLabel = text;
  if (axis == 2) ZAxisLabel = text;
}

const std::string& MyChartXYZ::GetAxisTitleText(int axis) const {
  return axis == 0 ? XAxisLabel : axis == 1 ? YAxisLabel : ZAxisLabel;
}
