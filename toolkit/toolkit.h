// The thin GUI layer the player is written against. One backend implements it per desktop
// (toolkit/win32 now); nothing here names a platform type.
//
// Texts shown in the window (captions, label texts) are byte strings in Windows-1251. File names
// and clipboard text are byte strings in the system's own code page and pass through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace toolkit {

struct Rect {
  int x;
  int y;
  int width;
  int height;
};

struct Color {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  bool operator==(const Color& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
};

enum class EventKind {
  Other,
  Control,
  CloseRequest,
  FileDropped,   // a file was dropped on the window (the first, when several were)
  MediaCommand,  // a media key, while the window has the focus or held for the whole desktop
  DpiChanged,    // the window moved to a display of another DPI and has been laid out again
};

enum class MediaCommand { PlayPause, Play, Pause, Stop };

struct Event {
  EventKind kind;
  int controlId = 0;                              // for EventKind::Control
  std::string fileName{};                         // for EventKind::FileDropped, as the dialog gives it
  MediaCommand media = MediaCommand::PlayPause;  // for EventKind::MediaCommand
};

// An off-screen image; 0 is none.
using Image = int;

// The open-file dialog's buffer in bytes, with the terminating NUL: a suggested file or a chosen
// path must be shorter to fit.
constexpr std::size_t kFileNameBufferSize = 260;

struct OpenFileDialog {
  std::string title;
  std::string suggestedFile;
  std::string filterDescription;
  std::string filterPattern;
};

bool setUp();

// The one top-level window: fixed size, caption, system menu and close box, button-face
// background; (screenX, screenY) is its outer frame's top-left corner.
bool openMainWindow(const std::string& caption, int screenX, int screenY, int clientWidth,
                    int clientHeight);
void destroyMainWindow();
// The window's background colour, as the screen shows it.
Color windowBackground();

// Positions and sizes of the window's client area and of its controls are given at 96 DPI; the
// toolkit scales each by the window's DPI / 96 (rounding halves up) and lays them out again when
// the DPI changes. Images are in the display's own pixels.
int windowDpi();  // 96 when the system cannot tell
constexpr int kBaseDpi = 96;
// value (at 96 DPI, not negative) at dpi, rounded half up.
constexpr int scaleToDpi(int value, int dpi) { return (value * dpi + kBaseDpi / 2) / kBaseDpi; }

// Controls take the keyboard focus (Tab, Shift+Tab) in the order they are created.
void createPushButton(int id, Rect rect, const std::string& caption);
void createSlider(int id, Rect rect, int minimum, int maximum);  // horizontal, with tick marks
void setSliderPosition(int id, int position);                    // raises no control event
int sliderPosition(int id);
void createLabel(int id, Rect rect, const std::string& text);  // left-aligned, takes no focus
void setLabelText(int id, const std::string& text);

// Images are created black. Filled rectangles cover [x, x + width) by [y, y + height), clipped
// to the image.
Image createImage(int width, int height);
void fillRectangle(Image image, Rect rect, Color color);
void freeImage(Image image);
// A picture cell takes the size of its image and shows it; refresh repaints the part of it within
// region (in the image's pixels) once, now.
void createPictureCell(int id, int x, int y, Image image);
// The cell shows image from now on, at image's size, and repaints.
void setPictureCellImage(int id, Image image);
void refreshPictureCell(int id, Rect region);

// Empty when the clipboard cannot be opened or holds no text.
std::string clipboardText();
// Modal to the main window. Returns the chosen path, or empty when cancelled or when the path
// does not fit the dialog's buffer.
std::string chooseFileToOpen(const OpenFileDialog& dialog);

// The callback runs on the GUI thread whenever it dispatches messages (also inside modal dialogs).
void startTimer(int id, int periodMs, std::function<void()> callback);

// Blocks until the thread has taken and dispatched one message, then reports it. An event the
// toolkit queued while dispatching (a control event, the close request) is returned by the next
// wait without waiting for a message.
Event waitEvent();

}  // namespace toolkit
