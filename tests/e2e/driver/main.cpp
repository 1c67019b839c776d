// zvonlet_driver: drives the player's window from another process under Wine and prints what it
// sees as one JSON object per line.
//
//   zvonlet_driver.exe [--image NAME] [--wait MS] COMMAND ARGS... [-- COMMAND ARGS...]...
//
// Commands run in order; the first failing one prints {"error": ...} and ends the run with exit
// code 1. Every wait is bounded. Commands (ids are control ids, times are milliseconds):
//   window                      the main window: caption, client size, frame, client origin, style
//   top-level                   every top-level window of the session (to explain a missing one)
//   controls                    one line per child control of the main window
//   text ID | slider ID         a control's text | a slider's range and position
//   wait-text ID TEXT MS        waits until the control's text equals TEXT
//   wait-slider ID POS MS       waits until the slider's position is POS
//   click ID                    BM_CLICK, for buttons whose handler returns at once
//   timed-click ID              BM_CLICK, reporting the wall-clock time just before it
//                               (microseconds since 1970: the clock Python's time.time() reads)
//   post-click ID               posts WM_COMMAND(ID, BN_CLICKED): for buttons that open a modal dialog
//   slide ID POS                sets the slider and sends the notifications of a drag ending at POS
//                               (reports how many it sent)
//   dialog MS                   waits for the open-file dialog and reports its caption and file field
//   dialog-accept PATH MS       types PATH into the dialog's file field and presses Open
//   dialog-cancel MS            presses Cancel
//   focus ID | focused          gives the control the keyboard focus | reports the focused control
//   tab COUNT [back]            presses Tab (Shift+Tab with back) COUNT times, reporting each focus
//   minimize MS | restore MS    and waits until the window is (not) iconic
//   clipboard TEXT              puts TEXT on the clipboard as Unicode text
//   close                       posts WM_CLOSE to the main window
//   wait-gone MS                waits until the main window no longer exists
//   handles                     how many handles the main window's process holds open
//   drop PATH...                posts WM_DROPFILES with the paths in an HDROP in the player's
//                               memory, as the shell delivers a drop
//   app-command NAME            sends WM_APPCOMMAND: play-pause, play, pause or stop (a media key)
//   hot-key-free NAME           whether this process could take the media key play-pause or stop
//                               for the desktop (it lets it go at once)
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "json_line.h"
#include "process_handles.h"
#include "target_windows.h"

namespace {

constexpr UINT kMessageTimeoutMs = 3000;
// The slider notifications Wine's trackbar sends its parent for a mouse drag that ends at a
// position: thumb track, thumb position, end of tracking twice (button up, capture lost).
constexpr WORD kDragNotifications[] = {TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK, TB_ENDTRACK};

struct Failure {
  std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

int number(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') fail("not a number: " + text);
  return static_cast<int>(value);
}

class Session {
 public:
  Session(std::wstring imageName, DWORD waitMs) : imageName_(std::move(imageName)), waitMs_(waitMs) {}

  HWND mainWindow() {
    if (main_ != nullptr && IsWindow(main_)) return main_;
    if (!waitFor(waitMs_, [&] { return (main_ = findMainWindow(imageName_)) != nullptr; }))
      fail("no main window of " + toUtf8(imageName_));
    return main_;
  }

  HWND control(int id) {
    HWND child = findChild(mainWindow(), id);
    if (child == nullptr) fail("no control with id " + std::to_string(id));
    return child;
  }

  DWORD guiThread() { return GetWindowThreadProcessId(mainWindow(), nullptr); }

  HWND focus() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(guiThread(), &info)) fail("GetGUIThreadInfo failed");
    return info.hwndFocus;
  }

  HWND dialog(DWORD timeoutMs) {
    HWND found = nullptr;
    if (!waitFor(timeoutMs, [&] { return (found = findOwnedDialog(mainWindow())) != nullptr; }))
      fail("no open-file dialog");
    return found;
  }

  const std::wstring& imageName() const { return imageName_; }

 private:
  std::wstring imageName_;
  DWORD waitMs_;
  HWND main_ = nullptr;
};

LRESULT sendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result))
    fail("message " + std::to_string(message) + " not answered");
  return static_cast<LRESULT>(result);
}

