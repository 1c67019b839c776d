// A toolkit backend for tests: records what the player creates and draws, and plays back a
// scripted list of events.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "toolkit.h"

namespace fake_toolkit {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<toolkit::Color> pixels;  // row by row
  toolkit::Color at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

struct Control {
  std::string kind;  // "button", "slider", "label", "picture"
  int id = 0;
  toolkit::Rect rect{};
  std::string text;
  int minimum = 0;
  int maximum = 0;
  int position = 0;
  toolkit::Image image = 0;
  int refreshes = 0;  // pictures: copies to the screen
  toolkit::Rect lastRefresh{};  // pictures: the part the last copy took
  Image screen;                 // pictures: what the screen shows, as of the last repaint or copy
  int textSets = 0;   // labels: calls to setLabelText
};

struct World {
  // Toolkit actions as "toolkit ..." lines; the fake engine may add its calls here too.
  std::vector<std::string> journal;
  bool windowOpens = true;
  bool windowOpen = false;
  std::string windowCaption;
  toolkit::Rect windowPlacement{};  // outer frame's corner and client size
  toolkit::Color background{245, 245, 245};
  int dpi = toolkit::kBaseDpi;  // what windowDpi reports
  std::vector<Control> controls;  // in creation order
  std::map<toolkit::Image, Image> images;
  std::string clipboard;
  std::vector<toolkit::OpenFileDialog> dialogsShown;
  std::string dialogResult;
  std::function<void()> timer;
  int timerId = -1;
  int timerPeriodMs = 0;
  // What the waits return in turn; once it is empty, the close request.
  std::deque<toolkit::Event> events;
  // Runs at every wait before it returns, as a message dispatch would (e.g. a timer tick).
  std::function<void()> duringWait;
};

World& world();
void reset();
Control* control(int id);

toolkit::Event controlEvent(int id);
toolkit::Event otherEvent();
toolkit::Event dropEvent(const std::string& fileName);
toolkit::Event mediaEvent(toolkit::MediaCommand command);
toolkit::Event dpiChangedEvent();

}  // namespace fake_toolkit
