// The tag record as the player reads it: by index, by name, the updated marks.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using Tags = EngineFixture;

TEST_F(Tags, RecordsByIndexAndByName) {
  Tone tone;
  // Five letters of one byte each, which the engine must pass on unconverted; with the closing NUL
  // that makes the length of 6 checked below.
  tone.title = "\xcf\xe5\xf1\xed\xff";  // "Песня" in Windows-1251
  sounds_.add("song", tone);
  const FmodexHandle sound = createStream("song");
  int32_t count = -1;
  int32_t updated = -1;
  ASSERT_EQ(FMOD_Sound_GetNumTags(sound, &count, &updated), FMODEX_OK);
  // The synthetic opener reports TITLE and ARTIST, and the artist counts although its text is
  // empty. Tags found while opening do not count as updated.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(updated, 0);

  FmodexTag tag{};
  // Without a name the index runs over all tags in the order they were found.
  ASSERT_EQ(FMOD_Sound_GetTag(sound, nullptr, 0, &tag), FMODEX_OK);
  EXPECT_STREQ(tag.name, "TITLE");
  EXPECT_EQ(tag.type, FMODEX_TAGTYPE_UNKNOWN);
  EXPECT_EQ(tag.dataType, FMODEX_TAGDATATYPE_STRING);
  EXPECT_EQ(tag.dataLength, 6u) << "the bytes and the NUL";
  EXPECT_EQ(std::memcmp(tag.data, tone.title.c_str(), 6), 0);
  EXPECT_EQ(tag.updated, 0);

  // With a name the index counts only the tags of that name, which is why ARTIST at index 1 is
  // missing below.
  ASSERT_EQ(FMOD_Sound_GetTag(sound, "ARTIST", 0, &tag), FMODEX_OK);
  EXPECT_STREQ(tag.name, "ARTIST");
  EXPECT_EQ(tag.dataLength, 1u);
  EXPECT_STREQ(static_cast<const char*>(tag.data), "");

  FmodexTag untouched{};
  EXPECT_EQ(FMOD_Sound_GetTag(sound, "ARTIST", 1, &untouched), FMODEX_ERR_TAG_NOT_FOUND);
  EXPECT_EQ(FMOD_Sound_GetTag(sound, "NONE", 0, &untouched), FMODEX_ERR_TAG_NOT_FOUND);
  EXPECT_EQ(FMOD_Sound_GetTag(sound, nullptr, 2, &untouched), FMODEX_ERR_TAG_NOT_FOUND);
  // A failed lookup leaves the caller's record as it was.
  EXPECT_EQ(untouched.name, nullptr);
}

TEST_F(Tags, UpdatedMarksAreCountedAndClearedByReading) {
  sounds_.add("station", Tone{});
  const FmodexHandle sound = createStream("station");
  FmodexTag before{};
  // Read before the update, so that the pointer it holds can be checked again once the tags have
  // changed.
  ASSERT_EQ(FMOD_Sound_GetTag(sound, nullptr, 0, &before), FMODEX_OK);
  // A station's reader thread updates tags while the sound plays.
  audioengine::hooks::findSound(sound)->tags().update({audioengine::TagType::Shoutcast, "StreamTitle", "Artist - Song"});
  int32_t count = 0;
  int32_t updated = 0;
  ASSERT_EQ(FMOD_Sound_GetNumTags(sound, &count, &updated), FMODEX_OK);
  // StreamTitle is a new name, so it joins the two tags from the open as a third and counts as
  // updated.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(updated, 1);

  FmodexTag tag{};
  ASSERT_EQ(FMOD_Sound_GetTag(sound, "StreamTitle", 0, &tag), FMODEX_OK);
  EXPECT_EQ(tag.type, FMODEX_TAGTYPE_SHOUTCAST);
  // The record still carries the mark that reading it clears, so the count drops to 0 only
  // afterwards.
  EXPECT_EQ(tag.updated, 1);
  EXPECT_STREQ(static_cast<const char*>(tag.data), "Artist - Song");
  ASSERT_EQ(FMOD_Sound_GetNumTags(sound, &count, &updated), FMODEX_OK);
  EXPECT_EQ(updated, 0);
  // Earlier records stay readable while the sound lives.
  EXPECT_STREQ(static_cast<const char*>(before.data), "Tone");
}

TEST_F(Tags, AFileOpenedAgainForAReplayRefreshesItsTagsInPlace) {
  Tone tone;
  tone.title = "First";
  sounds_.add("song", tone);
  const FmodexHandle sound = createStream("song");
  // The first play uses the stream that createStream() opened, and only the second opens the file
  // again, which makes two opens in all.
  play(sound);
  FmodexTag first{};
  ASSERT_EQ(FMOD_Sound_GetTag(sound, nullptr, 0, &first), FMODEX_OK);
  // The file changed on disk before it is played again.
  tone.title = "Second";
  // The opener looks the name up at each open, so the replay finds the new title.
  sounds_.add("song", tone);
  play(sound);
  ASSERT_EQ(sounds_.opens("song"), 2);

  int32_t count = 0;
  int32_t updated = 0;
  ASSERT_EQ(FMOD_Sound_GetNumTags(sound, &count, &updated), FMODEX_OK);
  EXPECT_EQ(count, 2) << "nothing added twice";
  EXPECT_EQ(updated, 1) << "the title only: the empty artist did not change";
  FmodexTag tag{};
  // The title is still at index 0, since a refreshed tag keeps its place. Its mark is still set
  // because the earlier read of index 0 came before the change.
  ASSERT_EQ(FMOD_Sound_GetTag(sound, nullptr, 0, &tag), FMODEX_OK);
  EXPECT_STREQ(static_cast<const char*>(tag.data), "Second");
  EXPECT_EQ(tag.updated, 1);
  EXPECT_STREQ(static_cast<const char*>(first.data), "First") << "a record read before stays valid";
}

}  // namespace
}  // namespace enginetest
