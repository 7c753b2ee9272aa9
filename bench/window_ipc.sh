#!/usr/bin/env bash
# The invoke road in a real window under a virtual display: round trip of a no-op command (p50, p99,
# timed in the back end between consecutive calls), a 10 MB `bytes` argument sent as a JSON array of
# numbers, the same 10 MB as a raw Uint8Array argument (carried by the ipc scheme), and a 50 MB reply,
# answered within the call's handler and from a worker (all timed in the page). Prints one JSON line.
# Usage: bench/window_ipc.sh [BUILD_DIR]   (a build without sanitizers, e.g. build-bench)
set -euo pipefail
build=${1:-build-bench}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_RUNTIME_DIR=$home xvfb-run -a "$build/tarnis-gtk-harness" --bench
