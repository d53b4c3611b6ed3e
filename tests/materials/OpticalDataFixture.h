#pragma once
// Small optical-data files written by the tests, for the edge cases the shipped file does not
// show: tables of a few points, missing datasets, files found by the search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/HDF5FileClass.h"

struct FixtureTable {
  std::string group;  // e.g. "/nk/Glass/Test"
  std::vector<std::pair<std::string, std::vector<double>>> datasets;
};

// Writes the tables; each /nk/<material> group gets "default" = the first dataset named.
inline void WriteOpticalFixture(const std::filesystem::path& path,
                                const std::vector<FixtureTable>& tables) {
  HDF5FileClass file;
  ASSERT_FALSE(file.CreateFile(path).hasError) << path;
  for (const FixtureTable& table : tables) {
    ASSERT_FALSE(file.CreateGroups(table.group).hasError);
    if (table.group.rfind("/nk/", 0) == 0) {
      const std::string material = table.group.substr(0, table.group.rfind('/'));
      if (!file.HasAttribute(material, "default")) {
        const std::string dataset = table.group.substr(table.group.rfind('/') + 1);
        ASSERT_FALSE(file.WriteStringAttribute(material, "default", dataset).hasError);
      }
    }
    for (const auto& [name, values] : table.datasets)
      ASSERT_FALSE(file.WriteVector(table.group + "/" + name, values).hasError);
  }
  ASSERT_FALSE(file.Close().hasError);
}

// A file with one n,k table of glass and the spectrum "Flat" (1 W/(cm2 nm) from 300 to 900 nm).
inline void WriteGlassFixture(const std::filesystem::path& path,
                              const std::vector<double>& lambda = {400, 600, 800}) {
  std::vector<double> n(lambda.size(), 1.5), k(lambda.size(), 1e-4);
  WriteOpticalFixture(path, {{"/nk/Glass/Test", {{"lambda", lambda}, {"n", n}, {"k", k}}},
                             {"/Spectra/Flat", {{"lambda", {300, 600, 900}}, {"I", {1, 1, 1}}}}});
}

// Sets (or, with nullptr, removes) an environment variable for the life of the object and
// restores the previous state afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* previous = std::getenv(name);
    hadValue_ = previous != nullptr;
    if (hadValue_) previous_ = previous;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (hadValue_)
      setenv(name_.c_str(), previous_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_, previous_;
  bool hadValue_ = false;
};
