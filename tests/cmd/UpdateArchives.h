#pragma once
// Update archives for the tests: zip files written by make_zip.py from a list of entries, and
// an Ed25519 key pair made per test that signs them as the update service does.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs make_zip.py; true when the archive was written.
inline bool MakeZip(const std::filesystem::path& out, const nlohmann::json& entries) {
  const std::filesystem::path listing = out.string() + ".json";
  std::ofstream(listing) << entries.dump();
  std::vector<std::string> texts = {HV_SYSTEM_PYTHON3, HV_MAKE_ZIP, out.string(), listing.string()};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove(listing);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline nlohmann::json File(const std::string& name, const std::string& data = "x", nlohmann::json mode = 0644) {
  return {{"name", name}, {"data", data}, {"mode", mode}};
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// An Ed25519 key pair made for the test; the public half as PEM.
class SigningKey {
 public:
  SigningKey() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    publicPem.assign(data, static_cast<size_t>(size));
    BIO_free(bio);
  }
  // The signature of the SHA-512 digest of the file's bytes.
  std::string Sign(const std::filesystem::path& file) const {
    const std::string bytes = Slurp(file);
    unsigned char digest[64];
    unsigned size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha512(), nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char signature[64];
    size_t length = sizeof signature;
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(context, signature, &length, digest, sizeof digest);
    EVP_MD_CTX_free(context);
    return std::string(reinterpret_cast<char*>(signature), length);
  }

  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::string publicPem;
};

