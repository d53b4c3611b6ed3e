#pragma once
// Small results files in the layout hvcore writes, one per test case: the five required
// root flags, then whatever parts the case needs, each written through HDF5FileClass.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/HDF5FileClass.h"

struct SweepValues {
  std::string parameter;
  std::string type;
  std::string unit;
  std::vector<double> values;             // "double" and "int" parameters
  std::vector<std::string> stringValues;  // "string" parameters
};

class ResultsFixture {
 public:
  // A new file with "isSweep", "isOptim", "isCurves", "isMaps" and "isSpatial" all 0.
  explicit ResultsFixture(const std::filesystem::path& path) {
    Check(file.CreateFile(path));
    for (const char* flag : {"isSweep", "isOptim", "isCurves", "isMaps", "isSpatial"})
      Int("/", flag, 0);
  }
  ~ResultsFixture() { file.Close(); }
  ResultsFixture(const ResultsFixture&) = delete;
  ResultsFixture& operator=(const ResultsFixture&) = delete;

  void Check(const MessageList& messages) {
    EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors.front());
  }
  void Group(const std::string& path) { Check(file.CreateGroups(path)); }
  void Int(const std::string& path, const std::string& name, int32_t value) {
    Check(file.WriteIntAttribute(path, name, value));
  }
  void Double(const std::string& path, const std::string& name, double value) {
    Check(file.WriteDoubleAttribute(path, name, value));
  }
  void Text(const std::string& path, const std::string& name, const std::string& text) {
    Check(file.WriteStringAttribute(path, name, text));
  }
  void Vector(const std::string& path, const std::vector<double>& values) {
    Check(file.WriteVector(path, values));
  }
  void Matrix(const std::string& path, int32_t columns, int32_t rows,
              const std::vector<double>& values) {
    Check(file.Write2DDataset(path, columns, rows, values));
  }
  void Texts(const std::string& path, const std::vector<std::string>& texts) {
    Check(file.WriteStringVector(path, texts));
  }
  // A dataset with the metadata attributes of a listed results group.
  void Listed(const std::string& path, const std::vector<double>& values, const std::string& unit,
              const std::string& description, const std::string& label, int32_t index) {
    Vector(path, values);
    Text(path, "Unit", unit);
    Text(path, "Description", description);
    Text(path, "Group", label);
    Int(path, "Index", index);
  }

  // "/Sweep" with its counts, the parameters of both groups and "/Sweep/hasResults" of
  // nB rows of nA values (left out when hasResults is empty).
  void Sweep(const std::vector<SweepValues>& groupA, const std::vector<SweepValues>& groupB,
             int32_t nA, int32_t nB, const std::vector<double>& hasResults) {
    Int("/", "isSweep", 1);
    Group("/Sweep");
    Int("/Sweep", "NGroups", groupB.empty() ? 1 : 2);
    Int("/Sweep", "NGroupA", static_cast<int32_t>(groupA.size()));
    if (!groupB.empty()) Int("/Sweep", "NGroupB", static_cast<int32_t>(groupB.size()));
    SweepGroup("A", groupA);
    SweepGroup("B", groupB);
    if (!hasResults.empty()) Matrix("/Sweep/hasResults", nA, nB, hasResults);
  }

  HDF5FileClass file;

 private:
  void SweepGroup(const std::string& letter, const std::vector<SweepValues>& parameters) {
    for (size_t i = 0; i < parameters.size(); ++i) {
      const SweepValues& p = parameters[i];
      const std::string path = "/Sweep/Group" + letter + "(" + std::to_string(i + 1) + ")/Values";
      if (p.type == "string")
        Texts(path, p.stringValues);
      else
        Vector(path, p.values);
      Text(path, "Parameter", p.parameter);
      Text(path, "Type", p.type);
      if (!p.unit.empty()) Text(path, "Unit", p.unit);
    }
  }
};