std::vector<int> rectList(const RECT& rect) {
  return {static_cast<int>(rect.left), static_cast<int>(rect.top), static_cast<int>(rect.right - rect.left),
          static_cast<int>(rect.bottom - rect.top)};
}

std::vector<int> rgbOf(COLORREF color) { return {GetRValue(color), GetGValue(color), GetBValue(color)}; }

void printFocus(const char* label, int step, HWND focus) {
  JsonLine line;
  line.field("event", label).field("step", step);
  line.field("id", focus ? GetDlgCtrlID(focus) : -1).field("class", focus ? toUtf8(classOf(focus)) : "");
  line.print();
}

void sendTab(bool back) {
  std::vector<INPUT> inputs;
  auto key = [&](WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  };
  if (back) key(VK_SHIFT, false);
  key(VK_TAB, false);
  key(VK_TAB, true);
  if (back) key(VK_SHIFT, true);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

using Args = std::vector<std::string>;
struct Command {
  size_t minArgs;
  std::function<void(Session&, const Args&)> run;
};

void window(Session& session, const Args&) {
  HWND main = session.mainWindow();
  RECT frame, client;
  GetWindowRect(main, &frame);
  GetClientRect(main, &client);
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  DWORD processId = 0;
  const DWORD threadId = GetWindowThreadProcessId(main, &processId);
  JsonLine line;
  line.field("event", "window").field("hwnd", static_cast<long long>(reinterpret_cast<UINT_PTR>(main)));
  line.field("caption", toUtf8(textOf(main))).field("class", toUtf8(classOf(main)));
  line.field("unicode", IsWindowUnicode(main) != 0);
  line.field("frame", rectList(frame)).field("client", rectList(client));
  line.field("clientOrigin", std::vector<int>{static_cast<int>(origin.x), static_cast<int>(origin.y)});
  line.field("style", static_cast<unsigned long>(GetWindowLongW(main, GWL_STYLE)));
  line.field("exStyle", static_cast<unsigned long>(GetWindowLongW(main, GWL_EXSTYLE)));
  line.field("iconic", IsIconic(main) != 0).field("visible", IsWindowVisible(main) != 0);
  line.field("pid", static_cast<unsigned long>(processId)).field("tid", static_cast<unsigned long>(threadId));
  line.field("buttonFace", rgbOf(GetSysColor(COLOR_BTNFACE))).field("ansiCodePage", static_cast<int>(GetACP()));
  line.print();
}

BOOL CALLBACK printTopLevel(HWND window, LPARAM) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  JsonLine line;
  line.field("event", "topLevel").field("class", toUtf8(classOf(window))).field("caption", toUtf8(textOf(window)));
  line.field("pid", static_cast<unsigned long>(processId)).field("visible", IsWindowVisible(window) != 0);
  line.field("owned", GetWindow(window, GW_OWNER) != nullptr).print();
  return TRUE;
}

void topLevel(Session&, const Args&) { EnumWindows(printTopLevel, 0); }

void controls(Session& session, const Args&) {
  for (HWND child : childWindows(session.mainWindow())) {
    const std::wstring className = classOf(child);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    JsonLine line;
    line.field("event", "control").field("id", GetDlgCtrlID(child)).field("class", toUtf8(className));
    line.field("rect", rectList(rectInParentClient(child))).field("text", toUtf8(textOf(child)));
    line.field("style", static_cast<unsigned long>(style));
    line.field("tabStop", (style & WS_TABSTOP) != 0).field("visible", IsWindowVisible(child) != 0);
    line.field("enabled", IsWindowEnabled(child) != 0);
    if (className == TRACKBAR_CLASSW) {
      line.field("range", std::vector<int>{static_cast<int>(sendBounded(child, TBM_GETRANGEMIN, 0, 0)),
                                           static_cast<int>(sendBounded(child, TBM_GETRANGEMAX, 0, 0))});
      line.field("pos", static_cast<int>(sendBounded(child, TBM_GETPOS, 0, 0)));
      line.field("numTics", static_cast<int>(sendBounded(child, TBM_GETNUMTICS, 0, 0)));
    }
    line.print();
  }
}

void text(Session& session, const Args& args) {
  const int id = number(args[0]);
  JsonLine().field("event", "text").field("id", id).field("text", toUtf8(textOf(session.control(id)))).print();
}

