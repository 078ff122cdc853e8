"""The Python package against the library and quarnel-render."""

import math
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import venv
import wave

import numpy
import pytest

import quarnel
from conftest import SOURCE_DIR, rendered

RATE = 48000


@pytest.mark.parametrize("name, title, fmt, channels, samples, subsongs", [
    ("busy.mod", "busy tune", "ProTracker", 4, 31, 1),
    ("songs.mod", "three songs", "ProTracker", 4, 31, 3),
    ("eight.mod", "eight channels", "8-channel MOD", 8, 31, 1),
    ("old.mod", "fifteen samples", "Soundtracker", 4, 15, 1),
])
def test_metadata_of_generated_modules(modules, name, title, fmt, channels, samples, subsongs):
    with quarnel.Module(modules / name) as m:
        assert (m.title, m.format, m.channels, len(m.samples), m.subsongs) == (title, fmt, channels, samples, subsongs)
        assert m.duration == m.frames / RATE
        assert m.subsong_duration(0) == m.duration
        assert [s.number for s in m.samples] == list(range(1, samples + 1))
    with quarnel.Module(modules / "busy.mod") as m:
        assert m.samples[0][:3] == (1, "ramp", 600) and m.samples[1].name == "long ramp"
        assert m.samples[1].volume == 48


def test_each_subsong_has_its_own_duration(modules):
    with quarnel.Module(modules / "songs.mod") as m:
        for k in range(m.subsongs):
            with quarnel.Module(modules / "songs.mod", subsong=k) as song:
                assert song.subsong == k
                assert m.subsong_duration(k) == song.duration
        with pytest.raises(IndexError):
            m.subsong_duration(3)


def whole(module: quarnel.Module) -> bytes:
    return b"".join(block.tobytes() for block in module)


@pytest.mark.parametrize("name", ["busy.mod", "example.mod", "old.mod"])
def test_render_gives_the_bytes_of_quarnel_render(modules, name):
    with quarnel.Module(modules / name) as m:
        assert whole(m) == rendered(modules / name)


def test_render_of_a_real_module_gives_the_bytes_of_quarnel_render(real_module):
    with quarnel.Module(real_module) as m:
        assert whole(m) == rendered(real_module)


def test_render_gives_arrays_of_frames_and_bytes_without_numpy(modules, monkeypatch):
    with quarnel.Module(modules / "busy.mod") as m:
        block = m.render(1000)
        assert block.dtype == numpy.float32 and block.shape == (1000, 2)
        rest = m.render(10 ** 7)
        assert len(rest) == m.frames - 1000
        assert len(m.render(100)) == 0
    with quarnel.Module(modules / "busy.mod") as m:
        monkeypatch.setattr(quarnel, "numpy", None)
        raw = m.render(1000)
        assert isinstance(raw, bytes) and raw == block.tobytes()
        assert b"".join(m.blocks(777)) == rest.tobytes()


@pytest.mark.parametrize("settings, options", [
    ({"clock": "ntsc", "rate": 44100, "filter": "a500", "led": "on", "gain_db": -4.5, "separation": -0.25},
     ["--clock", "ntsc", "--rate", "44100", "--filter", "a500", "--led", "on", "--gain", "-4.5",
      "--separation", "-0.25"]),
    ({"clock": "pal", "filter": "a1200", "loops": 2}, ["--clock", "pal", "--filter", "a1200", "--loops", "2"]),
    ({"subsong": 2}, ["--subsong", "2"]),
    ({"engine": "steps"}, ["--engine", "steps"]),
])
def test_settings_give_the_sound_of_the_same_options(modules, settings, options):
    name = "songs.mod" if "subsong" in settings else "busy.mod"
    with quarnel.Module(modules / name, **settings) as m:
        assert m.rate == settings.get("rate", quarnel.default_settings()["rate"])
        assert whole(m) == rendered(modules / name, *options)


