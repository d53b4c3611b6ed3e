/*
 * Tests the encoding of names and the RSA encryption of user names, first with fixed key texts and
 * then against a running loopback service. An encoded name is the enciphered UTF-8 text followed
 * by a fixed marker, all as lower-case hex; text without the marker is read in an older, bytewise
 * form. The service cases take their key material from what the child process announces at start,
 * so the service must be up before a crypto object is made. Each side then decodes what the other
 * encoded.
 */
#include "cloud/hvcryptoClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "cloud/hvrestClass.h"
#include "foundation/TextHelpers.h"
#include "tests/cloud/LoopbackService.h"

namespace {
// These 40 hex digits are the 20 marker bytes that end each encoded name; they are appended
// unenciphered, so they can be compared literally.
const std::string markerHex = "414553456e636f64657256657273696f6e323430";

// Test texts of the name encoding, not a deployment's.
const std::string testNameKey = "k3Y-for_T3sts!ok";
// The key text needs 16 printable characters and this one 13; other lengths are refused, as a test
// below shows.
const std::string testIvSource = "iv-Source#13!";

std::vector<std::wstring> Names() {
  // The samples cover an empty name, plain ASCII, letters of two and three UTF-8 bytes, a
  // character outside the 16-bit range, and a long path. The 27-character piece is appended twelve
  // times, giving 324 characters, and then cut to 300.
  std::wstring longPath;
  while (longPath.size() < 300) longPath += L"/home/anna/solar cells/run ";
  longPath.resize(300);
  return {L"", L"cell", L"Zell\u00e9", L"\u65e5\u672c\u8a9e\u30bb\u30eb", L"\U0001F600", longPath};
}

bool IsLowerHex(const std::string& text) {
  // Explicit ranges are used because isxdigit would let upper-case digits pass. An empty text
  // counts as hex here, so callers check the size as well.
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string Upper(std::string text) {
  // The parameter is unsigned because toupper is undefined for negative values, which a plain char
  // may hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}
}  // namespace

TEST(hvcryptoClass, EncodedNameIsHexOfCipherBytesFollowedByTheMarker) {
  for (const std::wstring& name : Names()) {
    SCOPED_TRACE(WideToUtf8(name));
    const std::string encoded = hvcryptoClass(testNameKey, testIvSource).EncodeName(name);
    EXPECT_EQ(encoded.size(), 2 * (WideToUtf8(name).size() + 20));
    EXPECT_TRUE(IsLowerHex(encoded));
    EXPECT_EQ(encoded.substr(encoded.size() - 40), markerHex);
    const std::string utf8 = WideToUtf8(name);
    // For the empty name both sides would be empty and equal, so the check that the text was
    // changed makes sense only for the others.
    if (!name.empty()) {
      EXPECT_NE(encoded.substr(0, encoded.size() - 40), BytesToHex(std::vector<uint8_t>(utf8.begin(), utf8.end())))
          << "the name must be enciphered";
    }
  }
  EXPECT_EQ(hvcryptoClass(testNameKey, testIvSource).EncodeName(L""), markerHex);
}

TEST(hvcryptoClass, DecodeReturnsEveryEncodedNameAlsoFromUpperCaseHex) {
  for (const std::wstring& name : Names()) {
    SCOPED_TRACE(WideToUtf8(name));
    const std::string encoded = hvcryptoClass(testNameKey, testIvSource).EncodeName(name);
    EXPECT_EQ(hvcryptoClass(testNameKey, testIvSource).DecodeName(encoded), name);
    // Names may come back with upper-case hex digits, the marker's included, and must still be
    // recognised.
    EXPECT_EQ(hvcryptoClass(testNameKey, testIvSource).DecodeName(Upper(encoded)), name);
  }
}

TEST(hvcryptoClass, EncodingDependsOnBothKeyTexts) {
  const std::string encoded = hvcryptoClass(testNameKey, testIvSource).EncodeName(L"cell");
  // Both replacement texts have the required lengths, 16 and 13, so the call is not refused and
  // the difference comes from the key material.
  EXPECT_NE(hvcryptoClass("other-key-text16", testIvSource).EncodeName(L"cell"), encoded);
  EXPECT_NE(hvcryptoClass(testNameKey, "other-iv-text").EncodeName(L"cell"), encoded);
}

TEST(hvcryptoClass, DecodeFailuresThrowTheirTexts) {
  hvcryptoClass crypto(testNameKey, testIvSource);
  try {
    // Three digits can not form whole bytes. FAIL is reached only if nothing is thrown, and an
    // exception of another type would leave the handler and fail the test too.
    crypto.DecodeName("abc");
    FAIL() << "odd length accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "String is not valid length ...");
  }
  // Flipping the high bit of the one cipher byte turns 'a' into the lone byte 0xE1.
  std::string encoded = hvcryptoClass(testNameKey, testIvSource).EncodeName(L"a");
  std::vector<uint8_t> bytes = HexToBytes(encoded);
  // Only the first byte changes, so the marker stays whole and the text is still decoded as UTF-8.
  // 0x61 ^ 0x80 is 0xE1, which opens a three-byte sequence whose other two bytes are missing.
  bytes[0] ^= 0x80;
  try {
    hvcryptoClass(testNameKey, testIvSource).DecodeName(BytesToHex(bytes));
    FAIL() << "invalid UTF-8 accepted";
  } catch (const std::range_error& error) {
    EXPECT_STREQ(error.what(), "bad conversion");
  }
}

TEST(hvcryptoClass, UnconfiguredKeyTextsAreRefused) {
  EXPECT_THROW(hvcryptoClass("", "").EncodeName(L"cell"), std::invalid_argument);
  EXPECT_THROW(hvcryptoClass("short", testIvSource).DecodeName(markerHex), std::invalid_argument);
  // The first text has the right 16 characters but ends in an unprintable one; the second is
  // printable but has 12 instead of 13. Both complaints come back from one call.
  const MessageList messages = CheckNameKeyTexts("k3Y-for_T3sts!o\x01", "twelve chars");
  EXPECT_EQ(messages.errors,
            (std::vector<std::string>{"the cloud 'name key text' must have 16 printable characters",
                                      "the cloud 'IV source text' must have 13 printable characters"}));
  EXPECT_FALSE(CheckNameKeyTexts(testNameKey, testIvSource).hasError);
}

TEST(hvcryptoClass, EncryptWithoutKeyOrWithABadKeyLeavesTheResult) {
  hvcryptoClass crypto(testNameKey, testIvSource);
  std::string result = "unchanged";
  MessageList messages = crypto.EncryptStringRSAHex("anna@example.com", result);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"can not RSA encrypt: public key not loaded"});
  EXPECT_EQ(result, "unchanged");

