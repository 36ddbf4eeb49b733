#!/usr/bin/env bash
# The main job on its own: builds what is missing, starts a KRV server with a store in a temporary
# directory, reached through the transport asked for, and runs ombrel_demo against it, which draws a scanned
# three-page letter, stores it on the server as a TIFF document, opens every page of it from the
# server through the toolkit and writes each page to the output directory (default:
# demo-output/). The server is stopped at the end, whatever happened.
#
#   bash tools/demo.sh [--transport nettcp_w|netfil_w|netpip_w|netspx_w] [OUTPUT_DIR]
#
# --transport names the transport library (default nettcp_w): nettcp_w reaches the server on a
# free loopback port, netfil_w through a shared directory that the server serves (the file pipe),
# netpip_w through the server's named pipe \\KRVDEMO\PIPE\KRVPIPE (a Unix socket in the work
# directory), netspx_w over SPX of the NetWare stand-in, the server entered in its bindery as
# KRVDEMO.
# OUTPUT_DIR is taken from the directory the script is called from. Only what building the demo
# needs is installed (a compiler, CMake and Ninja); an existing build/ is used, else the demo is
# built in build-demo/ without the tests.
set -euo pipefail
usage() {
  echo "usage: bash tools/demo.sh [--transport nettcp_w|netfil_w|netpip_w|netspx_w] [OUTPUT_DIR]"
  echo "  --transport NAME   the KRV transport library (default nettcp_w; netfil_w: the file pipe;"
  echo "                     netpip_w: the named pipe; netspx_w: SPX)"
  echo "  OUTPUT_DIR         where the pages go (default: demo-output, from the current directory)"
}
out=""
transport=nettcp_w
while [ $# -gt 0 ]; do
  a=$1
  shift
  case "$a" in
    -h|--help) usage; exit 0 ;;
    --transport)
      if [ $# -eq 0 ]; then echo "demo: missing value after --transport" >&2; usage >&2; exit 2; fi
      transport=$1
      shift ;;
    --transport=*) transport=${a#--transport=} ;;
    -*) echo "demo: unknown argument: $a" >&2; usage >&2; exit 2 ;;
    *)
      if [ -n "$out" ]; then echo "demo: unknown argument: $a (one output directory only)" >&2; usage >&2; exit 2; fi
      out=$a ;;
  esac
done
case "$transport" in
  nettcp_w|netfil_w|netpip_w|netspx_w) ;;
  *) echo "demo: unknown transport: $transport (nettcp_w, netfil_w, netpip_w or netspx_w)" >&2; usage >&2; exit 2 ;;
esac
out=${out:-demo-output}
mkdir -p -- "$out"
out=$(cd -- "$out" && pwd)
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh --build
build=build
if [ ! -f build/build.ninja ]; then
  build=build-demo
  [ -f "$build/build.ninja" ] ||
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_TESTS=OFF -DOMBREL_BENCH=OFF >/dev/null
fi
echo "demo: building the toolkit, the KRV client, its transport $transport, the bridge and the server in $build/"
if ! cmake --build "$build" --parallel "${OMBREL_JOBS:-$(nproc)}" --target ombrel_demo krvserver "$transport" qrbapi \
    >"$build/demo-build.log" 2>&1; then
  cat "$build/demo-build.log" >&2
  echo "demo: the build failed (log: $root/$build/demo-build.log)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-demo.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
    echo "demo: KRV server stopped"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/store" "$work/win" "$work/sys" "$work/tabrix" "$work/pipe" "$work/pipes" "$work/netware"
export OMBREL_PIPE_DIR="$work/pipes"
# The NetWare stand-in's bindery and sockets, for the server and the client alike.
export OMBREL_NETWARE_DIR="$work/netware"

if [ "$transport" = netpip_w ]; then
  # The server listens on its named pipe and says so once the socket is there.
  "$root/$build/bin/krvserver" --store "$work/store" --pipe KRVDEMO >"$work/server.log" 2>&1 &
  ready='^krvserver: listening on the pipe '
elif [ "$transport" = netfil_w ]; then
  # The server serves the shared directory and says so once log.in and log.out are there.
  "$root/$build/bin/krvserver" --store "$work/store" --dir "$work/pipe" >"$work/server.log" 2>&1 &
  ready='^krvserver: serving the directory '
elif [ "$transport" = netspx_w ]; then
  # The server enters itself in the bindery and says so once it listens.
  "$root/$build/bin/krvserver" --store "$work/store" --spx krvdemo >"$work/server.log" 2>&1 &
  ready='^krvserver: serving SPX as KRVDEMO$'
else
  # The server chooses a free port and says which once it listens.
  "$root/$build/bin/krvserver" --store "$work/store" --port 0 >"$work/server.log" 2>&1 &
  ready='^krvserver: listening on 127\.0\.0\.1:[0-9]*$'
fi
server_pid=$!
started=""
for _ in $(seq 100); do
  if grep -q "$ready" "$work/server.log"; then started=1; break; fi
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$started" ]; then
  echo "demo: the KRV server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
port=""
if [ "$transport" = netpip_w ]; then
  connect_name='\\KRVDEMO\PIPE\KRVPIPE'
  echo "demo: KRV server listening on the named pipe $connect_name ($work/pipes/krvdemo/krvpipe), store in $work/store"
elif [ "$transport" = netfil_w ]; then
  echo "demo: KRV server serving the shared directory $work/pipe, store in $work/store"
  connect_name="$work/pipe"
elif [ "$transport" = netspx_w ]; then
  echo "demo: KRV server on SPX as KRVDEMO in the bindery of $work/netware, store in $work/store"
  connect_name=krvdemo
else
  port=$(sed -n 's/^krvserver: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
  echo "demo: KRV server listening on 127.0.0.1:$port, store in $work/store"
  connect_name=localhost
fi

# The client's configuration and identity, kept inside the work directory: krvclint.ini in the
# current directory, the Windows and system directories and the groupware store of our own.
printf '[server]\r\nCONNECT_NAME=%s\r\nDLL_NAME=%s\r\n' "$connect_name" "$transport" >"$work/krvclint.ini"
printf 'demo\n' >"$work/tabrix/user"
(
  cd "$work"
  OMBREL_WINDIR="$work/win" OMBREL_SYSDIR="$work/sys" OMBREL_TABRIX_DIR="$work/tabrix" \
  OMBREL_KRV_TCP_PORT="$port" "$root/$build/bin/ombrel_demo" --out "$out"
)
echo "demo: the pages are in $out (page-N.tif and page-N.pbm; letter.tif is the stored document)"
