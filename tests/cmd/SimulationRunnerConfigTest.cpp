/*
 * Checks where a SimulationRunnerClass puts its config.ini, what it reads from it and when it
 * rewrites it. Tests either let the constructor create the file on a first start or plant a text
 * through RunnerOn, then compare file bytes and runner members with literal expectations. The
 * config folder follows from the environment that the base fixture sets up, so variables and
 * planted files must be in place before a runner is constructed. Constructing another runner on
 * the same folder shows what really reached the disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RunnerEnvironment.h"
#include "cmd/SimulationRunnerClass.h"

namespace {

// Compared byte for byte: sections and keys are in alphabetical order, no blanks surround the
// equals sign, and a blank line follows each section, the last one included. A new default key
// belongs at its sorted place here.
const std::string kFirstStartConfig =
    "[Cloud Settings]\nremember password=false\nserver address=localhost\nserver port=443\nuse https=true\n"
    "use proxy=false\nusername=user@example.com\n\n[GUI Settings]\nnotify simulation end=false\n\n";

std::string ConfigWriteError(const std::filesystem::path& path) {
  return "cannot write the configuration file '" + path.string() +
         "'; the changed settings last only until the program ends";
}

// The mask strips the file type bits, so a private directory with mode 040700 reads as 0700. A
// path that cannot be examined leaves the zeroed structure and gives 0, which no test expects.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

class RunnerConfig : public RunnerEnvironment {
 protected:
  // A runner on a config.ini written beforehand into the default config folder.
  std::unique_ptr<SimulationRunnerClass> RunnerOn(const std::string& configText) {
    // The file has to exist before the constructor runs, because a missing one would be replaced
    // by the first start defaults.
    WriteFile(DefaultConfigFolder() / "config.ini", configText);
    return std::make_unique<SimulationRunnerClass>();
  }
};

}  // namespace

TEST_F(RunnerConfig, FirstStartCreatesThePrivateFolderTheDefaultConfigAndTheProgramLog) {
  SimulationRunnerClass runner;
  const std::filesystem::path folder = DefaultConfigFolder();
  EXPECT_EQ(runner.configPath, folder / "config.ini");
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder.parent_path()), 0700u) << "a missing ~/.config is private too";
  EXPECT_EQ(ReadFile(folder / "config.ini"), kFirstStartConfig);
  EXPECT_FALSE(std::filesystem::exists(folder / "config.ini.tmp"));
  EXPECT_TRUE(runner.setupMessages.errors.empty());
  // The constructor logs the folder path and nothing else, so a further message during
  // construction breaks this comparison.
  EXPECT_EQ(ReadFile(folder / "Helvar3Log.txt"), folder.string() + "\n");
  EXPECT_EQ(runner.GetServerAddress(), "localhost");
  EXPECT_EQ(runner.GetUsername(), "user@example.com");
  EXPECT_FALSE(runner.rest.rememberPassword);
  EXPECT_EQ(runner.tempDir, std::filesystem::temp_directory_path());
  EXPECT_EQ(runner.coreExecutable.filename(), "hvcore");
  EXPECT_TRUE(runner.coreExecutable.is_absolute());

  GlobalLogger.Print("a later line of the program");
  EXPECT_EQ(ReadFile(folder / "Helvar3Log.txt"), folder.string() + "\na later line of the program\n");
  // The first runner is still alive here. The second one shares its folder, truncates the common
  // log and leaves the stored config as it was.
  SimulationRunnerClass second;
  EXPECT_EQ(ReadFile(folder / "Helvar3Log.txt"), folder.string() + "\n") << "each construction empties the log";
  EXPECT_EQ(ReadFile(folder / "config.ini"), kFirstStartConfig);
}

TEST_F(RunnerConfig, AnAbsoluteXdgConfigHomeIsUsedAndARelativeOneIgnored) {
  const std::filesystem::path xdg = temp / "xdg";
  xdgVariable.Set(xdg.string());
  {
    SimulationRunnerClass runner;
    EXPECT_EQ(runner.configPath, xdg / "Helvar3" / "config.ini");
    EXPECT_EQ(ReadFile(xdg / "Helvar3" / "config.ini"), kFirstStartConfig);
    EXPECT_EQ(ModeOf(xdg), 0700u);
  }
  // The variable is changed after the inner runner is gone and before the next one is built, since
  // the folder is chosen during construction.
  xdgVariable.Set("relative/xdg");
  SimulationRunnerClass runner;
  EXPECT_EQ(runner.configPath, DefaultConfigFolder() / "config.ini");
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

TEST_F(RunnerConfig, ExistingFoldersKeepTheirMode) {
  std::filesystem::create_directories(DefaultConfigFolder());
  // chmod sets the exact mode whatever the umask is. 0750 differs from the 0700 of new folders, so
  // tightening an existing folder would show.
  chmod(DefaultConfigFolder().c_str(), 0750);
  SimulationRunnerClass runner;
  EXPECT_EQ(ModeOf(DefaultConfigFolder()), 0750u);
}

TEST_F(RunnerConfig, ConfigFilesPlantedInTheTemporaryFolderAreIgnoredAndLeftAlone) {
  const std::filesystem::path planted = temp / "shared-tmp";
  const std::string evil = "[Cloud Settings]\nserver address=evil.example\nserver port=1\n";
  WriteFile(planted / "config.ini", evil);
  // Both likely places are planted: the temporary folder itself and a Helvar3 folder inside it.
  // The runner takes this folder as tempDir and still must not look there for its configuration.
  WriteFile(planted / "Helvar3" / "config.ini", evil);
  tmpdirVariable.Set(planted.string());
  SimulationRunnerClass runner;
  EXPECT_EQ(runner.tempDir, planted);
  EXPECT_EQ(runner.GetServerAddress(), "localhost");
  EXPECT_EQ(runner.GetServerPort(), 443);
  EXPECT_EQ(ReadFile(planted / "config.ini"), evil);
  EXPECT_EQ(ReadFile(planted / "Helvar3" / "config.ini"), evil);
  EXPECT_EQ(ReadFile(DefaultConfigFolder() / "config.ini"), kFirstStartConfig);
}

TEST_F(RunnerConfig, AConfigWithTheNotifyKeyKeepsItsBytes) {
  // The comment line, the blanks around the equals signs and the unsorted sections would all
  // vanish in a rewrite, so equal bytes prove that the file was not written again.
  const std::string stored =
      "; my settings\n[GUI Settings]\nnotify simulation end = true\n\n[Cloud Settings]\nserver address = my.host\n"
      "server port=8443\n";
  auto runner = RunnerOn(stored);
  EXPECT_EQ(ReadFile(runner->configPath), stored);
  EXPECT_EQ(runner->GetServerAddress(), "my.host");
  EXPECT_EQ(runner->GetServerPort(), 8443);
  EXPECT_FALSE(runner->notifySimulationEnd) << "the flag follows the setter, not the file";
}

TEST_F(RunnerConfig, AConfigWithoutTheNotifyKeyIsRewrittenSortedWithTheKeyAdded) {
  // The absent notify key forces a rewrite from the parsed values. That loses the comment and the
  // line without an equals sign, puts server address before username, and adds no other defaults
  // such as a server port.
  auto runner = RunnerOn("; comment\n[Cloud Settings]\nusername = me@x.org\nserver address=h\nno equals sign\n");
  EXPECT_EQ(ReadFile(runner->configPath),
            "[Cloud Settings]\nserver address=h\nusername=me@x.org\n\n[GUI Settings]\nnotify simulation end=false\n\n");
}

TEST_F(RunnerConfig, RememberPasswordIsOnlyTakenFromABooleanWord) {
  // An absent key and the word yes both give false, while True counts despite its capital letter.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false}, {"remember password=yes\n", false}, {"remember password=True\n", true},
      {"remember password=false\n", false}};
  for (const auto& [line, expected] : cases) {
    auto runner = RunnerOn("[Cloud Settings]\n" + line + "[GUI Settings]\nnotify simulation end=false\n");
    EXPECT_EQ(runner->rest.rememberPassword, expected) << line;
  }
}

TEST_F(RunnerConfig, GettersReadAbsentAndOddValuesAsTheirDefaults) {
  auto runner = RunnerOn("[GUI Settings]\nnotify simulation end=false\n");
  EXPECT_EQ(runner->GetServerPort(), 443);
  EXPECT_TRUE(runner->GetUseHttps());
  EXPECT_FALSE(runner->GetUseProxy());
  // The address is empty and not localhost, because the first start defaults are not merged into
  // an existing file.
  EXPECT_EQ(runner->GetServerAddress(), "");
  EXPECT_EQ(runner->GetProxyAddress(), "");
  EXPECT_EQ(runner->GetUsername(), "");
  // Leading blanks are skipped and reading stops at the first character that is no digit, so "
  // 8443x" gives 8443. Text without digits, or a number too big for 32 bits, falls back to 443; a
  // sign is accepted.
  const std::vector<std::pair<std::string, int32_t>> ports = {
      {" 8443x", 8443}, {"abc", 443}, {"-1", -1}, {"+80", 80}, {"99999999999", 443}, {"", 443}};
  for (const auto& [text, expected] : ports) {
    runner->config.SetString("Cloud Settings", "server port", text);
    EXPECT_EQ(runner->GetServerPort(), expected) << "'" << text << "'";
  }
  // Both words contradict the defaults, true for https and false for the proxy, so accepting
  // either one as a boolean would flip a result.
  runner->config.SetString("Cloud Settings", "use https", "no");
  runner->config.SetString("Cloud Settings", "use proxy", "yes");
  EXPECT_TRUE(runner->GetUseHttps()) << "a word that is not boolean reads as absent";
  EXPECT_FALSE(runner->GetUseProxy());
}

TEST_F(RunnerConfig, SettersChangeMemoryAndRewriteTheFile) {
  SimulationRunnerClass runner;
  EXPECT_TRUE(runner.SetProxyConfig("p:3128", true).errors.empty());
  // With the proxy switched off the address argument is dropped, so other:1 appears neither in
  // memory nor in the file.
  EXPECT_TRUE(runner.SetProxyConfig("other:1", false).errors.empty());
  EXPECT_FALSE(runner.GetUseProxy());
  EXPECT_EQ(runner.GetProxyAddress(), "p:3128") << "switching the proxy off keeps its address";
  EXPECT_TRUE(runner.SetServerConfig("sim.example", 8443, false).errors.empty());
  EXPECT_TRUE(runner.SetNotifySimulationEnd(true).errors.empty());
  EXPECT_TRUE(runner.notifySimulationEnd);
  EXPECT_EQ(ReadFile(runner.configPath),
            "[Cloud Settings]\nproxy address=p:3128\nremember password=false\nserver address=sim.example\n"
            "server port=8443\nuse https=false\nuse proxy=false\nusername=user@example.com\n\n"
            "[GUI Settings]\nnotify simulation end=true\n\n");
  SimulationRunnerClass reread;
  EXPECT_EQ(reread.GetServerAddress(), "sim.example");
  EXPECT_EQ(reread.GetServerPort(), 8443);
  EXPECT_FALSE(reread.GetUseHttps());
  EXPECT_EQ(reread.GetProxyAddress(), "p:3128");
}

TEST_F(RunnerConfig, AFailedWriteIsReportedLeavesNoTemporaryFileAndKeepsMemory) {
  SimulationRunnerClass runner;
  std::filesystem::remove(runner.configPath);
  // A directory in the place of config.ini makes the write fail even for root, who would get past
  // a mere permission bit.
  std::filesystem::create_directory(runner.configPath);
  // A braced list is evaluated from left to right, so the setters run in this order and each one
  // changes memory although its write fails.
  const std::vector<MessageList> results = {runner.SetServerConfig("new.host", 1234, true),
                                            runner.SetProxyConfig("p:1", true), runner.SetNotifySimulationEnd(true),
                                            runner.WriteConfig()};
  for (const MessageList& result : results) {
    EXPECT_TRUE(result.hasError);
    EXPECT_EQ(result.errors, std::vector<std::string>{ConfigWriteError(runner.configPath)});
  }
  EXPECT_FALSE(std::filesystem::exists(runner.configPath.parent_path() / "config.ini.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(runner.configPath));
  EXPECT_EQ(runner.GetServerAddress(), "new.host");
  EXPECT_EQ(runner.GetServerPort(), 1234);
  EXPECT_EQ(runner.GetProxyAddress(), "p:1");
}

TEST_F(RunnerConfig, AReadOnlyConfigIsLeftAsItIs) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  auto runner = RunnerOn(kFirstStartConfig);
  // Replacing a file by renaming needs just a writable folder. The folder stays writable here, so
  // the expected error must come from respecting the mode of the file itself.
  chmod(runner->configPath.c_str(), 0400);
  EXPECT_TRUE(runner->SetServerConfig("new.host", 1, true).hasError);
  EXPECT_EQ(ReadFile(runner->configPath), kFirstStartConfig);
}

TEST_F(RunnerConfig, AConfigFolderThatCannotBeCreatedIsReportedAtConstruction) {
  WriteFile(home / ".config", "a file where the folder belongs");
  SimulationRunnerClass runner;
  EXPECT_TRUE(runner.setupMessages.hasError);
  EXPECT_EQ(runner.GetServerAddress(), "localhost") << "the defaults still hold in memory";
}

namespace {

// A public key made for these tests only (Base64 of the DER SubjectPublicKeyInfo, RSA 1024).
const std::string kTestPublicKey =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQCrFc6hra0Nytnljt4Q+G94gezr70KDzB4erwqxsuVmVtENQpm7Ezf96cW2tOUZNRPJs8mg4cF9"
    "yAC6uQmtgY7Gr8F6EwwhzUJ+31VGbacn/V2nsuo9KYVu14PJ7qIDkIFgSSu8b0zg36FK8eC6314suO1pzK79oiXTa/OYp1Be1QIDAQAB";
// Appended to planted texts because a config without this key is rewritten on construction, which
// would spoil the byte comparison.
const std::string kNotify = "[GUI Settings]\nnotify simulation end=false\n";

}  // namespace

TEST_F(RunnerConfig, TheCloudClientGetsTrustedCertificatesAndServiceKeysFromTheConfig) {
  // The config names this file without a folder, and the runner resolves the name against the
  // config folder, not the working directory.
  WriteFile(DefaultConfigFolder() / "test-ca.pem", "-----BEGIN CERTIFICATE-----\n");
  const std::string stored = "[Cloud Settings]\ntrusted certificates=test-ca.pem\npublic key=" + kTestPublicKey +
                             "\nname key=0123456789abcdef\nname iv=0123456789abc\n" + kNotify;
  auto runner = RunnerOn(stored);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(runner->setupMessages.errors.empty()) << runner->setupMessages.errors.front();
  EXPECT_EQ(runner->rest.trustedCertificates, DefaultConfigFolder() / "test-ca.pem");
  EXPECT_EQ(runner->rest.publicKeyText, kTestPublicKey);
  EXPECT_EQ(runner->rest.nameKeyText, "0123456789abcdef");
  EXPECT_EQ(runner->rest.ivSourceText, "0123456789abc");
  EXPECT_EQ(ReadFile(runner->configPath), stored) << "the keys are only read";
}

TEST_F(RunnerConfig, WithoutCloudKeysNothingIsConfiguredAndBadOnesAreReported) {
  {
    SimulationRunnerClass runner;
    EXPECT_TRUE(runner.setupMessages.errors.empty());
    EXPECT_TRUE(runner.rest.trustedCertificates.empty());
    EXPECT_TRUE(runner.rest.publicKeyText.empty());
    EXPECT_EQ(ReadFile(runner.configPath), kFirstStartConfig) << "first start writes none of the cloud keys";
  }
  const std::filesystem::path missing = temp / "missing-ca.pem";
  // Here just one of the service keys is given, and it is short. The runner takes over neither it
  // nor the missing certificate path, and reports the certificate first.
  auto runner = RunnerOn("[Cloud Settings]\ntrusted certificates=" + missing.string() + "\nname key=short\n" + kNotify);
  EXPECT_EQ(runner->setupMessages.errors.front(), "trusted certificates file '" + missing.string() + "' not found");
  EXPECT_GE(runner->setupMessages.errors.size(), 2u) << "the incomplete service keys are refused too";
  EXPECT_TRUE(runner->rest.trustedCertificates.empty());
  EXPECT_TRUE(runner->rest.nameKeyText.empty());
}