  // A text that holds no key must leave the object without a loaded key, so the encryption
  // afterwards fails just as it did before the attempt.
  messages = crypto.SetRSAPublicKey("bm90IGEga2V5");
  EXPECT_EQ(messages.errors,
            (std::vector<std::string>{"BER decode error",
                                      "internal: exception in class hvcryptoClass::SetRSAPublicKey; please report bug"}));
  EXPECT_FALSE(crypto.publicKeyLoaded);
  messages = crypto.EncryptStringRSAHex("anna@example.com", result);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"can not RSA encrypt: public key not loaded"});
  EXPECT_EQ(result, "unchanged");
}

// The encodings checked against the service's own implementation (OpenSSL), with the key
// material the service made at start.
class CryptoAgainstService : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The certificate file exists only once
  // the service has started, so that comes first.
  void SetUp() override {
    const std::string failure = service.Start();
    ASSERT_EQ(failure, "");
    ASSERT_FALSE(client.SetTrustedCertificates(service.caFile).hasError);
    ASSERT_FALSE(client.SetServer("localhost", service.httpsPort, true).hasError);
  }

  // The reply body of a POST of the bytes to a crypto target of the service.
  std::string Ask(const std::string& target, const std::string& body) {
    std::string reply;
    const MessageList messages = client.PostRequest("test/crypto/" + target, body, "", reply);
    // ASSERT macros need a function returning void, so a failed request is only noted here and the
    // caller compares whatever reply there is.
    EXPECT_FALSE(messages.hasError) << (messages.errors.empty() ? "" : messages.errors[0]);
    return reply;
  }

  hvcryptoClass Crypto() { return hvcryptoClass(service.nameKey, service.ivSource); }

  // Members are destroyed in reverse order, so the client is gone before the service's destructor
  // ends the child process.
  LoopbackService service;
  hvrestClass client;
};

