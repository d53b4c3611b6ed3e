// Construction, configuration folder and config.ini of the job runner.
#include "cmd/SimulationRunnerClass.h"

#include "cmd/ProgramUpdate.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

#include "materials/ProgramDirectory.h"
#include "foundation/LoggerClass.h"
#include "foundation/TextHelpers.h"

#ifndef HV_CLOUD_SERVER
// Used when the build does not define the server itself. The constructor stores it only in a first
// config.ini, so changing it does not affect users who already have that file.
#define HV_CLOUD_SERVER "localhost"
#endif

namespace {

const std::string kCloudSection = "Cloud Settings";
const std::string kGuiSection = "GUI Settings";
const std::string kNotifyKey = "notify simulation end";
constexpr int32_t kDefaultPort = 443;
constexpr const char* kPlaceholderUser = "user@example.com";

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. pw_dir
  // points into buffer, and the returned path copies the text before buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

std::string ConfigWriteError(const std::filesystem::path& path) {
  return "cannot write the configuration file '" + path.string() +
         "'; the changed settings last only until the program ends";
}

// Writes the whole text to a new file with mode 0600 (the folder is the user's own).
bool WriteNewFile(const std::filesystem::path& path, const std::string& text) {
  // O_EXCL makes the open fail when anything already has this name, even a dangling link, so the
  // caller has to remove a leftover first.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  bool ok = true;
  // write may take only part of the bytes, so the loop goes on from where it stopped. A call
  // interrupted by a signal is repeated; a count of 0 ends the loop as a failure, since it would
  // otherwise spin forever.
  while (ok && written < text.size()) {
    const ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    ok = count > 0;
    if (ok) written += static_cast<size_t>(count);
  }
  // The data is forced to disk before the caller renames the file into place. Here and below ok
  // stands last, so that fsync and close still run after a failed write and the descriptor is not
  // leaked.
  ok = fsync(fd) == 0 && ok;
  return close(fd) == 0 && ok;
}

}  // namespace

std::filesystem::path UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty value is not an absolute path either, so it also leads to the home folder.
  if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "Helvar3";
  return HomeFolder() / ".config" / "Helvar3";
}

