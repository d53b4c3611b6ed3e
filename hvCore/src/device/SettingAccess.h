#pragma once
// Read-only access to the settings the device objects read. A device object reads a tree
// that the settings object validated and that the solvers, the change tests and the results
// file use after it, so reading must not add nodes the way ParameterClass::Lookup does.
#include <string>

#include "settings/ParameterClass.h"

// The node at the dotted name of plain child names below the group; never null. A name the
// tree does not hold gives an empty node (inactive, 0, false, empty text), which is what a
// node created by Lookup would have held, and the tree stays as it was.
inline ParameterClass* ReadSetting(ParameterClass& group, const std::string& dottedName) {
  if (ParameterClass* node = group.FindNode(dottedName)) return node;
  // One per thread: trees are read on the thread that applied them.
  thread_local ParameterClass absent;
  return &absent;
}
