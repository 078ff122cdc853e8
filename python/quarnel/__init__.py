"""Amiga MOD modules rendered through a model of the Paula sound chip.

A thin layer over libquarnel's C API::

    import quarnel
    with quarnel.Module("song.mod", clock="pal") as song:
        frames = song.render(48000)     # one second: float32 array of shape (48000, 2)

Frames are stereo floats, left then right, not limited to [-1, 1]. Without
NumPy, render() and the iteration give the same floats as bytes (native
32-bit floats, interleaved).
"""

import ctypes
import math
import os
import threading
from typing import Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _native

try:
    import numpy
except ImportError:  # NumPy is optional
    numpy = None

__all__ = [
    "Module", "Sample", "Status", "Identity", "QuarnelError", "NotAModuleError", "DamagedModuleError",
    "SettingsError", "OutOfMemoryError", "identify", "extensions", "version", "default_settings",
]

_lib = _native.lib

CLOCKS = {"model": 0, "pal": 1, "ntsc": 2}
FILTERS = {"none": 0, "a500": 1, "a1200": 2}
LEDS = {"default": 0, "auto": 1, "on": 2, "off": 3}
ENGINES = {"exact": 0, "steps": 1}
_PACKINGS = {0: None, 1: "gzip", 2: "powerpacker"}

# enum quarnel_error
_OK, _NOT_A_MODULE, _DAMAGED, _SETTINGS, _MEMORY = range(5)


class QuarnelError(Exception):
    """A failure of the library: `reason` is its one-line reason, `kind` its
    kind (see the subclasses), `path` the file's name where there was one."""

    def __init__(self, reason: str, kind: int, path: Optional[str] = None):
        super().__init__(f"{path}: {reason}" if path else reason)
        self.reason = reason
        self.kind = kind
        self.path = path


class NotAModuleError(QuarnelError):
    """The bytes are no MOD module (or there are none)."""


class DamagedModuleError(QuarnelError):
    """A packed file whose data is damaged or ends early."""


class SettingsError(QuarnelError, ValueError):
    """A setting out of range, or a subsong the module lacks."""


class OutOfMemoryError(QuarnelError, MemoryError):
    """The library could not have the memory it needed."""


_ERRORS = {_NOT_A_MODULE: NotAModuleError, _DAMAGED: DamagedModuleError, _SETTINGS: SettingsError,
           _MEMORY: OutOfMemoryError}


def _error(reason: str, kind: int, path: Optional[str] = None) -> QuarnelError:
    return _ERRORS.get(kind, QuarnelError)(reason, kind, path)


def _text(raw: Optional[bytes]) -> str:
    return raw.decode("utf-8", "replace") if raw else ""


def version() -> str:
    """The library's version, such as "0.2.0"."""
    return _text(_lib.quarnel_version())


def _choice(name: str, value: Union[str, int], names: dict) -> int:
    if isinstance(value, str):
        try:
            return names[value.lower()]
        except KeyError:
            raise SettingsError(f"unknown {name} {value!r} (one of {', '.join(names)})", _SETTINGS) from None
    return int(value)


def default_settings() -> dict:
    """The library's default settings, by the names Module takes."""
    s = _native.Settings()
    _lib.quarnel_init_settings(ctypes.byref(s), ctypes.sizeof(s))
    def name(value: int, names: dict):
        return next((k for k, v in names.items() if v == value), value)

    return {
        "clock": name(s.clock, CLOCKS),
        "rate": s.rate,
        "filter": name(s.filter, FILTERS),
        "led": name(s.led, LEDS),
        "gain_db": s.gain_db,
        "separation": s.separation,
        "loops": s.loops,
        "subsong": s.subsong,
        "threads": s.threads,
        "engine": name(s.engine, ENGINES),
    }


class Identity(NamedTuple):
    """What bytes are: `kind` 0 for a module the library plays."""

    is_module: bool
    kind: int
    packing: Optional[str]   # None, "gzip" or "powerpacker"
    format: str              # a module's layout, as Module.format
    tag: str
    channels: int
    samples: int
    what: str                # for the rest: what they are ("an XM module"), "" where unknown
    reason: str              # for the rest: the line opening them would give


def _read(source: Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]) -> Tuple[bytes, Optional[str]]:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source), None
    path = os.fspath(source)
    with open(path, "rb") as f:
        # The library reads no more than this.
        return f.read(_MAX_MODULE_BYTES), path


_MAX_MODULE_BYTES = 4194304