void waitText(Session& session, const Args& args) {
  HWND control = session.control(number(args[0]));
  const std::wstring wanted = fromUtf8(args[1]);
  std::wstring seen;
  const bool matched = waitFor(number(args[2]), [&] { return (seen = textOf(control)) == wanted; });
  JsonLine line;
  line.field("event", "text").field("id", number(args[0])).field("text", toUtf8(seen));
  line.field("matched", matched).print();
}

void slider(Session& session, const Args& args) {
  HWND control = session.control(number(args[0]));
  JsonLine line;
  line.field("event", "slider").field("id", number(args[0]));
  line.field("range", std::vector<int>{static_cast<int>(sendBounded(control, TBM_GETRANGEMIN, 0, 0)),
                                       static_cast<int>(sendBounded(control, TBM_GETRANGEMAX, 0, 0))});
  line.field("pos", static_cast<int>(sendBounded(control, TBM_GETPOS, 0, 0)));
  line.print();
}

void waitSlider(Session& session, const Args& args) {
  HWND control = session.control(number(args[0]));
  const int wanted = number(args[1]);
  int seen = -1;
  const bool matched = waitFor(number(args[2]), [&] {
    return (seen = static_cast<int>(sendBounded(control, TBM_GETPOS, 0, 0))) == wanted;
  });
  JsonLine().field("event", "slider").field("id", number(args[0])).field("pos", seen).field("matched", matched).print();
}

void click(Session& session, const Args& args) {
  sendBounded(session.control(number(args[0])), BM_CLICK, 0, 0);
  JsonLine().field("event", "clicked").field("id", number(args[0])).print();
}

long long unixMicroseconds() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const long long ticks = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr long long kTicksFrom1601To1970 = 116444736000000000LL;
  return (ticks - kTicksFrom1601To1970) / 10;
}

void timedClick(Session& session, const Args& args) {
  HWND button = session.control(number(args[0]));
  const long long before = unixMicroseconds();
  sendBounded(button, BM_CLICK, 0, 0);
  JsonLine().field("event", "clicked").field("id", number(args[0])).field("atUs", before).print();
}

void postClick(Session& session, const Args& args) {
  const int id = number(args[0]);
  HWND button = session.control(id);
  if (!PostMessageW(session.mainWindow(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)))
    fail("PostMessage failed");
  JsonLine().field("event", "posted").field("id", id).print();
}

void slide(Session& session, const Args& args) {
  const int id = number(args[0]);
  const int position = number(args[1]);
  HWND control = session.control(id);
  sendBounded(control, TBM_SETPOS, TRUE, position);
  for (WORD code : kDragNotifications) {
    const WORD shown = (code == TB_ENDTRACK) ? 0 : static_cast<WORD>(position);
    sendBounded(session.mainWindow(), WM_HSCROLL, MAKEWPARAM(code, shown), reinterpret_cast<LPARAM>(control));
  }
  JsonLine line;
  line.field("event", "slid").field("id", id).field("pos", static_cast<int>(sendBounded(control, TBM_GETPOS, 0, 0)));
  line.field("notifications", static_cast<int>(std::size(kDragNotifications))).print();
}

HWND fileNameField(HWND dialog) {
  HWND field = findDescendant(dialog, 1148, L"Edit");
  if (field == nullptr) fail("the dialog has no file-name field");
  return field;
}

void dialog(Session& session, const Args& args) {
  HWND found = session.dialog(number(args[0]));
  JsonLine line;
  line.field("event", "dialog").field("caption", toUtf8(textOf(found)));
  line.field("fileName", toUtf8(textOf(fileNameField(found)))).print();
}

void pressDialogButton(HWND dialog, int buttonId, DWORD timeoutMs) {
  HWND button = findDescendant(dialog, buttonId, L"Button");
  if (button == nullptr) fail("the dialog has no button " + std::to_string(buttonId));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  const bool closed = waitFor(timeoutMs, [&] { return !IsWindow(dialog); });
  HWND complaint = closed ? nullptr : findOwnedDialog(dialog);
  JsonLine line;
  line.field("event", "dialogClosed").field("closed", closed);
  if (complaint != nullptr) line.field("messageBox", toUtf8(textOf(complaint)));
  line.print();
}

