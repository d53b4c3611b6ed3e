#pragma once
// The settings framework's state kept outside the settings objects: node numbering, the
// unit table, registered settings, material bookkeeping and the input-file mode. Every
// member is thread-local, so each thread that reads settings has its own and needs no lock.
#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/SharedList.h"

class ParameterClass;
class HDF5FileClass;
class ImageDataClass;

struct SettingsRegistry {
  // Next node id; reset to 0 by the unit-table build at the start of every re-declaration.
  static inline thread_local int32_t nodeCounter = 0;
  // Id of the last node declared by the catalogue.
  static inline thread_local int32_t declaredThreshold = INT32_MAX;
  // The unit table: accepted unit names and their factors per unit kind.
  static inline thread_local std::map<std::string, std::vector<std::string>> unitNames;
  static inline thread_local std::map<std::string, std::vector<double>> unitFactors;
  // The same names and factors as the lists that the nodes of each kind share.
  static inline thread_local std::map<std::string, SharedList<std::string>> sharedUnitNames;
  static inline thread_local std::map<std::string, SharedList<double>> sharedUnitFactors;
  // Settings and named instances registered while settings lines are applied.
  static inline thread_local std::map<std::string, ParameterClass*> registeredNodes;
  static inline thread_local std::string currentMaterial;
  static inline thread_local std::string bulkMaterial;
  // Material settings required per material.
  static inline thread_local std::map<std::string, std::vector<std::string>> materialRequirements;
  static inline thread_local std::vector<std::string> usedMaterials;
  static inline thread_local std::vector<std::string> builtInMaterialNames;
  // Images read for input-file settings, one per input key, so each file is read once per
  // thread. Nodes share the image with the cache, so a tree copy outlives an emptied cache.
  static inline thread_local std::map<std::string, std::shared_ptr<ImageDataClass>> imageCache;
  // The file each input key was taken from (resolved path; in HDF5-input mode the name as
  // written), so that two different files are never stored under one key.
  static inline thread_local std::map<std::string, std::string> inputFilePaths;
  static inline thread_local bool inputFileMode = false;
  static inline thread_local bool storeInputs = false;
  static inline thread_local HDF5FileClass* inputFile = nullptr;
  static inline thread_local HDF5FileClass* resultsFile = nullptr;
  // Folder against which relative input-file names are resolved.
  static inline thread_local std::filesystem::path settingsFolder;
};

// Empties the image cache and the input keys in use; part of every re-declaration.
inline void ClearInputFileCache() {
  SettingsRegistry::imageCache.clear();
  SettingsRegistry::inputFilePaths.clear();
}

// Store-inputs mode: while the settings are evaluated, every imported data file is copied
// into the given results file. Reset of the settings object switches it off again.
inline void EnableInputStore(HDF5FileClass& resultsFile) {
  SettingsRegistry::resultsFile = &resultsFile;
  SettingsRegistry::storeInputs = true;
}

// The node registered under the name. Reads through the map's index access, so a name that
// is not registered is added with an empty link and the empty link is returned.
inline ParameterClass* GetRegisteredParameter(std::string name) {
  return SettingsRegistry::registeredNodes[name];
}
// Whether a node is registered under the name; adds nothing.
inline bool IsRegisteredParameter(std::string name) {
  return SettingsRegistry::registeredNodes.count(name) > 0;
}
