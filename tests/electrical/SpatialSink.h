#pragma once
// A results file of the electrical tests that keeps maps and spatial fields, with readers of
// the fields written and their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/HDF5FileClass.h"
#include "results/ResultSet.h"
#include "support/TempFolder.h"

// A results file that keeps maps and spatial fields.
struct SpatialSink {
  SpatialSink() {
    EXPECT_FALSE(file.CreateFile(path).hasError);
    EXPECT_FALSE(file.Close().hasError);
    set.resultsFile = &file;
    set.saveMaps = true;
    set.saveSpatial = true;
  }
  // The spatial fields present, by the order in which they were written.
  std::vector<std::string> FieldsInOrder() {
    const char* names[] = {"JelZ",   "JholZ",  "JelX",     "JholX",      "JelY",          "JholY", "Jel",
                           "Jhol",   "QFPel",  "QFPhol",   "QFPsplit",   "Generation",    "Recombination",
                           "deltan", "n",      "p"};
    std::vector<std::pair<int32_t, std::string>> found;
    EXPECT_FALSE(file.OpenReadOnly(path).hasError);
    for (const char* name : names) {
      const std::string dataset = std::string("/Spatial/") + name;
      if (!file.PathExists(dataset)) continue;
      int32_t index = -1;
      EXPECT_FALSE(file.ReadNumericAttribute(dataset, "Index", index).hasError);
      std::string group;
      EXPECT_FALSE(file.ReadStringAttribute(dataset, "Group", group).hasError);
      EXPECT_EQ(group, "bulk") << name;
      found.emplace_back(index, name);
    }
    file.Close();
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (const auto& entry : found) out.push_back(entry.second);
    return out;
  }
  std::vector<double> Values(const std::string& dataset) {
    std::vector<double> values;
    EXPECT_FALSE(file.OpenReadOnly(path).hasError);
    EXPECT_FALSE(file.ReadDoubleData(dataset, values).hasError) << dataset;
    file.Close();
    return values;
  }
  TempFolder folder;
  std::filesystem::path path = folder / "results.h5";
  HDF5FileClass file;
  ResultSet set;
};
