#!/usr/bin/env python3
"""The downloads beside curl fetching the same file from the same loopback server, and the checksum
beside sha256sum. Our side runs through one tarnis-headless process, each command timed from its
invoke line to its reply line: download_update (the installer), download_asset_to_path (a media file
to a chosen path), download_remote_video_to_asset (ranged pieces into a project's assets), then
verify_sha256 on the downloaded installer. Each figure is the best of a few rounds. Prints one JSON
line with the seconds of each (null: the command failed; its reply goes to standard error).

Usage: downloads.py BUILD_DIR [SIZE_MB] [ROUNDS]"""
import http.server
import json
import os
import queue
import re
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
size_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 500
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
# How long one download or checksum may take: only a bound on a hang, for 500 MB on a busy machine.
REPLY_S = 600


class Handler(http.server.BaseHTTPRequestHandler):
    """Whole files and single byte ranges ("Range: bytes=a-b"), sent with sendfile so the server is
    not what the figures measure."""

    protocol_version = "HTTP/1.1"
    folder = ""

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.serve(send_body=False)

    def do_GET(self):
        self.serve(send_body=True)

    def serve(self, send_body):
        path = os.path.join(self.folder, os.path.basename(self.path.split("?")[0]))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        size = os.path.getsize(path)
        start, end, status = 0, size - 1, 200
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if match:
            start = int(match.group(1))
            end = min(int(match.group(2)) if match.group(2) else size - 1, size - 1)
            if start >= size:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{size}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.end_headers()
        if not send_body:
            return
        self.wfile.flush()
        with open(path, "rb") as file:
            offset, left = start, end - start + 1
            while left > 0:
                sent = os.sendfile(self.connection.fileno(), file.fileno(), offset, left)
                if sent == 0:
                    break
                offset, left = offset + sent, left - sent


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class Headless:
    """One tarnis-headless process answering one invoke at a time."""

    def __init__(self, program, home):
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                   XDG_RUNTIME_DIR=f"{home}/runtime")
        for folder in ("data", "config", "runtime"):
            os.makedirs(f"{home}/{folder}", exist_ok=True)
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env, text=True)
        # Its lines, read on a thread of their own so that a reply can be waited for with a limit.
        self.lines = queue.Queue()
        threading.Thread(target=self.read_lines, daemon=True).start()

    def read_lines(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put("")

    def invoke(self, cmd, args):
        """The seconds from the invoke line to its reply, or None when the reply is an error. A reply that
        has not come within ten minutes (a bound on a hang) ends the run, naming the command."""
        start = time.perf_counter()
        self.process.stdin.write(json.dumps({"cmd": cmd, "args": args}) + "\n")
        self.process.stdin.flush()
        while True:
            try:
                line = self.lines.get(timeout=max(0, start + REPLY_S - time.perf_counter()))
            except queue.Empty:
                self.process.kill()
                raise RuntimeError(f"{cmd}: no reply within {REPLY_S} s") from None
            if not line:
                print(f"{cmd}: the program ended", file=sys.stderr)
                return None
            reply = json.loads(line)
            if reply.get("cmd") == cmd and "ok" in reply:
                break
        seconds = time.perf_counter() - start
        if not reply["ok"]:
            print(f"{cmd}: {line.strip()[:300]}", file=sys.stderr)
            return None
        return seconds

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, timeout=REPLY_S)
    return time.perf_counter() - start


def best(values):
    values = [v for v in values if v is not None]
    return round(min(values), 4) if values else None


work = tempfile.mkdtemp()
try:
    www = os.path.join(work, "www")
    out = os.path.join(work, "out")
    os.makedirs(www)
    os.makedirs(out)
    source = os.path.join(www, "media.mp4")
    with open(source, "wb") as file:
        for _ in range(size_mb):
            file.write(os.urandom(1024 * 1024))
    digest = subprocess.run(["sha256sum", source], check=True, capture_output=True, text=True).stdout.split()[0]

    Handler.folder = www
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/media.mp4"

    headless = Headless(os.path.join(build, "tarnis-headless"), os.path.join(work, "home"))
    # The media download goes into a project's assets, so the project exists first.
    headless.invoke("upsert_project_record", {"record": {
        "id": "bench", "name": "Bench", "createdAt": 0, "updatedAt": 0, "nodeCount": 0, "nodesJson": "[]",
        "edgesJson": "[]", "viewportJson": "{}", "historyJson": "{}"}})
    installer = os.path.join(work, "home", "data", "com.tarnis.copilot", "update_cache", "9.9.9-installer.run")
    assets = os.path.join(work, "home", "data", "com.tarnis.copilot", "assets")
    figures = {k: [] for k in ("curl_s", "download_update_s", "download_asset_to_path_s",
                               "download_remote_video_to_asset_s", "verify_sha256_s", "sha256sum_s")}
    for _ in range(rounds):
        target = os.path.join(out, "curl.mp4")
        figures["curl_s"].append(timed(["curl", "-s", "-o", target, url]))
        os.remove(target)
        figures["download_update_s"].append(
            headless.invoke("download_update", {"url": url, "version": "9.9.9", "expectedSha256": digest}))
        if os.path.exists(installer):
            figures["sha256sum_s"].append(timed(["sha256sum", installer]))
            figures["verify_sha256_s"].append(
                headless.invoke("verify_sha256", {"filePath": installer, "expectedSha256": digest}))
            os.remove(installer)
        target = os.path.join(out, "asset.mp4")
        figures["download_asset_to_path_s"].append(
            headless.invoke("download_asset_to_path", {"url": url, "targetPath": target}))
        if os.path.exists(target):
            os.remove(target)
        figures["download_remote_video_to_asset_s"].append(
            headless.invoke("download_remote_video_to_asset", {"projectId": "bench", "videoUrl": url}))
        shutil.rmtree(assets, ignore_errors=True)
    headless.close()
    server.shutdown()
    print(json.dumps({"size_mb": size_mb, **{k: best(v) for k, v in figures.items()}}))
finally:
    shutil.rmtree(work, ignore_errors=True)