MessageList CreatePrivateFolders(const std::filesystem::path& folder) {
  MessageList messages;
  std::filesystem::path partial;
  for (const std::filesystem::path& part : folder) {
    partial /= part;
    // For "/home/a" the first element is "/", which needs no mkdir; the calls are then for "/home"
    // and "/home/a".
    if (partial == partial.root_path()) continue;
    if (mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    messages.AddError("cannot create the folder '" + partial.string() + "': " + std::strerror(errno));
    return messages;
  }
  std::error_code failed;
  // EEXIST is also what mkdir reports for a plain file, so the last element is checked here.
  if (!std::filesystem::is_directory(folder, failed))
    messages.AddError("cannot create the folder '" + folder.string() + "': a file of that name is in the way");
  return messages;
}

SimulationRunnerClass::SimulationRunnerClass() {
  std::error_code failed;
  tempDir = std::filesystem::temp_directory_path(failed);
  const std::filesystem::path configFolder = UserConfigFolder();
  setupMessages.Merge(CreatePrivateFolders(configFolder));
  configPath = configFolder / "config.ini";
  programDirectory = GetProgramDirectory();
  coreExecutable = programDirectory / "hvcore";
  updatePublicKey = BuiltInUpdatePublicKey();

  std::ifstream stored(configPath, std::ios::binary);
  if (stored.is_open()) {
    config.Read(stored);
    stored.close();
    if (!config.HasKey(kGuiSection, kNotifyKey)) setupMessages.Merge(SetNotifySimulationEnd(false));
  } else {
    // Without a readable config.ini the defaults go into config first and then to disk, the whole
    // file being rewritten at each step. They hold for this run even if every write fails.
    config.SetBool(kCloudSection, "remember password", false);
    rest.rememberPassword = false;
    setupMessages.Merge(WriteConfig());
    config.SetString(kCloudSection, "username", kPlaceholderUser);
    setupMessages.Merge(WriteConfig());
    setupMessages.Merge(SetServerConfig(HV_CLOUD_SERVER, kDefaultPort, true));
    setupMessages.Merge(SetProxyConfig("", false));
    setupMessages.Merge(SetNotifySimulationEnd(false));
  }
  config.GetBool(kCloudSection, "remember password", rest.rememberPassword);
  ConfigureCloudClient();
  // The client keeps this object's address for its callback, which fits the deleted copy
  // operations.
  rest.SetStatusCallback(OnCloudLogMessage, this);

  // The program log holds the lines of this run of the program only.
  GlobalLogger.logFilePath = configFolder / "Helvar3Log.txt";
  { std::ofstream emptied(GlobalLogger.logFilePath, std::ios::binary | std::ios::trunc); }
  // Switched on only after the old log has been emptied and that stream closed, so the first line
  // printed is not lost.
  GlobalLogger.logToFile = true;
  GlobalLogger.Print(configFolder.string());
}

void SimulationRunnerClass::ConfigureCloudClient() {
  std::string certificates;
  if (config.GetString(kCloudSection, "trusted certificates", certificates)) {
    std::filesystem::path file = certificates;
    // Taken from the config folder, so the result does not depend on where the program was
    // started.
    if (file.is_relative()) file = configPath.parent_path() / file;
    setupMessages.Merge(rest.SetTrustedCertificates(file));
  }
  std::string publicKey, nameKey, nameIv;
  // Three separate reads, because joining them with || would stop at the first key found and leave
  // the others unread.
  const bool hasPublicKey = config.GetString(kCloudSection, "public key", publicKey);
  const bool hasNameKey = config.GetString(kCloudSection, "name key", nameKey);
  const bool hasNameIv = config.GetString(kCloudSection, "name iv", nameIv);
  // Without any of them a cloud command ends with the client's "not configured" error.
  if (hasPublicKey || hasNameKey || hasNameIv) setupMessages.Merge(rest.SetServiceKeys(publicKey, nameKey, nameIv));
}

MessageList SimulationRunnerClass::WriteConfig() {
  MessageList messages;
  const std::filesystem::path folder = configPath.parent_path();
  const std::filesystem::path temporary = folder / "config.ini.tmp";
  std::error_code failed;
  bool written = !CreatePrivateFolders(folder).hasError;
  // A config.ini the user made read-only stays as it is.
  if (written && std::filesystem::exists(configPath, failed) && !std::filesystem::is_directory(configPath, failed))
    written = access(configPath.c_str(), W_OK) == 0;
  if (written) {
    std::ostringstream text;
    config.Write(text);
    // A temporary file left by an interrupted run would make the exclusive create in WriteNewFile
    // fail.
    std::filesystem::remove(temporary, failed);
    written = WriteNewFile(temporary, text.str());
    if (written) {
      // Both names are in the same folder, so the rename stays within one file system and swaps
      // the file in one step.
      std::filesystem::rename(temporary, configPath, failed);
      written = !failed;
    }
    if (!written) std::filesystem::remove(temporary, failed);
  }
  if (!written) messages.AddError(ConfigWriteError(configPath));
  return messages;
}

MessageList SimulationRunnerClass::SetNotifySimulationEnd(bool value) {
  // The value changes in memory before the write, so it holds for this run even when the returned
  // list reports an error.
  config.SetBool(kGuiSection, kNotifyKey, value);
  notifySimulationEnd = value;
  return WriteConfig();
}

MessageList SimulationRunnerClass::SetProxyConfig(const std::string& proxyAddress, bool useProxy) {
  config.SetBool(kCloudSection, "use proxy", useProxy);
  // Switching the proxy off leaves the stored address alone, so it is still there when the proxy
  // is switched on again.
  if (useProxy) config.SetString(kCloudSection, "proxy address", proxyAddress);
  return WriteConfig();
}

MessageList SimulationRunnerClass::SetServerConfig(const std::string& serverAddress, int32_t port, bool useHttps) {
  config.SetString(kCloudSection, "server address", serverAddress);
  config.SetInt(kCloudSection, "server port", port);
  config.SetBool(kCloudSection, "use https", useHttps);
  return WriteConfig();
}

std::string SimulationRunnerClass::GetServerAddress() const {
  std::string value;
  config.GetString(kCloudSection, "server address", value);
  return value;
}

int32_t SimulationRunnerClass::GetServerPort() const {
  std::string text;
  if (!config.GetString(kCloudSection, "server port", text)) return kDefaultPort;
  // Read as text so that bad values can fall back: "8443" gives 8443, while "abc" or "99999999999"
  // gives 443.
  return ReadLeadingInt32(text).value_or(kDefaultPort);
}

bool SimulationRunnerClass::GetUseHttps() const {
  // This start value is the answer whenever GetBool leaves it untouched.
  bool value = true;
  config.GetBool(kCloudSection, "use https", value);
  return value;
}

bool SimulationRunnerClass::GetUseProxy() const {
  bool value = false;
  config.GetBool(kCloudSection, "use proxy", value);
  return value;
}

std::string SimulationRunnerClass::GetProxyAddress() const {
  std::string value;
  config.GetString(kCloudSection, "proxy address", value);
  return value;
}

// After a first start this is the placeholder address until another name is stored, so a non-empty
// result does not mean the user has entered one.
std::string SimulationRunnerClass::GetUsername() const {
  std::string value;
  config.GetString(kCloudSection, "username", value);
  return value;
}
