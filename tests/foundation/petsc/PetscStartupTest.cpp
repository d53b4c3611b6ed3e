// The Open MPI defaults of a one-process run: set only where the environment has no value,
// and not at all in a process that a launcher started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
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
  const std::vector<std::string> names = [] {
    std::vector<std::string> all = {PetscStartup::kSingletonIsolated, PetscStartup::kPointToPointLayer,
                                    PetscStartup::kSessionFolderBase, "OMPI_COMM_WORLD_SIZE", "PMIX_RANK"};
    for (const PetscStartup::EnvironmentDefault& entry : PetscStartup::kIsolatedSingletonDefaults)
      all.push_back(entry.name);
    return all;
  }();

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

// The transport, collective, state, error-manager, personality, one-sided, shared-memory and
// reachability choices an isolated singleton makes anyway, the plugins it never uses left out,
// and hwloc's discovery without the operating system.
TEST_F(MpiDefaults, AnIsolatedSingletonGetsTheFurtherDefaultsEachOfWhichAUserValueOverrides) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"OMPI_MCA_btl", "self"},
      {"OMPI_MCA_coll", "self,basic,libnbc"},
      {"OMPI_MCA_state", "app"},
      {"OMPI_MCA_errmgr", "default_app"},
      {"OMPI_MCA_schizo", "orte"},
      {"OMPI_MCA_osc", "sm"},
      {"OMPI_MCA_shmem", "mmap"},
      {"OMPI_MCA_reachable", "weighted"},
      {"OMPI_MCA_op", "^avx"},
      {"OMPI_MCA_mpool", "^hugepage"},
      {"OMPI_MCA_rcache", "^grdma"},
      {"HWLOC_PLUGINS_BLACKLIST", "hwloc_gl,hwloc_opencl,hwloc_pci,hwloc_xml_libxml"},
      {"HWLOC_COMPONENTS", "no_os,stop"}};
  SetOneProcessMpiDefaults();
  for (const auto& [name, value] : expected) EXPECT_EQ(Read(name.c_str()), value) << name;

  for (const auto& [name, value] : expected) {
    for (const auto& [other, ignored] : expected) unsetenv(other.c_str());
    setenv(name.c_str(), "mine", 1);
    SetOneProcessMpiDefaults();
    EXPECT_EQ(Read(name.c_str()), "mine") << name;
    for (const auto& [other, otherValue] : expected)
      if (other != name) EXPECT_EQ(Read(other.c_str()), otherValue) << other << " beside " << name;
  }
}

// A singleton the user made non-isolated may reach other processes: it keeps Open MPI's choices.
TEST_F(MpiDefaults, ASingletonThatIsNotIsolatedGetsNoFurtherDefaults) {
  setenv(PetscStartup::kSingletonIsolated, "0", 1);
  SetOneProcessMpiDefaults();
  for (const PetscStartup::EnvironmentDefault& entry : PetscStartup::kIsolatedSingletonDefaults)
    EXPECT_EQ(Read(entry.name), std::nullopt) << entry.name;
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
    for (const PetscStartup::EnvironmentDefault& entry : PetscStartup::kIsolatedSingletonDefaults)
      EXPECT_EQ(Read(entry.name), std::nullopt) << launcherVariable << " " << entry.name;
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

// A process may end without finishing MPI only as an isolated singleton whose MPI uses the
// private session folder, which leaving removes; under a launcher, as a singleton that may
// reach a process manager, or with a session base of the user's, MPI must be finished.
TEST_F(MpiDefaults, OnlyAnIsolatedSingletonInItsPrivateFolderMayLeaveWithoutFinishingMpi) {
  struct Case {
    const char* name;
    const char* value;
  };
  SetOneProcessMpiDefaults();
  const std::optional<std::string> folder = Read(PetscStartup::kSessionFolderBase);
  ASSERT_TRUE(folder.has_value());
  ASSERT_TRUE(std::filesystem::is_directory(*folder));
  for (const Case& c : {Case{"OMPI_COMM_WORLD_SIZE", "2"}, Case{PetscStartup::kSingletonIsolated, "0"},
                        Case{PetscStartup::kSessionFolderBase, "/var/tmp/mine"}}) {
    setenv(c.name, c.value, 1);
    SetOneProcessMpiDefaults();
    EXPECT_FALSE(LeaveIsolatedSingleton()) << c.name << "=" << c.value;
    EXPECT_TRUE(std::filesystem::is_directory(*folder)) << c.name << "=" << c.value;
    for (const std::string& name : names) unsetenv(name.c_str());
    SetOneProcessMpiDefaults();
  }

  std::filesystem::create_directories(std::filesystem::path(*folder) / "ompi.session" / "1");
  EXPECT_TRUE(LeaveIsolatedSingleton());
  EXPECT_FALSE(std::filesystem::exists(*folder));
  // The folder is the process's for every later call; it is made again for them.
  std::filesystem::create_directory(*folder);
  std::filesystem::permissions(*folder, std::filesystem::perms::owner_all);
}
