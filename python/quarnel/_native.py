"""The C API of libquarnel.so.0 as ctypes declarations.

The structures mirror the header of version 0.2. Each carries its own size,
so a newer library takes the defaults for the fields it has beyond them.
"""

import ctypes
import os

MAX_CHANNELS = 32


class Settings(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("loops", ctypes.c_int),
        ("separation", ctypes.c_float),
        ("clock", ctypes.c_int),
        ("rate", ctypes.c_int),
        ("filter", ctypes.c_int),
        ("led", ctypes.c_int),
        ("gain_db", ctypes.c_float),
        ("subsong", ctypes.c_int),
        ("threads", ctypes.c_int),
        ("unused", ctypes.c_int),
        ("engine", ctypes.c_int),
    ]


class Identity(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("kind", ctypes.c_int),
        ("packing", ctypes.c_int),
        ("channels", ctypes.c_int),
        ("samples", ctypes.c_int),
        ("format", ctypes.c_char * 48),
        ("tag", ctypes.c_char * 8),
        ("what", ctypes.c_char * 96),
        ("reason", ctypes.c_char * 128),
    ]


class Status(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("position", ctypes.c_int),
        ("pattern", ctypes.c_int),
        ("row", ctypes.c_int),
        ("tick", ctypes.c_int),
        ("speed", ctypes.c_int),
        ("tempo", ctypes.c_int),
        ("subsong", ctypes.c_int),
        ("led", ctypes.c_int),
        ("seconds", ctypes.c_double),
        ("channels", ctypes.c_int),
        ("volumes", ctypes.c_int * MAX_CHANNELS),
    ]


class Extension(ctypes.Structure):
    _fields_ = [("extension", ctypes.c_char_p), ("format", ctypes.c_char_p)]


_Module = ctypes.c_void_p
_Float = ctypes.POINTER(ctypes.c_float)

# name: (result, arguments)
_PROTOTYPES = {
    "quarnel_version": (ctypes.c_char_p, []),
    "quarnel_init_settings": (None, [ctypes.POINTER(Settings), ctypes.c_size_t]),
    "quarnel_open_ex": (
        _Module,
        [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Settings), ctypes.POINTER(ctypes.c_int), ctypes.c_char_p,
         ctypes.c_size_t],
    ),
    "quarnel_close": (None, [_Module]),
    "quarnel_render": (ctypes.c_size_t, [_Module, _Float, ctypes.c_size_t]),
    "quarnel_identify": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Identity)]),
    "quarnel_get_extensions": (ctypes.POINTER(Extension), []),
    "quarnel_title": (ctypes.c_char_p, [_Module]),
    "quarnel_format_name": (ctypes.c_char_p, [_Module]),
    "quarnel_format_tag": (ctypes.c_char_p, [_Module]),
    "quarnel_channel_count": (ctypes.c_int, [_Module]),
    "quarnel_sample_count": (ctypes.c_int, [_Module]),
    "quarnel_sample_name": (ctypes.c_char_p, [_Module, ctypes.c_int]),
    "quarnel_sample_length": (ctypes.c_long, [_Module, ctypes.c_int]),
    "quarnel_sample_loop_start": (ctypes.c_long, [_Module, ctypes.c_int]),
    "quarnel_sample_loop_length": (ctypes.c_long, [_Module, ctypes.c_int]),
    "quarnel_sample_volume": (ctypes.c_int, [_Module, ctypes.c_int]),
    "quarnel_sample_finetune": (ctypes.c_int, [_Module, ctypes.c_int]),
    "quarnel_subsong_count": (ctypes.c_int, [_Module]),
    "quarnel_subsong": (ctypes.c_int, [_Module]),
    "quarnel_subsong_seconds": (ctypes.c_double, [_Module, ctypes.c_int]),
    "quarnel_duration_seconds": (ctypes.c_double, [_Module]),
    "quarnel_total_frames": (ctypes.c_int64, [_Module]),
    "quarnel_get_position_seconds": (ctypes.c_double, [_Module]),
    "quarnel_seek_seconds": (ctypes.c_double, [_Module, ctypes.c_double]),
    "quarnel_mute": (ctypes.c_int, [_Module, ctypes.c_int, ctypes.c_int]),
    "quarnel_is_muted": (ctypes.c_int, [_Module, ctypes.c_int]),
    "quarnel_get_status": (ctypes.c_int, [_Module, ctypes.POINTER(Status)]),
}


def load() -> ctypes.CDLL:
    """The library named by QUARNEL_LIBRARY, or libquarnel.so.0 from the loader's path."""
    path = os.environ.get("QUARNEL_LIBRARY") or "libquarnel.so.0"
    try:
        lib = ctypes.CDLL(path)
    except OSError as e:
        raise ImportError(
            f"cannot load {path} ({e}); install libquarnel or set QUARNEL_LIBRARY to its path"
        ) from None
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


lib = load()
