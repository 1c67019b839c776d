/*
 * Implements the toolkit functions in memory on a single World, which tests fill in beforehand and
 * inspect afterwards. The create functions append controls through add, and later calls look them
 * up by id, doing nothing to a control that is not there. Images live in a map under rising
 * handles. A picture cell holds both an image handle and its own copy of the pixels as last
 * painted, so drawing into an image reaches the cell only through a refresh or a new
 * setPictureCellImage.
 */
#include "fake_toolkit.h"

#include <algorithm>

namespace fake_toolkit {
namespace {

World current;
// Incremented before use, so the first image gets handle 1 and 0 is not handed out by createImage.
toolkit::Image lastImage = 0;

// The prefix tells these lines from the "engine " ones when fake_engine's journal is attached to
// the same vector.
void note(const std::string& action) { current.journal.push_back("toolkit " + action); }

// Returns the stored control rather than the local one, so the caller can set the fields that only
// its kind uses.
Control& add(std::string kind, int id, toolkit::Rect rect, std::string text) {
  note("create " + kind + " " + std::to_string(id));
  Control created;
  created.kind = std::move(kind);
  created.id = id;
  created.rect = rect;
  created.text = std::move(text);
  current.controls.push_back(created);
  return current.controls.back();
}

}  // namespace

World& world() { return current; }

// Assigns over the same World object, so a reference from world() stays usable, while pointers
// from control() do not.
void reset() {
  current = World{};
  lastImage = 0;
}

// When ids repeat, the control created first is found. The pointer leads into current.controls and
// ends when destroyMainWindow clears them.
Control* control(int id) {
  auto found = std::find_if(current.controls.begin(), current.controls.end(),
                            [id](const Control& c) { return c.id == id; });
  return found == current.controls.end() ? nullptr : &*found;
}

toolkit::Event controlEvent(int id) { return {toolkit::EventKind::Control, id}; }
toolkit::Event otherEvent() { return {toolkit::EventKind::Other, 0}; }
toolkit::Event dropEvent(const std::string& fileName) { return {toolkit::EventKind::FileDropped, 0, fileName}; }
toolkit::Event mediaEvent(toolkit::MediaCommand command) {
  toolkit::Event event{toolkit::EventKind::MediaCommand};
  event.media = command;
  return event;
}
toolkit::Event dpiChangedEvent() { return {toolkit::EventKind::DpiChanged}; }

}  // namespace fake_toolkit

namespace toolkit {

using fake_toolkit::current;
using fake_toolkit::note;

bool setUp() {
  note("setUp");
  return true;
}

bool openMainWindow(const std::string& caption, int screenX, int screenY, int clientWidth, int clientHeight) {
  note("openMainWindow");
  current.windowCaption = caption;
  current.windowPlacement = {screenX, screenY, clientWidth, clientHeight};
  // windowOpens is the outcome the test chose. Caption and placement are recorded even when it
  // makes the opening fail.
  current.windowOpen = current.windowOpens;
  return current.windowOpens;
}

void destroyMainWindow() {
  note("destroyMainWindow");
  current.windowOpen = false;
  // Images are left in the map until freeImage, so a test can still see which ones were not freed.
  current.controls.clear();
}

Color windowBackground() { return current.background; }

int windowDpi() { return current.dpi; }

void createPushButton(int id, Rect rect, const std::string& caption) { fake_toolkit::add("button", id, rect, caption); }

void createSlider(int id, Rect rect, int minimum, int maximum) {
  auto& slider = fake_toolkit::add("slider", id, rect, "");
  slider.minimum = minimum;
  slider.maximum = maximum;
}

void setSliderPosition(int id, int position) {
  if (auto* slider = fake_toolkit::control(id)) slider->position = position;
}

int sliderPosition(int id) {
  auto* slider = fake_toolkit::control(id);
  return slider ? slider->position : 0;
}

void createLabel(int id, Rect rect, const std::string& text) { fake_toolkit::add("label", id, rect, text); }

void setLabelText(int id, const std::string& text) {
  if (auto* label = fake_toolkit::control(id)) {
    label->text = text;
    // Counts sets that repeat the same text too, which lets a test notice needless updates.
    ++label->textSets;
  }
}

Image createImage(int width, int height) {
  note("createImage " + std::to_string(width) + "x" + std::to_string(height));
  fake_toolkit::Image& image = current.images[++fake_toolkit::lastImage];
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width * height), Color{0, 0, 0});
  return fake_toolkit::lastImage;
}

