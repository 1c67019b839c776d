// The Win32 backend of the toolkit: its state in one structure, one small function per message,
// thin dispatch.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "toolkit.h"

namespace toolkit {
namespace {

constexpr UINT kCyrillicCodePage = 1251;
constexpr DWORD kMainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr wchar_t kMainWindowClass[] = L"ZvonletMainWindow";
// The media keys held for the whole desktop, by hot-key id.
constexpr struct {
  int id;
  UINT virtualKey;
  MediaCommand command;
} kMediaHotKeys[] = {{1, VK_MEDIA_PLAY_PAUSE, MediaCommand::PlayPause}, {2, VK_MEDIA_STOP, MediaCommand::Stop}};

// What Windows 10 1607 added for per-monitor DPI, looked up at run time: older systems lack it.
struct DpiFunctions {
  UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
  UINT(WINAPI* dpiForSystem)() = nullptr;
  BOOL(WINAPI* adjustWindowRectExForDpi)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
};

DpiFunctions loadDpiFunctions() {
  DpiFunctions functions;
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    functions.dpiForWindow = reinterpret_cast<decltype(functions.dpiForWindow)>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")));
    functions.dpiForSystem = reinterpret_cast<decltype(functions.dpiForSystem)>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForSystem")));
    functions.adjustWindowRectExForDpi = reinterpret_cast<decltype(functions.adjustWindowRectExForDpi)>(
        reinterpret_cast<void*>(GetProcAddress(user, "AdjustWindowRectExForDpi")));
  }
  return functions;
}

// A control's place at 96 DPI; a picture cell's size is its image's.
struct Placement {
  Rect rect;
  bool picture;
};

struct ImageData {
  HBITMAP bitmap;
  HDC dc;  // the bitmap stays selected here for its lifetime
  uint32_t* pixels;
  int width;
  int height;
};

// Everything the backend keeps between calls, for the one main window.
struct BackendState {
  HWND mainWindow = nullptr;
  DpiFunctions dpiFunctions;
  int dpi = kBaseDpi;
  int clientWidth = 0;  // at 96 DPI
  int clientHeight = 0;
  HFONT guiFont = nullptr;
  bool ownsGuiFont = false;  // made for a DPI other than the system's
  std::map<int, Placement> placements;  // by control id
  // By control id. Kept rather than asked for: under Wine, GetDlgItem lists the window's children
  // through the window server each time, and the display tick looks two controls up.
  std::map<int, HWND> controls;
  std::map<int, bool> heldHotKeys;      // by hot-key id: registered for the window
  // Queued by the window procedure while a message is dispatched; waitEvent hands them out.
  std::deque<Event> pendingEvents;
  std::map<Image, ImageData> images;
  Image lastImage = 0;
  std::map<int, Image> cellImages;  // by picture cell id
  std::function<void()> timerCallback;
  HWND focusBeforeDeactivation = nullptr;
};

BackendState backend;

std::wstring widen(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The system's file names are in its own code page, as the open-file dialog gives them. A name
// that code page cannot hold goes by its short form, when that one fits.
std::string systemCodePageName(const std::wstring& name) {
  const auto narrow = [](const std::wstring& wide, bool* lossy) {
    BOOL usedDefault = FALSE;
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                     &usedDefault);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), length, nullptr,
                        &usedDefault);
    *lossy = usedDefault != FALSE;
    return bytes;
  };
  bool lossy = false;
  std::string bytes = narrow(name, &lossy);
  if (!lossy) return bytes;
  wchar_t shortName[MAX_PATH];
  DWORD length = GetShortPathNameW(name.c_str(), shortName, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return bytes;
  std::string shortBytes = narrow(std::wstring(shortName, length), &lossy);
  return lossy ? bytes : shortBytes;
}

int scaled(int value) { return scaleToDpi(value, backend.dpi); }

int systemDpi() {
  if (backend.dpiFunctions.dpiForSystem) return static_cast<int>(backend.dpiFunctions.dpiForSystem());
  return kBaseDpi;
}

int dpiOfMainWindow() {
  if (backend.dpiFunctions.dpiForWindow && backend.mainWindow) {
    if (UINT dpi = backend.dpiFunctions.dpiForWindow(backend.mainWindow)) return static_cast<int>(dpi);
  }
  return systemDpi();
}

