#!/usr/bin/env python3
"""Reads the figures one scripts/bench run left in a folder and prints the side-by-side table as
Markdown: our figure, the other tool's, how many times faster we are (the other's time over ours, or
our throughput over the other's), and PASS/FAIL against the targets; then, for the desk rows, the frames each
side drew in and its pixels. Exits 1 when a row has no figure, or a desk row did not time the same work on
both sides (a side drew in fewer than nine in ten of its timed frames, or like for like drew other pixels).

Usage: report.py FOLDER [--smoke]
FOLDER holds bench_<name>.json (Google Benchmark's JSON output), window.json, canvas.json, canvas-window.json,
browser-bytes.json, browser-flood.json, memory-soak.json, media-window.json, uploads.json, downloads.json, desks.json, desk-export.json, director-desk.json, desk-orbit.json and
previz-storyboard.json (one JSON line each), and machine.txt (what the machine is and how loaded it was)."""
import json
import os
import sys

folder = sys.argv[1]
smoke = "--smoke" in sys.argv[2:]


def load(name):
    try:
        with open(os.path.join(folder, name)) as file:
            text = file.read().strip()
    except OSError:
        return None
    # A whole JSON document, or the last line of a program's output.
    for candidate in (text, text.splitlines()[-1] if text else ""):
        try:
            return json.loads(candidate)
        except ValueError:
            pass
    return None


benchmarks = {}
for entry in sorted(os.listdir(folder)):
    if entry.startswith("bench_") and entry.endswith(".json"):
        data = load(entry) or {}
        for run in data.get("benchmarks", []):
            if run.get("run_type", "iteration") == "iteration" and not run.get("error_occurred"):
                benchmarks[run["name"].split("/")[0]] = run
window = load("window.json") or {}
canvas = load("canvas.json") or {}
browser_bytes = load("browser-bytes.json") or {}
browser_flood = load("browser-flood.json") or {}
memory_soak = load("memory-soak.json") or {}
canvas_window = load("canvas-window.json") or {}
media_window = load("media-window.json") or {}
uploads = load("uploads.json") or {}
downloads = load("downloads.json") or {}
desks = load("desks.json") or {}
director_desk = load("director-desk.json") or {}
desk_orbit = load("desk-orbit.json") or {}
desk_export = load("desk-export.json") or {}
previz = load("previz-storyboard.json") or {}

UNIT_TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def ms(name):
    run = benchmarks.get(name)
    return run["real_time"] * UNIT_TO_MS[run.get("time_unit", "ns")] if run else None


def counter(name, key):
    run = benchmarks.get(name)
    return run.get(key) if run else None


def counter_ms(name, key):
    value = counter(name, key)
    return value / 1e3 if value is not None else None


def mb_per_s(name):
    run = benchmarks.get(name)
    return run["bytes_per_second"] / 1e6 if run and "bytes_per_second" in run else None


def get(data, *keys):
    for key in keys:
        if not isinstance(data, dict):
            return None
        data = data.get(key)
    return data


def download_mb_per_s(key):
    seconds = downloads.get(key)
    size = downloads.get("size_mb")
    if seconds is None or size is None:
        return None
    return size * 1.048576 / max(seconds, 1e-3)


rows = []


# kind: "time" (lower is better) or "rate" (higher is better); limit: the target on our figure; versus:
# True when we must also be no slower than the other tool, or a factor (0.9: at least 90 % of its speed).
def row(name, unit, ours, other=None, other_name="", kind="time", limit=None, versus=None, skipped=False):
    speed = None
    if ours is not None and other is not None and ours > 0 and other > 0:
        speed = other / ours if kind == "time" else ours / other
    checks = []
    if limit is not None and ours is not None:
        checks.append(ours < limit if kind == "time" else ours >= limit)
    if versus is not None and speed is not None:
        checks.append(speed >= (1.0 if versus is True else versus))
    if skipped:
        verdict = "skipped (smoke)"
    elif ours is None or (versus is not None and other is None):
        verdict = "NO FIGURE"
    elif not checks:
        verdict = "reported"
    else:
        verdict = "PASS" if all(checks) else "FAIL"
    target = []
    if limit is not None:
        target.append(f"{'<' if kind == 'time' else '≥'} {limit:g} {unit}")
    if versus is not None:
        target.append("no slower" if versus is True else f"≥ {versus:.0%} of its speed")
    rows.append((name, fmt(ours, unit), f"{fmt(other, unit)} {other_name}".strip() if other is not None else "—",
                 f"{speed:.2f}×" if speed is not None else "—", "; ".join(target) or "—", verdict))


