/*
 * Provides the steps of installing an update from a signed zip archive: checking the detached
 * signature, unpacking the archive into its own folder, listing the unpacked files and copying
 * them into the program folder with backups. The steps do not call one another, and extraction
 * does not look at the signature, so the caller has to verify first. Extraction reports an int, 0
 * for success; verifying and copying report a MessageList that stays empty on success.
 */
#include "cmd/ProgramUpdate.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "cmd/UpdatePublicKey.h"

namespace fs = std::filesystem;

namespace {
constexpr size_t kNameBufferBytes = 512;
constexpr size_t kChunkBytes = 8192;
constexpr unsigned kUnixSystem = 3;  // "version made by" high byte of a Unix archiver
constexpr uintmax_t kSignatureBytes = 64;

// Closes what is still open of one extraction on every way out.
struct ZipHandles {
  unzFile archive = nullptr;
  // Set once unzOpenCurrentFile has succeeded and cleared just before the explicit close, so the
  // destructor never closes an entry twice.
  bool entryOpen = false;
  int output = -1;
  ~ZipHandles() {
    if (output >= 0) close(output);
    if (entryOpen) unzCloseCurrentFile(archive);
    if (archive != nullptr) unzClose(archive);
  }
};

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    // For the last part find gives npos, which min cuts to the name's length; start then passes
    // the end and the loop stops. Whole parts are compared, so "a/../b" is refused and "a..b"
    // passes.
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// The entry's Unix file type and permission bits, when a Unix archiver wrote them.
bool UnixMode(const unz_file_info64& info, mode_t& mode) {
  // The mode sits in the upper 16 bits: 0x81A40000 gives 0x81A4, octal 0100644, a regular file
  // with permissions 0644.
  const mode_t stored = static_cast<mode_t>((info.external_fa >> 16) & 0xFFFF);
  if ((info.version >> 8) != kUnixSystem || stored == 0) return false;
  mode = stored;
  return true;
}

int ExtractEntry(ZipHandles& zip, const fs::path& folder, const std::string& name, const unz_file_info64& info) {
  mode_t unixMode = 0;
  const bool hasMode = UnixMode(info, unixMode);
  // back() needs a name that is not empty, which IsSafeEntryName has already ensured.
  const bool folderEntry = name.back() == '/';
  const mode_t type = unixMode & S_IFMT;
  // The trailing '/' decides what is created and a stored type must agree with it, so links and
  // devices are refused here. Type 0 means that only permission bits were stored, and passes.
  if (hasMode && type != 0 && type != (folderEntry ? S_IFDIR : S_IFREG)) return kZipNotRegularFile;
  const fs::path target = folder / name;
  if (folderEntry) {
    // mkdir makes one level only, so a parent folder has to exist or come earlier in the archive.
    // A folder that is already there is accepted.
    if (mkdir(target.c_str(), 0755) == 0) return 0;
    struct stat existing {};
    if (errno == EEXIST && lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return 0;
    return kZipCannotCreateFolder;
  }
  int result = unzOpenCurrentFile(zip.archive);
  if (result != UNZ_OK) return result;
  zip.entryOpen = true;
  // The mask drops set-id and sticky bits and write access for group and others: 0775 becomes
  // 0755, 0666 becomes 0644.
  const mode_t mode = hasMode ? (unixMode & 0755) : 0644;
  // O_EXCL makes an existing name an error, so a second entry of the same name ends the extraction
  // instead of overwriting the first.
  zip.output = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  // open applies the process umask to the mode; fchmod sets the exact bits regardless of it.
  if (zip.output < 0 || fchmod(zip.output, mode) != 0) return kZipCannotCreateFile;
  std::array<char, kChunkBytes> buffer{};
  while ((result = unzReadCurrentFile(zip.archive, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    if (write(zip.output, buffer.data(), static_cast<size_t>(result)) != result) return kZipCannotCreateFile;
  }
  if (result < 0) return result;
  // close can report a write error that write itself did not, so its result counts. output is
  // reset before the result is tested, or the destructor would close the descriptor again.
  const bool closed = close(zip.output) == 0;
  zip.output = -1;
  if (!closed) return kZipCannotCreateFile;
  zip.entryOpen = false;
  // The CRC is checked once the whole entry has been read.
  return unzCloseCurrentFile(zip.archive);
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

bool Sha512OfFile(const fs::path& file, std::array<unsigned char, 64>& digest) {
  std::ifstream in(file, std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  if (!in || !context || EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) != 1) return false;
  std::array<char, 65536> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    // The last read is usually short and sets the fail bit, yet its bytes still count: a file of
    // 100000 bytes is hashed as 65536 and then 34464.
    if (in.gcount() > 0 && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount())) != 1)
      return false;
  }
  if (in.bad()) return false;
  unsigned size = 0;
  return EVP_DigestFinal_ex(context.get(), digest.data(), &size) == 1 && size == digest.size();
}

// An archive of no entries is its end record alone, which minizip's backward search for that
// record misses when it starts the file.
bool IsEmptyArchive(const fs::path& archive) {
  constexpr size_t kEndRecordBytes = 22;
  std::ifstream in(archive, std::ios::binary);
  std::string head(kEndRecordBytes, '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
  const auto byte = [&head](size_t i) { return static_cast<unsigned char>(head[i]); };
  // The comment length is little-endian: bytes 5 and 1 give 5 + 256 = 261, and the file must then
  // be exactly 22 + 261 = 283 bytes long.
  const size_t commentBytes = byte(20) | (byte(21) << 8);
  std::error_code error;
  return head.compare(0, 4, "PK\x05\x06") == 0 && byte(8) == 0 && byte(9) == 0 && byte(10) == 0 &&
         byte(11) == 0 && fs::file_size(archive, error) == kEndRecordBytes + commentBytes;
}

const std::string kInvalidSignature = "the update archive's signature is not valid; nothing was installed";

// One installed file: where it went and whether an old file was moved to its backup.
struct InstalledFile {
  fs::path target;
  fs::path backup;
  bool replaced = false;
};

// Undoes the steps newest first. Renaming a backup over its target also replaces a new file
// already there. Created folders go in reverse order, so an inner one is removed before the folder
// holding it. Errors are ignored so that one failed step does not stop the rest.
void PutBack(const std::vector<InstalledFile>& installed, const std::vector<fs::path>& createdFolders) {
  std::error_code ignored;
  for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
    if (it->replaced) {
      fs::rename(it->backup, it->target, ignored);
    } else {
      fs::remove(it->target, ignored);
    }
  }
  for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it) fs::remove(*it, ignored);
}

bool FolderIsWritable(const fs::path& folder) {
  // mkstemp writes the final name into this string, so it has to be modifiable, and unlink then
  // uses the changed name.
  std::string probe = (folder / ".Helvar3-probe-XXXXXX").string();
  const int descriptor = mkstemp(probe.data());
  if (descriptor < 0) return false;
  close(descriptor);
  return unlink(probe.c_str()) == 0;
}

// Copies source beside target under a temporary name, with source's mode, and renames it over
// target.
void InstallFile(const fs::path& source, const fs::path& target) {
  // The temporary file shares the target's folder, so the rename stays within one file system and
  // the target name never shows a half-written file.
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".Helvar3-new");
  // copy_file refuses an existing destination by default, so a file left by an interrupted run has
  // to go first.
  fs::remove(temporary);
  fs::copy_file(source, temporary);
  try {
    fs::permissions(temporary, fs::status(source).permissions());
    fs::rename(temporary, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}
}  // namespace

// Walks the entries in archive order and stops at the first failure, returning either minizip's
// code or one of the kZip values. Entries unpacked before the failure stay on disk; ZipHandles
// closes what is open on each return.
int ExtractZipArchive(const fs::path& archive) {
  ZipHandles zip;
  zip.archive = unzOpen64(archive.c_str());
  if (zip.archive == nullptr) return IsEmptyArchive(archive) ? 0 : kZipCannotOpen;
  unz_global_info64 global{};
  int result = unzGetGlobalInfo64(zip.archive, &global);
  if (result != UNZ_OK) return result;
  const fs::path folder = archive.parent_path();
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    unz_file_info64 info{};
    std::array<char, kNameBufferBytes> buffer{};
    result = unzGetCurrentFileInfo64(zip.archive, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) return result;
    // size_filename is the full length even when the buffer received a cut name, so 511 bytes is
    // the longest name accepted.
    if (info.size_filename >= kNameBufferBytes) return kZipNameTooLong;
    // Building the string from the stated length keeps an embedded zero byte visible to the next
    // check; otherwise the system calls would see a shorter name than the one checked.
    const std::string name(buffer.data(), info.size_filename);
    if (name.find('\0') != std::string::npos || !IsSafeEntryName(name)) return kZipUnsafeName;
    result = ExtractEntry(zip, folder, name, info);
    if (result != 0) return result;
    // Stepping past the last entry would return an end-of-list code, which would look like a
    // failure.
    if (i + 1 < global.number_entry) {
      result = unzGoToNextFile(zip.archive);
      if (result != UNZ_OK) return result;
    }
  }
  return 0;
}