// The outer size of the window whose client area is the 96-DPI one scaled to the window's DPI.
SIZE mainWindowSize() {
  RECT frame{0, 0, scaled(backend.clientWidth), scaled(backend.clientHeight)};
  if (backend.dpiFunctions.adjustWindowRectExForDpi) {
    backend.dpiFunctions.adjustWindowRectExForDpi(&frame, kMainWindowStyle, FALSE, 0, static_cast<UINT>(backend.dpi));
  } else {
    AdjustWindowRectEx(&frame, kMainWindowStyle, FALSE, 0);
  }
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// The system's GUI font at the window's DPI: the stock one at the system's DPI (at 96 DPI the one
// every control has always had), else the stock one's face at the height for the window's DPI.
// Returns the font it replaces when that one was made here, for the caller to delete once no
// control uses it any more.
HFONT chooseGuiFont() {
  HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HFONT chosen = stock;
  const int system = systemDpi();
  LOGFONTW face{};
  if (backend.dpi != system && GetObjectW(stock, sizeof face, &face) == sizeof face) {
    face.lfHeight = MulDiv(face.lfHeight, backend.dpi, system);
    if (HFONT made = CreateFontIndirectW(&face)) chosen = made;
  }
  HFONT replaced = backend.ownsGuiFont ? backend.guiFont : nullptr;
  backend.guiFont = chosen;
  backend.ownsGuiFont = chosen != stock;
  return replaced;
}

HWND control(int id) {
  auto found = backend.controls.find(id);
  return found == backend.controls.end() ? nullptr : found->second;
}

const ImageData* findImage(Image image);

// Puts a control where its 96-DPI placement falls at the window's DPI, in the window's font.
void placeControl(HWND child, const Placement& placement, const ImageData* image) {
  const Rect& rect = placement.rect;
  int width = placement.picture ? (image ? image->width : 0) : scaled(rect.width);
  int height = placement.picture ? (image ? image->height : 0) : scaled(rect.height);
  SetWindowPos(child, nullptr, scaled(rect.x), scaled(rect.y), width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(backend.guiFont), TRUE);
}

HWND createChild(const wchar_t* className, int id, Rect rect, DWORD style, const std::string& text) {
  backend.placements[id] = {rect, false};
  HWND control = CreateWindowExW(0, className, widen(text, kCyrillicCodePage).c_str(), WS_CHILD | WS_VISIBLE | style,
                                 scaled(rect.x), scaled(rect.y), scaled(rect.width), scaled(rect.height),
                                 backend.mainWindow,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                 nullptr);
  if (control != nullptr) backend.controls[id] = control;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(backend.guiFont), FALSE);
  return control;
}

const ImageData* findImage(Image image) {
  auto found = backend.images.find(image);
  return found == backend.images.end() ? nullptr : &found->second;
}

const ImageData* imageOfCell(int id) {
  auto cell = backend.cellImages.find(id);
  return cell == backend.cellImages.end() ? nullptr : findImage(cell->second);
}

void copyImage(HDC dc, const ImageData& image, const RECT& part) {
  BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, image.dc, part.left, part.top,
         SRCCOPY);
}

RECT wholeImage(const ImageData& image) { return {0, 0, image.width, image.height}; }

void onCommand(WPARAM wParam, LPARAM lParam) {
  if (lParam == 0 || HIWORD(wParam) != BN_CLICKED) return;
  backend.pendingEvents.push_back({EventKind::Control, LOWORD(wParam)});
}

void onHorizontalScroll(LPARAM lParam) {
  if (lParam == 0) return;
  backend.pendingEvents.push_back({EventKind::Control, GetDlgCtrlID(reinterpret_cast<HWND>(lParam))});
}

void onClose() { backend.pendingEvents.push_back({EventKind::CloseRequest, 0}); }

void queueMediaCommand(MediaCommand command) {
  Event event{EventKind::MediaCommand};
  event.media = command;
  backend.pendingEvents.push_back(event);
}

// The first file of a drop, as the open-file dialog gives a chosen one.
void onDropFiles(HDROP drop) {
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
    std::wstring name(DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
    name.resize(DragQueryFileW(drop, 0, name.data(), static_cast<UINT>(name.size())));
    if (!name.empty()) backend.pendingEvents.push_back({EventKind::FileDropped, 0, systemCodePageName(name)});
  }
  DragFinish(drop);
}

