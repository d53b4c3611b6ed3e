#pragma once
// Base of every model object that is configured from a settings tree (domain, meshes,
// skins, optics, solvers, the simulation engine). Initialize re-runs the object's Check and
// ReadSettings on every call, keeps a snapshot of the tree's values and tells the owner
// whether the settings differ from those of the last successful initialisation. The snapshot
// holds only what the change test compares, in one buffer, so an object nested in others
// costs a walk of its active settings rather than a copy of its subtree.
#include <string>

#include "foundation/MessageList.h"
#include "settings/ParameterClass.h"
#include "settings/SettingsSnapshot.h"

class hvObject {
 public:
  SettingsSnapshot storedSettings;  // values of the tree of the last successful Initialize
  bool initialised = false;
  bool changed = true;  // result of the last change test; a new object counts as changed
  bool trackChanges = true;

  hvObject() = default;
  hvObject(const hvObject&) = default;
  hvObject(hvObject&&) = default;
  hvObject& operator=(const hvObject&) = default;
  hvObject& operator=(hvObject&&) = default;

  // Runs the change test (when tracking), Check and ReadSettings on the tree; on success
  // stores its snapshot, becomes initialised and, when the settings changed, sets the
  // caller's flag. The flag is never cleared, so one flag can collect several objects.
  virtual MessageList Initialize(ParameterClass& settings, bool* changedOut);
  // Frees the object's resources and clears initialised; the stored settings stay, so the
  // next Initialize with the same tree reports no change.
  virtual MessageList Release();
  virtual void SetTrackChanges(bool track);
  virtual bool HasChanged();
  virtual ~hvObject();
  // Whether the named setting differs between the tree and the stored settings. The name
  // is looked up in the tree with the creating lookup, so it exists there afterwards; in the
  // snapshot a name outside what was recorded stands for an empty node.
  virtual bool HasSettingChanged(ParameterClass& settings, const std::string& settingName);
  virtual bool HaveSettingsChanged(ParameterClass& settings);
  virtual MessageList Check(ParameterClass& settings);
  virtual MessageList ReadSettings(ParameterClass& settings);
  // Frees what the object holds; may be called at any time, also twice.
  virtual void FreeResources();
};
