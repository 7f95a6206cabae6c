"""The Python module's speed against the program and against mido:

  (y)  scan(DIR) with the default jobs, every result taken in Python, over
       `korvex DIR` (bN); goal y/bN <= 1.2
  (k)  check(bytes) per file over mido.MidiFile(file=io.BytesIO(bytes)) on
       the same files (a sample: mido is slow); goal mido/k >= 100
  (k8) eight Python threads checking bytes over one; goal k1/k8 >= 4

  python_bench.py -korvex KORVEX -module DIR [-reps N] CORPUS
"""

import argparse
import io
import os
import random
import statistics
import subprocess
import sys
import threading
import time


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def median_pairs(first, second, reps):
    """Medians of `reps` runs of each, in turn, so that both see the same load."""
    a, b = [], []
    for _ in range(reps):
        a.append(timed(first))
        b.append(timed(second))
    return statistics.median(a), statistics.median(b)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-korvex", required=True)
    parser.add_argument("-module", required=True)
    parser.add_argument("-reps", type=int, default=5)
    parser.add_argument("-sample", type=int, default=300)
    parser.add_argument("corpus")
    given = parser.parse_args()
    sys.path.insert(0, given.module)
    import korvex

    def program():
        subprocess.run([given.korvex, given.corpus], stdout=subprocess.DEVNULL, check=False)

    def scan():
        for _path, _result in korvex.scan(given.corpus):
            pass

    scan_s, program_s = median_pairs(scan, program, given.reps)
    print(f"(y)  scan(DIR), every result taken     {scan_s:8.3f} s")
    print(f"(bN) korvex DIR                        {program_s:8.3f} s")
    print(f"y/bN {scan_s / program_s:.2f} (goal <= 1.2)")

    paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(given.corpus) for f in fs)
    datas = []
    for path in paths:
        with open(path, "rb") as f:
            datas.append(f.read())
    sample = random.Random(1).sample(datas, min(given.sample, len(datas)))
    try:
        import mido
    except ImportError:
        mido = None
    if mido is not None:
        def with_mido():
            for data in sample:
                try:
                    mido.MidiFile(file=io.BytesIO(data))
                except Exception:  # a damaged file: what mido raises is its verdict
                    pass

        def with_korvex():
            for _ in range(20):
                for data in sample:
                    korvex.check(data)

        mido_s = timed(with_mido) / len(sample)
        check_s = timed(with_korvex) / (20 * len(sample))
        print(f"(k)  check(bytes) per file             {check_s * 1e6:8.1f} µs")
        print(f"(m)  mido.MidiFile per file            {mido_s * 1e6:8.1f} µs")
        print(f"m/k {mido_s / check_s:.0f} (goal >= 100), {len(sample)} files")

    def threads(count):
        def run():
            parts = [datas[i::count] for i in range(count)]
            workers = [threading.Thread(target=lambda p=p: [korvex.check(d) for d in p])
                       for p in parts]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
        return run

    one_s, eight_s = median_pairs(threads(1), threads(8), given.reps)
    print(f"(k1) check(bytes), {len(datas)} files, 1 thread  {one_s:8.3f} s")
    print(f"(k8) the same, 8 threads               {eight_s:8.3f} s")
    print(f"k1/k8 {one_s / eight_s:.2f} (goal >= 4)")


if __name__ == "__main__":
    main()
