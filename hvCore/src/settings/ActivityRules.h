#pragma once
// Whether a settings node takes part in an evaluation: its declared conditions, the
// built-in rules a few settings follow by key or name (some of which fix the value from the
// solution type), and the material bookkeeping by which the materials in use make their
// properties required. Used by ParameterClass::ApplySettingsLines while it walks a tree.
#include "foundation/MessageList.h"

class ParameterClass;
class SettingsLineList;

struct ActivityDecision {
  bool active = false;
  bool required = false;  // the node has conditions and all of them hold
  bool forced = false;    // a built-in rule fixed the value; the node's line is not read
};

// Conditions combine left to right from true (plain and NOT by AND, OR by OR); a condition
// on an inactive setting does not hold. Errors are internal ones that stop the walk.
MessageList DecideActivity(ParameterClass& node, const SettingsLineList& lines, ActivityDecision& decision);

// After a text value is read: a setting named Material records the material in use and the
// properties its use requires; the Name of a named instance registers its element.
void RecordTextValue(ParameterClass& node);
// After an option value is read: 'near-surface' returns to the bulk material, and
// Domain.DeviceType becomes the tree's device type.
void RecordOptionValue(ParameterClass& node);
// An option declared with a material requirement whose value triggers it.
void ApplyMaterialRequirement(ParameterClass& node);