std::vector<fs::path> CollectUpdateFiles(const fs::path& folder, const std::vector<std::string>& skippedNames) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    bool skipped = false;
    for (const std::string& skippedName : skippedNames) skipped = skipped || name == skippedName;
    // symlink_status does not follow links, so a link to a file is left out. skippedNames match
    // the bare file name at any depth.
    if (!skipped && fs::is_regular_file(it->symlink_status())) files.push_back(it->path());
  }
  return files;
}

MessageList CopyFilesWithBackup(const std::vector<fs::path>& files, const fs::path& sourceRoot,
                                const fs::path& destination) {
  MessageList messages;
  std::error_code error;
  if (!fs::is_directory(destination, error) && !fs::create_directory(destination, error)) {
    messages.AddError("copy: destination directory '" + destination.string() +
                      "' does not exist and can not be created");
    return messages;
  }
  // All sources are checked before the first change, so a missing one needs no rollback.
  for (const fs::path& file : files) {
    if (!fs::is_regular_file(fs::symlink_status(file, error))) {
      messages.AddError("copy: file '" + file.string() + "' does not exist");
      return messages;
    }
  }
  if (!FolderIsWritable(destination)) {
    messages.AddError("the program folder '" + destination.string() +
                      "' is not writable; install the update with your system's installer or package manager, "
                      "or ask your administrator");
    return messages;
  }
  std::vector<InstalledFile> installed;
  std::vector<fs::path> createdFolders;
  for (const fs::path& file : files) {
    // With sourceRoot /tmp/u and destination /opt/p, /tmp/u/bin/app goes to /opt/p/bin/app and its
    // backup is /opt/p/bin/previous_app.
    const fs::path target = destination / file.lexically_relative(sourceRoot);
    InstalledFile step{target, target.parent_path() / ("previous_" + target.filename().string()), false};
    try {
      fs::path folder = destination;
      // Folders are made one level at a time so that exactly the new ones are recorded for
      // PutBack.
      for (const fs::path& part : file.lexically_relative(sourceRoot).parent_path()) {
        folder /= part;
        if (fs::exists(fs::symlink_status(folder))) continue;
        fs::create_directory(folder);
        createdFolders.push_back(folder);
      }
      // One backup generation is kept: the one from an earlier run is dropped here.
      if (fs::exists(fs::symlink_status(step.backup))) fs::remove(step.backup);
      if (fs::exists(fs::symlink_status(target))) {
        fs::rename(target, step.backup);
        step.replaced = true;
      }
      InstallFile(file, target);
      installed.push_back(step);
    } catch (const std::exception& exception) {
      // The failing step is not in the list yet. If its old file was already moved away, it must
      // be added so that PutBack moves it back.
      if (step.replaced) installed.push_back(step);
      PutBack(installed, createdFolders);
      const auto* failure = dynamic_cast<const fs::filesystem_error*>(&exception);
      const std::string reason = failure != nullptr ? failure->code().message() : exception.what();
      messages.AddError("copy: cannot install '" + file.string() + "': " + reason +
                        "; the program was left unchanged");
      return messages;
    }
  }
  return messages;
}

