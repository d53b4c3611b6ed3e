// Every setting of the catalogue that names a file refuses a file it must not read whole:
// a device, a named pipe without writer, a folder, and files above the input-file limit of
// each kind its import reads (text tables and images, TIFF images, HDF5 curves, SunSolve
// documents), each with its one exact error and without reading.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "settings/ParameterClass.h"
#include "settings/SettingsRegistry.h"
#include "support/TempFolder.h"
#include "syntax/hvSettingsClass.h"

namespace {

void ForEachFileSetting(ParameterClass& root, const std::function<void(ParameterClass&)>& visit) {
  for (auto& entry : root.children) {
    ParameterClass& node = entry.second;
    if (node.typeCode == ParameterTypeCode::File || node.typeCode == ParameterTypeCode::FileVector) visit(node);
    ForEachFileSetting(node, visit);
  }
}

}  // namespace

TEST(InputFileSettings, EveryFileSettingRefusesFilesItMustNotReadWhole) {
  hvSettingsClass settings;
  settings.Reset();
  TempFolder folder;
  const auto fifo = folder / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto notRegular = [](const std::filesystem::path& path) {
    return "input file '" + path.string() + "' is not a regular file";
  };
  std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {"/dev/zero", notRegular("/dev/zero")}, {fifo, notRegular(fifo)}, {folder.path, notRegular(folder.path)}};
  for (const std::string name : {"large.csv", "large.tif", "large.h5", "large.json"}) {
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, uint64_t{300} << 20);
    cases.emplace_back(path, "input file '" + path.string() + "' is larger than 256 MiB");
  }
  SettingsRegistry::settingsFolder = folder.path;
  std::vector<std::string> keys;
  const auto check = [&](ParameterClass& node) {
    keys.push_back(node.fullName);
    for (const auto& [path, error] : cases) {
      node.textValue = path.string();
      EXPECT_EQ(node.ImportInputFile(nullptr).errors, std::vector<std::string>{error})
          << node.fullName << " (file kind " << node.importedData.fileKind << ") " << path;
    }
  };
  ForEachFileSetting(settings.globalTree, check);
  ForEachFileSetting(settings.genericTree, check);
  ForEachFileSetting(settings.sweepOptimTree, check);
  // The walk met the settings of every file kind, the two a user found first among them.
  const auto has = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  EXPECT_TRUE(has("Optical.DefinedGeneration.Profile.File")) << testing::PrintToString(keys);
  EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const std::string& key) {
    return key.rfind("Optim.", 0) == 0 && key.find("Curve.File") != std::string::npos;
  })) << testing::PrintToString(keys);
  EXPECT_GT(keys.size(), 10u) << testing::PrintToString(keys);
}
