"""Playlists with our engine, as station directories and users hand them out: the Station address
answering with a PLS that points at the local Icecast's mount plays that station with its name and
genre as the title, and a local .m3u opened through the dialog plays the file it lists, with that
file's own tags."""

import os
import unittest
import urllib.parse

from icecast_station import HOST, MOUNT, PORT
from player_case import title_line
from real_engine_case import (SLIDER_START_VOLUME, STATION_FREQUENCY, STATION_TITLE, RealEngineCase, ToneStationCase,
                              level_db)
from tone_files import make_tone
from wine_prefix import WinePrefix

FREQUENCY, AMPLITUDE = 440, 0.5
ARTIST, TITLE_TAG = "Ёжик Звонов", "Песня о звоне"


class PlsStationTest(ToneStationCase):
    # The first entry is dead: the player goes on to the mount.
    station_front_page = ("listen.pls", (f"[playlist]\r\nNumberOfEntries=2\r\nFile1=http://{HOST}:{PORT}/gone.mp3\r\n"
                                         f"Title1=Gone\r\nFile2=http://{HOST}:{PORT}{MOUNT}\r\nTitle2=Mount\r\n"
                                         "Version=2\r\n").encode("ascii"))

    def test_station_address_that_is_a_playlist_plays_its_mount_with_the_stations_title(self):
        run = self.start_real_player()
        recording = self.record()
        self.press_station(run, STATION_TITLE)
        # Only the mount's listener is left: the playlist's connection ended.
        self.one_listener()
        self.assert_tone(self.hear_after_settling(recording), STATION_FREQUENCY, self.expected_db)
        self.assertEqual(run.close(), 0)
        self.assert_no_listeners()


class LocalM3uTest(RealEngineCase):
    def test_opened_m3u_plays_the_file_it_lists_with_that_files_tags(self):
        folder = os.path.join(self.bench.work_dir, "lists")
        # An M3U in the system code page with an ASCII name, an M3U8 in UTF-8 whose folder's name
        # the player's code page (1252 in the prefix) writes differently, and an M3U as players save
        # it, with a file URL.
        url = "file:///" + urllib.parse.quote(WinePrefix.windows_path(os.path.join(folder, "música", "tone.mp3"))
                                              .replace("\\", "/"), safe="/:")
        playlists = {
            "evening.m3u": ("music", b"#EXTM3U\r\n#EXTINF:20,Not the title shown\r\nmusic\\missing.mp3\r\n"
                                     b"#EXTINF:20,Nor this\r\nmusic\\tone.mp3\r\n"),
            "evening.m3u8": ("música", "#EXTM3U\n#EXTINF:20,Вечер\nmúsica\\missing.mp3\nmúsica\\tone.mp3\n"
                                       .encode("utf-8")),
            "saved.m3u": ("música", f"#EXTM3U\r\n{url}\r\n".encode("ascii")),
        }
        title = title_line(ARTIST, TITLE_TAG)
        for name, (music, content) in playlists.items():
            with self.subTest(name):
                os.makedirs(os.path.join(folder, music), exist_ok=True)
                make_tone(os.path.join(folder, music), "tone", "mp3", FREQUENCY, ARTIST, TITLE_TAG, seconds=20,
                          amplitude=AMPLITUDE)
                playlist = os.path.join(folder, name)
                with open(playlist, "wb") as out:
                    out.write(content)
                self.play_and_hear(playlist, title, FREQUENCY, level_db(AMPLITUDE, SLIDER_START_VOLUME))


if __name__ == "__main__":
    unittest.main()