void dialogAccept(Session& session, const Args& args) {
  const DWORD timeoutMs = number(args[1]);
  HWND found = session.dialog(timeoutMs);
  if (!setTextOf(fileNameField(found), fromUtf8(args[0]))) fail("could not type the file name");
  pressDialogButton(found, IDOK, timeoutMs);
}

void dialogCancel(Session& session, const Args& args) {
  const DWORD timeoutMs = number(args[0]);
  pressDialogButton(session.dialog(timeoutMs), IDCANCEL, timeoutMs);
}

void focus(Session& session, const Args& args) {
  HWND control = session.control(number(args[0]));
  const DWORD ours = GetCurrentThreadId();
  const DWORD theirs = session.guiThread();
  SetForegroundWindow(session.mainWindow());
  AttachThreadInput(ours, theirs, TRUE);
  SetFocus(control);
  AttachThreadInput(ours, theirs, FALSE);
  waitFor(2000, [&] { return session.focus() == control; });
  printFocus("focus", 0, session.focus());
}

void focused(Session& session, const Args&) { printFocus("focus", 0, session.focus()); }

void tab(Session& session, const Args& args) {
  const int count = number(args[0]);
  const bool back = args.size() > 1 && args[1] == "back";
  SetForegroundWindow(session.mainWindow());
  for (int step = 1; step <= count; ++step) {
    HWND before = session.focus();
    sendTab(back);
    waitFor(2000, [&] { return session.focus() != before; });
    printFocus("focus", step, session.focus());
  }
}

void showAndWait(Session& session, int command, bool iconic, DWORD timeoutMs) {
  HWND main = session.mainWindow();
  ShowWindowAsync(main, command);
  const bool reached = waitFor(timeoutMs, [&] { return (IsIconic(main) != 0) == iconic; });
  JsonLine().field("event", "shown").field("iconic", IsIconic(main) != 0).field("reached", reached).print();
}

void minimize(Session& session, const Args& args) { showAndWait(session, SW_MINIMIZE, true, number(args[0])); }
void restore(Session& session, const Args& args) { showAndWait(session, SW_RESTORE, false, number(args[0])); }

void clipboard(Session&, const Args& args) {
  const std::wstring text = fromUtf8(args[0]);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (memory == nullptr) fail("GlobalAlloc failed");
  std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  if (!waitFor(2000, [] { return OpenClipboard(nullptr) != 0; })) fail("clipboard busy");
  EmptyClipboard();
  const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  if (!set) fail("SetClipboardData failed");
  JsonLine().field("event", "clipboard").field("text", args[0]).print();
}

void close(Session& session, const Args&) {
  PostMessageW(session.mainWindow(), WM_CLOSE, 0, 0);
  JsonLine().field("event", "closeRequested").print();
}

void waitGone(Session& session, const Args& args) {
  const bool gone = waitFor(number(args[0]), [&] { return findMainWindow(session.imageName()) == nullptr; });
  JsonLine().field("event", "gone").field("gone", gone).print();
}

void handles(Session& session, const Args&) {
  DWORD processId = 0;
  GetWindowThreadProcessId(session.mainWindow(), &processId);
  const long count = openHandleCount(processId);
  if (count < 0) fail("the system handle table cannot be read");
  JsonLine line;
  line.field("event", "handles").field("pid", static_cast<unsigned long>(processId));
  line.field("count", static_cast<long long>(count)).print();
}

// An HDROP as the shell hands one over: DROPFILES and the wide names, each NUL-terminated, then
// one more NUL, in memory of the receiving process, which frees it with DragFinish. The shell
// makes it there; Wine passes a posted message's handle on unchanged, so the block built here is
// copied into the player's address space and its address (a fixed block's handle) is posted.
void drop(Session& session, const Args& args) {
  std::wstring names;
  for (const std::string& path : args) names += fromUtf8(path) + L'\0';
  names += L'\0';
  const SIZE_T bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GPTR, bytes);
  if (block == nullptr) fail("GlobalAlloc failed");
  auto* header = static_cast<DROPFILES*>(block);
  header->pFiles = sizeof(DROPFILES);
  header->pt = {20, 20};
  header->fNC = FALSE;
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));

  HWND main = session.mainWindow();
  DWORD processId = 0;
  GetWindowThreadProcessId(main, &processId);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
  if (process == nullptr) fail("OpenProcess failed");
  void* there = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const bool copied = there != nullptr && WriteProcessMemory(process, there, block, bytes, nullptr);
  CloseHandle(process);
  GlobalFree(block);
  if (!copied) fail("could not copy the drop into the player");
  if (!PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(there), 0)) fail("PostMessage failed");
  JsonLine().field("event", "dropped").field("files", static_cast<int>(args.size())).print();
}

