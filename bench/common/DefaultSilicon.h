#pragma once
// Default silicon registered as the catalogue registers Material.Si, for the benchmarks of
// per-node physics.
#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"

struct DefaultSilicon {
  DefaultSilicon() {
    group.name = "Si";
    SettingsRegistry::registeredNodes["Si"] = &group;
  }
  ~DefaultSilicon() { SettingsRegistry::registeredNodes.erase("Si"); }
  DefaultSilicon(const DefaultSilicon&) = delete;
  DefaultSilicon& operator=(const DefaultSilicon&) = delete;
  ParameterClass group;
};
