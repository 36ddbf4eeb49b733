#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as an outside program would, with no
# LD_LIBRARY_PATH: builds two small programs out of the tree against the installed libraries and
# runs them.
# - tiffsize (pkg-config and a plain cc, linked with an rpath to the prefix's library directory)
#   opens a TIFF file written by libtiff's ppm2tiff and prints its size;
# - krvroundtrip (CMake find_package(Ombrel), Ombrel::krvapi) stores an object on the installed
#   krvserver and reads it back through libkrvapi_w, with a krvclint.ini of its own naming nettcp_w.
# Every Ombrel library either program needs must resolve inside the prefix (ldd). Both run again
# after the development links (lib*.so) are removed from the prefix, as on a machine with the
# run-time files only. The server is stopped and the prefix removed at the end.
#
#   bash tools/install-check.sh [BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)
jobs=${OMBREL_JOBS:-$(nproc)}

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-install.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install-check: $*" >&2; exit 1; }

unset LD_LIBRARY_PATH OMBREL_LIBDIR
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
libdir_rel=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
libdir=$prefix/${libdir_rel:-lib}
echo "install-check: installed $build into $prefix"

# The Ombrel libraries named, which the program loads at start, resolve inside the prefix, and
# no library is missing.
check_ldd() {  # check_ldd <program> <library names...>
  local program=$1 out line lib
  shift
  out=$(ldd "$program") || fail "ldd $program failed"
  if grep -q "not found" <<<"$out"; then fail "$(basename "$program"): a library is not found: $out"; fi
  for lib in "$@"; do
    line=$(grep -E "^[[:space:]]*lib$lib\.so" <<<"$out" || true)
    [ -n "$line" ] || fail "$(basename "$program") does not load lib$lib"
    case "$line" in
      *"=> $libdir/lib$lib.so."*) echo "install-check: $(basename "$program"):$(tr -s ' \t' ' ' <<<"$line")" ;;
      *) fail "$(basename "$program"): lib$lib resolves outside $libdir: $line" ;;
    esac
  done
}

# 1. pkg-config and a plain cc.
mkdir -p "$work/tiffsize"
cp "$root/tests/install/consumers/tiffsize/tiffsize.c" "$work/tiffsize/"
export PKG_CONFIG_PATH=$libdir/pkgconfig
(
  cd "$work/tiffsize"
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Werror $(pkg-config --cflags ombrel-grx) tiffsize.c -o tiffsize \
    $(pkg-config --libs ombrel-grx) -Wl,-rpath,"$libdir"
) || fail "tiffsize does not build against the installed toolkit"
check_ldd "$work/tiffsize/tiffsize" grx ombrel_platform
# A 200 x 120 grey ramp, made into an LZW-compressed TIFF file by libtiff's own tool.
python3 -c 'import sys; sys.stdout.buffer.write(b"P5\n200 120\n255\n" + bytes((x + y) & 0xFF for y in range(120) for x in range(200)))' \
  >"$work/ramp.pgm"
ppm2tiff -c lzw "$work/ramp.pgm" "$work/ramp.tif"
run_tiffsize() {
  local out
  out=$("$work/tiffsize/tiffsize" "$work/ramp.tif") || fail "tiffsize failed on the TIFF file ppm2tiff wrote"
  echo "install-check: $out"
  [ "$out" = "$work/ramp.tif: TIFF, 200 x 120" ] || fail "tiffsize printed the wrong size"
}
run_tiffsize

# 2. CMake find_package.
cmake -S "$root/tests/install/consumers/krvroundtrip" -B "$work/krvroundtrip" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/consumer.log" 2>&1 \
  && cmake --build "$work/krvroundtrip" -j "$jobs" >>"$work/consumer.log" 2>&1 \
  || { cat "$work/consumer.log" >&2; fail "krvroundtrip does not build with find_package(Ombrel)"; }
check_ldd "$work/krvroundtrip/krvroundtrip" krvapi_w ombrel_platform

# The installed server on a free loopback port; it says which once it listens.
mkdir -p "$work/store" "$work/run/win" "$work/run/sys" "$work/run/tabrix"
"$prefix/bin/krvserver" --store "$work/store" --port 0 >"$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^krvserver: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; fail "the installed krvserver did not start"; }
printf '[server]\r\nCONNECT_NAME=localhost\r\nDLL_NAME=nettcp_w\r\n' >"$work/run/krvclint.ini"
printf 'installcheck\n' >"$work/run/tabrix/user"
run_krvroundtrip() {
  local out
  out=$(cd "$work/run" && OMBREL_WINDIR="$work/run/win" OMBREL_SYSDIR="$work/run/sys" \
        OMBREL_TABRIX_DIR="$work/run/tabrix" OMBREL_KRV_TCP_PORT="$port" "$work/krvroundtrip/krvroundtrip") \
    || fail "krvroundtrip failed against the installed krvserver"
  echo "install-check: $out"
}
run_krvroundtrip

# 3. Without the development links.
find "$libdir" -maxdepth 1 -type l -name 'lib*.so' -delete
echo "install-check: removed the development links; the library directory holds: $(cd "$libdir" && ls lib*.so* | tr '\n' ' ')"
check_ldd "$work/tiffsize/tiffsize" grx ombrel_platform
check_ldd "$work/krvroundtrip/krvroundtrip" krvapi_w ombrel_platform
run_tiffsize
run_krvroundtrip
echo "install-check: the installed libraries serve both programs"
