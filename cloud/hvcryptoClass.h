#pragma once
// Encodings the cloud service expects: the RSA-hex form of a user name and the stored form
// of a simulation name. The REST client creates one short-lived object per task from its
// configured service keys.
//
// Both forms are fixed by the service and kept byte for byte: raw RSA without padding, and
// AES-128-CFB under a key and a fixed IV (MD5 of the IV source text and the key text)
// shared by every client of a deployment. They obscure names; they do not keep them
// secret. The transport is protected by TLS.
#include <memory>
#include <string>

#include "foundation/MessageList.h"

// The marker that ends a simulation name in its current encoded form.
inline constexpr char kNameEncoderMarker[] = "AESEncoderVersion240";

// Checks the texts the name encoding is keyed with: the name key text has 16 printable
// ASCII characters, the IV source text 13. Errors name the setting.
MessageList CheckNameKeyTexts(const std::string& nameKeyText, const std::string& ivSourceText);

class hvcryptoClass {
 public:
  // The texts are the service's name key text and IV source text; EncodeName and DecodeName
  // throw std::invalid_argument unless they pass CheckNameKeyTexts.
  hvcryptoClass(std::string nameKeyText, std::string ivSourceText);
  ~hvcryptoClass();
  hvcryptoClass(const hvcryptoClass&) = delete;
  hvcryptoClass& operator=(const hvcryptoClass&) = delete;

  // Loads the service's public key: Base64 of a DER X.509 SubjectPublicKeyInfo holding an
  // RSA key. Characters outside the Base64 alphabet are skipped.
  MessageList SetRSAPublicKey(std::string keyText);
  // result := (bytes of text as one big-endian integer)^e mod n in lower-case hex, padded
  // with "0" to the modulus width (256 digits for a 1024-bit key). A text whose value is not
  // below n is refused, since the service could not recover it. result changes only on
  // success.
  MessageList EncryptStringRSAHex(std::string text, std::string& result);

  // The hex of the AES-128-CFB cipher text of the name's UTF-8 bytes followed by the marker.
  // Each object continues its cipher stream, so a name is encoded with a fresh object.
  std::string EncodeName(std::wstring name);
  // Accepts the current form and the older one without marker (whose bytes are widened one
  // by one). Throws std::runtime_error("String is not valid length ...") for an odd length
  // and std::range_error("bad conversion") for invalid UTF-8 after decryption.
  std::wstring DecodeName(std::string encoded);

  bool publicKeyLoaded = false;

 private:
  struct Keys;
  std::string nameKeyText;
  std::string ivSourceText;
  std::unique_ptr<Keys> keys;
};
