/*
 * Two independent conversions share this class. One turns a text into a number, applies the loaded
 * RSA public key to it and writes the result as hex, so SetRSAPublicKey must have succeeded first.
 * The other passes a name's UTF-8 bytes through AES in CFB mode, appends a plain marker and writes
 * hex, with DecodeName going the opposite way. The two ciphers are created at their first use and
 * stay in the object, where each call moves their stream position on.
 */
#include "cloud/hvcryptoClass.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

// md5.h looks at this macro while it is being included, so the definition has to stand above the
// include; without it the header issues a compile-time warning.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>

#include "cloud/CloudMessages.h"
#include "foundation/TextHelpers.h"

// Both ciphers stay null until a name is coded, so an object with empty key texts can still load a
// public key and do RSA.
struct hvcryptoClass::Keys {
  CryptoPP::RSAFunction publicKey;
  std::unique_ptr<CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption> encryption;
  std::unique_ptr<CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption> decryption;
};

namespace {
constexpr size_t nameKeyLength = 16;
constexpr size_t ivSourceLength = 13;
// sizeof counts the terminating zero as well: 21 - 1 = 20 bytes, which become 40 hex digits.
constexpr size_t markerLength = sizeof kNameEncoderMarker - 1;

bool PrintableAscii(const std::string& text) {
  // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or not (above 0x7E). An
  // empty text passes, so callers check the length themselves.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Keys a new cipher of either direction: the key text's 16 bytes, and as IV the MD5 digest of
// the IV source text followed by the key text.
template <typename Cipher>
std::unique_ptr<Cipher> KeyedCipher(const std::string& nameKeyText, const std::string& ivSourceText) {
  // The constructor accepts any texts, so this is where wrong ones stop a name from being coded.
  if (CheckNameKeyTexts(nameKeyText, ivSourceText).hasError)
    throw std::invalid_argument("the cloud service's name key texts are not configured");
  // The order matters: 13 bytes of IV text, then 16 of key text, are digested as 29 bytes. The
  // 16-byte digest has just the size of an AES block.
  const std::string ivInput = ivSourceText + nameKeyText;
  CryptoPP::byte iv[CryptoPP::Weak1::MD5::DIGESTSIZE];
  CryptoPP::Weak1::MD5().CalculateDigest(iv, reinterpret_cast<const CryptoPP::byte*>(ivInput.data()),
                                         ivInput.size());
  auto cipher = std::make_unique<Cipher>();
  cipher->SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(nameKeyText.data()), nameKeyText.size(), iv,
                       sizeof iv);
  return cipher;
}
}  // namespace

MessageList CheckNameKeyTexts(const std::string& nameKeyText, const std::string& ivSourceText) {
  MessageList messages;
  if (nameKeyText.size() != nameKeyLength || !PrintableAscii(nameKeyText))
    messages.AddError("the cloud 'name key text' must have 16 printable characters");
  if (ivSourceText.size() != ivSourceLength || !PrintableAscii(ivSourceText))
    messages.AddError("the cloud 'IV source text' must have 13 printable characters");
  return messages;
}

// Inside the initializers the names mean the parameters, which hide the members of the same name.
hvcryptoClass::hvcryptoClass(std::string nameKeyText, std::string ivSourceText)
    : nameKeyText(std::move(nameKeyText)), ivSourceText(std::move(ivSourceText)), keys(std::make_unique<Keys>()) {}

// Keys is complete only in this source file, and the unique_ptr needs the complete type to delete
// it, so the destructor can not move to the header.
hvcryptoClass::~hvcryptoClass() {
  keys->decryption.reset();
  keys->encryption.reset();
}

MessageList hvcryptoClass::SetRSAPublicKey(std::string keyText) {
  MessageList messages;
  try {
    CryptoPP::ByteQueue der;
    // The source owns the decoder and the redirector and deletes them; the redirector merely
    // refers to der. The argument true pumps the whole text through at once, so der is filled when
    // the constructor returns.
    CryptoPP::StringSource source(keyText, true, new CryptoPP::Base64Decoder(new CryptoPP::Redirector(der)));
    // Decoding into a local keeps an earlier key and publicKeyLoaded unchanged when the text is
    // malformed and BERDecode throws.
    CryptoPP::RSAFunction key;
    key.BERDecode(der);
    keys->publicKey = key;
    publicKeyLoaded = true;
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, "hvcryptoClass", "SetRSAPublicKey");
  }
  return messages;
}

MessageList hvcryptoClass::EncryptStringRSAHex(std::string text, std::string& result) {
  MessageList messages;
  if (!publicKeyLoaded) {
    messages.AddError("can not RSA encrypt: public key not loaded");
    return messages;
  }
  try {
    const CryptoPP::Integer m(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
    const CryptoPP::Integer& n = keys->publicKey.GetModulus();
    // Under a 1024-bit modulus a text of 127 bytes always fits, while one of 128 bytes depends on
    // its value.
    if (m >= n) {
      messages.AddError("can not RSA encrypt: text too long for the public key");
      return messages;
    }
    const CryptoPP::Integer c = keys->publicKey.ApplyFunction(m);
    // At least 128 bytes, so the text has 256 digits under a 1024-bit key.
    std::vector<uint8_t> bytes(std::max<size_t>(128, n.MinEncodedSize()));
    // Encode fills the whole buffer with leading zeros where c is shorter. A 2048-bit key gives
    // 256 bytes and so 512 digits; a 512-bit key still gives 256 digits.
    c.Encode(bytes.data(), bytes.size());
    result = BytesToHex(bytes);
  } catch (const std::exception& exception) {
    AddExceptionErrors(messages, exception, "hvcryptoClass", "EncryptStringRSAHex");
  }
  return messages;
}

std::string hvcryptoClass::EncodeName(std::wstring name) {
  if (!keys->encryption)
    keys->encryption = KeyedCipher<CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption>(nameKeyText, ivSourceText);
  const std::string utf8 = WideToUtf8(name);
  std::vector<uint8_t> bytes(utf8.begin(), utf8.end());
  // CFB keeps the length, so the bytes are encrypted in place. An empty name skips the call and
  // yields the marker alone.
  if (!bytes.empty()) keys->encryption->ProcessData(bytes.data(), bytes.data(), bytes.size());
  // The marker is added after encryption and stays readable, so DecodeName can look for it before
  // it decrypts anything.
  bytes.insert(bytes.end(), kNameEncoderMarker, kNameEncoderMarker + markerLength);
  return BytesToHex(bytes);
}

std::wstring hvcryptoClass::DecodeName(std::string encoded) {
  if (!keys->decryption)
    keys->decryption = KeyedCipher<CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption>(nameKeyText, ivSourceText);
  std::vector<uint8_t> bytes = HexToBytes(encoded);
  bool currentForm = false;
  if (bytes.size() >= markerLength) {
    const auto found = std::search(bytes.begin(), bytes.end(), kNameEncoderMarker, kNameEncoderMarker + markerLength);
    if (found != bytes.end()) {
      // The marker was never encrypted, so it has to go before decryption. A name of 5 ASCII
      // letters arrives as 25 bytes and leaves 5 to decrypt.
      bytes.erase(found, found + markerLength);
      currentForm = true;
    }
  }
  // The cipher must stand at the start of its stream, as it did for encoding; a second name
  // decoded with the same object would come out garbled.
  if (!bytes.empty()) keys->decryption->ProcessData(bytes.data(), bytes.data(), bytes.size());
  const std::string plain(bytes.begin(), bytes.end());
  return currentForm ? Utf8ToWide(plain) : WideFromNarrow(plain);
}