const std::map<std::string, int>& appCommands() {
  static const std::map<std::string, int> table = {{"play-pause", APPCOMMAND_MEDIA_PLAY_PAUSE},
                                                   {"play", APPCOMMAND_MEDIA_PLAY},
                                                   {"pause", APPCOMMAND_MEDIA_PAUSE},
                                                   {"stop", APPCOMMAND_MEDIA_STOP}};
  return table;
}

void appCommand(Session& session, const Args& args) {
  const auto found = appCommands().find(args[0]);
  if (found == appCommands().end()) fail("unknown app command " + args[0]);
  HWND main = session.mainWindow();
  // As DefWindowProc sends it for a media key: from the key, by the window that had the focus.
  const LRESULT handled = sendBounded(main, WM_APPCOMMAND, reinterpret_cast<WPARAM>(main),
                                      MAKELPARAM(0, found->second | FAPPCOMMAND_KEY));
  JsonLine().field("event", "appCommand").field("command", args[0]).field("handled", handled != 0).print();
}

void hotKeyFree(Session&, const Args& args) {
  const UINT key = args[0] == "play-pause" ? VK_MEDIA_PLAY_PAUSE : args[0] == "stop" ? VK_MEDIA_STOP : 0;
  if (key == 0) fail("unknown media key " + args[0]);
  const bool free = RegisterHotKey(nullptr, 1, 0, key) != 0;
  if (free) UnregisterHotKey(nullptr, 1);
  JsonLine().field("event", "hotKey").field("key", args[0]).field("free", free).print();
}

const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> table = {
      {"window", {0, window}},
      {"controls", {0, controls}},
      {"top-level", {0, topLevel}},
      {"text", {1, text}},
      {"wait-text", {3, waitText}},
      {"slider", {1, slider}},
      {"wait-slider", {3, waitSlider}},
      {"click", {1, click}},
      {"timed-click", {1, timedClick}},
      {"post-click", {1, postClick}},
      {"slide", {2, slide}},
      {"dialog", {1, dialog}},
      {"dialog-accept", {2, dialogAccept}},
      {"dialog-cancel", {1, dialogCancel}},
      {"focus", {1, focus}},
      {"focused", {0, focused}},
      {"tab", {1, tab}},
      {"minimize", {1, minimize}},
      {"restore", {1, restore}},
      {"clipboard", {1, clipboard}},
      {"close", {0, close}},
      {"wait-gone", {1, waitGone}},
      {"handles", {0, handles}},
      {"drop", {1, drop}},
      {"app-command", {1, appCommand}},
      {"hot-key-free", {1, hotKeyFree}},
  };
  return table;
}

std::vector<std::string> utf8Arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace

int main() {
  std::vector<std::string> args = utf8Arguments();
  std::wstring imageName = L"Zvonlet.exe";
  DWORD waitMs = 10000;
  size_t next = 0;
  try {
    while (next + 1 < args.size() && args[next].rfind("--", 0) == 0 && args[next] != "--") {
      if (args[next] == "--image") imageName = fromUtf8(args[next + 1]);
      else if (args[next] == "--wait") waitMs = number(args[next + 1]);
      else fail("unknown option " + args[next]);
      next += 2;
    }
    Session session(imageName, waitMs);
    while (next < args.size()) {
      const auto found = commands().find(args[next]);
      if (found == commands().end()) fail("unknown command " + args[next]);
      Args commandArgs;
      for (++next; next < args.size() && args[next] != "--"; ++next) commandArgs.push_back(args[next]);
      if (next < args.size()) ++next;
      if (commandArgs.size() < found->second.minArgs) fail("too few arguments for " + found->first);
      found->second.run(session, commandArgs);
    }
  } catch (const Failure& failure) {
    JsonLine().field("error", failure.message).print();
    return 1;
  }
  return 0;
}
