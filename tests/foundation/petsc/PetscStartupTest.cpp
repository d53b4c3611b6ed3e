// The Open MPI defaults of a one-process run: set only where the environment has no value,
// and not at all in a process that a launcher started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/petsc/PetscStartup.h"

namespace {

std::optional<std::string> Read(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Clears the variables the function reads or writes and puts the process's own values back
// afterwards, so each case starts from an environment it controls.
class MpiDefaults : public ::testing::Test {
 protected:
  const std::vector<std::string> names = {PetscStartup::kSingletonIsolated, PetscStartup::kPointToPointLayer,
                                          PetscStartup::kSessionFolderBase, "OMPI_COMM_WORLD_SIZE", "PMIX_RANK"};

  void SetUp() override {
    for (const std::string& name : names) {
      saved.push_back(Read(name.c_str()));
      unsetenv(name.c_str());
    }
  }
  void TearDown() override {
    for (size_t k = 0; k < names.size(); ++k) {
      if (saved[k])
        setenv(names[k].c_str(), saved[k]->c_str(), 1);
      else
        unsetenv(names[k].c_str());
    }
  }

 private:
  std::vector<std::optional<std::string>> saved;
};

}  // namespace

TEST_F(MpiDefaults, WithoutValuesBothVariablesHoldTheDefaults) {
  SetOneProcessMpiDefaults();
  EXPECT_EQ(Read(PetscStartup::kSingletonIsolated), "1");
  EXPECT_EQ(Read(PetscStartup::kPointToPointLayer), "ob1");
}

TEST_F(MpiDefaults, AValueSetBeforeTheCallWinsAndTheOtherVariableStillGetsItsDefault) {
  setenv(PetscStartup::kPointToPointLayer, "cm", 1);
  SetOneProcessMpiDefaults();
  EXPECT_EQ(Read(PetscStartup::kPointToPointLayer), "cm");
  EXPECT_EQ(Read(PetscStartup::kSingletonIsolated), "1");

  unsetenv(PetscStartup::kPointToPointLayer);
  setenv(PetscStartup::kSingletonIsolated, "0", 1);
  SetOneProcessMpiDefaults();
  EXPECT_EQ(Read(PetscStartup::kSingletonIsolated), "0");
  EXPECT_EQ(Read(PetscStartup::kPointToPointLayer), "ob1");
}

TEST_F(MpiDefaults, AnEmptyValueSetBeforeTheCallIsKept) {
  setenv(PetscStartup::kPointToPointLayer, "", 1);
  SetOneProcessMpiDefaults();
  EXPECT_EQ(Read(PetscStartup::kPointToPointLayer), "");
}

TEST_F(MpiDefaults, AProcessStartedByALauncherIsLeftAlone) {
  for (const char* launcherVariable : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK"}) {
    setenv(launcherVariable, "2", 1);
    SetOneProcessMpiDefaults();
    EXPECT_EQ(Read(PetscStartup::kSingletonIsolated), std::nullopt) << launcherVariable;
    EXPECT_EQ(Read(PetscStartup::kPointToPointLayer), std::nullopt) << launcherVariable;
    EXPECT_EQ(Read(PetscStartup::kSessionFolderBase), std::nullopt) << launcherVariable;
    unsetenv(launcherVariable);
  }
}

TEST_F(MpiDefaults, AnIsolatedSingletonGetsItsOwnPrivateSessionFolder) {
  SetOneProcessMpiDefaults();
  const std::optional<std::string> folder = Read(PetscStartup::kSessionFolderBase);
  ASSERT_TRUE(folder.has_value());
  struct stat info{};
  ASSERT_EQ(stat(folder->c_str(), &info), 0) << *folder;
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(std::filesystem::path(*folder).parent_path(), std::filesystem::temp_directory_path());

  // The same folder on every call of the process.
  unsetenv(PetscStartup::kSessionFolderBase);
  SetOneProcessMpiDefaults();
  EXPECT_EQ(Read(PetscStartup::kSessionFolderBase), folder);
}

TEST_F(MpiDefaults, ASessionBaseSetBeforeOrASingletonThatIsNotIsolatedKeepsMpisOwnFolder) {
  setenv(PetscStartup::kSessionFolderBase, "/var/tmp/mine", 1);
  SetOneProcessMpiDefaults();
  EXPECT_EQ(Read(PetscStartup::kSessionFolderBase), "/var/tmp/mine");

  unsetenv(PetscStartup::kSessionFolderBase);
  setenv(PetscStartup::kSingletonIsolated, "0", 1);
  SetOneProcessMpiDefaults();
  EXPECT_EQ(Read(PetscStartup::kSessionFolderBase), std::nullopt);
}
