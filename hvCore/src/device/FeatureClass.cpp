/*
 * Reads the names, geometries and electrical or optical values of the features on a side, and cuts
 * each outline down to the part that stays visible. ResolveFeatureOverlaps needs the polygons of
 * the whole list built beforehand; it stores each result through SetVisiblePolygons, which drops
 * the cached area, and then asks GetArea for the new one to form the visible fraction.
 */
#include "device/FeatureClass.h"
#include "device/SettingAccess.h"

#include <exception>

void FeatureGeometryClass::SetVisiblePolygons(ClipperLib::Paths polygons) {
  VisiblePolygons = std::move(polygons);
  Area = -1.0;
}

double FeatureGeometryClass::GetArea() {
  if (Area < 0.0) {
    double sum = 0.0;
    for (const ClipperLib::Path& polygon : VisiblePolygons) sum += ClipperLib::Area(polygon);
    // Coordinates are scaled per length, so an area carries the factor twice: 1 cm2 is 1e20
    // integer units.
    Area = sum / Scale / Scale;
  }
  return Area;
}

MessageList FeatureClass::ReadNameAndGeometry(ParameterClass& settings) {
  MessageList messages;
  if (!geometry.OwnSettings) {
    Name = "Illumination";
    messages.Merge(geometry.Initialize(settings, &changed));
    return messages;
  }
  Name = ReadSetting(settings, "Name")->textValue;
  // A refused name returns before the geometry is initialized.
  if (Name.find('/') != std::string::npos) {
    messages.AddError("a feature name must not contain a slash '/': " + Name);
    return messages;
  }
  messages.Merge(geometry.Initialize(*ReadSetting(settings, "Geometry"), &changed));
  return messages;
}

MessageList ContactFeatureClass::ReadSettings(ParameterClass& settings) {
  return contactResistance.Initialize(settings, &changed);
}

MessageList MetalFeatureClass::ReadSettings(ParameterClass& settings) {
  Rsheet = ReadSetting(settings, "Electrical.Rsheet")->doubleValue;
  ShadingFraction = ReadSetting(settings, "Optical.ShadingFraction")->doubleValue;
  Polarity = ReadSetting(settings, "Electrical.Polarity")->textValue == "p-type" ? 0 : 1;
  return MessageList();
}

MessageList PadFeatureClass::ReadSettings(ParameterClass& settings) {
  ContactResistivity = ReadSetting(settings, "Electrical.ContactResistivity")->doubleValue;
  ShadingFraction = ReadSetting(settings, "Optical.ShadingFraction")->doubleValue;
  const std::string polarity = ReadSetting(settings, "Electrical.Polarity")->textValue;
  // Other texts leave Polarity as it is, which is 2 (none) on a new pad.
  if (polarity == "n-type") Polarity = 1;
  if (polarity == "p-type") Polarity = 0;
  return MessageList();
}

MessageList ResolveFeatureOverlaps(const DomainSideRecord& side, const std::vector<FeatureGeometryClass*>& geometries) {
  MessageList messages;
  ClipperLib::Clipper clipper;
  // The decrement inside the condition lets the unsigned index stop after 0 and skips an empty
  // list. The last geometry has nothing above it and keeps its full outline.
  for (size_t i = geometries.size(); i-- > 0;) {
    FeatureGeometryClass& geometry = *geometries[i];
    if (i + 1 == geometries.size()) {
      geometry.SetVisiblePolygons(geometry.Polygons);
    } else {
      // Clipper refuses coordinates beyond its range by throwing; a refused or failed
      // clipping would leave stale visible polygons, so it ends the resolution.
      ClipperLib::Paths visible;
      bool executed = false;
      try {
        // The clipper is reused, so the paths of the previous geometry must go first.
        clipper.Clear();
        clipper.AddPaths(geometry.Polygons, ClipperLib::ptSubject, true);
        // Of three geometries, the first loses the outlines of the second and third, the second
        // only that of the third.
        for (size_t j = i + 1; j < geometries.size(); ++j)
          clipper.AddPaths(geometries[j]->Polygons, ClipperLib::ptClip, true);
        executed = clipper.Execute(ClipperLib::ctDifference, visible, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
      } catch (const std::exception&) {
        executed = false;
      } catch (...) {
        executed = false;
      }
      if (!executed) {
        messages.AddError("internal: feature overlap clipping error");
        return messages;
      }
      geometry.SetVisiblePolygons(std::move(visible));
    }
    geometry.VisibleFraction = geometry.GetArea() / side.planeArea;
  }
  return messages;
}