// A media key while the window (or one of its controls) has the focus; false for other commands.
bool onAppCommand(LPARAM lParam) {
  switch (GET_APPCOMMAND_LPARAM(lParam)) {
    case APPCOMMAND_MEDIA_PLAY_PAUSE: queueMediaCommand(MediaCommand::PlayPause); return true;
    case APPCOMMAND_MEDIA_PLAY: queueMediaCommand(MediaCommand::Play); return true;
    case APPCOMMAND_MEDIA_PAUSE: queueMediaCommand(MediaCommand::Pause); return true;
    case APPCOMMAND_MEDIA_STOP: queueMediaCommand(MediaCommand::Stop); return true;
    default: return false;
  }
}

// A media key the window holds for the whole desktop.
void onHotKey(WPARAM id) {
  for (const auto& key : kMediaHotKeys) {
    if (static_cast<WPARAM>(key.id) == id) queueMediaCommand(key.command);
  }
}

// Every control where its placement falls at the window's DPI, in the font for that DPI.
void layOutControls() {
  for (const auto& [id, placement] : backend.placements) {
    if (HWND child = control(id)) placeControl(child, placement, imageOfCell(id));
  }
}

// On a display of another DPI: the window keeps the corner the system suggests, takes the size for
// the new DPI and lays its controls out again; the player then redraws what it draws in pixels.
void onDpiChanged(WPARAM wParam, const RECT& suggested) {
  backend.dpi = HIWORD(wParam);
  HFONT replaced = chooseGuiFont();
  const SIZE size = mainWindowSize();
  SetWindowPos(backend.mainWindow, nullptr, suggested.left, suggested.top, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  layOutControls();
  if (replaced != nullptr) DeleteObject(replaced);
  backend.pendingEvents.push_back({EventKind::DpiChanged});
}

// As a dialog does: the control that had the focus gets it back when the window is active again
// (after the open-file dialog, say), and the first control gets it the first time.
void onActivate(WPARAM wParam) {
  if (LOWORD(wParam) != WA_INACTIVE) return;
  HWND focused = GetFocus();
  if (IsChild(backend.mainWindow, focused)) backend.focusBeforeDeactivation = focused;
}

void onSetFocus() {
  HWND target = IsWindow(backend.focusBeforeDeactivation) ? backend.focusBeforeDeactivation
                                                          : GetNextDlgTabItem(backend.mainWindow, nullptr, FALSE);
  if (target != nullptr) SetFocus(target);
}

void onDrawItem(const DRAWITEMSTRUCT& item) {
  if (const ImageData* image = imageOfCell(static_cast<int>(item.CtlID))) {
    copyImage(item.hDC, *image, wholeImage(*image));
  }
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: onCommand(wParam, lParam); return 0;
    case WM_HSCROLL: onHorizontalScroll(lParam); return 0;
    case WM_CLOSE: onClose(); return 0;
    case WM_ACTIVATE: onActivate(wParam); return DefWindowProcW(window, message, wParam, lParam);
    case WM_SETFOCUS: onSetFocus(); return 0;
    case WM_DRAWITEM: onDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_DROPFILES: onDropFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_APPCOMMAND: return onAppCommand(lParam) ? TRUE : DefWindowProcW(window, message, wParam, lParam);
    case WM_HOTKEY: onHotKey(wParam); return 0;
    case WM_DPICHANGED: onDpiChanged(wParam, *reinterpret_cast<const RECT*>(lParam)); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (backend.timerCallback) backend.timerCallback();
}

// Tab and Shift+Tab walk the focusable controls in creation order, as in a dialog, without the
// dialog manager's Enter and Escape handling (they would press the controls with ids 1 and 2).
bool moveFocusOnTab(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB) return false;
  if (message.hwnd != backend.mainWindow && !IsChild(backend.mainWindow, message.hwnd)) return false;
  HWND focused = GetFocus();
  bool backwards = GetKeyState(VK_SHIFT) < 0;
  HWND from = IsChild(backend.mainWindow, focused) ? focused : nullptr;
  HWND next = GetNextDlgTabItem(backend.mainWindow, from, backwards);
  if (next != nullptr) SetFocus(next);
  return true;
}

