#!/usr/bin/env bash
# The installer download and its checksum against the tools users would pick instead: download_update
# (through tarnis-headless) against curl fetching the same file from the same local server, and
# verify_sha256 against sha256sum on the same file. Prints one JSON line with the seconds of each.
# Usage: bench/update_download.sh [BUILD_DIR] [SIZE_MB]   (a build without sanitizers gives fair figures)
set -euo pipefail
build=${1:-build-bench}
size_mb=${2:-500}
work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/data" "$work/config" "$work/runtime"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/www/installer.run"
digest=$(sha256sum "$work/www/installer.run" | cut -d' ' -f1)

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null -I "http://127.0.0.1:$port/installer.run" && break; sleep 0.1; done
url="http://127.0.0.1:$port/installer.run"

seconds() { python3 -c 'import sys, time; print(f"{time.time() - float(sys.argv[1]):.3f}")' "$1"; }

start=$(date +%s.%N)
curl -s -o "$work/curl.run" "$url"
curl_s=$(seconds "$start")

run_headless() {
    XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work \
        "$build/tarnis-headless" >/dev/null 2>&1
}
cache=$work/data/com.tarnis.copilot/update_cache
# The program's own start and end, taken off the two figures below.
start=$(date +%s.%N)
run_headless </dev/null
startup_s=$(seconds "$start")

start=$(date +%s.%N)
printf '{"cmd":"download_update","args":{"url":"%s","version":"9.9.9","expectedSha256":"%s"}}\n' "$url" "$digest" |
    run_headless
ours_s=$(seconds "$start")

start=$(date +%s.%N)
sha256sum "$cache/9.9.9-installer.run" >/dev/null
sha256sum_s=$(seconds "$start")

start=$(date +%s.%N)
printf '{"cmd":"verify_sha256","args":{"filePath":"%s","expectedSha256":"%s"}}\n' "$cache/9.9.9-installer.run" \
    "$digest" | run_headless
verify_s=$(seconds "$start")

net() { python3 -c 'import sys; print(f"{max(0.0, float(sys.argv[1]) - float(sys.argv[2])):.3f}")' "$1" "$startup_s"; }
printf '{"size_mb":%s,"startup_s":%s,"download_update_s":%s,"curl_s":%s,"verify_sha256_s":%s,"sha256sum_s":%s}\n' \
    "$size_mb" "$startup_s" "$(net "$ours_s")" "$curl_s" "$(net "$verify_s")" "$sha256sum_s"