def fmt(value, unit):
    if value is None:
        return "—"
    digits = 0 if abs(value) >= 100 else 1 if abs(value) >= 10 else 2
    return f"{value:.{digits}f} {unit}"


no_window = smoke and not window
row("F2 invoke road p50, idle", "µs", counter("BM_InvokeTrivialSyncCommand", "p50_us"),
    counter("BM_InvokeTrivialSyncCommandHandedOver", "p50_us"), "handed to the loop thread (before)", limit=10)
row("F2 invoke road p99, idle", "µs", counter("BM_InvokeTrivialSyncCommand", "p99_us"),
    counter("BM_InvokeTrivialSyncCommandHandedOver", "p99_us"), "handed to the loop thread", limit=50)
row("F2 invoke road p50, loaded (all cores spinning)", "µs", counter("BM_InvokeTrivialSyncCommandLoaded", "p50_us"),
    counter("BM_InvokeTrivialSyncCommandLoadedHandedOver", "p50_us"), "handed to the loop thread", limit=5,
    versus=True)
row("F2 invoke road p99, loaded", "µs", counter("BM_InvokeTrivialSyncCommandLoaded", "p99_us"),
    counter("BM_InvokeTrivialSyncCommandLoadedHandedOver", "p99_us"), "handed to the loop thread")
row("F2 CPU of the idle program after a burst of calls", "ms CPU/s", counter("BM_IdleCpuAfterCalls", "cpu_ms_per_s"),
    limit=1)
row("F2 1.5 MB JSON argument: parse", "MB/s", mb_per_s("BM_ParseArgument"), mb_per_s("BM_NlohmannParseArgument"),
    "nlohmann::json::parse", kind="rate", limit=400, versus=True)
row("F2 1.5 MB JSON argument: parse and read the record", "MB/s", mb_per_s("BM_RecordFromParsedText"),
    mb_per_s("BM_NlohmannParseArgument"), "nlohmann::json::parse", kind="rate", limit=400, versus=True)
row("F3 window round trip p50", "µs", get(window, "round_trip", "p50_us"), limit=200, skipped=no_window)
row("F3 window round trip p99", "µs", get(window, "round_trip", "p99_us"), skipped=no_window)
row("F3 10 MB byte argument inside an object (typed array)", "ms", get(window, "results", "bytesMs"),
    get(window, "results", "rawMs"), "bare raw argument", limit=300, skipped=no_window)
row("F3 10 MB byte argument inside an object (list of numbers)", "ms", get(window, "results", "bytesArrayMs"),
    skipped=no_window)
row("F3 50 MB reply", "ms", get(window, "results", "replyMs"), limit=500, skipped=no_window)
row("F3 50 MB reply from a worker", "ms", get(window, "results", "replyLaterMs"), limit=500, skipped=no_window)
row(f"C1 canvas open ({canvas.get('nodes', '?')} nodes, {canvas.get('historyChars', 0) / 1e6:.2f} MB history): click to drawn",
    "ms", canvas.get("openMs"), canvas.get("bareOpenMs"), "bare React Flow page, load to drawn", limit=1000)
row("C1 canvas frame while dragging, p50", "ms", get(canvas, "frames", "pan", "p50"),
    get(canvas, "bareFrames", "pan", "p50"), "bare React Flow page", versus=0.8)
row("C1 canvas frame while dragging, p95", "ms", get(canvas, "frames", "pan", "p95"),
    get(canvas, "bareFrames", "pan", "p95"), "bare React Flow page")
row("C1 canvas frame while zooming, p50", "ms", get(canvas, "frames", "zoom", "p50"),
    get(canvas, "bareFrames", "zoom", "p50"), "bare React Flow page", versus=0.8)
row("C1 canvas edit until its save leaves the page", "ms", canvas.get("postedMs"))
row("C1 canvas edit until its save reaches the back end", "ms", canvas.get("reachedMs"), limit=310)
row("C1 canvas edit until its save is answered", "ms", canvas.get("answeredMs"))
row("C1 real window (WebKitGTK under Xvfb): canvas open, click to drawn", "ms", canvas_window.get("openMs"),
    skipped=smoke)
