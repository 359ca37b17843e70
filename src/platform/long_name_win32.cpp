/*
 * Looks up the long form of a path's last part through the Windows API and keeps the caller's
 * folder text. The path is widened, made absolute and looked up; the name found is then narrowed
 * and joined to the original folder part. If either lookup fails, the path comes back as it was.
 */
#include "platform/long_name.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

std::wstring wide(const std::string& text) {
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0)
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        &out[0], size);
  return out;
}

std::string narrow(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_ACP, 0, text.data(),
                                 static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        &out[0], size, nullptr, nullptr);
  return out;
}

// Empty when the call fails.
template <typename Call>
std::wstring grown(Call call) {
  DWORD needed = call(nullptr, 0);
  if (needed == 0) return L"";
  std::wstring text(needed, L'\0');
  DWORD length = call(&text[0], needed);
  // Success gives the length without the terminator: "C:\a" asks for 5 and returns 4. A result of
  // `needed` or more means that the path grew between the calls.
  if (length == 0 || length >= needed) return L"";
  text.resize(length);
  return text;
}

std::wstring longPathOf(const std::wstring& full) {
  return grown([&](wchar_t* buffer, DWORD size) {
    return GetLongPathNameW(full.c_str(), buffer, size);
  });
}

}  // namespace

std::string withLongFileName(const std::string& path) {
  size_t nameStart = path.find_last_of("\\/:") + 1;  // npos + 1 is 0
  // An empty path or one ending in a separator has no name to resolve, and device paths are left
  // alone.
  if (nameStart >= path.size() || path.rfind("\\\\.\\", 0) == 0) return path;
  std::wstring given = wide(path);
  std::wstring full = grown([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(given.c_str(), size, buffer, nullptr);
  });
  if (full.empty()) return path;
  // Not every system takes the \\?\ form here; it is needed only past the
  // old length limit.
  std::wstring resolved = longPathOf(full);
  // The prefix fits drive paths only, so one that already starts with two backslashes is not tried
  // again.
  if (resolved.empty() && full.rfind(L"\\\\", 0) != 0)
    resolved = longPathOf(L"\\\\?\\" + full);
  if (resolved.empty()) return path;
  std::wstring longName = resolved.substr(resolved.find_last_of(L"\\/") + 1);
  if (longName.empty()) return path;
  return path.substr(0, nameStart) + narrow(longName);
}
