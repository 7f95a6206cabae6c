"""The Python module against the program: the same verdicts, problems, facts
and copies for the same files, and what no file can make it do (crash, hang,
leave threads behind)."""

import array
import base64
import json
import os
import pydoc
import random
import struct
import subprocess
import sys
import threading
import time

import pytest

import korvex

KORVEX = os.environ.get("KORVEX_BINARY", "korvex")
CORPUS = os.environ.get("KORVEX_SHARED_CORPUS", "")
BUILD = os.environ.get("KORVEX_BUILD_DIR", "")

needs_corpus = pytest.mark.skipif(not os.path.isdir(CORPUS), reason="no shared corpus")


def chunk(tag, body):
    return tag + struct.pack(">I", len(body)) + body


def smf(*tracks, fmt=1, division=96):
    """A MIDI file of the given track bodies (events without their chunk)."""
    header = chunk(b"MThd", struct.pack(">hHh", fmt, len(tracks), division))
    return header + b"".join(chunk(b"MTrk", body) for body in tracks)


END = b"\x00\xff\x2f\x00"
NOTE = b"\x00\x90\x3c\x40\x60\x80\x3c\x40"
SOUND = smf(NOTE + END)


def program(*arguments):
    """The program's --json objects for `arguments`, in its order."""
    done = subprocess.run([KORVEX, "--json", *arguments], capture_output=True, check=False)
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    return [line for line in lines if line["type"] in ("file", "error")]


def path_of(obj):
    if "path_bytes" in obj:
        return os.fsdecode(base64.b64decode(obj["path_bytes"]))
    return obj["path"]


def bytes_fields(obj):
    """What a Result's to_dict() gives of the program's file object."""
    return {k: v for k, v in obj.items() if k not in ("type", "path", "path_bytes", "cached")}


def compare_scan_with_program(options, *arguments, **keywords):
    expected = program(*options, *arguments)
    got = list(korvex.scan(*arguments, **keywords))
    assert [path for path, _ in got] == [path_of(obj) for obj in expected]
    for (path, result), obj in zip(got, expected):
        if obj["type"] == "error":
            assert isinstance(result, OSError), path
            assert result.strerror == obj["message"], path
        else:
            assert result.to_dict() == bytes_fields(obj), path
    return got, expected


# Each row: the program's options and the module's for the same rules.
RULES = [
    ([], {}),
    (["--all"], {"all": True}),
    (["--all", "--strict", "--facts"], {"all": True, "strict": True, "facts": True}),
    (["-quick", "--all"], {"quick": True, "all": True}),
    (["--all", "--duplicates"], {"all": True, "duplicates": True}),
]


@needs_corpus
@pytest.mark.parametrize("options,keywords", RULES)
def test_scan_check_file_and_check_give_the_program_s_objects(options, keywords):
    got, expected = compare_scan_with_program(options, CORPUS, **keywords)
    assert len(got) > 500
    for obj in expected:
        if obj["type"] != "file":
            continue
        path = path_of(obj)
        with open(path, "rb") as f:
            data = f.read()
        assert korvex.check_file(path, **keywords).to_dict() == bytes_fields(obj), path
        assert korvex.check(data, **keywords).to_dict() == bytes_fields(obj), path


