// Finding and reading another process's windows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// The visible, unowned top-level window of the first process whose image file is named imageName.
HWND findMainWindow(const std::wstring& imageName);
// A visible top-level dialog (class #32770) owned by owner.
HWND findOwnedDialog(HWND owner);

// The direct child windows of parent, in Z order (creation order for controls).
std::vector<HWND> childWindows(HWND parent);
// The first descendant of parent with this control id and window class.
HWND findDescendant(HWND parent, int id, const std::wstring& className);
HWND findChild(HWND parent, int id);

std::wstring classOf(HWND window);
// Read with WM_GETTEXT as UTF-16, bounded in time so a hung target cannot hang the driver.
std::wstring textOf(HWND window);
bool setTextOf(HWND window, const std::wstring& text);
RECT rectInParentClient(HWND window);

// Runs probe until it returns true or timeoutMs pass; true when it did.
template <class Probe>
bool waitFor(DWORD timeoutMs, Probe probe) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (probe()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(10);
  }
}
