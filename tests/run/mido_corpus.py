# The files of a korvex --json run over the shared corpus that mido, a
# reader nobody here wrote, can be compared on: format 0 and 1 files timed
# in ticks a quarter note that korvex read whole, that mido loads, and of
# which both readers see every track chunk.
import json

import mido


def track_chunks(path):
    """The track chunks that follow the header, counted by their framing."""
    with open(path, 'rb') as stream:
        data = stream.read()
    at = data.find(b'MThd')
    if at < 0 or len(data) < at + 8:
        return None
    at += 8 + int.from_bytes(data[at + 4:at + 8], 'big')
    count = 0
    while data[at:at + 4] == b'MTrk' and len(data) >= at + 8:
        at += 8 + int.from_bytes(data[at + 4:at + 8], 'big')
        count += 1
    return count


def read_whole(lines):
    """(file object, mido's reading) for each comparable file of `lines`,
    which need korvex's --facts."""
    for line in lines:
        record = json.loads(line)
        facts = record.get('facts')
        if record.get('type') != 'file' or not facts or not facts['complete']:
            continue
        if facts['format'] not in (0, 1) or facts['ticks_per_quarter'] is None:
            continue
        try:
            song = mido.MidiFile(record['path'])
        except Exception:
            continue  # mido refuses it
        # mido reads no track of a file whose header counts 65,535 of them
        # (the chunks are all there).
        if len(song.tracks) != track_chunks(record['path']):
            continue
        yield record, song