@pytest.mark.parametrize("settings, reason", [
    ({"rate": 1000}, "the rate must be 8000 to 192000 frames per second"),
    ({"loops": 101}, "loops must be 0 (endless) or 1 to 100"),
    ({"subsong": 9}, "subsong 9 does not exist; the module has 1 (0 to 0)"),
    ({"clock": "cpu"}, "unknown clock 'cpu' (one of model, pal, ntsc)"),
    ({"engine": "fast"}, "unknown engine 'fast' (one of exact, steps)"),
])
def test_settings_out_of_range_raise_with_the_librarys_reason(modules, settings, reason):
    with pytest.raises(quarnel.SettingsError) as e:
        quarnel.Module(modules / "busy.mod", **settings)
    assert e.value.reason == reason
    assert isinstance(e.value, ValueError)


def test_the_defaults_are_the_librarys(modules):
    d = quarnel.default_settings()
    assert d["rate"] == RATE and d["loops"] == 1
    assert d["clock"] in quarnel.CLOCKS and d["filter"] == "none" and d["engine"] == "exact"


def test_seek_lands_on_a_frame_and_goes_on_as_from_the_start(modules):
    with quarnel.Module(modules / "busy.mod") as m:
        everything = whole(m)
    for seconds in (0.0, 2.5, 1 / 3, 100.0):
        with quarnel.Module(modules / "busy.mod") as m:
            m.render(5000)
            landed = m.seek(seconds)
            frame = min(round(seconds * RATE), len(everything) // 8)
            assert landed == frame / RATE
            assert m.position == landed
            assert whole(m) == everything[8 * frame:]
    with quarnel.Module(modules / "busy.mod") as m:
        for bad in (-1.0, math.nan, math.inf):
            with pytest.raises(ValueError):
                m.seek(bad)


def test_mute_silences_a_channel(modules):
    with quarnel.Module(modules / "eight.mod") as m:
        loud = m.render(48000 * 2)
    with quarnel.Module(modules / "eight.mod") as m:
        for c in range(8):
            m.mute(c)
        assert all(m.is_muted(c) for c in range(8))
        assert not m.render(48000 * 2).any()
        m.mute(3, False)
        assert not m.is_muted(3)
        with pytest.raises(IndexError):
            m.mute(8)
    with quarnel.Module(modules / "eight.mod") as m:
        m.mute(0)
        some = m.render(48000 * 2)
        assert some.any() and not numpy.array_equal(some, loud)
        assert m.status.volumes[0] == 0 and len(m.status.volumes) == 8


def test_status_tells_where_playback_stands(modules):
    with quarnel.Module(modules / "busy.mod") as m:
        m.render(30000)
        s = m.status
        assert (s.speed, s.subsong, s.seconds) == (6, 0, 30000 / RATE)
        assert 0 <= s.row < 64 and s.position in (0, 1)


def test_no_module_raises_with_the_librarys_text(modules, tmp_path):
    xm = tmp_path / "song.xm"
    xm.write_bytes(b"Extended Module: tune" + bytes(400))
    garbage = tmp_path / "garbage.bin"
    garbage.write_bytes(bytes((i * 7919 + 13) % 251 for i in range(5000)))
    cases = [(xm, quarnel.NotAModuleError, "not a MOD module (it is an XM module)"),
             (garbage, quarnel.NotAModuleError, "not a MOD module"),
             (b"", quarnel.NotAModuleError, "the file is empty")]
    for source, error, reason in cases:
        with pytest.raises(error) as e:
            quarnel.Module(source)
        assert e.value.reason == reason
        assert isinstance(e.value, quarnel.QuarnelError)
        if not isinstance(source, bytes):
            assert str(e.value) == f"{source}: {reason}"
    cut = (modules / "busy.mod").read_bytes()
    import gzip
    with pytest.raises(quarnel.DamagedModuleError):
        quarnel.Module(gzip.compress(cut)[:300])
    with pytest.raises(FileNotFoundError):
        quarnel.Module(tmp_path / "none.mod")


def test_identify_and_extensions(modules):
    found = quarnel.identify(modules / "old.mod")
    assert found.is_module and (found.format, found.samples, found.packing) == ("Soundtracker", 15, None)
    xm = quarnel.identify(b"Extended Module: tune" + bytes(400))
    assert not xm.is_module and xm.what == "an XM module"
    assert ("mod", quarnel.extensions()[0][1]) == quarnel.extensions()[0]


def test_two_modules_on_two_threads_give_the_floats_of_one_after_the_other(modules):
    names = ["busy.mod", "example.mod"]
    alone = {}
    for name in names:
        with quarnel.Module(modules / name) as m:
            alone[name] = whole(m)
    together = {}

    def play(name):
        with quarnel.Module(modules / name) as m:
            together[name] = whole(m)

    threads = [threading.Thread(target=play, args=(name,)) for name in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


def test_the_context_manager_closes(modules):
    with quarnel.Module((modules / "busy.mod").read_bytes()) as m:
        assert m.channels == 4
    with pytest.raises(ValueError):
        m.render(10)
    m.close()
    assert repr(m) == "<quarnel.Module closed>"


def test_the_command_renders_a_wav_file(modules, tmp_path):
    out = tmp_path / "busy.wav"
    run = subprocess.run([sys.executable, "-m", "quarnel", "render", str(modules / "busy.mod"), str(out),
                          "--rate", "22050"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    with quarnel.Module(modules / "busy.mod", rate=22050) as m, wave.open(str(out)) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 22050)
        assert w.getnframes() == m.frames
    kept = out.read_bytes()
    xm = tmp_path / "song.xm"
    xm.write_bytes(b"Extended Module: tune" + bytes(400))
    for args, error in ([str(tmp_path / "none.mod"), str(tmp_path / "none.wav")], "No such file"), \
                       ([str(xm), str(tmp_path / "xm.wav")], "not a MOD module (it is an XM module)"), \
                       ([str(modules / "busy.mod"), str(out)], "exists; --force overwrites it"):
        bad = subprocess.run([sys.executable, "-m", "quarnel", "render", *args], capture_output=True, text=True)
        assert bad.returncode == 1 and bad.stderr.startswith("quarnel: ") and bad.stderr.count("\n") == 1
        assert error in bad.stderr
        assert not (tmp_path / "xm.wav").exists()
    assert out.read_bytes() == kept


def test_the_command_ended_by_ctrl_c_leaves_no_file_and_ends_by_the_signal(modules, tmp_path):
    out = tmp_path / "long.wav"
    run = subprocess.Popen([sys.executable, "-m", "quarnel", "render", "--loops", "20", str(modules / "example.mod"),
                            str(out)], stderr=subprocess.PIPE, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    for _ in range(600):
        if out.exists() or run.poll() is not None:
            break
        time.sleep(0.05)
    run.send_signal(signal.SIGINT)
    assert run.wait(60) == -signal.SIGINT
    assert run.stderr.read() == b""
    assert not out.exists()


def test_pip_installs_the_package_without_the_network(tmp_path, modules):
    # From a copy: a build leaves its files beside the sources.
    source = tmp_path / "source"
    shutil.copytree(SOURCE_DIR / "python", source, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info",
                                                                                 "__pycache__"))
    env = tmp_path / "env"
    venv.create(env, system_site_packages=True, with_pip=False)
    python = str(env / "bin" / "python")
    install = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps",
                              "--quiet", str(source)], capture_output=True, text=True,
                             cwd=tmp_path, env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    assert install.returncode == 0, install.stderr
    used = subprocess.run([python, "-c", "import quarnel, sys; sys.stdout.write(quarnel.__file__ + ' ' + "
                           "str(quarnel.Module(sys.argv[1]).channels))", str(modules / "eight.mod")],
                          capture_output=True, text=True, cwd=tmp_path,
                          env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    assert used.returncode == 0, used.stderr
    assert used.stdout.startswith(str(env)) and used.stdout.endswith(" 8")