// The signature covers the 64 raw bytes of the archive's SHA-512 digest, not the archive itself,
// so a signer has to sign that digest.
MessageList VerifyUpdateSignature(const fs::path& archive, const fs::path& signatureFile,
                                  const std::string& publicKeyPem) {
  MessageList messages;
  // The BIO reads the caller's string in place without copying it, so publicKeyPem must outlive
  // bio.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    messages.AddError("internal: the update signing key is not a PEM Ed25519 public key");
    return messages;
  }
  // Only a file of exactly one signature is read, so a huge download costs no memory.
  std::string signature;
  std::error_code error;
  if (fs::file_size(signatureFile, error) == kSignatureBytes && !error) {
    std::ifstream in(signatureFile, std::ios::binary);
    signature.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::array<unsigned char, 64> digest{};
  // A missing or wrongly sized signature file leaves signature empty and fails here, before the
  // archive is hashed.
  if (signature.size() != kSignatureBytes || !Sha512OfFile(archive, digest)) {
    messages.AddError(kInvalidSignature);
    return messages;
  }
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  // Ed25519 takes no separate digest type, hence the null arguments and the one-shot verify call.
  // It returns 1 only for a match; 0 and negative values both count as invalid.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       digest.data(), digest.size()) != 1)
    messages.AddError(kInvalidSignature);
  return messages;
}

const std::string& BuiltInUpdatePublicKey() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // between calls.
  static const std::string key = kBuiltInUpdatePublicKeyPem;
  return key;
}
