#include "settings/hvObject.h"

MessageList hvObject::Initialize(ParameterClass& settings, bool* changedOut) {
  MessageList messages;
  if (trackChanges) changed = !settings.Equals(storedSettings);
  messages.Merge(Check(settings));
  if (messages.hasError) return messages;
  messages.Merge(ReadSettings(settings));
  if (messages.hasError) return messages;
  storedSettings = settings;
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
  ParameterClass* given = settings.Lookup(settingName);
  ParameterClass* stored = storedSettings.Lookup(settingName);
  return !given->Equals(*stored);
}

bool hvObject::HaveSettingsChanged(ParameterClass& settings) { return !settings.Equals(storedSettings); }

MessageList hvObject::Check(ParameterClass&) { return MessageList(); }

MessageList hvObject::ReadSettings(ParameterClass&) { return MessageList(); }

void hvObject::FreeResources() {}
