#include "platform/terminal.h"

#include <io.h>
#include <cstdlib>
#include <string>
#include <windows.h>

// A console has a mode; a file or a pipe has none.
bool isTerminal(FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void writeText(FILE* stream, const char* text, size_t length) {
  if (!isTerminal(stream)) {
    fwrite(text, 1, length, stream);
    return;
  }
  // What the stream holds goes first, so the order on the screen stays.
  fflush(stream);
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  int size = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length),
                                 nullptr, 0);
  std::wstring converted(static_cast<size_t>(size), L'\0');
  if (size > 0)
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length),
                        &converted[0], size);
  // A console line ends in CR LF, as the stream's text mode would write it.
  std::wstring wide;
  for (wchar_t c : converted) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  const wchar_t* at = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(left < 8192 ? left : 8192);
    if (!WriteConsoleW(console, at, chunk, &written, nullptr) || written == 0)
      return;
    at += written;
    left -= written;
  }
}

namespace {

UINT gOutputCodePage = 0;  // the console's own, to put back

void restoreOutputCodePage() { SetConsoleOutputCP(gOutputCodePage); }

}  // namespace

void useUtf8Console() {
  UINT current = GetConsoleOutputCP();  // 0 without a console
  if (current == 0 || current == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
    return;
  gOutputCodePage = current;
  atexit(restoreOutputCodePage);
}
