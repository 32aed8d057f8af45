// The platform's places on Windows: the program's own file, the user, the
// local time, and the Windows and system directories.
//
// Everything the system keeps in its "Windows directory" is written there
// (the report log, the converter's and the codec's temp places, the
// compressed stub's stream and library files), and a normal user cannot
// write C:\Windows. So W is the user's own %LOCALAPPDATA%\Tvak, with
// "system" and "temp" inside, made when missing: a place only that user can
// write, which keeps the library file the stub loads out of others' reach.
#include <string.h>

#include "shell/platform/win32.h"

using namespace platform;

namespace {

// W in UTF-16 and, with sub, a folder inside it; each made when missing.
bool PlaceDirectory(const wchar_t* sub, char* out, size_t size) {
  wchar_t place[kWidePath];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", place, kWidePath);
  if (n == 0 || n >= kWidePath - 64) {
    // Without a profile's variable: the profile itself, then the temp place.
    n = GetEnvironmentVariableW(L"USERPROFILE", place, kWidePath);
    if (n > 0 && n < kWidePath - 64) {
      wcscat(place, L"\\AppData\\Local");
      CreateDirectoryW(place, nullptr);
    } else {
      n = GetTempPathW(kWidePath - 64, place);
      if (n == 0 || n >= kWidePath - 64) return false;
    }
  }
  size_t length = wcslen(place);
  while (length > 0 && (place[length - 1] == L'\\' || place[length - 1] == L'/')) --length;
  place[length] = 0;
  wcscat(place, L"\\Tvak");
  CreateDirectoryW(place, nullptr);
  if (sub) {
    if (wcslen(place) + wcslen(sub) + 2 >= kWidePath) return false;
    wcscat(place, L"\\");
    wcscat(place, sub);
    CreateDirectoryW(place, nullptr);
  }
  return ToNarrow(place, out, size);
}

}  // namespace

bool PlatformOwnProgramFile(char* out, size_t size) {
  wchar_t wide[kWidePath];
  DWORD n = GetModuleFileNameW(nullptr, wide, kWidePath);
  return n > 0 && n < kWidePath && ToNarrow(wide, out, size);
}

bool PlatformWindowsDirectory(char* out, size_t size) { return PlaceDirectory(nullptr, out, size); }

bool PlatformSystemDirectory(char* out, size_t size) {
  return PlaceDirectory(L"system", out, size);
}

bool PlatformUserName(char* out, size_t size) {
  if (g_platformHooks.userName) return g_platformHooks.userName(out, size);
  wchar_t wide[257];
  DWORD length = 257;
  return GetUserNameW(wide, &length) && ToNarrow(wide, out, size);
}

void PlatformLocalTime(LocalTime* now) {
  if (g_platformHooks.localTime) {
    g_platformHooks.localTime(now);
    return;
  }
  SYSTEMTIME local;
  GetLocalTime(&local);
  now->year = local.wYear;
  now->month = local.wMonth;
  now->day = local.wDay;
  now->hour = local.wHour;
  now->minute = local.wMinute;
  now->second = local.wSecond;
}

int PlatformProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process; process &= process - 1) count++;
  if (count <= 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = (int)info.dwNumberOfProcessors;
  }
  return count > 0 ? count : 1;
}
