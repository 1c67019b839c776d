// Tracker modules (MOD, S3M, XM, IT, MPTM and the rest libopenmpt reads), rendered in stereo at
// 48 kHz with libopenmpt's default interpolation; the playback layer resamples to the device.
#include <libopenmpt/libopenmpt.h>

#include <string>

#include "base/text_1251.h"
#include "decoders.h"
#include "in_memory_input.h"
#include "queued_data_source.h"

namespace audioengine {
namespace {

constexpr int kRenderRate = 48000;
// 10 ms, as openmpt123 renders: some modules sound slightly different in other steps.
constexpr std::size_t kFramesPerPiece = kRenderRate / 100;

class ModuleDataSource : public QueuedDataSource {
 public:
  ~ModuleDataSource() override {
    if (module_ != nullptr) openmpt_module_destroy(module_);
  }

  bool open(ByteSource& bytes, TagCollector& tags) {
    // libopenmpt reads a stream it cannot seek to its end before loading, and takes what a header
    // claims from a file: it is handed the file in memory.
    const std::string module = readInMemory(bytes);
    module_ = openmpt_module_create_from_memory2(module.data(), module.size(), openmpt_log_func_silent, nullptr,
                                                 openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    if (module_ == nullptr) return false;
    // The whole file: a module's later subsongs (reached by no jump from the first) play after it.
    openmpt_module_select_subsong(module_, -1);
    if (!start()) return false;
    addText(tags, tag_names::kTitle, "title");
    addText(tags, tag_names::kArtist, "artist");
    addText(tags, tag_names::kYear, "date");
    addText(tags, tag_names::kComment, "message");
    addText(tags, "TRACKER", "tracker");
    addText(tags, "FORMAT", "type_long");
    return true;
  }

 protected:
  bool decodePiece(Piece& piece) override {
    piece.sampleRate = kRenderRate;
    piece.channels = 2;
    piece.samples.resize(kFramesPerPiece * 2);
    const std::size_t frames =
        openmpt_module_read_interleaved_float_stereo(module_, kRenderRate, kFramesPerPiece, piece.samples.data());
    piece.samples.resize(frames * 2);
    return frames > 0;
  }

 private:
  void addText(TagCollector& tags, const char* name, const char* key) const {
    const char* text = openmpt_module_get_metadata(module_, key);
    if (text == nullptr) return;
    tags.add(TagType::Unknown, name, utf8To1251(text));
    openmpt_free_string(text);
  }

  openmpt_module* module_ = nullptr;
};

}  // namespace

std::unique_ptr<DataSource> openModule(ByteSource& bytes, TagCollector& tags) {
  auto source = std::make_unique<ModuleDataSource>();
  if (!source->open(bytes, tags)) return nullptr;
  return source;
}

}  // namespace audioengine
