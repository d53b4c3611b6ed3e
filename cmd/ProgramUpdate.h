#pragma once
// The desktop program's self-update, below the front end: unpacking the signed update
// archive into a private folder, checking its detached Ed25519 signature, installing the
// unpacked files over the program folder with "previous_" backups and starting the new
// program detached. Nothing runs elevated or through a shell.
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/MessageList.h"

inline constexpr const char* kUpdateArchiveName = "Helvar3_update_linux.zip";
inline constexpr const char* kUpdateSignatureName = "Helvar3_update_linux.zip.sig";
inline constexpr const char* kUpdatedProgramName = "Helvar3";

// Codes of ExtractZipArchive beside minizip's own negative codes.
inline constexpr int kZipCannotCreateFile = -37;
inline constexpr int kZipCannotOpen = -102;
inline constexpr int kZipUnsafeName = -200;      // absolute, "..", backslash or empty
inline constexpr int kZipNameTooLong = -201;     // over 511 bytes
inline constexpr int kZipNotRegularFile = -202;  // symbolic link, device, fifo ...
inline constexpr int kZipCannotCreateFolder = -203;

// Unpacks the archive into the folder that holds it, entries in archive order; 0 on
// success, else the first failure code. Each refused entry ends the extraction with nothing
// written for it. Files are created exclusively without following links, with the entry's
// permission bits masked to 0755 (0644 without a Unix mode); a folder entry creates one level.
int ExtractZipArchive(const std::filesystem::path& archive);

// The regular files below the folder in walk order, links not followed, skipping every file
// whose name is one of skippedNames.
std::vector<std::filesystem::path> CollectUpdateFiles(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& skippedNames);

// Installs each file at its path relative to sourceRoot below destination. A replaced file
// is kept beside it as "previous_" + its name (an older backup goes); the new one is copied
// under a temporary name and renamed into place with its mode. The first failure puts back
// every file already replaced and removes the ones added.
MessageList CopyFilesWithBackup(const std::vector<std::filesystem::path>& files,
                                const std::filesystem::path& sourceRoot, const std::filesystem::path& destination);

// Checks that signatureFile holds the 64-byte Ed25519 signature, by the PEM public key, of the
// SHA-512 digest of the whole archive.
MessageList VerifyUpdateSignature(const std::filesystem::path& archive, const std::filesystem::path& signatureFile,
                                  const std::string& publicKeyPem);

// The public key built into this program (PEM), empty when the build has none.
const std::string& BuiltInUpdatePublicKey();
