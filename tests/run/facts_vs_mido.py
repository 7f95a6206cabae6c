# Compares the facts that `korvex --facts --json` gives (read from standard
# input) with what mido, a reader nobody here wrote, finds in the same files:
# every format 0 and 1 file that mido loads and korvex read whole. Prints
# each disagreement and exits 1 when there is one; prints the count compared.
import json
import math
import sys

import mido


def mido_facts(song):
    notes = drums = tempos = stuck = 0
    keys = []
    channels = set()
    programs = set()
    meters = []
    ticks = 0
    for track in song.tracks:
        now = 0
        sounding = {}
        for message in track:
            now += message.time
            if message.type == 'note_on' and message.velocity > 0:
                notes += 1
                keys.append(message.note)
                channels.add(message.channel + 1)
                if message.channel == 9:
                    drums += 1
                key = (message.channel, message.note)
                sounding[key] = sounding.get(key, 0) + 1
            elif message.type in ('note_off', 'note_on'):
                key = (message.channel, message.note)
                if sounding.get(key, 0) > 0:
                    sounding[key] -= 1
            elif message.type == 'program_change' and message.channel != 9:
                programs.add(message.program)
            elif message.type == 'set_tempo':
                tempos += 1
            elif message.type == 'time_signature':
                meters.append((now, message.numerator, message.denominator))
        stuck += sum(sounding.values())
        ticks = max(ticks, now)
    # Measures as the definition says, with the time signatures of every
    # track in tick order.
    meters.sort(key=lambda m: m[0])
    quarter = song.ticks_per_beat
    bars, start, length = 0, 0, 4 * quarter
    for at, numerator, denominator in meters:
        if at > start:
            bars += math.ceil((at - start) / length)
            start = at
        if numerator > 0 and denominator > 0:
            length = 4 * quarter * numerator / denominator
    if ticks > start:
        bars += math.ceil((ticks - start) / length)
    return {
        'format': song.type, 'tracks': len(song.tracks), 'notes': notes,
        'lowest': min(keys) if keys else None, 'highest': max(keys) if keys else None,
        'channels': sorted(channels), 'programs': sorted(programs), 'drum_notes': drums,
        'tempos': tempos, 'stuck_notes': stuck, 'bars': bars, 'ticks': ticks,
    }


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


def main():
    compared = disagreed = 0
    for line in sys.stdin:
        record = json.loads(line)
        facts = record.get('facts')
        if record.get('type') != 'file' or not facts or not facts['complete']:
            continue
        if facts['format'] not in (0, 1) or facts['ticks_per_quarter'] is None:
            continue
        try:
            song = mido.MidiFile(record['path'])
            expected = mido_facts(song)
            length = song.length
        except Exception:
            continue  # mido refuses it
        # mido reads no track of a file whose header counts 65,535 of them
        # (the chunks are all there): the facts are compared only where both
        # readers see every track chunk the file holds.
        if len(song.tracks) != track_chunks(record['path']):
            continue
        compared += 1
        wrong = [(name, facts[name], value) for name, value in expected.items()
                 if facts[name] != value]
        if abs(facts['seconds'] - length) > 0.001:
            wrong.append(('seconds', facts['seconds'], length))
        if wrong:
            disagreed += 1
            print(record['path'], wrong)
    print('compared', compared, 'disagreed', disagreed)
    sys.exit(1 if disagreed or compared == 0 else 0)


main()
