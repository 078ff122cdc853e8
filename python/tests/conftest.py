"""Fixtures of the package's tests: the modules the project's module writer
makes, the build tree's programs, and a real module from Debian's archive."""

import os
import pathlib
import subprocess

import pytest

BINARY_DIR = pathlib.Path(os.environ.get("QUARNEL_BINARY_DIR", "build")).resolve()
SOURCE_DIR = pathlib.Path(os.environ.get("QUARNEL_SOURCE_DIR", ".")).resolve()


@pytest.fixture(scope="session")
def modules(tmp_path_factory) -> pathlib.Path:
    """A directory of generated modules: busy, songs, eight and old .mod, and example.mod."""
    where = tmp_path_factory.mktemp("modules")
    tool = os.environ.get("QUARNEL_FIXTURES_TOOL", str(BINARY_DIR / "python_fixtures"))
    subprocess.run([tool, str(where)], check=True)
    (where / "example.mod").write_bytes((BINARY_DIR / "example.mod").read_bytes())
    return where


@pytest.fixture(scope="session")
def real_module() -> pathlib.Path:
    fetched = subprocess.run(
        [str(SOURCE_DIR / "scripts" / "fetch-module.sh"), "tecnoballz-data",
         "usr/share/games/tecnoballz/musics/area1-game.mod"],
        capture_output=True, text=True)
    if fetched.returncode != 0 or not fetched.stdout.strip():
        pytest.skip("the Debian archive is out of reach: no real module")
    return pathlib.Path(fetched.stdout.strip())


def rendered(module, *options) -> bytes:
    """What quarnel-render writes as raw floats."""
    return subprocess.run([str(BINARY_DIR / "quarnel-render"), "--format", "f32", "--quiet", *options,
                           str(module), "-"], check=True, capture_output=True).stdout
