// Writes one of the engine tests' game-music tone files, with the texts given, for the suites that
// play them through the player under Wine, and prints the pitch its chip plays. The texts go into
// the file as its format keeps them: UTF-16 in a VGM's tag, UTF-8 in the others' fields.
//   game_music_tone_file KIND PATH SONG GAME AUTHOR
// KIND: vgm, gym, gbs, sap, kss, ay, hes or spc; each uses those of the texts it has fields for.
// The arguments are read as UTF-16: the ANSI code page could not carry every script.
#include <cstdio>
#include <fstream>
#include <string>

#include "game_music_files.h"

#include <windows.h>

namespace {

using namespace audioengine::testing;

// Longer than a check through the player takes, for the kinds that carry a length.
constexpr int kSeconds = 60;

std::string utf8(const std::wstring& wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(length) - 1);  // without the NUL
  return out;
}

struct Tone {
  std::string file;
  double pitch = 0;
};

// Empty when kind is none of the above.
Tone tone(const std::wstring& kind, const std::wstring& song, const std::wstring& game, const std::wstring& author) {
  const std::string s = utf8(song), g = utf8(game), a = utf8(author);
  if (kind == L"vgm") {
    const auto utf16 = [](const std::wstring& text) { return std::u16string(text.begin(), text.end()); };
    return {toneVgm(gd3Tag({utf16(song), u"", utf16(game), u"", u"", u"", utf16(author)}), kSeconds), kVgmTonePitch};
  }
  if (kind == L"gym") return {toneGym(s, g, kSeconds), kGymTonePitch};
  if (kind == L"gbs") return {toneGbs(g, a), kGbsTonePitch};
  if (kind == L"sap") return {toneSap(s, a), kSapTonePitch};
  if (kind == L"kss") return {toneKss(), kKssTonePitch};
  if (kind == L"ay") return {toneAy(s, a), kAyTonePitch};
  if (kind == L"hes") return {toneHes(g, a), kHesTonePitch};
  if (kind == L"spc") return {toneSpc(s, g, a, {kSeconds, 0, true}), kSpcTonePitch};
  return {};
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) return 2;
  const Tone written = tone(argv[1], argv[3], argv[4], argv[5]);
  if (written.file.empty()) return 2;
  std::ofstream out(argv[2], std::ios::binary);
  if (!(out << written.file)) return 1;
  std::printf("%.3f\n", written.pitch);
  return 0;
}
