"""python -m quarnel render IN.mod OUT.wav: a module into a 16-bit WAV file,
with the standard library alone."""

import argparse
import array
import os
import signal
import sys
import wave

from . import CLOCKS, FILTERS, Module, QuarnelError, version


def _pcm16(floats: bytes) -> bytes:
    samples = array.array("f")
    samples.frombytes(floats)
    # Full scale is 1.0; the louder edges the chip can give are clipped.
    pcm = array.array("h", (max(-32768, min(32767, round(x * 32767))) for x in samples))
    if sys.byteorder == "big":
        pcm.byteswap()
    return pcm.tobytes()


def render(args: argparse.Namespace) -> int:
    options = {k: v for k, v in (("clock", args.clock), ("rate", args.rate), ("filter", args.filter),
                                 ("loops", args.loops), ("subsong", args.subsong)) if v is not None}
    if os.path.exists(args.output) and not args.force:
        print(f"quarnel: {args.output} exists; --force overwrites it", file=sys.stderr)
        return 1
    started = False
    try:
        with Module(args.input, **options) as song:
            started = True
            with wave.open(args.output, "wb") as out:
                out.setnchannels(2)
                out.setsampwidth(2)
                out.setframerate(song.rate)
                for block in song.blocks(as_bytes=True):
                    out.writeframes(_pcm16(block))
    except (QuarnelError, OSError, wave.Error) as e:
        _remove(args.output, started)
        print(f"quarnel: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        # No half file is left, and the shell sees the interrupt.
        _remove(args.output, started)
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGINT)
    return 0


def _remove(path: str, started: bool) -> None:
    if started:
        try:
            os.remove(path)
        except OSError:
            pass


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m quarnel", description="Quarnel's Python package.")
    parser.add_argument("--version", action="version", version=f"quarnel {version()}")
    commands = parser.add_subparsers(dest="command", required=True)
    r = commands.add_parser("render", help="render a module into a 16-bit WAV file",
                            description="Render a module into a 16-bit stereo WAV file.")
    r.add_argument("input", help="the module")
    r.add_argument("output", help="the WAV file to write")
    r.add_argument("--clock", choices=list(CLOCKS), help="the Amiga's clock (the library's default otherwise)")
    r.add_argument("--rate", type=int, help="frames per second")
    r.add_argument("--filter", choices=list(FILTERS), help="the analogue filters")
    r.add_argument("--loops", type=int, help="playthroughs, 1 to 100")
    r.add_argument("--subsong", type=int, help="the song played, from 0")
    r.add_argument("--force", action="store_true", help="overwrite an existing OUTPUT")
    args = parser.parse_args(argv)
    return render(args)


if __name__ == "__main__":
    sys.exit(main())
