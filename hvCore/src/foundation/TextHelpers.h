#pragma once
// Small text helpers on which the settings syntax, the settings lookup, the input-file
// import and the HDF5 wrapper rely; the exact handling of blanks, empty pieces and
// repeated characters is part of the settings syntax. Wide text is std::wstring with one
// wchar_t per code point.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Encodes each wchar_t as one code point in UTF-8. Never fails: a lone surrogate value is
// written as its three bytes, a value above U+10FFFF as U+FFFD.
std::string WideToUtf8(const std::wstring& text);
// Decodes UTF-8; an invalid sequence (also overlong forms and encoded surrogates) throws
// std::range_error("bad conversion").
std::wstring Utf8ToWide(const std::string& text);
// One wchar_t per byte, whose value is the byte.
std::wstring WideFromNarrow(const std::string& text);

// Remove every leading / trailing occurrence of the character.
void TrimCharLeft(std::string& text, char c);
void TrimCharRight(std::string& text, char c);
// Remove leading / trailing blanks and tabs only.
void TrimLeft(std::string& text);
void TrimRight(std::string& text);

// Drops every byte of value 128 or more.
std::string RemoveNonAscii(const std::string& text);

// Splits at each occurrence of the (non-empty) delimiter. Empty pieces are dropped except
// the last, which is always present: ",a,,b" gives a and b, "a,b," gives a, b and "".
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);
std::vector<std::wstring> SplitWideString(const std::wstring& text, const std::string& delimiter);

// Reads a floating-point number from the start of the text as strtod does in the C locale:
// leading white space skipped, a point as decimal separator whatever the process locale,
// "inf", "nan" and hexadecimal forms accepted. end is the position behind the number. False
// when the text does not start with a number or the number overflows a double.
bool ReadLeadingDouble(const std::string& text, double& value, size_t& end);
// A base-10 integer from the start of the text: leading white space and a sign allowed,
// whatever follows the digits ignored. Empty without digits or outside int32.
std::optional<int32_t> ReadLeadingInt32(const std::string& text);

// Replaces each non-overlapping occurrence, scanning on behind each inserted replacement.
std::string ReplaceAll(const std::string& text, const std::string& searched,
                       const std::string& replacement);

template <typename T>
void AppendList(std::vector<T>& list, const std::vector<T>& other) {
  list.reserve(list.size() + other.size());
  list.insert(list.end(), other.begin(), other.end());
}

// Hex coding of the cloud client's names. HexToBytes accepts both letter cases and throws
// std::runtime_error on an odd length or a pair that is not two hexadecimal digits.
std::vector<uint8_t> HexToBytes(const std::string& text);
std::string BytesToHex(const std::vector<uint8_t>& bytes);

// Replaces every "TIMESTAMP<seconds>" by the local date and time in the 24-character
// English form "Mon Dec 18 11:46:40 2023" and a line end; the text that follows up to the
// next marker is dropped when it is exactly a line end. A marker without digits, or with
// seconds that have no local time, stays as it is. Never throws.
void ReplaceTimestamps(std::string& text);

// True when version a is at least version b, comparing the dotted parts as integers from
// the left; comparison stops at the first pair that is not both numbers, and the texts
// count as equal from there. Never throws.
bool VersionAtLeast(const std::string& a, const std::string& b);
