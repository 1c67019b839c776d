/*
 * Turns ID3 genre references into names. resolveId3v2Genre extracts a number from a text field
 * with parseNumber and looks it up through id3GenreName; where no number or name is found, the
 * text comes back unchanged.
 */
#include "id3_genres.h"

#include <cctype>

namespace audioengine {
namespace {

// The position in the table is the genre number, from 0 for "Blues" to 17 for "Rock" and onwards.
// Inserting, removing or reordering entries would rename every genre behind them, so new ones can
// only go at the end.
constexpr const char* kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel",
    "Noise", "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native US", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // Winamp's
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
    "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
    "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore",
    "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal",
    "Anime", "JPop", "SynthPop",
    // Winamp 5.6's
    "Abstract", "Art Rock", "Baroque", "Bhangra", "Big Beat", "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM",
    "Eclectic", "Electro", "Electroclash", "Emo", "Experimental", "Garage", "Global", "IDM", "Illbient",
    "Industro-Goth", "Jam Band", "Krautrock", "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz",
    "Post-Punk", "Post-Rock", "Psytrance", "Shoegaze", "Space Rock", "Trop Rock", "World Music", "Neoclassical",
    "Audiobook", "Audio Theatre", "Neue Deutsche Welle", "Podcast", "Indie Rock", "G-Funk", "Dubstep",
    "Garage Rock", "Psybient"};

// The number in digits[0..end), or -1 when those are not all digits.
int parseNumber(const std::string& text, std::size_t begin, std::size_t end) {
  // Three digits at most keep number far from overflow. An empty range gives -1 too, so an empty
  // field is never read as genre 0.
  if (begin >= end || end - begin > 3) return -1;
  int number = 0;
  for (std::size_t i = begin; i < end; ++i) {
    // isdigit is undefined for negative values, which a plain char above 0x7F can be, hence the
    // cast.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    // "17" is built as 1, then 1 * 10 + 7.
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

}  // namespace

std::string id3GenreName(int number) {
  // Derived from the array, so the bound follows the table as it grows. Numbers outside it give an
  // empty string, which callers must take as unknown.
  constexpr int kCount = sizeof kGenres / sizeof kGenres[0];
  return number >= 0 && number < kCount ? kGenres[number] : "";
}

std::string resolveId3v2Genre(const std::string& text) {
  // The whole field must be digits: "17" becomes "Rock", while "999" has no name and stays "999".
  if (const int number = parseNumber(text, 0, text.size()); number >= 0) {
    const std::string name = id3GenreName(number);
    return name.empty() ? text : name;
  }
  if (text.size() > 2 && text[0] == '(') {
    const std::size_t close = text.find(')');
    // The digits must fill the brackets. "(Live) Rock" or a missing bracket gives -1, and the text
    // is returned whole.
    const int number = close == std::string::npos ? -1 : parseNumber(text, 1, close);
    if (number >= 0) {
      // "(17)Rock": the refinement after the reference is the better name.
      if (close + 1 < text.size()) return text.substr(close + 1);
      // Reached only when nothing follows the bracket: "(17)" becomes "Rock", and "(999)" falls
      // through to be returned as it is.
      const std::string name = id3GenreName(number);
      if (!name.empty()) return name;
    }
  }
  return text;
}

}  // namespace audioengine