row("C1 real window: canvas frame while dragging, p50", "ms", get(canvas_window, "frames", "pan", "p50"), skipped=smoke)
row("C1 real window: canvas frame while zooming, p50", "ms", get(canvas_window, "frames", "zoom", "p50"), skipped=smoke)
row("C1 real window: canvas edit until its save reaches the back end", "ms", canvas_window.get("reachedMs"),
    skipped=smoke)
media_mb = media_window.get("bytes", 0) / 1e6
row(f"real window: {media_mb:.0f} MB H.264 video, address set until its first frame", "ms",
    get(media_window, "server", "firstFrameMs"), get(media_window, "blob", "firstFrameMs"), "as a blob: of its fetched bytes",
    versus=True, skipped=smoke)
row("real window: the same video, seek to its end until a frame", "ms", get(media_window, "server", "seekMs"),
    get(media_window, "blob", "seekMs"), "as a blob:", skipped=smoke)
row("real window: the same video, web process's peak memory through the seek", "MB",
    get(media_window, "server", "memoryThroughSeekMb", "web"), get(media_window, "blob", "memoryThroughSeekMb", "web"),
    "as a blob:", versus=True, skipped=smoke)


def grown(where, kind):
    peak, before = get(uploads, where, "peakMb", kind), get(uploads, where, "beforeMb", kind)
    return peak - before if peak is not None and before is not None else None


upload_mb = uploads.get("bytes", 0) / 1e6
for where, name, page in (("window", "real window", "web process"), ("browser", "browser mode", "renderer")):
    row(f"{name}: {upload_mb:.0f} MB video chosen on an upload node until filed", "s", get(uploads, where, "seconds"),
        skipped=smoke)
    row(f"{name}: that upload, the {page}'s peak memory over its own before", "MB", grown(where, "page"), skipped=smoke)
    row(f"{name}: that upload, the program's peak memory over its own before", "MB", grown(where, "program"),
        skipped=smoke)
row(f"F3 browser mode: {browser_bytes.get('photoBytes', 0) / 1e6:.1f} MB photo chosen on an upload node until shown", "ms",
    browser_bytes.get("photoMs"), browser_bytes.get("photoAsNumbersMs"), "as a JSON list of numbers (before)")
row("F3 browser mode: resident memory over idle while one client floods 16 MiB reads from 8 loops for 30 s", "MiB",
    browser_flood.get("peakOverIdleMiB"), limit=1024, skipped=smoke)
row("F3 browser mode: a second client's call during that flood, slowest", "ms", browser_flood.get("secondMaxMs"),
    limit=1000, skipped=smoke)
minutes = memory_soak.get("loopMinutes")
soak = "?" if minutes is None else f"{minutes:g} min" if minutes >= 1 else f"{minutes * 60:.0f} s"
row(f"Memory soak: resident memory at the start, before {soak} of saves, 5-15 MB reads and generations", "MiB",
    memory_soak.get("startMiB"))
row(f"Memory soak: resident memory at its peak over those {soak}", "MiB", memory_soak.get("peakMiB"), limit=400,
    skipped=smoke)
row(f"Memory soak: resident memory after {memory_soak.get('idleSeconds', '?')} s idle", "MiB",
    memory_soak.get("idleMiB"), limit=memory_soak["startMiB"] + 64 if memory_soak.get("startMiB") else None,
    skipped=smoke)
row(f"F3 browser mode: {browser_bytes.get('videoBytes', 0) / 1e6:.0f} MB video chosen on a video upload node until filed",
    "ms", browser_bytes.get("videoMs"))
row("F3 app scheme: largest embedded script (Brotli)", "ms", ms("BM_ServeLargestScript"), ms("BM_BrotliCommandLine"),
    "brotli -d")
row("P1 upsert_project_record (400 nodes, 1.5 MB history, 10,000 files)", "ms", ms("BM_UpsertUnrootedProject"),
    ms("BM_Sqlite3ShellUpsert"), "sqlite3 shell, same statements", limit=15)
row("P1 list_project_summaries (1,000 projects, reply text)", "ms", ms("BM_ListProjectSummaries"),
    ms("BM_Sqlite3ShellListJson"), "sqlite3 -json", limit=5, versus=True)
vips, magick = ms("BM_VipsThumbnail"), ms("BM_ImageMagickConvert")
faster = min((v for v in (vips, magick) if v is not None), default=None)
row("I1 node image from a 6000 × 4000 JPEG", "ms", ms("BM_DecodeResizeEncode"), faster,
    "vips thumbnail" if faster is not None and faster == vips else "ImageMagick", versus=True)
