// Camera API home of the Windows build: the functions of qzapi.h forwarded to
// the maker's qzapi64.dll, loaded on first use. Without the library every call
// answers "Couldn't load library" instead of crashing.

#include <windows.h>

#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "firmware/update/fw_update_lib/api/qzapi.h"

namespace {

// The camera API's status for a library that cannot be loaded.
constexpr int kCouldNotLoadLibrary = 1020;
constexpr int kCouldNotLoadFunction = 1021;

constexpr wchar_t kLibraryName[] = L"qzapi64.dll";

// A folder named from a drive's root (C:\x, \\server\x, \x), not from the
// current folder (x, .\x, C:x).
bool IsFromRoot(const std::wstring& folder) {
  const auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (!folder.empty() && slash(folder[0])) return true;
  return folder.size() >= 3 && std::iswalpha(folder[0]) && folder[1] == L':' && slash(folder[2]);
}

// The library in `folder`, the libraries it needs from its own folder and the
// system folder; nothing when it is not there.
HMODULE LoadFromFolder(std::wstring folder) {
  if (!IsFromRoot(folder)) return nullptr;
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  const std::wstring path = folder + kLibraryName;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  // A Windows 7 without the update that brought these flags refuses them; the
  // full path still names the one file, and its folder comes first for the
  // libraries it needs.
  if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module;
}

std::wstring ExeFolder() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return L"";
    if (length < name.size()) break;
    if (name.size() >= 32768) return L"";
    name.resize(name.size() * 2);
  }
  const std::wstring path(name.data());
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash);
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : L"";
}

std::vector<std::wstring> PathFolders() {
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return {};
  std::wstring text(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"PATH", text.data(), size);
  if (length == 0 || length >= size) return {};
  text.resize(length);
  std::vector<std::wstring> folders;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring folder = text.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
      folder = folder.substr(1, folder.size() - 2);
    if (!folder.empty()) folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

// The exe's folder, the system folder, then the folders of PATH given from a
// root, in that order. LoadLibrary's own search would also look in the current
// folder: a qzapi64.dll left in a firmware or working folder would then run
// with the operator's rights.
HMODULE LoadCameraLibrary() {
  if (HMODULE module = LoadFromFolder(ExeFolder())) return module;
  if (HMODULE module = LoadFromFolder(SystemFolder())) return module;
  for (const std::wstring& folder : PathFolders())
    if (HMODULE module = LoadFromFolder(folder)) return module;
  return nullptr;
}

HMODULE Library() {
  static std::once_flag once;
  static HMODULE module = nullptr;
  std::call_once(once, [] { module = LoadCameraLibrary(); });
  return module;
}

template <typename Fn>
Fn Resolve(const char* name) {
  HMODULE module = Library();
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

int Missing() {
  return Library() == nullptr ? kCouldNotLoadLibrary : kCouldNotLoadFunction;
}

}  // namespace

#define QZ_FORWARD(name, params, args)                           \
  int name params {                                              \
    static const auto fn = Resolve<int(__cdecl*) params>(#name); \
    return fn != nullptr ? fn args : Missing();                  \
  }

extern "C" {
QZ_FORWARD(qzGetNumberDevices, (uint32_t * count), (count))
QZ_FORWARD(qzGetDeviceInfoString, (uint32_t index, const char* key, char* buffer, uint32_t size),
           (index, key, buffer, size))
QZ_FORWARD(qzSetDeviceInfoString,
           (uint32_t index, const char* key, const char* text, uint32_t length),
           (index, key, text, length))
QZ_FORWARD(qzOpenDevice, (uint32_t index, qzHANDLE* handle), (index, handle))
QZ_FORWARD(qzOpenDeviceBy, (uint32_t selector, const char* text, qzHANDLE* handle),
           (selector, text, handle))
QZ_FORWARD(qzCloseDevice, (qzHANDLE handle), (handle))
QZ_FORWARD(qzGetParamInt, (qzHANDLE handle, const char* key, int* value), (handle, key, value))
QZ_FORWARD(qzSetParamInt, (qzHANDLE handle, const char* key, int value), (handle, key, value))
QZ_FORWARD(qzGetParamString, (qzHANDLE handle, const char* key, void* buffer, uint32_t size),
           (handle, key, buffer, size))
QZ_FORWARD(qzSetParamString, (qzHANDLE handle, const char* key, const void* data, uint32_t size),
           (handle, key, data, size))
}
