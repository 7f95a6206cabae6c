#!/usr/bin/env python3
"""Writes the example MIDI files of this folder: a few clean files and a few
broken ones that show typical verdicts. Run it from anywhere; it writes next
to itself."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
END_OF_TRACK = b"\x00\xff\x2f\x00"


def header(fmt, ntracks, division=96):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, ntracks, division)


def track(events, declared=None):
    length = len(events) if declared is None else declared
    return b"MTrk" + struct.pack(">I", length) + events


def melody():
    # Tempo, a 4/4 time signature, then C-E-G as quarter notes with running status.
    events = b"\x00\xff\x51\x03\x07\xa1\x20" + b"\x00\xff\x58\x04\x04\x02\x18\x08"
    events += b"\x00\xc0\x00"
    for note in (60, 64, 67):
        events += b"\x00\x90" + bytes([note, 100]) + b"\x60" + bytes([note, 0])
    return events + END_OF_TRACK


EXAMPLES = {
    # Clean files: no verdict line.
    "clean/melody.mid": header(0, 1) + track(melody()),
    "clean/song.kar": header(1, 2) + track(b"\x00\xff\x01\x05@KMID" + END_OF_TRACK)
    + track(b"\x00\xff\x05\x03Hi!" + melody()),
    # Broken files, one typical fault each.
    "broken/trailing-garbage.mid": header(0, 1) + track(melody()) + b"stray bytes",
    "broken/cut-short.mid": header(0, 1) + track(melody(), declared=len(melody()) + 40),
    "broken/no-running-status.mid": header(0, 1) + track(b"\x00\x3c\x64" + END_OF_TRACK),
    "broken/missing-track.mid": header(1, 3) + track(melody()) + track(END_OF_TRACK),
    "broken/foreign-chunk.mid": header(1, 2) + track(melody()) + b"XYZW" + struct.pack(">I", 2)
    + b"??" + track(END_OF_TRACK),
    "broken/wrong-type.mid": header(0, 2) + track(melody()) + track(END_OF_TRACK),
    "broken/endless-sysex.mid": header(0, 1) + track(b"\x00\xf0\x03\x01\x02\x03\x00\x90\x3c\x40"),
    "broken/NOHEADER.MID": b"RIFF....not a MIDI file",
}

for name, content in EXAMPLES.items():
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(content)
