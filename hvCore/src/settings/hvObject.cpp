/*
 * Runs the change test, Check and ReadSettings in that order and stores a snapshot once both
 * succeed; the latter two and FreeResources do nothing here and serve as hooks for derived
 * classes.
 */
#include "settings/hvObject.h"

MessageList hvObject::Initialize(ParameterClass& settings, bool* changedOut) {
  MessageList messages;
  // Must come before the new snapshot is stored, since it compares with the old one; with tracking
  // off, changed keeps its earlier value, which starts as true.
  if (trackChanges) changed = HaveSettingsChanged(settings);
  messages.Merge(Check(settings));
  if (messages.hasError) return messages;
  messages.Merge(ReadSettings(settings));
  if (messages.hasError) return messages;
  // Taken after reading, as the tree then holds what the reading made of it.
  storedSettings = SettingsSnapshot(settings);
  initialised = true;
  if (changed && changedOut != nullptr) *changedOut = true;
  return messages;
}

MessageList hvObject::Release() {
  FreeResources();
  initialised = false;
  return MessageList();
}

void hvObject::SetTrackChanges(bool track) { trackChanges = track; }

bool hvObject::HasChanged() { return changed; }

hvObject::~hvObject() = default;

bool hvObject::HasSettingChanged(ParameterClass& settings, const std::string& settingName) {
  return SettingsSnapshot(*settings.Lookup(settingName)) != storedSettings.At(settingName);
}

bool hvObject::HaveSettingsChanged(ParameterClass& settings) { return SettingsSnapshot(settings) != storedSettings; }

MessageList hvObject::Check(ParameterClass&) { return MessageList(); }

MessageList hvObject::ReadSettings(ParameterClass&) { return MessageList(); }

void hvObject::FreeResources() {}