row("I1 node image, beside the slower tool", "ms", ms("BM_DecodeResizeEncode"), magick if faster == vips else vips,
    "ImageMagick" if faster == vips else "vips thumbnail")
row("I1 node image, beside decoding every pixel (before)", "ms", ms("BM_DecodeResizeEncode"),
    ms("BM_DecodeWholeResizeEncode"), "whole decode")
row("I2 nine PNGs from a 4096 × 4096 PNG", "ms", ms("BM_SplitDecodeCutEncode"), ms("BM_SplitImageMagick"),
    "ImageMagick crops", versus=True)
row("I2 merge of nine 1024 × 576 frames", "ms", ms("BM_MergeNineFramesWithText"))
curl = download_mb_per_s("curl_s")
row("I3 download_asset_to_path", "MB/s", download_mb_per_s("download_asset_to_path_s"), curl, "curl", kind="rate",
    versus=0.9)
row("A2 media download (download_remote_video_to_asset)", "MB/s",
    download_mb_per_s("download_remote_video_to_asset_s"), curl, "curl", kind="rate", versus=0.9)
row("U2 installer (download_update)", "MB/s", download_mb_per_s("download_update_s"), curl, "curl", kind="rate",
    versus=0.9)
row(f"U2 verify_sha256 on {downloads.get('size_mb', '?')} MB", "MB/s", download_mb_per_s("verify_sha256_s"),
    download_mb_per_s("sha256sum_s"), "sha256sum", kind="rate", versus=0.9)
row("J3 runner call against the stand-in tool, p50", "ms", counter_ms("BM_RunnerCall", "p50_us"))
row("J3 runner call, p99", "ms", counter_ms("BM_RunnerCall", "p99_us"))
row("PP2 POST /api/frame over TLS p50", "ms", counter_ms("BM_PostFrameKeepAlive", "p50_us"),
    limit=2)
row("PP2 POST /api/frame p99", "ms", counter_ms("BM_PostFrameKeepAlive", "p99_us"))
row("PP2 three MJPEG viewers at 15 previews/s", "ms CPU/s", counter("BM_ThreeViewersAt15Fps", "cpu_ms_per_s"))
row("PP2 GET /api/health by h2load over HTTP/2 (beside HTTP/1.1)", "req/s", counter("BM_H2loadHealth", "h2_req_per_s"),
    counter("BM_H2loadHealth", "http1_req_per_s"), "HTTP/1.1", kind="rate")
row("PP2 GET /api/health on a new connection beside 200 LAN clients, p50", "ms",
    counter("BM_NewConnectionBesideACrowd", "p50_ms"))
row("PP2 the same calls answered", "%", counter("BM_NewConnectionBesideACrowd", "answered_pct"), kind="rate",
    limit=95)

bare = "bare three.js, same meshes"
# Each desk row times the frames in which a page drew, both sides at the same pixels: a row whose either side
# drew in fewer than this share of its timed frames, or (like for like) drew other pixels, measured other work.
DRAWN_SHARE = 0.9
PIXELS_SLACK = 0.02
desk_rows = []


def desk_row(name, figures, other_name, like_for_like=True):
    figures = figures or {}
    ours, theirs = figures.get("ours") or {}, figures.get("bare") or {}
    faults = []
    for side, counts in (("ours", ours), ("bare", theirs)):
        if counts and counts.get("drawn", 0) < DRAWN_SHARE * counts.get("frames", 0):
            faults.append(f"{side} drew in {counts.get('drawn')} of {counts.get('frames')} frames")
    if like_for_like and ours.get("pixels") and theirs.get("pixels"):
        if abs(ours["pixels"] - theirs["pixels"]) > PIXELS_SLACK * theirs["pixels"]:
            faults.append(f"{ours['pixels']:,} pixels beside {theirs['pixels']:,}")
    row(name, "ms", figures.get("ms"), figures.get("bareMs"), other_name, versus=0.8 if like_for_like else None,
        skipped=smoke and like_for_like)
    if faults:
        cells = rows[-1]
        rows[-1] = cells[:-1] + ("NOT LIKE FOR LIKE: " + "; ".join(faults),)
    desk_rows.append((name, ours, theirs))


blocks = desks.get("blocks")
viewfinder = f"Desks: viewfinder frame time, {f'{blocks:,}' if blocks is not None else '?'} blocks, camera flying its path"
desk_row(f"{viewfinder}, all pixels", get(desks, "rows", "viewfinder"), bare)
desk_row(f"{viewfinder}, lower-cost drawing while the camera moves", get(desks, "rows", "viewfinder_lowered"),
         "bare three.js, as many pixels", like_for_like=False)