// Takes the thread's next message and dispatches it; false on WM_QUIT or an error.
bool dispatchNextMessage() {
  MSG message;
  if (GetMessageW(&message, nullptr, 0, 0) <= 0) return false;
  if (!moveFocusOnTab(message)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace

bool setUp() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  backend.dpiFunctions = loadDpiFunctions();
  backend.dpi = systemDpi();
  if (HFONT replaced = chooseGuiFont()) DeleteObject(replaced);
  return true;
}

bool openMainWindow(const std::string& caption, int screenX, int screenY, int clientWidth, int clientHeight) {
  const HINSTANCE program = GetModuleHandleW(nullptr);
  // The program's icon, resource 1 of the executable (app/zvonlet.rc), loaded at the sizes of
  // the title bar and of the task switcher rather than scaled from one. Shared: never destroyed.
  const auto programIcon = [program](int widthMetric, int heightMetric) {
    return static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(widthMetric),
                                         GetSystemMetrics(heightMetric), LR_SHARED));
  };
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = mainWindowProc;
  windowClass.hInstance = program;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = programIcon(SM_CXICON, SM_CYICON);
  windowClass.hIconSm = programIcon(SM_CXSMICON, SM_CYSMICON);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kMainWindowClass;
  if (RegisterClassExW(&windowClass) == 0) return false;

  backend.clientWidth = clientWidth;
  backend.clientHeight = clientHeight;
  const SIZE size = mainWindowSize();
  backend.mainWindow = CreateWindowExW(0, kMainWindowClass, widen(caption, kCyrillicCodePage).c_str(),
                                       kMainWindowStyle, screenX, screenY, size.cx, size.cy, nullptr, nullptr,
                                       program, nullptr);
  if (backend.mainWindow == nullptr) return false;
  // A window made on a display whose DPI is not the system's takes that display's at once.
  if (const int dpi = dpiOfMainWindow(); dpi != backend.dpi) {
    backend.dpi = dpi;
    if (HFONT replaced = chooseGuiFont()) DeleteObject(replaced);  // no control is made yet
    const SIZE resized = mainWindowSize();
    SetWindowPos(backend.mainWindow, nullptr, 0, 0, resized.cx, resized.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    backend.pendingEvents.push_back({EventKind::DpiChanged});
  }
  DragAcceptFiles(backend.mainWindow, TRUE);
  // Held only when no other program holds them; the keys still reach the focused window otherwise.
  for (const auto& key : kMediaHotKeys) {
    backend.heldHotKeys[key.id] = RegisterHotKey(backend.mainWindow, key.id, MOD_NOREPEAT, key.virtualKey) ||
                                  RegisterHotKey(backend.mainWindow, key.id, 0, key.virtualKey);
  }
  ShowWindow(backend.mainWindow, SW_SHOW);
  UpdateWindow(backend.mainWindow);
  return true;
}

void destroyMainWindow() {
  for (const auto& [id, held] : backend.heldHotKeys) {
    if (held) UnregisterHotKey(backend.mainWindow, id);
  }
  backend.heldHotKeys.clear();
  if (backend.mainWindow != nullptr) DestroyWindow(backend.mainWindow);
  backend.mainWindow = nullptr;
  backend.controls.clear();  // destroyed with the window
  if (backend.ownsGuiFont) DeleteObject(backend.guiFont);
  backend.guiFont = nullptr;
  backend.ownsGuiFont = false;
}

int windowDpi() { return backend.dpi; }

Color windowBackground() {
  COLORREF color = GetSysColor(COLOR_BTNFACE);
  return {GetRValue(color), GetGValue(color), GetBValue(color)};
}

void createPushButton(int id, Rect rect, const std::string& caption) {
  createChild(L"BUTTON", id, rect, WS_TABSTOP | BS_PUSHBUTTON, caption);
}

void createSlider(int id, Rect rect, int minimum, int maximum) {
  HWND slider = createChild(TRACKBAR_CLASSW, id, rect, WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS, "");
  SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(minimum, maximum));
  SendMessageW(slider, TBM_SETTICFREQ, 10, 0);
}

void setSliderPosition(int id, int position) { SendMessageW(control(id), TBM_SETPOS, TRUE, position); }

int sliderPosition(int id) { return static_cast<int>(SendMessageW(control(id), TBM_GETPOS, 0, 0)); }

void createLabel(int id, Rect rect, const std::string& text) { createChild(L"STATIC", id, rect, SS_LEFT, text); }

