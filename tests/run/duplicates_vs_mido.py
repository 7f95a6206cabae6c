# Holds the fingerprints of `korvex --duplicates --facts --json` (read from
# standard input) against mido's reading of the same files (mido_corpus.py
# says which), two ways:
# - the groups are those of the files whose notes, paired as the README
#   defines them over mido's events, are the same;
# - each file rewritten by mido with its notes alone (note-offs for note-ons
#   of velocity 0, every velocity 64, nothing else, at three times the
#   resolution, the events of each tick regrouped by key, each key's own
#   events in their order) has its original's fingerprint, as korvex (argv[2]) reads the copies in argv[1].
# Prints each disagreement and exits 1 when there is one; prints the counts.
import collections
import json
import os
import subprocess
import sys
from fractions import Fraction

import mido

from mido_corpus import read_whole

SCALE = 3


def note_events(track):
    """(tick, channel, key, on) of each note event of the track: a note-on
    of velocity 0 is a release."""
    now = 0
    for message in track:
        now += message.time
        if message.type in ('note_on', 'note_off'):
            yield (now, message.channel, message.note,
                   message.type == 'note_on' and message.velocity > 0)


def notes_of(song):
    """The multiset of the song's notes: start, end (None for none), key
    and whether a drum, the times in quarter notes."""
    quarter = song.ticks_per_beat
    notes = collections.Counter()
    for track in song.tracks:
        sounding = collections.defaultdict(collections.deque)
        for now, channel, note, on in note_events(track):
            if on:
                sounding[(channel, note)].append(now)
            elif sounding[(channel, note)]:
                start = sounding[(channel, note)].popleft()
                notes[(Fraction(start, quarter), Fraction(now, quarter), note, channel == 9)] += 1
        for (channel, note), starts in sounding.items():
            for start in starts:
                notes[(Fraction(start, quarter), None, note, channel == 9)] += 1
    return frozenset(notes.items())


def notes_alone(song):
    """The song's note events alone, each written with its status and a
    velocity of 64, at SCALE times the resolution, the events of each tick
    regrouped by channel and key, each key's own in their order."""
    copy = mido.MidiFile(type=1, ticks_per_beat=song.ticks_per_beat * SCALE)
    for track in song.tracks:
        events = list(note_events(track))
        order = sorted(range(len(events)),
                       key=lambda i: (events[i][0], -events[i][1], -events[i][2], i))
        rewritten = mido.MidiTrack()
        last = 0
        for i in order:
            now, channel, note, on = events[i]
            rewritten.append(mido.Message('note_on' if on else 'note_off', channel=channel,
                                          note=note, velocity=64, time=(now - last) * SCALE))
            last = now
        copy.tracks.append(rewritten)
    return copy


def partition(files):
    """The groups of two or more files with the same key."""
    groups = collections.defaultdict(set)
    for path, key in files.items():
        if key is not None:
            groups[key].add(path)
    return {frozenset(group) for group in groups.values() if len(group) > 1}


def main():
    copies_dir, korvex = sys.argv[1], sys.argv[2]
    os.makedirs(copies_dir, exist_ok=True)
    by_notes = {}
    by_fingerprint = {}
    originals = {}
    for record, song in read_whole(sys.stdin):
        path = record['path']
        notes = notes_of(song)
        by_notes[path] = notes or None
        by_fingerprint[path] = record['fingerprint']
        if notes and song.ticks_per_beat * SCALE <= 0x7FFF:
            name = f'{len(originals):05d}.mid'
            notes_alone(song).save(os.path.join(copies_dir, name))
            originals[name] = record
    disagreed = 0
    for path in by_notes:
        if (by_notes[path] is None) != (by_fingerprint[path] is None):
            disagreed += 1
            print(path, 'notes', by_notes[path] is not None, 'fingerprint',
                  by_fingerprint[path])
    mido_groups = partition(by_notes)
    korvex_groups = partition(by_fingerprint)
    for group in mido_groups - korvex_groups:
        disagreed += 1
        print('same notes, not grouped:', sorted(group))
    for group in korvex_groups - mido_groups:
        disagreed += 1
        print('grouped, not the same notes:', sorted(group))
    run = subprocess.run([korvex, '--duplicates', '--json', copies_dir],
                         capture_output=True, text=True, check=False)
    rewritten = 0
    for line in run.stdout.splitlines():
        copy = json.loads(line)
        if copy['type'] != 'file':
            continue
        rewritten += 1
        original = originals[os.path.basename(copy['path'])]
        if copy['fingerprint'] != original['fingerprint']:
            disagreed += 1
            print(original['path'], original['fingerprint'], 'rewritten',
                  copy['fingerprint'])
    print('compared', len(by_notes), 'groups', len(mido_groups), 'rewritten', rewritten,
          'disagreed', disagreed)
    sys.exit(1 if disagreed or not mido_groups or rewritten != len(originals) else 0)


main()
