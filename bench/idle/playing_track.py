#!/usr/bin/python3
"""The playing case of the idle benchmark: a track for mpv and its synced lyrics.

  playing_track.py wav PATH    writes a minute of silence as a WAV file tagged
                               "晴天" by "周杰伦", and beside it the album's cover.png
                               (mpv's MPRIS plug-in offers it as the track's art), four
                               coloured quarters so that the turning disc shows
  playing_track.py lyrics      serves both lyric services on 127.0.0.1: LRCLIB's search
                               answers with a line every 2.5 s for any track; prints
                               the base address, then serves until it is ended

The track lasts longer than a run's start, settling and measuring window (its player
starts with the program), so that the player does not loop it while a run is measured: at
a loop mpv reports a position just below zero for a moment, which the capsule shows as
the "♪" before the first line, one line more than the reference's line every 2.5 s.
"""
import http.server
import json
import os
import struct
import sys
import urllib.parse
import zlib

TITLE = "晴天"
ARTIST = "周杰伦"
LINES = ["故事的小黄花", "从出生那年就飘着", "童年的荡秋千", "随记忆一直晃到现在"]
SECONDS = 60
LINE_MS = 2500


def lrc_time(ms):
    return f"[{ms // 60000:02d}:{ms // 1000 % 60:02d}.{ms // 10 % 100:02d}]"


SYNCED = "\n".join(lrc_time(ms) + LINES[i % len(LINES)] for i, ms in enumerate(range(0, SECONDS * 1000, LINE_MS)))


def chunk(kind, body):
    padded = body + (b"\0" if len(body) % 2 else b"")
    return kind + struct.pack("<I", len(body)) + padded


def wav(path):
    rate = 8000
    text = lambda value: value.encode() + b"\0"
    info = b"INFO" + chunk(b"INAM", text(TITLE)) + chunk(b"IART", text(ARTIST))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"LIST", info) + chunk(b"data", bytes(rate * 2 * SECONDS))
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def cover(path, size=64):
    quarters = [(220, 60, 40), (240, 200, 40), (40, 140, 220), (60, 180, 90)]
    rows = b""
    for y in range(size):
        rows += b"\0" + b"".join(bytes(quarters[(y >= size // 2) * 2 + (x >= size // 2)]) for x in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    png_chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body
                                    + struct.pack(">I", zlib.crc32(kind + body)))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
                  + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


class LyricService(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        if path == "/api/search":
            self.reply(200, [{"syncedLyrics": SYNCED}])
        elif path == "/api/search/get":
            self.reply(200, {"result": {"songs": []}})
        else:
            self.reply(404, {"message": "not found"})

    def reply(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *_):
        pass


def main():
    if sys.argv[1:2] == ["wav"]:
        wav(sys.argv[2])
        cover(os.path.join(os.path.dirname(os.path.abspath(sys.argv[2])), "cover.png"))
    elif sys.argv[1:2] == ["lyrics"]:
        server = http.server.HTTPServer(("127.0.0.1", 0), LyricService)
        print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
        server.serve_forever()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