// A label repaints at once when its text is set, so an unchanged text is not set again.
void setLabelText(int id, const std::string& text) {
  HWND label = control(id);
  std::wstring wide = widen(text, kCyrillicCodePage);
  wchar_t shown[256];
  int length = GetWindowTextW(label, shown, 256);
  if (length < 255 && wide == std::wstring(shown, static_cast<std::size_t>(length))) return;
  SetWindowTextW(label, wide.c_str());
}

Image createImage(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (bitmap == nullptr) return 0;
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bitmap);
  backend.images[++backend.lastImage] = {bitmap, dc, static_cast<uint32_t*>(pixels), width, height};
  return backend.lastImage;
}

void fillRectangle(Image image, Rect rect, Color color) {
  const ImageData* data = findImage(image);
  if (data == nullptr) return;
  int left = std::max(rect.x, 0);
  int right = std::min(rect.x + rect.width, data->width);
  int top = std::max(rect.y, 0);
  int bottom = std::min(rect.y + rect.height, data->height);
  uint32_t pixel = (uint32_t{color.red} << 16) | (uint32_t{color.green} << 8) | color.blue;
  for (int y = top; y < bottom; ++y) {
    uint32_t* row = data->pixels + y * data->width;
    std::fill(row + left, row + right, pixel);
  }
}

void freeImage(Image image) {
  auto found = backend.images.find(image);
  if (found == backend.images.end()) return;
  DeleteDC(found->second.dc);
  DeleteObject(found->second.bitmap);
  backend.images.erase(found);
}

void createPictureCell(int id, int x, int y, Image image) {
  const ImageData* data = findImage(image);
  if (data == nullptr) return;
  createChild(L"STATIC", id, {x, y, 0, 0}, SS_OWNERDRAW, "");
  backend.placements[id] = {{x, y, 0, 0}, true};
  backend.cellImages[id] = image;
  placeControl(control(id), backend.placements[id], data);
}

void setPictureCellImage(int id, Image image) {
  HWND cell = control(id);
  auto placement = backend.placements.find(id);
  const ImageData* data = findImage(image);
  if (cell == nullptr || placement == backend.placements.end() || data == nullptr) return;
  backend.cellImages[id] = image;
  placeControl(cell, placement->second, data);
  InvalidateRect(cell, nullptr, FALSE);
}

// Copies the image straight to the screen; a paint message for it costs twice as much under Wine.
// Repaints the system asks for still go through WM_DRAWITEM.
void refreshPictureCell(int id, Rect region) {
  HWND cell = control(id);
  const ImageData* image = imageOfCell(id);
  if (cell == nullptr || image == nullptr) return;
  RECT part{region.x, region.y, region.x + region.width, region.y + region.height};
  const RECT whole = wholeImage(*image);
  if (!IntersectRect(&part, &part, &whole)) return;
  HDC dc = GetDC(cell);
  copyImage(dc, *image, part);
  ReleaseDC(cell, dc);
}

std::string clipboardText() {
  if (!OpenClipboard(backend.mainWindow)) return {};
  std::string text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

std::string chooseFileToOpen(const OpenFileDialog& dialog) {
  std::string filter = dialog.filterDescription + '\0' + dialog.filterPattern + '\0' + '\0';
  char fileName[kFileNameBufferSize] = {};
  if (dialog.suggestedFile.size() < kFileNameBufferSize) dialog.suggestedFile.copy(fileName, sizeof fileName - 1);
  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = backend.mainWindow;
  request.lpstrFilter = filter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = fileName;
  request.nMaxFile = sizeof fileName;
  request.lpstrTitle = dialog.title.c_str();
  request.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&request)) return {};
  return fileName;
}

void startTimer(int id, int periodMs, std::function<void()> callback) {
  backend.timerCallback = std::move(callback);
  SetTimer(backend.mainWindow, static_cast<UINT_PTR>(id), static_cast<UINT>(periodMs), onTimer);
}

Event waitEvent() {
  if (backend.pendingEvents.empty() && !dispatchNextMessage()) return {EventKind::CloseRequest, 0};
  if (backend.pendingEvents.empty()) return {EventKind::Other, 0};
  Event event = backend.pendingEvents.front();
  backend.pendingEvents.pop_front();
  return event;
}

}  // namespace toolkit
