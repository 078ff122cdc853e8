#!/usr/bin/env bash
# Prints the path of a module file inside one of Debian's packages, fetching
# and unpacking the package once into the module cache. Fails, printing
# nothing, when the archive cannot be reached or the package has no such file.
#   scripts/fetch-module.sh PACKAGE PATH-IN-PACKAGE
set -u
package=$1 path=$2
cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/quarnel-modules
root=$cache/$package
if [ ! -f "$root/$path" ]; then
  mkdir -p "$root" && cd "$cache" || exit 1
  { apt-get download "$package" >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get download "$package" >/dev/null 2>&1; }; } || exit 1
  deb=$(ls -t "$package"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] && dpkg-deb -x "$deb" "$root"
  rm -f "$package"_*.deb
fi
[ -f "$root/$path" ] && echo "$root/$path"
