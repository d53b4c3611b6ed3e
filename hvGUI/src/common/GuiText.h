#pragma once
// The one conversion between wx texts and the UTF-8 and wide texts of the job runner, the
// cloud client and the settings; never the locale's multibyte conversion, which loses
// non-ASCII text under the C locale.
#include <string>

#include <wx/string.h>

inline wxString ToWx(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline wxString ToWx(const std::wstring& wide) { return wxString(wide.c_str(), wide.size()); }
inline std::string ToUtf8(const wxString& text) {
  const wxScopedCharBuffer buffer = text.utf8_str();
  return std::string(buffer.data(), buffer.length());
}
