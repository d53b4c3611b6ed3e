#pragma once
// The values of a settings subtree as a model object read them, packed into one buffer for
// the change test of hvObject: activity, type and whether a value is set, the value by type,
// and below nodes that are active and have a value, their active children by name and the
// elements of indexed groups by index number. Two snapshots are equal when the active
// settings of the two trees have the same values at the same names, as ParameterClass::Equals
// compares them, except that an inactive child, which holds no value a model reads, counts
// as missing, and that a value never equal to itself (a NaN) makes the snapshot differ from
// every other. The names are kept, so the snapshot of a setting inside can be found again.
#include <cstdint>
#include <string>

class ParameterClass;

class SettingsSnapshot {
 public:
  // The snapshot of an empty node as the ParameterClass constructor makes it.
  SettingsSnapshot();
  explicit SettingsSnapshot(const ParameterClass& node);

  // Equal values; a snapshot with a value that is never equal differs from every other.
  bool operator==(const SettingsSnapshot& other) const {
    return comparable_ && other.comparable_ && bytes_ == other.bytes_;
  }
  bool operator!=(const SettingsSnapshot& other) const { return !(*this == other); }
  // The snapshot of the setting at the dotted name, walked as ParameterClass::Lookup walks a
  // tree ("G(n)" selects the element with index number n of the indexed group G). A name
  // that leads out of what was recorded (a missing child, a child of a group that was
  // inactive or without value) gives the snapshot of an empty node. An element is recorded
  // as a group of the indexed group's declared children.
  SettingsSnapshot At(const std::string& dottedName) const;
  // Bytes held, for the memory figures.
  size_t Size() const { return bytes_.size(); }

 private:
  std::string bytes_;
  bool comparable_ = true;
};
