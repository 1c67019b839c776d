// Game music through openDataSource, against libgme itself rendering the same file natively: its
// own test files, a tone file of each other kind written here, a VGM whose tag is in Cyrillic,
// and a file of several tracks (an NSFE written here: a square wave whose pitch its track number
// sets) played track after track, each with its own title.
#include <gme/gme.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/text_1251.h"
#include "decoder_test_support.h"
#include "game_music_files.h"
#include "wav_builder.h"

namespace audioengine::testing {
namespace {

constexpr int kRate = 44100;
constexpr int kFadeSeconds = 8;  // libgme's fade, after a track's length
const char* const kLibraryFiles[] = {"test.nsf", "test.vgz"};

std::string gameMusicPath(const char* name) { return std::string(ZVONLET_TEST_GAME_MUSIC) + "/" + name; }

// The first frames of track 0 as libgme renders them, played as its own player does: faded
// from the track's play length on.
std::vector<float> renderWithLibgme(const std::string& file, std::size_t frames) {
  Music_Emu* emu = nullptr;
  if (gme_open_data(file.data(), static_cast<long>(file.size()), &emu, kRate) != nullptr) return {};
  gme_info_t* info = nullptr;
  gme_track_info(emu, &info, 0);
  gme_start_track(emu, 0);
  gme_set_fade(emu, info->play_length);
  gme_free_info(info);
  std::vector<short> rendered(frames * 2);
  gme_play(emu, static_cast<int>(rendered.size()), rendered.data());
  gme_delete(emu);
  std::vector<float> samples(rendered.size());
  for (std::size_t i = 0; i < rendered.size(); ++i) samples[i] = rendered[i] / 32768.0f;
  return samples;
}

std::vector<float> readSamples(DataSource& source, std::size_t samples) {
  std::vector<float> out(samples);
  std::size_t done = 0;
  while (done < samples) {
    const DecodedFrames got = source.read(out.data() + done, (samples - done) / 2);
    if (got.count == 0) break;
    done += got.count * 2;
  }
  out.resize(done);
  return out;
}

TEST(GameMusic, RendersLikeLibgme) {
  constexpr std::size_t kFrames = 3 * kRate;
  for (const char* name : kLibraryFiles) {
    const std::string file = readFile(gameMusicPath(name));
    const std::vector<float> reference = renderWithLibgme(file, kFrames);
    ASSERT_EQ(reference.size(), kFrames * 2) << name;
    EXPECT_GT(maxDifference(reference, std::vector<float>(reference.size())), 0.05f) << name << " is silent";
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      Opened opened = openBytes(file, delivery);
      ASSERT_NE(opened.source, nullptr) << name;
      EXPECT_EQ(opened.source->sampleRate(), kRate) << name;
      EXPECT_EQ(opened.source->channels(), 2) << name;
      const std::vector<float> got = readSamples(*opened.source, reference.size());
      ASSERT_EQ(got.size(), reference.size()) << name;
      EXPECT_EQ(maxDifference(got, reference), 0.0f) << name;
    }
  }
}

// libgme renders in pieces of its own size: reads smaller, larger and across them join up with
// nothing lost or repeated, and a read of nothing neither writes nor ends the stream.
TEST(GameMusic, ReadsOfAnySizeJoinUp) {
  const std::string file = readFile(gameMusicPath("test.nsf"));
  constexpr std::size_t kFrames = 2 * kRate;
  const std::vector<float> reference = renderWithLibgme(file, kFrames);
  ASSERT_EQ(reference.size(), kFrames * 2);
  Opened opened = openBytes(file, Delivery::File);
  ASSERT_NE(opened.source, nullptr);
  std::vector<float> got(kFrames * 2, 2.0f);
  const std::size_t sizes[] = {0, 1, 1000, 4095, 4097, 9000};
  for (std::size_t done = 0, i = 0; done < kFrames; ++i) {
    const std::size_t size = std::min(sizes[i % std::size(sizes)], kFrames - done);
    const DecodedFrames read = opened.source->read(got.data() + done * 2, size);
    ASSERT_EQ(read.count, size) << "read " << i;
    ASSERT_FALSE(read.ended) << "read " << i;
    done += read.count;
  }
  EXPECT_EQ(maxDifference(got, reference), 0.0f);
}

TEST(GameMusic, TheFilesOwnFieldsAreTags) {
  Opened nsf = openBytes(readFile(gameMusicPath("test.nsf")), Delivery::File);
  ASSERT_NE(nsf.source, nullptr);
  // An NSF names its game, not its songs: the game is the title too.
  EXPECT_EQ(tagsOf(*nsf.tags), (std::vector<TagRecord>{{TagType::Unknown, "TITLE", "Tetris (GB)"},
                                                       {TagType::Unknown, "ARTIST", ""},
                                                       {TagType::Unknown, "ALBUM", "Tetris (GB)"},
                                                       {TagType::Unknown, "COPYRIGHT", "Nintendo"},
                                                       {TagType::Unknown, "SYSTEM", "Nintendo NES"}}));
  Opened vgz = openBytes(readFile(gameMusicPath("test.vgz")), Delivery::File);
  ASSERT_NE(vgz.source, nullptr);
  EXPECT_EQ(tagsOf(*vgz.tags), (std::vector<TagRecord>{{TagType::Unknown, "TITLE", "Blast Processing Power"},
                                                       {TagType::Unknown, "ARTIST", "Ivan YO"},
                                                       {TagType::Unknown, "SYSTEM", "Sega Mega Drive / Genesis"},
                                                       {TagType::Unknown, "DUMPER", "Delek's DefleMask Tracker"}}));
}

std::string chunk(const std::string& tag, const std::string& body) {
  return le32(static_cast<uint32_t>(body.size())) + tag + body;
}

// Texts as NSFE keeps them, each ending in a NUL.
std::string nulTerminated(std::initializer_list<const char*> texts) {
  std::string out;
  for (const char* text : texts) out += std::string(text) + '\0';
  return out;
}

// An NSFE whose program loads at $8000 and starts there with the track number in A; chunks: its
// optional ones.
std::string nsfe(const std::string& program, uint16_t playAddress, char tracks, const std::string& chunks) {
  const std::string info = std::string("\x00\x80\x00\x80", 4) + static_cast<char>(playAddress & 0xFF) +
                           static_cast<char>(playAddress >> 8) + std::string("\x00\x00", 2) + tracks + '\0' +
                           std::string(6, '\0');
  return "NSFE" + chunk("INFO", info) + chunk("DATA", program) + chunks + chunk("NEND", "");
}

// Two tracks: the init routine starts the first pulse channel at a period that the track number
// picks from a table (440 and 662 Hz), the play routine does nothing. lengths and fades: each
// track's in milliseconds (fewer than the tracks: the rest have none).
std::string twoTrackNsfe(const std::vector<int32_t>& lengths, const std::vector<int32_t>& fades = {}) {
  const unsigned char code[] = {
      0xAA,                                // TAX: the track number
      0xA9, 0x01, 0x8D, 0x15, 0x40,        // the first pulse channel on
      0xA9, 0xBF, 0x8D, 0x00, 0x40,        // half duty, constant full volume
      0xA9, 0x08, 0x8D, 0x01, 0x40,        // no sweep
      0xBD, 0x20, 0x80, 0x8D, 0x02, 0x40,  // the period's low byte from the table at $8020
      0xBD, 0x22, 0x80, 0x8D, 0x03, 0x40,  // its high byte from $8022
      0x60,                                // RTS
      0x60};                               // the play routine at $801D: RTS
  std::string program(reinterpret_cast<const char*>(code), sizeof code);
  program.resize(0x20, '\0');
  program += std::string("\xFD\xA8\x00\x00", 4);  // periods 253 and 168: 1789773 / 16 / (period + 1) Hz
  const auto each = [](const std::vector<int32_t>& values) {
    std::string out;
    for (int32_t value : values) out += le32(static_cast<uint32_t>(value));
    return out;
  };
  return nsfe(program, 0x801D, 2,
              chunk("auth", nulTerminated({"Звон", "Кино", "(c) 1988", "Zvonlet"})) + chunk("time", each(lengths)) +
                  (fades.empty() ? "" : chunk("fade", each(fades))) +
                  chunk("tlbl", nulTerminated({"Первая", "Вторая"})));
}

// The left channel's pitch over [from, to) seconds, by its rising zero crossings.
double pitchAt(const std::vector<float>& stereo, double from, double to) {
  int crossings = 0;
  for (std::size_t i = static_cast<std::size_t>(from * kRate) + 1; i < static_cast<std::size_t>(to * kRate); ++i) {
    if (stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0) ++crossings;
  }
  return crossings / (to - from);
}

double levelAt(const std::vector<float>& stereo, double from, double to) {
  double sum = 0;
  const auto first = static_cast<std::size_t>(from * kRate), last = static_cast<std::size_t>(to * kRate);
  for (std::size_t i = first; i < last; ++i) sum += double{stereo[2 * i]} * stereo[2 * i];
  return std::sqrt(sum / static_cast<double>(last - first));
}

TEST(GameMusic, EveryTrackPlaysInTurnWithItsOwnTags) {
  // The second track gives no length: it plays libgme's default of 150 s.
  Opened opened = openBytes(twoTrackNsfe({1000}), Delivery::File);
  ASSERT_NE(opened.source, nullptr);
  EXPECT_EQ(tagsOf(*opened.tags), (std::vector<TagRecord>{{TagType::Unknown, "TITLE", utf8To1251("Первая")},
                                                          {TagType::Unknown, "ARTIST", utf8To1251("Кино")},
                                                          {TagType::Unknown, "ALBUM", utf8To1251("Звон")},
                                                          {TagType::Unknown, "TRACK", "1/2"},
                                                          {TagType::Unknown, "COPYRIGHT", "(c) 1988"},
                                                          {TagType::Unknown, "SYSTEM", "Nintendo NES"},
                                                          {TagType::Unknown, "DUMPER", "Zvonlet"}}));
  const Decoded decoded = decodeAll(*opened.source);
  ASSERT_EQ(decoded.sampleRate, kRate);
  ASSERT_EQ(decoded.channels, 2);
  const double seconds = static_cast<double>(decoded.samples.size()) / 2 / kRate;
  const double secondStarts = 1 + kFadeSeconds;
  EXPECT_NEAR(seconds, secondStarts + 150 + kFadeSeconds, 0.1);
  EXPECT_NEAR(pitchAt(decoded.samples, 0.2, 0.9), 440.4, 3);
  EXPECT_NEAR(pitchAt(decoded.samples, secondStarts + 0.2, secondStarts + 10), 661.9, 3);
  // Each track fades out over its last seconds.
  const double full = levelAt(decoded.samples, 0.2, 0.9);
  EXPECT_GT(full, 0.05);
  EXPECT_LT(levelAt(decoded.samples, secondStarts - 1.5, secondStarts - 0.5), full / 4);
  EXPECT_LT(levelAt(decoded.samples, seconds - 1.5, seconds - 0.5), full / 4);
  // The second track's tags replaced the first's as its audio started.
  EXPECT_EQ(tagText(*opened.tags, "TITLE"), utf8To1251("Вторая"));
  EXPECT_EQ(tagText(*opened.tags, "TRACK"), "2/2");
  EXPECT_EQ(tagText(*opened.tags, "ARTIST"), utf8To1251("Кино"));
}

TEST(GameMusic, VgmTitlesKeepTheirCyrillic) {
  // English fields where they are given, else the Japanese ones.
  const std::string tag = gd3Tag({u"Группа крови", u"", u"", u"Звезда", u"Sega Master System", u"", u"",
                                        u"Кино", u"1988", u"Звонлет", u"№ 1"});
  TempDir dir;
  writeFile(dir.path("tone.vgm"), toneVgm(tag));
  ASSERT_TRUE(run("gzip -kn " + dir.path("tone.vgm")));
  for (const char* name : {"tone.vgm", "tone.vgm.gz"}) {
    const std::string file = readFile(dir.path(name));
    Opened opened = openBytes(file, Delivery::File);
    ASSERT_NE(opened.source, nullptr) << name;
    EXPECT_EQ(tagsOf(*opened.tags), (std::vector<TagRecord>{{TagType::Unknown, "TITLE", utf8To1251("Группа крови")},
                                                            {TagType::Unknown, "ARTIST", utf8To1251("Кино")},
                                                            {TagType::Unknown, "ALBUM", utf8To1251("Звезда")},
                                                            {TagType::Unknown, "COMMENT", utf8To1251("№ 1")},
                                                            {TagType::Unknown, "COPYRIGHT", "1988"},
                                                            {TagType::Unknown, "SYSTEM", "Sega Master System"},
                                                            {TagType::Unknown, "DUMPER", utf8To1251("Звонлет")}}))
        << name;
    const std::vector<float> reference = renderWithLibgme(file, kRate);
    ASSERT_EQ(reference.size(), std::size_t{kRate} * 2) << name;
    const std::vector<float> got = readSamples(*opened.source, reference.size());
    EXPECT_EQ(maxDifference(got, reference), 0.0f) << name;
    EXPECT_NEAR(pitchAt(got, 0.1, 0.9), kVgmTonePitch, 3) << name;
  }
}

TEST(GameMusic, AVgmTagBeyondTheFileIsIgnored) {
  const std::string tag = gd3Tag({u"Кино"});
  const std::string file = toneVgm(tag);
  const std::size_t offsetField = 0x14, lengthField = file.size() - tag.size() + 8;
  const auto textBytes = static_cast<uint32_t>(tag.size() - 12);
  struct Case {
    const char* what;
    std::size_t field;
    uint32_t value;
  };
  for (const Case& c : {Case{"offset past the end", offsetField, 0xFFFFFF00},
                        Case{"offset to the last byte", offsetField, static_cast<uint32_t>(file.size() - 1 - offsetField)},
                        Case{"length past the end", lengthField, textBytes + 1},
                        Case{"length of 4 GiB", lengthField, 0xFFFFFFFF}}) {
    std::string damaged = file;
    damaged.replace(c.field, 4, le32(c.value));
    TempDir dir;
    writeFile(dir.path("damaged.vgm"), damaged);
    ASSERT_TRUE(run("gzip -kn " + dir.path("damaged.vgm")));
    for (const char* name : {"damaged.vgm", "damaged.vgm.gz"}) {
      Opened opened = openBytes(readFile(dir.path(name)), Delivery::File);
      ASSERT_NE(opened.source, nullptr) << c.what << ", " << name;
      // No title of its own: the name it was opened by stands in.
      EXPECT_EQ(tagText(*opened.tags, "TITLE"), "fallback") << c.what << ", " << name;
      EXPECT_NEAR(pitchAt(readSamples(*opened.source, std::size_t{kRate} * 2), 0.1, 0.9), kVgmTonePitch, 3) << c.what;
    }
  }
}

// A tone file of each kind libgme's own test files leave out, written here: it renders as libgme
// renders it natively, at its chip's pitch, titled from its own fields (a KSS has none).
struct ToneFile {
  const char* kind;
  std::string file;
  double pitch;
  std::string title, artist, album;
};

std::vector<ToneFile> toneFiles() {
  // Text in the fields of these formats is UTF-8 or 1251: either is read.
  const std::string song = "Группа крови", game = "Звезда", author = "Кино";
  return {{"GYM", toneGym(song, game), kGymTonePitch, utf8To1251(song), "", utf8To1251(game)},
          {"GBS", toneGbs(utf8To1251(game), utf8To1251(author)), kGbsTonePitch, utf8To1251(game), utf8To1251(author),
           utf8To1251(game)},
          {"SAP", toneSap(song, author), kSapTonePitch, utf8To1251(song), utf8To1251(author), utf8To1251(song)},
          {"KSS", toneKss(), kKssTonePitch, "fallback", "", "<absent>"},
          {"AY", toneAy(song, utf8To1251(author)), kAyTonePitch, utf8To1251(song), utf8To1251(author), "<absent>"},
          {"HES", toneHes(game, author), kHesTonePitch, utf8To1251(game), utf8To1251(author), utf8To1251(game)},
          {"SPC", toneSpc(song, game, utf8To1251(author)), kSpcTonePitch, utf8To1251(song), utf8To1251(author),
           utf8To1251(game)}};
}

TEST(GameMusic, EachKindPlaysItsToneLikeLibgme) {
  constexpr std::size_t kFrames = 2 * kRate;
  for (const ToneFile& tone : toneFiles()) {
    const std::vector<float> reference = renderWithLibgme(tone.file, kFrames);
    ASSERT_EQ(reference.size(), kFrames * 2) << tone.kind;
    EXPECT_NEAR(pitchAt(reference, 0.2, 1.8), tone.pitch, 3) << tone.kind;
    EXPECT_GT(levelAt(reference, 0.2, 1.8), 0.05) << tone.kind;
    for (Delivery delivery : {Delivery::File, Delivery::Network}) {
      Opened opened = openBytes(tone.file, delivery);
      ASSERT_NE(opened.source, nullptr) << tone.kind;
      EXPECT_EQ(tagText(*opened.tags, "TITLE"), tone.title) << tone.kind;
      EXPECT_EQ(tagText(*opened.tags, "ARTIST"), tone.artist) << tone.kind;
      EXPECT_EQ(tagText(*opened.tags, "ALBUM"), tone.album) << tone.kind;
      const std::vector<float> got = readSamples(*opened.source, reference.size());
      ASSERT_EQ(got.size(), reference.size()) << tone.kind;
      EXPECT_EQ(maxDifference(got, reference), 0.0f) << tone.kind;
    }
  }
}

TEST(GameMusic, ATrackPlaysItsLengthThenFadesOverItsFilesOwnFadeAndEnds) {
  // 2 s and a fade of 1 s, given by an SPC's tag in either of its layouts, an AY's track and an
  // NSFE's chunks (each of its two tracks so); an SPC tag without a fade gets libgme's.
  struct Case {
    const char* what;
    std::string file;
    double fadeSeconds;
    int tracks;
  };
  const std::string author = utf8To1251("Кино");
  constexpr double kLength = 2;
  for (const Case& c : {Case{"SPC, text", toneSpc("Song", "Game", author, {2, 1000, true}), 1, 1},
                        Case{"SPC, binary", toneSpc("Song", "Game", author, {2, 1000, false}), 1, 1},
                        Case{"SPC without a fade", toneSpc("Song", "Game", author, {2, 0, false}), kFadeSeconds, 1},
                        Case{"AY", toneAy("Song", author, 2, 1), 1, 1},
                        Case{"NSFE", twoTrackNsfe({2000, 2000}, {1000, 1000}), 1, 2}}) {
    Opened opened = openBytes(c.file, Delivery::File);
    ASSERT_NE(opened.source, nullptr) << c.what;
    EXPECT_EQ(tagText(*opened.tags, "ARTIST"), author) << c.what;
    const Decoded decoded = decodeAll(*opened.source);
    const double seconds = static_cast<double>(decoded.samples.size()) / 2 / kRate;
    // Each track's end shows within the piece it falls in (93 ms).
    ASSERT_NEAR(seconds, c.tracks * (kLength + c.fadeSeconds), c.tracks * 0.1) << c.what;
    // Full until the fade, then lower in each quarter of it than in the one before.
    const double full = levelAt(decoded.samples, 0.2, kLength - 0.1);
    EXPECT_GT(full, 0.05) << c.what;
    double previous = full;
    const double quarter = (std::min(seconds, kLength + c.fadeSeconds) - kLength) / 4;
    for (int i = 0; i < 4; ++i) {
      const double level = levelAt(decoded.samples, kLength + i * quarter, kLength + (i + 1) * quarter);
      EXPECT_LT(level, previous * 0.9) << c.what << ", quarter " << i + 1;
      previous = level;
    }
    EXPECT_LT(previous, full / 4) << c.what;
  }
}

TEST(GameMusic, CodeRunningPastTheTopOfMemoryGoesOnAtItsStart) {
  // As on the consoles: the program counter wraps to $0000, and the tone its code started sounds
  // on. (A damaged file's code may run off the top just so.)
  struct Case {
    const char* kind;
    std::string file;
    double pitch;
  };
  for (const Case& c : {Case{"GBS", toneGbs("Game", "Author", AfterTheTone::RunsPastTheTop), kGbsTonePitch},
                        Case{"HES", toneHes("Game", "Author", AfterTheTone::RunsPastTheTop), kHesTonePitch}}) {
    Opened opened = openBytes(c.file, Delivery::File);
    ASSERT_NE(opened.source, nullptr) << c.kind;
    const std::vector<float> got = readSamples(*opened.source, std::size_t{2} * kRate * 2);
    ASSERT_EQ(got.size(), std::size_t{2} * kRate * 2) << c.kind;
    EXPECT_NEAR(pitchAt(got, 0.2, 1.8), c.pitch, 3) << c.kind;
    EXPECT_GT(levelAt(got, 0.2, 1.8), 0.05) << c.kind;
  }
}

TEST(GameMusic, AVgmLoopThatGoesNowhereEnds) {
  // The loop's offset is kept relative to its own field.
  constexpr std::size_t kLoopField = 0x1C, kCommands = 0x40;
  const auto loopTo = [](std::string file, uint32_t offset) { return file.replace(kLoopField, 4, le32(offset)); };
  // Commands without a wait, looped: libgme would go round them for ever in no time at all.
  const std::string endless = loopTo(toneVgm("", 0), kCommands - kLoopField);
  // A loop said to start past the end of the file: the tone plays once and ends.
  const std::string outside = loopTo(toneVgm(), 0xFFFFFF00);
  for (const auto& [what, file] : {std::pair<const char*, const std::string&>{"endless", endless}, {"outside", outside}}) {
    Opened opened = openBytes(file, Delivery::File);
    if (opened.source == nullptr) continue;
    EXPECT_LE(countSamples(*opened.source), std::size_t{3} * kRate * 2) << what;
  }
  Opened once = openBytes(outside, Delivery::File);
  ASSERT_NE(once.source, nullptr);
  EXPECT_NEAR(pitchAt(readSamples(*once.source, std::size_t{kRate} * 2), 0.1, 0.9), kVgmTonePitch, 3);
}

TEST(GameMusic, DamagedFilesFailCleanlyOrEnd) {
  std::vector<std::string> files = {twoTrackNsfe({1000, 1000}), toneVgm(gd3Tag({u"Кино"}))};
  for (const ToneFile& tone : toneFiles()) files.push_back(tone.file);
  for (const char* name : kLibraryFiles) files.push_back(readFile(gameMusicPath(name)));
  std::vector<std::string> damagedFiles;
  for (const std::string& file : files) {
    for (std::string damaged : {truncatedToHalf(file), cutToHeader(file), file.substr(0, 4),
                                scrambledInTheMiddle(file), scrambledFrom(file, 8)}) {
      damagedFiles.push_back(std::move(damaged));
    }
  }
  // A GYM cut off within its last command, past the header where the halves above cut: the
  // command's operand would be past the end.
  const std::string gym = toneGym("Song", "Game");
  const std::size_t frameEnds = 3 * 60;
  damagedFiles.push_back(gym.substr(0, gym.size() - frameEnds - 1));
  // VGMs whose first commands write to an FM chip the header gives no clock, and seek the PCM
  // data 2 GiB on and play a sample of it.
  constexpr std::size_t kVgmCommands = 0x40;
  for (const char* commands : {"\x53\x14\x10", "\xE0\xFF\xFF\xFF\x7F\x80"}) {
    damagedFiles.push_back(toneVgm().insert(kVgmCommands, commands));
  }
  // An AY whose data block's bytes are said to lie far past its end.
  damagedFiles.push_back(toneAy("Song", "Author").replace(kAyBlockBytesPointer, 2, "\x7F\xFF"));
  for (const std::string& damaged : damagedFiles) {
    Opened opened = openBytes(damaged, Delivery::File);
    // What opens renders, some seconds of it at most: it must not crash.
    if (opened.source != nullptr) readSamples(*opened.source, std::size_t{10} * kRate * 2);
  }
  // A play routine of an opcode the processor lacks: libgme would run on through whatever
  // follows, for far longer than the audio lasts.
  EXPECT_EQ(openBytes(nsfe(std::string("\x60\x02\x4C\x01\x80", 5), 0x8001, 1, ""), Delivery::File).source, nullptr);
  // A VGM whose square wave generator's clock is far beyond or below any real one's, plain and
  // compressed: libgme's timing would break on it.
  TempDir dir;
  ASSERT_TRUE(run("gzip -dc " + gameMusicPath("test.vgz") + " > " + dir.path("test.vgm")));
  EXPECT_NE(openBytes(readFile(dir.path("test.vgm")), Delivery::File).source, nullptr);
  for (const auto& [name, clock] : {std::pair<const char*, uint32_t>{"fast", 70'000'000}, {"slow", 336}}) {
    std::string file = readFile(dir.path("test.vgm"));
    file.replace(0x0C, 4, le32(clock));
    writeFile(dir.path(std::string(name) + ".vgm"), file);
    ASSERT_TRUE(run("gzip -kn " + dir.path(std::string(name) + ".vgm")));
    for (const char* suffix : {".vgm", ".vgm.gz"}) {
      EXPECT_EQ(openBytes(readFile(dir.path(name + std::string(suffix))), Delivery::File).source, nullptr)
          << name << suffix;
    }
  }
  // A gzip stream of something else is no VGZ.
  writeFile(dir.path("other"), std::string(100000, 'x'));
  ASSERT_TRUE(run("gzip -n " + dir.path("other")));
  EXPECT_EQ(openBytes(readFile(dir.path("other.gz")), Delivery::File).source, nullptr);
}

}  // namespace
}  // namespace audioengine::testing