void fillRectangle(Image handle, Rect rect, Color color) {
  auto found = current.images.find(handle);
  if (found == current.images.end()) return;
  fake_toolkit::Image& image = found->second;
  // Clips the rectangle to the image: x = -2 with width 5 fills columns 0 to 2. Pixels are stored
  // row by row, so in an image 10 wide, x = 3, y = 2 is index 23.
  for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, image.height); ++y) {
    for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, image.width); ++x) {
      image.pixels[static_cast<std::size_t>(y * image.width + x)] = color;
    }
  }
}

void freeImage(Image image) {
  note("freeImage");
  current.images.erase(image);
}

void createPictureCell(int id, int x, int y, Image image) {
  Rect rect{x, y, 0, 0};
  auto found = current.images.find(image);
  // The cell takes its size from the image; with an unknown handle it stays 0 by 0 and has no
  // pixels copied.
  if (found != current.images.end()) rect = {x, y, found->second.width, found->second.height};
  fake_toolkit::Control& cell = fake_toolkit::add("picture", id, rect, "");
  cell.image = image;
  if (found != current.images.end()) cell.screen = found->second;
}

void setPictureCellImage(int id, Image image) {
  note("setPictureCellImage " + std::to_string(id));
  auto* cell = fake_toolkit::control(id);
  auto found = current.images.find(image);
  // The attempt is already in the journal, but an unknown cell or image changes nothing else.
  if (cell == nullptr || found == current.images.end()) return;
  cell->image = image;
  cell->rect.width = found->second.width;
  cell->rect.height = found->second.height;
  cell->screen = found->second;  // the cell repaints whole
}

void refreshPictureCell(int id, Rect region) {
  auto* cell = fake_toolkit::control(id);
  if (cell == nullptr) return;
  // Count and region are recorded as asked, before any clipping and even when the image has since
  // been freed.
  ++cell->refreshes;
  cell->lastRefresh = region;
  auto found = current.images.find(cell->image);
  if (found == current.images.end()) return;
  const fake_toolkit::Image& image = found->second;
  // Copies just the region, so anything drawn outside it stays missing from the screen copy. One
  // index serves both because screen was copied whole from this image when it was attached.
  for (int y = std::max(region.y, 0); y < std::min(region.y + region.height, image.height); ++y) {
    for (int x = std::max(region.x, 0); x < std::min(region.x + region.width, image.width); ++x) {
      const std::size_t at = static_cast<std::size_t>(y * image.width + x);
      cell->screen.pixels[at] = image.pixels[at];
    }
  }
}

std::string clipboardText() { return current.clipboard; }

std::string chooseFileToOpen(const OpenFileDialog& dialog) {
  note("chooseFileToOpen");
  current.dialogsShown.push_back(dialog);
  return current.dialogResult;
}

// The callback is only stored, for a test to call when it wants a tick. There is one slot, so a
// second start replaces the first.
void startTimer(int id, int periodMs, std::function<void()> callback) {
  note("startTimer");
  current.timerId = id;
  current.timerPeriodMs = periodMs;
  current.timer = std::move(callback);
}

Event waitEvent() {
  note("waitEvent");
  // Runs before the queue is checked, so the hook can add the very event this call returns.
  if (current.duringWait) current.duringWait();
  // An empty queue answers with a close request, so an event loop that ends on one finishes
  // instead of waiting forever.
  if (current.events.empty()) return {EventKind::CloseRequest, 0};
  Event event = current.events.front();
  current.events.pop_front();
  return event;
}

}  // namespace toolkit
