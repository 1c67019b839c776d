/*
 * Locates another process's windows by enumeration and exchanges text with them by message. The
 * top-level and descendant searches hand a struct on the stack to their callback through LPARAM;
 * the callback returns TRUE to go on and FALSE at the first match, and found stays null when
 * nothing matched. Text travels through SendMessageTimeoutW, so a target that does not answer
 * gives an empty string or false.
 */
#include "target_windows.h"

#include <cwchar>

namespace {

// Messages to the target are answered by its thread; none of ours should wait longer than this.
constexpr UINT kMessageTimeoutMs = 3000;

// Gives the file name without its directory, so C:\apps\player.exe becomes player.exe, or an empty
// string when the process cannot be opened or queried.
std::wstring imageNameOfProcess(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return L"";
  wchar_t path[MAX_PATH];
  DWORD size = MAX_PATH;
  std::wstring name;
  if (QueryFullProcessImageNameW(process, 0, path, &size)) {
    name.assign(path, size);
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
  }
  CloseHandle(process);
  return name;
}

// Serves both top-level callbacks: matchMainWindow reads imageName and matchOwnedDialog reads
// owner, so the caller leaves the other field blank.
struct TopLevelSearch {
  std::wstring imageName;
  HWND owner;
  HWND found;
};

BOOL CALLBACK matchMainWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TopLevelSearch*>(context);
  if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // The comparison ignores case, as Windows file names do. It comes after the visibility and owner
  // tests because it opens a process for each window that reaches it.
  if (_wcsicmp(imageNameOfProcess(processId).c_str(), search->imageName.c_str()) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK matchOwnedDialog(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TopLevelSearch*>(context);
  if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != search->owner) return TRUE;
  if (classOf(window) != L"#32770") return TRUE;
  search->found = window;
  return FALSE;
}

struct DescendantSearch {
  int id;
  std::wstring className;
  HWND found;
};

BOOL CALLBACK matchDescendant(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<DescendantSearch*>(context);
  if (GetDlgCtrlID(window) != search->id || classOf(window) != search->className) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return "";
  // The first call only measures. Because the length is passed explicitly, no terminator is
  // counted and out ends up exactly as long as the text.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

std::wstring fromUtf8(const std::string& text) {
  if (text.empty()) return L"";
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

HWND findMainWindow(const std::wstring& imageName) {
  TopLevelSearch search{imageName, nullptr, nullptr};
  EnumWindows(matchMainWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND findOwnedDialog(HWND owner) {
  TopLevelSearch search{L"", owner, nullptr};
  EnumWindows(matchOwnedDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> childWindows(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

HWND findDescendant(HWND parent, int id, const std::wstring& className) {
  DescendantSearch search{id, className, nullptr};
  // EnumChildWindows also visits children of children, whereas findChild looks at direct children
  // only.
  EnumChildWindows(parent, matchDescendant, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND findChild(HWND parent, int id) {
  for (HWND child : childWindows(parent))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

std::wstring classOf(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring textOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length))
    return L"";
  // WM_GETTEXT writes a terminator too, hence the extra character: for a length of 5 the buffer
  // holds 6, copied comes back as 5, and the resize drops the NUL.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, kMessageTimeoutMs, &copied))
    return L"";
  text.resize(copied);
  return text;
}

bool setTextOf(HWND window, const std::wstring& text) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                             kMessageTimeoutMs, &result) != 0;
}

RECT rectInParentClient(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  // A RECT is laid out as two POINTs, so both corners are mapped in one call. With the parent's
  // client origin at (100, 50) on screen, a corner at (110, 70) becomes (10, 20).
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}