def identify(source: Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]) -> Identity:
    """What a file (a path) or bytes are, told without opening them as a module."""
    data, _ = _read(source)
    out = _native.Identity()
    out.size = ctypes.sizeof(out)
    _lib.quarnel_identify(data, len(data), ctypes.byref(out))
    return Identity(out.kind == _OK, out.kind, _PACKINGS.get(out.packing), _text(out.format), _text(out.tag),
                    out.channels, out.samples, _text(out.what), _text(out.reason))


def extensions() -> List[Tuple[str, str]]:
    """The file extensions the library plays, with what such files hold."""
    table = _lib.quarnel_get_extensions()
    found = []
    i = 0
    while table[i].extension:
        found.append((_text(table[i].extension), _text(table[i].format)))
        i += 1
    return found


class Sample(NamedTuple):
    """A sample's header, lengths in bytes."""

    number: int
    name: str
    length: int
    loop_start: int
    loop_length: int
    volume: int
    finetune: int


class Status(NamedTuple):
    """Where playback stands."""

    position: int
    pattern: int
    row: int
    tick: int
    speed: int
    tempo: int
    subsong: int
    led: bool
    seconds: float
    volumes: Tuple[int, ...]   # by channel, 0 .. 64


class Module:
    """An open module: a file's path or its bytes, with the settings as
    keywords (each default is the library's own):

    clock       "model", "pal" or "ntsc"
    rate        output frames per second, 8000 .. 192000
    filter      "none", "a500" or "a1200"
    led         "default", "auto", "on" or "off"
    gain_db     -60 .. 24
    separation  -1 (swapped) .. 0 (mono) .. 1
    loops       playthroughs, 1 .. 100; 0 endless
    subsong     the song played, from 0
    threads     threads a long render may use; 0 automatic
    engine      "exact" or "steps" (the same filter from the voices' steps:
                faster, within -110 dBFS of exact)

    Raises NotAModuleError, DamagedModuleError, SettingsError or
    OutOfMemoryError, each a QuarnelError carrying the library's reason.
    A module is used by one thread at a time (calls from several wait for
    each other); two modules play on two threads at once.
    """

    def __init__(self, source: Union[str, "os.PathLike[str]", bytes, bytearray, memoryview], *,
                 clock: Union[str, int, None] = None, rate: Optional[int] = None,
                 filter: Union[str, int, None] = None, led: Union[str, int, None] = None,
                 gain_db: Optional[float] = None, separation: Optional[float] = None,
                 loops: Optional[int] = None, subsong: Optional[int] = None, threads: Optional[int] = None,
                 engine: Union[str, int, None] = None, block_frames: int = 4096):
        self._handle = None
        self._lock = threading.Lock()
        data, self.path = _read(source)
        s = _native.Settings()
        _lib.quarnel_init_settings(ctypes.byref(s), ctypes.sizeof(s))
        if clock is not None:
            s.clock = _choice("clock", clock, CLOCKS)
        if filter is not None:
            s.filter = _choice("filter", filter, FILTERS)
        if led is not None:
            s.led = _choice("LED setting", led, LEDS)
        if engine is not None:
            s.engine = _choice("engine", engine, ENGINES)
        for name, value in (("rate", rate), ("loops", loops), ("subsong", subsong), ("threads", threads)):
            if value is not None:
                setattr(s, name, int(value))
        for name, value in (("gain_db", gain_db), ("separation", separation)):
            if value is not None:
                setattr(s, name, float(value))
        kind = ctypes.c_int(_OK)
        error = ctypes.create_string_buffer(256)
        handle = _lib.quarnel_open_ex(data, len(data), ctypes.byref(s), ctypes.byref(kind), error, len(error))
        if not handle:
            raise _error(_text(error.value), kind.value, self.path)
        self._handle = handle
        self.rate: int = s.rate
        self.block_frames = block_frames

    # ---- Lifetime

    def close(self) -> None:
        """Frees the module; later calls raise ValueError. Closing twice is fine."""
        with self._lock:
            if self._handle:
                _lib.quarnel_close(self._handle)
                self._handle = None

    def __enter__(self) -> "Module":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            _lib.quarnel_close(self._handle)
            self._handle = None

    def _open(self):
        if not self._handle:
            raise ValueError("the module is closed")
        return self._handle

    # ---- What it holds

    @property
    def title(self) -> str:
        return _text(_lib.quarnel_title(self._open()))

    @property
    def format(self) -> str:
        """The layout it was read as, such as "ProTracker"."""
        return _text(_lib.quarnel_format_name(self._open()))

    @property
    def tag(self) -> str:
        return _text(_lib.quarnel_format_tag(self._open()))

    @property
    def channels(self) -> int:
        return _lib.quarnel_channel_count(self._open())

    @property
    def samples(self) -> List[Sample]:
        """The sample slots, numbered from 1."""
        m = self._open()
        return [Sample(i, _text(_lib.quarnel_sample_name(m, i)), _lib.quarnel_sample_length(m, i),
                       _lib.quarnel_sample_loop_start(m, i), _lib.quarnel_sample_loop_length(m, i),
                       _lib.quarnel_sample_volume(m, i), _lib.quarnel_sample_finetune(m, i))
                for i in range(1, _lib.quarnel_sample_count(m) + 1)]

    @property
    def subsongs(self) -> int:
        """How many songs the order list holds."""
        return _lib.quarnel_subsong_count(self._open())

    @property
    def subsong(self) -> int:
        """The song being played."""
        return _lib.quarnel_subsong(self._open())

    def subsong_duration(self, subsong: int) -> float:
        """Seconds of one playthrough of a subsong."""
        with self._lock:
            seconds = _lib.quarnel_subsong_seconds(self._open(), subsong)
        if seconds < 0:
            raise IndexError(f"subsong {subsong} does not exist; the module has {self.subsongs}")
        return seconds

    @property
    def duration(self) -> Optional[float]:
        """Seconds of the whole rendering the settings ask for; None when endless."""
        seconds = _lib.quarnel_duration_seconds(self._open())
        return None if seconds < 0 else seconds

    @property
    def frames(self) -> Optional[int]:
        """Frames of the rendering from the start or the last seek; None when endless."""
        total = _lib.quarnel_total_frames(self._open())
        return None if total < 0 else total

    # ---- Playing

    def render(self, frames: int, as_bytes: bool = False):
        """Up to `frames` frames: fewer only at the end, none after it. A
        float32 array of shape (n, 2) with NumPy (unless as_bytes), else bytes."""
        if frames < 0:
            raise ValueError("frames must not be negative")
        with self._lock:
            m = self._open()
            if numpy is not None and not as_bytes:
                out = numpy.empty((frames, 2), dtype=numpy.float32)
                n = _lib.quarnel_render(m, out.ctypes.data_as(_native._Float), frames)
                return out[:n]
            buffer = (ctypes.c_float * (2 * frames))()
            n = _lib.quarnel_render(m, buffer, frames)
            return bytes(memoryview(buffer).cast("B")[: 8 * n])

    def blocks(self, frames: Optional[int] = None, as_bytes: bool = False) -> Iterator:
        """The rendering in blocks of `frames` (block_frames by default) to its end."""
        frames = frames or self.block_frames
        while True:
            block = self.render(frames, as_bytes)
            if len(block):
                yield block
            if len(block) < (8 * frames if isinstance(block, bytes) else frames):
                return

    def __iter__(self) -> Iterator:
        return self.blocks()

    @property
    def position(self) -> float:
        """Seconds rendered from the subsong's start (a seek sets it)."""
        return _lib.quarnel_get_position_seconds(self._open())

    def seek(self, seconds: float) -> float:
        """Moves to the frame nearest `seconds`, at most the end; from there the
        frames are those of a rendering from the start. Returns the seconds
        landed on."""
        if not (seconds >= 0) or math.isinf(seconds):
            raise ValueError(f"cannot seek to {seconds} seconds")
        with self._lock:
            landed = _lib.quarnel_seek_seconds(self._open(), float(seconds))
        if landed < 0:
            raise OutOfMemoryError("not enough memory for the seek", _MEMORY, self.path)
        return landed

    def mute(self, channel: int, muted: bool = True) -> None:
        """Silences a channel (from 0) from its next tick on, or lets it sound again."""
        with self._lock:
            if _lib.quarnel_mute(self._open(), channel, 1 if muted else 0) < 0:
                raise IndexError(f"channel {channel} does not exist; the module has {self.channels}")

    def is_muted(self, channel: int) -> bool:
        state = _lib.quarnel_is_muted(self._open(), channel)
        if state < 0:
            raise IndexError(f"channel {channel} does not exist; the module has {self.channels}")
        return bool(state)

    @property
    def status(self) -> Status:
        """Position, row, speed, tempo and the channels' volumes, in one call."""
        s = _native.Status()
        s.size = ctypes.sizeof(s)
        with self._lock:
            _lib.quarnel_get_status(self._open(), ctypes.byref(s))
        return Status(s.position, s.pattern, s.row, s.tick, s.speed, s.tempo, s.subsong, bool(s.led), s.seconds,
                      tuple(s.volumes[: s.channels]))

    def __repr__(self) -> str:
        if not self._handle:
            return "<quarnel.Module closed>"
        return f"<quarnel.Module {self.title!r} {self.format}, {self.channels} channels>"