desk_row(f"Desks: master desk frame time, {desks.get('actors', '?')} actors walking", get(desks, "rows", "desk6"), bare)
for page, first in (get(desks, "first_frame_ms") or {"(no figures)": None}).items():
    row(f"Desks: {page}, navigation to first drawn frame", "ms", first)
for page, size in (get(desks, "scripts_kb") or {"(no figures)": None}).items():
    row(f"Desks: {page} page's own scripts", "kB", size)
row("Desks: three.js, one chunk shared by the desk pages", "kB", desks.get("three_kb"))
previz_row = (f"Desks: previsualisation desk frame time, {previz.get('models', '?')} kit models and "
              f"{previz.get('splats', 0):,} splats, camera flying its keys")
desk_row(f"{previz_row}, all pixels", get(previz, "rows", "previz"), "bare three.js and splat renderer, same content")
desk_row(f"{previz_row}, lower-cost drawing while the camera moves", get(previz, "rows", "previz_lowered"),
         "bare three.js and splat renderer, as many pixels", like_for_like=False)
desk_row(f"Desks: storyboard desk frame time, template {previz.get('template', '?')} ({previz.get('template_props', '?')} "
         "props) playing its shot", get(previz, "rows", "storyboard"), bare)
row(f"Desks: storyboard tool, ZIP of {previz.get('zip_frames', '?')} frames at 1920 × 1080 ({previz.get('zip_mb', '?')} MB)",
    "s", previz.get("zip_seconds"))
scene = desk_export.get("scene_seconds")
row(f"Desks: master desk, time to export a {scene if scene is not None else '?'} s shot (Chromium, SwiftShader)", "s",
    desk_export["export_ms"] / 1e3 if desk_export.get("export_ms") is not None else None)
row("Desks: master desk, length of the exported shot beside the scene's", "s", desk_export.get("video_seconds"), scene,
    "the scene")
desk_row(f"FE7 3D director desk, {director_desk.get('figures', '?')} figures posed and playing clips: frame time",
         get(director_desk, "rows", "desk3d"), bare)
row(f"FE7 pose studio: pose reference, {director_desk.get('people', '?')} figures", "ms",
    director_desk.get("pose_reference_ms"))
ORBITING = {"viewfinder": "viewfinder (flying)", "desk6": "master desk", "desk3d": "3D desk", "previz": "previsualisation desk",
            "storyboard": "storyboard desk", "poseStudio": "pose studio"}
for key, name in ORBITING.items():
    row(f"Desks: {name}, drawn frames a second while the camera moves, {desk_orbit.get('view', '?')}", "frames/s",
        get(desk_orbit, "orbit_fps", key), kind="rate", limit=15, skipped=smoke)

machine = ""
try:
    with open(os.path.join(folder, "machine.txt")) as file:
        machine = file.read().strip()
except OSError:
    pass

print("# Benchmarks side by side" + (" (smoke pass: small inputs, figures mean nothing)" if smoke else ""))
print()
if machine:
    print("\n".join(f"    {line}" for line in machine.splitlines()))
    print()
print("| Figure | Ours | Other tool | Speed vs other | Target | Verdict |")
print("|---|---|---|---|---|---|")
for cells in rows:
    print("| " + " | ".join(cells) + " |")
print()
print("Desk rows: the frames each side drew in among its timed frames (only those are timed), and its pixels a drawn frame.")
print()
print("| Desk row | Ours: drew in | Ours: pixels | Bare page: drew in | Bare page: pixels |")
print("|---|---|---|---|---|")


def drawn(counts):
    return f"{counts['drawn']} of {counts['frames']} frames" if counts else "—"


def pixels(counts):
    return f"{counts['pixels']:,}" if counts else "—"


for name, ours, theirs in desk_rows:
    print(f"| {name} | {drawn(ours)} | {pixels(ours)} | {drawn(theirs)} | {pixels(theirs)} |")
missing = [cells[0] for cells in rows if cells[-1] == "NO FIGURE"]
unlike = [cells[0] for cells in rows if cells[-1].startswith("NOT LIKE FOR LIKE")]
if missing:
    print(f"\nNo figure: {', '.join(missing)}", file=sys.stderr)
if unlike:
    print(f"\nNot like for like: {', '.join(unlike)}", file=sys.stderr)
if missing or unlike:
    sys.exit(1)
