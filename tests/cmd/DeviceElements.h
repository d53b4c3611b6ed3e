#pragma once
// The element count of the device of a settings file, read and meshed on its own, as a
// check of what the job runner's memory estimate counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "device/DomainClass.h"
#include "syntax/hvSettingsClass.h"

inline int64_t ElementsOfDevice(const std::filesystem::path& settingsFile, int32_t* deviceType = nullptr) {
  hvSettingsClass settings;
  settings.Reset();
  EXPECT_FALSE(settings.ReadSettingsFromFile(settingsFile).hasError);
  EXPECT_FALSE(settings.Evaluate().hasError);
  DomainClass domain;
  bool changed = false;
  EXPECT_FALSE(domain.Initialize(settings.genericTree, &changed).hasError);
  EXPECT_FALSE(domain.BuildMeshes().hasError);
  if (deviceType != nullptr) *deviceType = domain.deviceType;
  return domain.GetNumberOfMeshElements();
}