TEST_F(CryptoAgainstService, ServiceDecodesClientNamesAndClientDecodesServiceNames) {
  for (const std::wstring& name : Names()) {
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_EQ(Ask("decode-name", Crypto().EncodeName(name)), WideToUtf8(name));
    const std::string fromService = Ask("encode-name", WideToUtf8(name));
    // The encoding has no random part: equal key texts and names give equal hex on both sides, so
    // the results can be compared directly.
    EXPECT_EQ(fromService, Crypto().EncodeName(name));
    EXPECT_EQ(Crypto().DecodeName(fromService), name);
  }
}

TEST_F(CryptoAgainstService, OlderFormWithoutMarkerIsWidenedBytewise) {
  const std::vector<std::string> narrowNames = {"cell", "Zell\xe9", std::string(300, 'x') + " /run"};
  for (const std::string& narrow : narrowNames) {
    const std::string fromService = Ask("encode-name-old", narrow);
    // Two digits per byte and nothing more: the older form carries no marker, which is how the
    // decoder tells it apart.
    EXPECT_EQ(fromService.size(), 2 * narrow.size());
    EXPECT_EQ(Crypto().DecodeName(fromService), WideFromNarrow(narrow));
  }
  // The lone byte 0xE9 is not valid UTF-8; widened bytewise it becomes U+00E9. The literal makes
  // this check independent of the widening helper used in the loop.
  EXPECT_EQ(Crypto().DecodeName(Ask("encode-name-old", "Zell\xe9")), L"Zell\u00e9");
}

TEST_F(CryptoAgainstService, RsaHexOfUserNameIsFixedWidthAndRecoveredByTheService) {
  hvcryptoClass crypto = Crypto();
  ASSERT_FALSE(crypto.SetRSAPublicKey(service.publicKey).hasError);
  EXPECT_EQ(service.publicKey.size(), 216u);
  std::string first;
  std::string second;
  ASSERT_FALSE(crypto.EncryptStringRSAHex("anna@example.com", first).hasError);
  hvcryptoClass other = Crypto();
  ASSERT_FALSE(other.SetRSAPublicKey(service.publicKey).hasError);
  ASSERT_FALSE(other.EncryptStringRSAHex("anna@example.com", second).hasError);
  EXPECT_EQ(first.size(), 256u);
  EXPECT_TRUE(IsLowerHex(first));
  // No random padding is applied, so two objects with the same key give the same cipher text. Its
  // 256 digits are the 128 bytes of a 1024-bit number.
  EXPECT_EQ(first, second);
  EXPECT_EQ(Ask("rsa-decrypt", first), "anna@example.com");

  std::string result;
  ASSERT_FALSE(crypto.EncryptStringRSAHex("", result).hasError);
  // RSA raises the text, read as a number, to a power: 0 stays 0 and 1 stays 1. The results
  // therefore show the zero padding to the full width.
  EXPECT_EQ(result, std::string(256, '0'));
  ASSERT_FALSE(crypto.EncryptStringRSAHex("\x01", result).hasError);
  EXPECT_EQ(result, std::string(255, '0') + "1");
}

TEST_F(CryptoAgainstService, TextNotBelowTheModulusIsRefused) {
  hvcryptoClass crypto = Crypto();
  ASSERT_FALSE(crypto.SetRSAPublicKey(service.publicKey).hasError);
  std::string result = "unchanged";
  // 128 bytes of 0xFF are 2^1024 - 1, above any 1024-bit modulus.
  const MessageList messages = crypto.EncryptStringRSAHex(std::string(128, '\xff'), result);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"can not RSA encrypt: text too long for the public key"});
  EXPECT_EQ(result, "unchanged");
  // The longest name a 1024-bit key carries is still encrypted and recovered.
  const std::string longName(127, 'n');
  // 127 bytes make a number below 2^1016, which is less than any modulus of 1024 bits.
  ASSERT_FALSE(crypto.EncryptStringRSAHex(longName, result).hasError);
  EXPECT_EQ(Ask("rsa-decrypt", result), longName);
}
