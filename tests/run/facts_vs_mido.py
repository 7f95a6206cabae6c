# Compares the facts that `korvex --facts --json` gives (read from standard
# input) with what mido finds in the same files (mido_corpus.py says which).
# Prints each disagreement and exits 1 when there is one; prints the count
# compared.
import math
import sys

from mido_corpus import read_whole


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


def main():
    compared = disagreed = 0
    for record, song in read_whole(sys.stdin):
        facts = record['facts']
        try:
            expected = mido_facts(song)
            length = song.length
        except Exception:
            continue  # mido refuses it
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
