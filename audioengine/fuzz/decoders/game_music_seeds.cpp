// Writes the decoders' fuzz seeds of the game-music kinds no Debian tool writes, the tests' own
// tone files: a VGM with a GD3 tag in Cyrillic, a GYM, GBS, SAP, KSS, AY, HES and SPC (and one
// whose tag gives its length and fade as text), and a GBS and a HES whose code runs on past the
// top of memory.
//   game_music_seeds DIR
#include <fstream>
#include <string>
#include <utility>

#include "game_music_files.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace audioengine::testing;
  const std::string dir = argv[1];
  const std::string song = "Группа крови", game = "Звезда", author = "Кино";
  const std::pair<const char*, std::string> files[] = {
      {"tagged.vgm", toneVgm(gd3Tag({u"Группа крови", u"", u"Звезда", u"", u"", u"", u"Кино"}))},
      {"tone.gym", toneGym(song, game)},
      {"tone.gbs", toneGbs(game, author)},
      {"tone.sap", toneSap(song, author)},
      {"tone.kss", toneKss()},
      {"tone.ay", toneAy(song, author)},
      {"tone.hes", toneHes(game, author)},
      {"top.gbs", toneGbs(game, author, AfterTheTone::RunsPastTheTop)},
      {"top.hes", toneHes(game, author, AfterTheTone::RunsPastTheTop)},
      {"tone.spc", toneSpc(song, game, author)},
      {"timed.spc", toneSpc(song, game, author, {2, 1000, true})}};
  for (const auto& [name, bytes] : files) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    if (!(out << bytes)) return 1;
  }
  return 0;
}
