// Synthetic songs for the benchmarks, shaped like the files of real
// collections: a conductor track with tempo, time and key signatures, text
// and the usual reset messages, then one track per channel with program and
// controller settings, notes in running status, controller and pitch-bend
// sweeps, lyrics and system exclusive messages. A song is made to a byte
// budget; a texture other than `song` tips the mix towards one kind of
// event, for the decoder's throughput.
#ifndef KORVEX_BENCH_MIDIGEN_H
#define KORVEX_BENCH_MIDIGEN_H

#include <cstddef>

#include "rng.h"
#include "smfwriter.h"

namespace korvex::bench {

enum class Texture { song, notes, controllers, sysex };

// The damage found in real collections: a file cut short, data after the
// last track, an event whose status byte is none a track may hold.
enum class Damage { none, truncated, garbage_after_end, bad_status };

// A file of about `target` bytes (never much less; larger by at most one
// event per track).
Bytes make_song(Rng& rng, size_t target, Texture texture, Damage damage = Damage::none);

}  // namespace korvex::bench

#endif  // KORVEX_BENCH_MIDIGEN_H
