#pragma once
// Writes small results files in the layout the core's results writer uses and the Excel
// export reads: root isSweep and isOptim, "/Sweep" with its sizes and "GroupX(i)/Values",
// and result datasets with Group, Description, Unit and Index.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/HDF5FileClass.h"

struct ResultMeta {
  std::string group;
  std::optional<std::string> description;  // no attribute when empty
  std::string unit;
  int32_t index = 0;
};

class ResultsFixtureFile {
 public:
  explicit ResultsFixtureFile(const std::filesystem::path& path, int32_t isSweep = 0, int32_t isOptim = 0) {
    Check(file.CreateFile(path));
    Check(file.WriteIntAttribute("/", "isSweep", isSweep));
    Check(file.WriteIntAttribute("/", "isOptim", isOptim));
  }
  ~ResultsFixtureFile() {
    if (file.isOpen) file.Close();
  }

  // A scalar table entry: rows of values (one row of one value without a sweep).
  void Scalar(const std::string& path, const std::vector<std::vector<double>>& rows, const ResultMeta& meta) {
    std::vector<double> flat;
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    Check(file.Write2DDataset(path, static_cast<int32_t>(rows.front().size()), static_cast<int32_t>(rows.size()), flat));
    Attributes(path, meta);
  }
  void Vector(const std::string& path, const std::vector<double>& values, const ResultMeta& meta) {
    Check(file.WriteVector(path, values));
    Attributes(path, meta);
  }
  // The sweep's sizes; NGroupB and NSweepB only with two groups.
  void SweepSize(int32_t nGroupA, int32_t nSweepA, int32_t nGroupB = 0, int32_t nSweepB = 0) {
    Check(file.CreateGroups("/Sweep"));
    Check(file.WriteIntAttribute("/Sweep", "NGroups", nGroupB > 0 ? 2 : 1));
    Check(file.WriteIntAttribute("/Sweep", "NGroupA", nGroupA));
    Check(file.WriteIntAttribute("/Sweep", "NSweepA", nSweepA));
    if (nGroupB > 0) {
      Check(file.WriteIntAttribute("/Sweep", "NGroupB", nGroupB));
      Check(file.WriteIntAttribute("/Sweep", "NSweepB", nSweepB));
    }
  }
  // "/Sweep/<group>/Values" of Type "double" (with its unit) or "int".
  void SweepNumbers(const std::string& group, const std::string& parameter, const std::string& type,
                    const std::vector<double>& values, const std::string& unit = "") {
    const std::string path = "/Sweep/" + group + "/Values";
    Check(file.WriteVector(path, values));
    SweepAttributes(path, parameter, type);
    if (type == "double") Check(file.WriteStringAttribute(path, "Unit", unit));
  }
  void SweepTexts(const std::string& group, const std::string& parameter, const std::vector<std::string>& values,
                  const std::string& type = "string") {
    const std::string path = "/Sweep/" + group + "/Values";
    Check(file.WriteStringVector(path, values));
    SweepAttributes(path, parameter, type);
  }
  void Close() { Check(file.Close()); }

  HDF5FileClass file;

 private:
  static void Check(const MessageList& messages) {
    EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
  }
  void SweepAttributes(const std::string& path, const std::string& parameter, const std::string& type) {
    Check(file.WriteStringAttribute(path, "Parameter", parameter));
    Check(file.WriteStringAttribute(path, "Type", type));
  }
  void Attributes(const std::string& path, const ResultMeta& meta) {
    Check(file.WriteStringAttribute(path, "Group", meta.group));
    if (meta.description) Check(file.WriteStringAttribute(path, "Description", *meta.description));
    Check(file.WriteStringAttribute(path, "Unit", meta.unit));
    Check(file.WriteIntAttribute(path, "Index", meta.index));
  }
};
