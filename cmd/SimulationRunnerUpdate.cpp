/*
 * Fetches the update archive and its signature into a private temporary folder, checks the
 * signature with updatePublicKey, and only then unpacks the archive and copies the files into
 * programDirectory. Each step needs the one before it, so the first error ends the update and is
 * returned. The folder object lives until the method returns, and its destructor clears away the
 * downloads and unpacked files.
 */
#include <stdlib.h>

#include <system_error>

#include "cmd/ProgramUpdate.h"
#include "cmd/SimulationRunnerClass.h"
#include "foundation/LoggerClass.h"

namespace {
// A fresh folder of mode 0700 for one update, removed with everything in it on every way out;
// a removal that fails is only logged.
class PrivateUpdateFolder {
 public:
  explicit PrivateUpdateFolder(const std::filesystem::path& parent) {
    // mkdtemp replaces the six X characters in the string itself; on failure path stays empty,
    // which the caller tests.
    std::string pattern = (parent / "Helvar3-update-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~PrivateUpdateFolder() {
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) GlobalLogger.Print("cannot remove the update folder '" + path.string() + "': " + error.message());
  }
  PrivateUpdateFolder(const PrivateUpdateFolder&) = delete;
  PrivateUpdateFolder& operator=(const PrivateUpdateFolder&) = delete;

  std::filesystem::path path;
};
}  // namespace

MessageList SimulationRunnerClass::DownloadUpdate() {
  MessageList messages;
  if (updatePublicKey.empty()) {
    messages.AddError(
        "this build cannot install updates: it has no update signing key; download the latest installer from "
        "https://" +
        GetWebHost() + "/");
    return messages;
  }
  PrivateUpdateFolder folder(tempDir);
  if (folder.path.empty()) {
    messages.AddError("cannot create a private update folder in '" + tempDir.string() + "'");
    return messages;
  }
  const std::filesystem::path archive = folder.path / kUpdateArchiveName;
  const std::filesystem::path signature = folder.path / kUpdateSignatureName;
  messages.Merge(rest.DownloadUpdateArchive(kUpdateArchiveName, archive));
  if (messages.hasError) return messages;
  const MessageList signatureDownload = rest.DownloadUpdateArchive(kUpdateSignatureName, signature);
  // A signature that cannot be fetched refuses the update just like a wrong one; the download's
  // own errors go only to the log.
  if (signatureDownload.hasError) {
    for (const std::string& text : signatureDownload.errors) GlobalLogger.Print(text);
    messages.AddError("the update archive's signature is not valid; nothing was installed");
    return messages;
  }
  messages.Merge(VerifyUpdateSignature(archive, signature, updatePublicKey));
  if (messages.hasError) return messages;
  std::error_code ignored;
  std::filesystem::remove(signature, ignored);
  const int code = ExtractZipArchive(archive);
  if (code != 0) {
    messages.AddError("problem extracting update zip file (error code: " + std::to_string(code) + ")");
    return messages;
  }
  // The archive still lies beside the unpacked files, and the signature may too when its removal
  // failed, so both are left out by name.
  const std::vector<std::filesystem::path> files =
      CollectUpdateFiles(folder.path, {kUpdateArchiveName, kUpdateSignatureName});
  messages.Merge(CopyFilesWithBackup(files, folder.path, programDirectory));
  return messages;
}