def test_archive_members_are_scanned_as_the_program_checks_them(tmp_path):
    import zipfile

    songs = tmp_path / "songs.zip"
    with zipfile.ZipFile(songs, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("rock/a.mid", SOUND)
        archive.writestr("rock/b.mid", SOUND + b"tail")
        archive.writestr("notes.txt", b"no MIDI file")
    cut = tmp_path / "cut.zip"
    cut.write_bytes(songs.read_bytes()[:60])
    got, _ = compare_scan_with_program(["--archives", "--duplicates"], str(songs), str(cut),
                                       archives=True, duplicates=True)
    assert [path for path, _ in got] == [str(songs) + "/rock/a.mid", str(songs) + "/rock/b.mid",
                                         str(cut)]
    assert got[0][1].fingerprint == got[1][1].fingerprint
    assert got[2][1].errno is None and got[2][1].strerror.startswith("damaged archive: ")
    # Without the option an archive is no MIDI file (its members compressed,
    # no MIDI header shows in its first bytes).
    assert list(korvex.scan(str(songs))) == []


@needs_corpus
def test_every_job_count_gives_the_same_results_in_the_same_order():
    one = list(korvex.scan(CORPUS, jobs=1, all=True))
    for jobs in (2, 8, 64):
        assert list(korvex.scan(CORPUS, jobs=jobs, all=True)) == one


@needs_corpus
def test_repair_gives_the_program_s_copies_and_edits(tmp_path):
    copies = tmp_path / "copies"
    objects = program("--repair", str(copies), CORPUS)
    mended = 0
    for obj in objects:
        if obj["type"] != "file":
            continue
        with open(path_of(obj), "rb") as f:
            made = korvex.repair(f.read())
        assert made.result.to_dict() == bytes_fields({k: v for k, v in obj.items() if k != "repair"})
        told = obj.get("repair")
        if told is None:
            assert made.data is None and made.refused is None and made.edits == [], obj["path"]
        elif "refused" in told:
            assert made.data is None and made.refused == told["refused"], obj["path"]
        else:
            with open(path_of(told), "rb") as f:
                assert made.data == f.read(), obj["path"]
            assert made.edits == told["edits"], obj["path"]
            assert korvex.check(made.data).verdict == "clean"
            mended += 1
    assert mended > 50


def test_a_tree_of_odd_names_and_non_files_is_scanned_as_the_program_walks_it(tmp_path, monkeypatch):
    (tmp_path / "a.mid").write_bytes(SOUND)
    (tmp_path / "b.mid").write_bytes(SOUND[:-3])
    (tmp_path / "not midi.txt").write_bytes(b"hello")
    (tmp_path / "headed.bin").write_bytes(SOUND + b"tail")
    (tmp_path / os.fsdecode(b"odd \xff\n.mid")).write_bytes(b"")
    os.mkfifo(tmp_path / "pipe.mid")
    sub = tmp_path / "sub"
    sub.mkdir()
    (sub / "c.mid").write_bytes(smf(END, fmt=0))
    monkeypatch.chdir(tmp_path)
    for arguments in ([str(tmp_path)], ["*.mid"], ["pipe.mid", "missing.mid", "a.mid"], []):
        got, _ = compare_scan_with_program([], *arguments)
        assert got, arguments
    unreadable = dict(korvex.scan("pipe.mid", "missing.mid"))
    assert unreadable["pipe.mid"].errno is None
    assert unreadable["pipe.mid"].strerror == "not a regular file"
    assert isinstance(unreadable["missing.mid"], FileNotFoundError)
    assert unreadable["missing.mid"].filename == "missing.mid"


def test_newer_checks_only_files_dated_within_the_days(tmp_path):
    (tmp_path / "old.mid").write_bytes(SOUND)
    (tmp_path / "new.mid").write_bytes(SOUND)
    os.utime(tmp_path / "old.mid", (0, 631152000))  # 1990
    got, _ = compare_scan_with_program(["-newer", "30"], str(tmp_path), newer=30)
    assert [os.path.basename(path) for path, _ in got] == ["new.mid"]
    with pytest.raises(ValueError):
        korvex.scan(str(tmp_path), newer=0)
    with pytest.raises(ValueError):
        korvex.scan(str(tmp_path), jobs=0)


def tasks():
    return len(os.listdir("/proc/self/task"))


def wait_for_tasks(count):
    deadline = time.monotonic() + 10
    while tasks() > count and time.monotonic() < deadline:
        time.sleep(0.01)
    return tasks()


@pytest.fixture
def many_files(tmp_path):
    for i in range(3000):
        (tmp_path / f"{i:05}.mid").write_bytes(SOUND if i % 3 else SOUND[:-1])
    return tmp_path


@pytest.mark.parametrize("jobs", [1, 4, 16])
def test_leaving_the_loop_stops_the_walk_and_its_threads(many_files, jobs):
    before = tasks()
    for count, (path, result) in enumerate(korvex.scan(str(many_files), jobs=jobs)):
        if count == 10:
            break
    assert wait_for_tasks(before) == before
    results = korvex.scan(str(many_files), jobs=jobs)
    assert next(results)[0].endswith("00000.mid")
    results.close()
    assert wait_for_tasks(before) == before
    with pytest.raises(StopIteration):
        next(results)
    with korvex.scan(str(many_files), jobs=jobs) as results:
        next(results)
    assert wait_for_tasks(before) == before
    korvex.scan(str(many_files), jobs=jobs)  # never iterated
    assert wait_for_tasks(before) == before


def test_a_slow_reader_holds_the_walk_back(many_files):
    results = korvex.scan(str(many_files), jobs=4)
    next(results)
    time.sleep(0.5)
    rest = list(results)
    assert len(rest) == 2999
    assert [r.verdict for _, r in rest[:3]] == ["clean", "clean", "error"]


# Each row: bytes no file should make korvex crash on, and the verdict.
BAD_BYTES = [
    ("empty", b"", "error"),
    ("a header without its track", SOUND[:14], "error"),
    ("a header claiming 4 GB", b"MThd\xff\xff\xff\xff" + SOUND[8:], "error"),
    ("a track claiming 2 GB", SOUND[:18] + b"\x7f\xff\xff\xff" + SOUND[22:], "error"),
    ("a track claiming 4 GB", SOUND[:18] + b"\xff\xff\xff\xff" + SOUND[22:], "error"),
    ("65535 tracks claimed", SOUND[:10] + b"\xff\xff" + SOUND[12:], "error"),
    ("a delta time of 4 bytes repeated", smf(b"\xff\xff\xff\x7f\x90\x3c\x40" * 1000 + END), "warning"),
]


@pytest.mark.parametrize("name,data,verdict", BAD_BYTES, ids=[row[0] for row in BAD_BYTES])
def test_bad_bytes_give_a_result(name, data, verdict):
    for given in (data, bytearray(data), memoryview(data)):
        result = korvex.check(given, all=True, strict=True, facts=True)
        assert result.verdict == verdict, (name, result)
        assert result.size == len(data)
        korvex.repair(given)


def test_random_bytes_give_a_result():
    generator = random.Random(35)
    for _ in range(2000):
        data = bytes(generator.randrange(256) for _ in range(generator.randrange(64)))
        if generator.random() < 0.5:
            data = SOUND[: generator.randrange(len(SOUND))] + data
        result = korvex.check(data, all=True, facts=True)
        assert result.verdict in ("clean", "warning", "error")
        made = korvex.repair(data)
        if made.data is not None:
            assert korvex.check(made.data).verdict == "clean"


@pytest.mark.parametrize("given", ["MThd", 14, None, [1, 2], array.array("B", SOUND)])
def test_data_of_another_type_is_a_type_error(given):
    with pytest.raises(TypeError):
        korvex.check(given)
    with pytest.raises(TypeError):
        korvex.repair(given)


def test_options_are_keywords_only():
    with pytest.raises(TypeError):
        korvex.check(SOUND, True)


def test_check_file_raises_the_os_errors_python_raises(tmp_path):
    os.mkfifo(tmp_path / "pipe.mid")
    with pytest.raises(FileNotFoundError) as raised:
        korvex.check_file(tmp_path / "missing.mid")
    assert raised.value.filename == tmp_path / "missing.mid"
    with pytest.raises(IsADirectoryError):
        korvex.check_file(str(tmp_path))
    with pytest.raises(OSError) as raised:  # never waits for a writer
        korvex.check_file(tmp_path / "pipe.mid")
    assert raised.value.strerror == "not a regular file"
    with pytest.raises(NotADirectoryError):
        (tmp_path / "f").write_bytes(SOUND)
        korvex.check_file(os.fsencode(tmp_path / "f" / "g.mid"))
    with pytest.raises(TypeError):
        korvex.check_file(3)
    if os.geteuid() != 0:
        (tmp_path / "locked.mid").write_bytes(SOUND)
        os.chmod(tmp_path / "locked.mid", 0)
        with pytest.raises(PermissionError):
            korvex.check_file(tmp_path / "locked.mid")


def test_check_file_judges_any_file_as_check_judges_its_bytes(tmp_path):
    (tmp_path / "song.txt").write_bytes(b"no header")
    assert korvex.check_file(tmp_path / "song.txt") == korvex.check(b"no header")
    assert korvex.check(b"no header").message == "missing midi header MThd"


def test_results_compare_show_and_convert():
    cut = korvex.check(SOUND[:-1], all=True)
    assert cut == korvex.check(bytearray(SOUND[:-1]), all=True)
    assert cut != korvex.check(SOUND[:-1])
    assert cut != korvex.check(SOUND, all=True)
    assert repr(korvex.check(SOUND)) == "Result(verdict='clean', size=%d)" % len(SOUND)
    assert repr(cut).startswith("Result(verdict='error', code=")
    problem = cut.problems[0]
    assert problem == cut.problems[0]
    assert repr(problem).startswith("Problem(severity='error'")
    assert set(problem.to_dict()) == {"severity", "code", "message", "place", "track", "offset",
                                      "tick", "ms"}
    assert korvex.check(SOUND).problems is None and korvex.check(SOUND).facts is None
    facts = korvex.check(SOUND, facts=True).facts
    assert facts["notes"] == 1 and facts["channels"] == [1]
    assert korvex.check(b"", facts=True).to_dict()["facts"] is None


def test_threads_check_side_by_side_with_the_same_results():
    files = [smf(NOTE * i + END) for i in range(200)] + [d for _, d, _ in BAD_BYTES]
    one = [korvex.check(data, all=True, facts=True) for data in files]
    found = [None] * 8

    def check_all(slot):
        found[slot] = [korvex.check(data, all=True, facts=True) for data in files]

    threads = [threading.Thread(target=check_all, args=(slot,)) for slot in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(results == one for results in found)


def test_help_reads_and_the_version_is_the_program_s():
    text = pydoc.render_doc(korvex, renderer=pydoc.plaintext)
    for name in ("check(", "check_file(", "scan(", "repair(", "class Result", "class Problem"):
        assert name in text
    shown = subprocess.run([KORVEX, "--version"], capture_output=True, text=True).stdout
    assert shown.startswith("korvex v" + korvex.__version__ + " ")


@pytest.mark.skipif(not BUILD, reason="no build tree to install from")
def test_the_installed_module_is_imported_by_debian_s_python(tmp_path):
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(tmp_path)], check=True,
                   capture_output=True)
    where = tmp_path / "lib" / "python3" / "dist-packages"
    assert (where / "korvex.pyi").is_file()
    environment = dict(os.environ, PYTHONPATH=str(where))
    done = subprocess.run(
        ["/usr/bin/python3", "-c", "import korvex; print(korvex.__file__); "
         "print(korvex.check(bytes.fromhex('4d546864000000060000000100604d54726b0000000400ff2f00')))"],
        env=environment, capture_output=True, text=True, check=True)
    lines = done.stdout.splitlines()
    assert lines[0].startswith(str(where) + "/korvex.")
    assert lines[1] == "Result(verdict='clean', size=26)"
