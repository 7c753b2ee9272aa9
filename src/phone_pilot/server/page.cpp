/*
 * Holds the phone's whole control page, with its styles and script, in one string and hands it out
 * as a view. Sensor and pointer events write the newest orientation, stick and lift into the
 * script's state object. After the start button succeeds, one self-rescheduling loop samples that
 * object and posts it to /api/frame, while a second reads the recording state from /api/state. The
 * preview image runs beside them on /stream with its own retry timer. A 403 answer to either loop
 * ends everything through authFailure.
 */
#include "phone_pilot/server/page.h"

namespace phone_pilot {

namespace {

// The raw literal ends at the first closing parenthesis followed by page and a double quote, so
// that sequence must not appear in the text; other quotes and backslashes need no escaping. The
// doctype follows the opening parenthesis directly, which keeps a blank line from coming before
// it. The Chinese labels reach the browser as the literal's own bytes, so those must be UTF-8 to
// agree with the charset the page declares.
constexpr std::string_view kPage = R"page(<!doctype html>
<html lang="zh">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no, viewport-fit=cover">
<title>Phone Pilot</title>
<style>
  * { box-sizing: border-box; -webkit-tap-highlight-color: transparent; }
  html, body {
    margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: #000; color: #f3f4f6;
    font-family: -apple-system, "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif;
    -webkit-user-select: none; user-select: none; touch-action: none; overscroll-behavior: none;
    -webkit-touch-callout: none;
  }
  body { position: fixed; inset: 0; }
  #preview {
    position: absolute; inset: 0; width: 100%; height: 100%; object-fit: contain; background: #000;
    opacity: 0; transition: opacity 0.3s; pointer-events: none;
  }
  #preview.visible { opacity: 1; }
  #scrim {
    position: absolute; inset: 0; pointer-events: none;
    background: linear-gradient(to bottom, rgba(0,0,0,0.6), rgba(0,0,0,0) 22%),
                linear-gradient(to top, rgba(0,0,0,0.6), rgba(0,0,0,0) 28%);
  }
  #topBar {
    position: absolute; left: 0; right: 0; top: 0; height: 44px; display: flex; align-items: center; gap: 8px;
    padding: 0 max(12px, env(safe-area-inset-right)) 0 max(12px, env(safe-area-inset-left)); z-index: 2;
  }
  #light { width: 10px; height: 10px; border-radius: 50%; background: #ef4444; box-shadow: 0 0 6px #ef4444; }
  #light.on { background: #22c55e; box-shadow: 0 0 6px #22c55e; }
  #status { font-size: 14px; }
  .spacer { flex: 1; }
  #pose {
    font-size: 12px; font-variant-numeric: tabular-nums; padding: 4px 10px; border-radius: 999px;
    background: rgba(17,24,39,0.6);
  }
  .zone { position: absolute; top: 44px; bottom: 0; touch-action: none; z-index: 1; }
  #leftZone { left: 0; width: 50%; }
  #rightZone {
    right: 0; width: 50%; display: flex; flex-direction: column; align-items: center; justify-content: center;
    gap: 14px;
  }
  .base {
    position: absolute; left: 50%; top: 50%; width: 150px; height: 150px; margin: -75px 0 0 -75px;
    border-radius: 50%; border: 2px solid rgba(255,255,255,0.35); background: rgba(255,255,255,0.06);
  }
  #knob {
    position: absolute; left: 50%; top: 50%; width: 64px; height: 64px; border-radius: 50%;
    transform: translate(-50%, -50%); background: rgba(255,255,255,0.75); opacity: 0.4;
  }
  #knob.active { opacity: 0.95; }
  .hint {
    position: absolute; bottom: max(12px, env(safe-area-inset-bottom)); left: 0; right: 0; text-align: center;
    font-size: 12px; color: rgba(243,244,246,0.75); pointer-events: none;
  }
  #rail {
    position: absolute; right: 18px; top: 50%; width: 10px; height: 44%; transform: translateY(-50%);
    border-radius: 5px; background: rgba(255,255,255,0.2); pointer-events: none;
  }
  #liftKnob {
    position: absolute; left: 50%; top: 50%; width: 24px; height: 24px; border-radius: 50%;
    transform: translate(-50%, -50%); background: rgba(255,255,255,0.7);
  }
  #liftKnob.active { background: #60a5fa; }
  #recBtn {
    width: 96px; height: 96px; border-radius: 50%; border: 4px solid rgba(255,255,255,0.85);
    background: rgba(0,0,0,0.25); display: flex; align-items: center; justify-content: center; padding: 0;
  }
  #recBtn .dot { width: 60px; height: 60px; border-radius: 50%; background: #ef4444; transition: all 0.2s; }
  #recBtn.recording { border-color: #ef4444; }
  #recBtn.recording .dot { width: 36px; height: 36px; border-radius: 8px; }
  #recBtn:disabled { opacity: 0.6; }
  #recLabel { font-size: 14px; }
  #recenterBtn {
    font-size: 14px; color: #f3f4f6; background: rgba(17,24,39,0.7); border: 1px solid rgba(255,255,255,0.3);
    border-radius: 999px; padding: 8px 16px;
  }
  #startOverlay {
    position: absolute; inset: 0; z-index: 5; display: flex; flex-direction: column; align-items: center;
    justify-content: center; gap: 14px; padding: 24px; text-align: center; background: rgba(3,7,18,0.94);
  }
  #startOverlay.hidden { display: none; }
  #startOverlay h1 { margin: 0; font-size: 24px; }
  #startOverlay p { margin: 0; max-width: 520px; font-size: 15px; line-height: 1.6; color: #d1d5db; }
  #startBtn {
    font-size: 17px; color: #fff; background: #2563eb; border: 0; border-radius: 10px; padding: 12px 28px;
  }
  #startBtn:disabled { background: #4b5563; }
  #startErr { min-height: 1.4em; color: #f87171; font-size: 14px; max-width: 520px; }
  #portraitCover {
    position: absolute; inset: 0; z-index: 10; display: none; flex-direction: column; align-items: center;
    justify-content: center; gap: 12px; background: #030712; font-size: 18px;
  }
  #portraitCover .icon { font-size: 48px; }
  @media (orientation: portrait) { #portraitCover { display: flex; } }
</style>
</head>
<body>
<img id="preview" alt="">
<div id="scrim"></div>
<div id="topBar">
  <span id="light"></span>
  <span id="status">未连接</span>
  <span class="spacer"></span>
  <span id="pose">yaw 0 · pitch 0 · roll 0</span>
</div>
<div id="leftZone" class="zone">
  <div class="base"><div id="knob"></div></div>
  <div class="hint">左屏拖动 · 移动机位</div>
</div>
<div id="rightZone" class="zone">
  <div id="rail"><div id="liftKnob"></div></div>
  <button id="recBtn" type="button" aria-label="录制"><span class="dot"></span></button>
  <div id="recLabel">待命中</div>
  <button id="recenterBtn" type="button">回正视角</button>
  <div id="liftHint" class="hint">右屏上下拖 · 升降</div>
</div>
<div id="startOverlay">
  <h1>📱 Phone Pilot</h1>
  <p>把手机当成虚拟摄影机：转动身体控制朝向，左屏摇杆控制机位，右侧按钮远程开拍。<br>需要允许「方向与运动」权限。</p>
  <button id="startBtn" type="button">开始操控</button>
  <div id="startErr"></div>
</div>
<div id="portraitCover"><div class="icon">📱↻</div><div>请横置手机使用</div></div>
<script>
(() => {
  'use strict';

  const JOYSTICK_RADIUS = 60;
  const LIFT_RANGE = 90;
  const FRAME_TICK_MS = 16;
  const FRAME_BACKOFF_MAX_MS = 2000;
  const CONNECTION_WINDOW_MS = 3000;
  const SENSOR_TIMEOUT_MS = 1000;
  const STATE_POLL_MS = 800;
  const BASELINE_WAIT_MS = 50;
  const PREVIEW_RETRY_MS = 1500;
  const PREVIEW_RETRY_MAX_MS = 10000;
  const GIMBAL_THRESHOLD = 0.9999999;
  // A request with no whole answer by then is given up (a desktop asleep or off the network never answers),
  // so the loops go on.
  const REQUEST_LIMIT_MS = 4000;

  const $ = (id) => document.getElementById(id);
  const preview = $('preview');
  const light = $('light');
  const statusText = $('status');
  const poseText = $('pose');
  const leftZone = $('leftZone');
  const knob = $('knob');
  const rightZone = $('rightZone');
  const liftKnob = $('liftKnob');
  const recBtn = $('recBtn');
  const recLabel = $('recLabel');
  const recenterBtn = $('recenterBtn');
  const startOverlay = $('startOverlay');
  const startBtn = $('startBtn');
  const startErr = $('startErr');

  // The pairing token: from the page's own address, else from an earlier load of this tab.
  const token = (() => {
    let fromUrl = '';
    try { fromUrl = new URLSearchParams(location.search).get('token') || ''; } catch (_) { fromUrl = ''; }
    if (fromUrl) {
      try { sessionStorage.setItem('pp_token', fromUrl); } catch (_) { /* storage refused */ }
      return fromUrl;
    }
    try { return sessionStorage.getItem('pp_token') || ''; } catch (_) { return ''; }
  })();

  function withToken(path) {
    if (!token) return path;
    return path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token);
  }

  // One request to the pilot with the token: its status and, for a 2xx answer, its JSON body. Fails on a
  // network error, a body that is not JSON, or no whole answer within REQUEST_LIMIT_MS.
  async function callPilot(path, init = {}) {
    const controller = new AbortController();
    const limit = setTimeout(() => controller.abort(), REQUEST_LIMIT_MS);
    try {
      const response = await fetch(withToken(path), { ...init, cache: 'no-store', signal: controller.signal });
      const reply = response.ok ? await response.json() : null;
      return { status: response.status, ok: response.ok, reply };
    } finally {
      clearTimeout(limit);
    }
  }

  const state = {
    started: false,
    sessionId: 'p-' + Math.random().toString(36).slice(2, 10) + Date.now().toString(36),
    sensor: null,
    baseline: null,
    lastSensorAt: 0,
    tracking: 'no-sensor',
    stick: { x: 0, z: 0, active: false },
    lift: 0,
    recording: false,
    recordingDrawnAt: 0, // counts the button's own answers, so a state poll asked before one cannot undo it
    connected: false, // a frame post has succeeded; the light then stays green until the window runs out
    lastOkAt: 0,
    backoff: FRAME_TICK_MS,
    authFail: false,
  };

  // Quaternions are [x, y, z, w].
  function rotation(ax, ay, az, degrees) {
    const half = degrees * Math.PI / 360;
    const s = Math.sin(half);
    return [ax * s, ay * s, az * s, Math.cos(half)];
  }
  function multiply(a, b) {
    const [ax, ay, az, aw] = a;
    const [bx, by, bz, bw] = b;
    return [
      aw * bx + ax * bw + ay * bz - az * by,
      aw * by - ax * bz + ay * bw + az * bx,
      aw * bz + ax * by - ay * bx + az * bw,
      aw * bw - ax * bx - ay * by - az * bz,
    ];
  }
  function normalize(q) {
    let length = Math.hypot(q[0], q[1], q[2], q[3]);
    if (length === 0) length = 1;
    return [q[0] / length, q[1] / length, q[2] / length, q[3] / length];
  }
  function conjugate(q) {
    return [-q[0], -q[1], -q[2], q[3]];
  }

  function screenAngle() {
    const angle = screen.orientation ? screen.orientation.angle : undefined;
    if (Number.isFinite(angle)) return angle;
    if (Number.isFinite(window.orientation)) return window.orientation;
    return 0;
  }

  function onOrientation(event) {
    const { alpha, beta, gamma } = event;
    if (!Number.isFinite(alpha) || !Number.isFinite(beta) || !Number.isFinite(gamma)) return;
    let q = multiply(rotation(0, 1, 0, alpha), rotation(1, 0, 0, beta));
    q = multiply(q, rotation(0, 0, 1, -gamma));
    q = multiply(q, rotation(1, 0, 0, -90));
    q = multiply(q, rotation(0, 0, 1, -screenAngle()));
    state.sensor = normalize(q);
    state.lastSensorAt = performance.now();
    state.tracking = 'normal';
  }

  // Yaw, pitch and roll in degrees relative to the recentre baseline (rotation order Y, X, Z).
  function currentPose() {
    if (!state.sensor) return { yaw: 0, pitch: 0, roll: 0 };
    const base = state.baseline || state.sensor;
    const [x, y, z, w] = normalize(multiply(conjugate(base), state.sensor));
    const m11 = 1 - 2 * (y * y + z * z);
    const m13 = 2 * (x * z + w * y);
    const m21 = 2 * (x * y + w * z);
    const m22 = 1 - 2 * (x * x + z * z);
    const m23 = 2 * (y * z - w * x);
    const m31 = 2 * (x * z - w * y);
    const m33 = 1 - 2 * (x * x + y * y);
    const pitch = Math.asin(Math.min(1, Math.max(-1, -m23)));
    let yaw;
    let roll;
    if (Math.abs(m23) < GIMBAL_THRESHOLD) {
      yaw = Math.atan2(m13, m33);
      roll = Math.atan2(m21, m22);
    } else {
      yaw = Math.atan2(-m31, m11);
      roll = 0;
    }
    const toDegrees = 180 / Math.PI;
    return { yaw: yaw * toDegrees, pitch: pitch * toDegrees, roll: roll * toDegrees };
  }

  // Joystick on the left half.
  let stickPointer = null;
  let stickOrigin = null;
  function moveStick(event) {
    let dx = event.clientX - stickOrigin.x;
    let dy = event.clientY - stickOrigin.y;
    const length = Math.hypot(dx, dy);
    if (length > JOYSTICK_RADIUS) {
      dx = dx / length * JOYSTICK_RADIUS;
      dy = dy / length * JOYSTICK_RADIUS;
    }
    state.stick.x = dx / JOYSTICK_RADIUS;
    state.stick.z = -dy / JOYSTICK_RADIUS;
    knob.style.transform = 'translate(calc(-50% + ' + dx + 'px), calc(-50% + ' + dy + 'px))';
  }
  function endStick(event) {
    if (event.pointerId !== stickPointer) return;
    stickPointer = null;
    state.stick = { x: 0, z: 0, active: false };
    knob.style.transform = '';
    knob.classList.remove('active');
  }
  leftZone.addEventListener('pointerdown', (event) => {
    if (!state.started) return;
    stickPointer = event.pointerId;
    stickOrigin = { x: event.clientX, y: event.clientY };
    try { leftZone.setPointerCapture(event.pointerId); } catch (_) { /* pointer already gone */ }
    state.stick.active = true;
    knob.classList.add('active');
    moveStick(event);
  });
  leftZone.addEventListener('pointermove', (event) => {
    if (event.pointerId === stickPointer) moveStick(event);
  });
  for (const type of ['pointerup', 'pointercancel', 'pointerleave']) leftZone.addEventListener(type, endStick);

  // Lift on the right half; touches on its buttons are theirs.
  let liftPointer = null;
  let liftOrigin = 0;
  function moveLift(event) {
    const dy = Math.min(LIFT_RANGE, Math.max(-LIFT_RANGE, event.clientY - liftOrigin));
    state.lift = -dy / LIFT_RANGE;
    liftKnob.style.transform = 'translate(-50%, calc(-50% + ' + (0.7 * dy) + 'px))';
  }
  function endLift(event) {
    if (event.pointerId !== liftPointer) return;
    liftPointer = null;
    state.lift = 0;
    liftKnob.style.transform = '';
    liftKnob.classList.remove('active');
  }
  rightZone.addEventListener('pointerdown', (event) => {
    if (!state.started) return;
    if (event.target.closest('button')) return;
    liftPointer = event.pointerId;
    liftOrigin = event.clientY;
    try { rightZone.setPointerCapture(event.pointerId); } catch (_) { /* pointer already gone */ }
    liftKnob.classList.add('active');
    moveLift(event);
  });
  rightZone.addEventListener('pointermove', (event) => {
    if (event.pointerId === liftPointer) moveLift(event);
  });
  for (const type of ['pointerup', 'pointercancel', 'pointerleave']) rightZone.addEventListener(type, endLift);

  // Connected while a frame post has succeeded within the window: a failed post between successes leaves it
  // green, and a post that never ends turns it red on time, since the end of the window redraws it.
  let statusRedraw = null;
  function updateStatus() {
    if (state.authFail) return;
    const sinceOk = performance.now() - state.lastOkAt;
    const connectedNow = state.connected && sinceOk < CONNECTION_WINDOW_MS;
    clearTimeout(statusRedraw);
    if (connectedNow) statusRedraw = setTimeout(updateStatus, CONNECTION_WINDOW_MS - sinceOk);
    light.classList.toggle('on', connectedNow);
    let text;
    if (!state.started) text = '未连接';
    else if (state.tracking === 'denied') text = '传感器权限被拒';
    else if (state.tracking === 'no-sensor') text = '等待传感器…';
    else if (!connectedNow) text = '重连中…';
    else text = '已连接';
    statusText.textContent = text;
  }

  function drawRecording() {
    recBtn.classList.toggle('recording', state.recording);
    recLabel.textContent = state.recording ? '● 录制中' : '待命中';
  }

  // The pairing token was refused: the desktop restarted the pilot. Everything stops for good.
  let previewOn = true;
  let previewRetry = null;
  function authFailure() {
    if (state.authFail) return;
    state.authFail = true;
    state.started = false;
    previewOn = false;
    clearTimeout(previewRetry);
    try { sessionStorage.removeItem('pp_token'); } catch (_) { /* storage refused */ }
    clearTimeout(statusRedraw);
    light.classList.remove('on');
    statusText.textContent = '配对失效';
    startOverlay.classList.remove('hidden');
    startBtn.disabled = true;
    startErr.textContent = '配对码已失效（桌面端已重启手机桥）。请关闭本页，重新扫描桌面端二维码。';
  }

  // One frame in flight at a time; the pause before the next tick grows while posts fail.
  let frameInFlight = false;
  async function frameTick() {
    if (state.authFail) return;
    const pause = state.backoff;
    if (state.started && !frameInFlight) {
      const pose = currentPose();
      if (state.tracking === 'normal' && performance.now() - state.lastSensorAt > SENSOR_TIMEOUT_MS) {
        state.tracking = 'no-sensor';
      }
      const body = {
        sessionId: state.sessionId,
        yaw: pose.yaw,
        pitch: pose.pitch,
        roll: pose.roll,
        position: [state.stick.x, state.lift, state.stick.z],
        clientTime: performance.now(),
        trackingState: state.tracking,
      };
      frameInFlight = true;
      try {
        const answer = await callPilot('/api/frame', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(body),
        });
        if (answer.status === 403) {
          authFailure();
          return;
        }
        if (!answer.ok) throw new Error('HTTP ' + answer.status);
        state.lastOkAt = performance.now();
        state.connected = true;
        state.backoff = FRAME_TICK_MS;
        poseText.textContent = 'yaw ' + Math.round(pose.yaw) + ' · pitch ' + Math.round(pose.pitch) +
          ' · roll ' + Math.round(pose.roll);
      } catch (_) {
        state.backoff = Math.min(state.backoff * 2, FRAME_BACKOFF_MAX_MS);
      } finally {
        frameInFlight = false;
      }
    }
    updateStatus();
    setTimeout(frameTick, pause);
  }

  async function pollState() {
    if (state.authFail) return;
    try {
      const askedAt = state.recordingDrawnAt;
      const answer = await callPilot('/api/state');
      if (answer.status === 403) {
        authFailure();
        return;
      }
      if (answer.ok && askedAt === state.recordingDrawnAt) {
        const reply = answer.reply;
        const recording = !!(reply && reply.recording && reply.recording.state === 'recording');
        if (recording !== state.recording) {
          state.recording = recording;
          drawRecording();
        }
      }
    } catch (_) { /* the next poll tries again */ }
    setTimeout(pollState, STATE_POLL_MS);
  }

  recBtn.addEventListener('click', async () => {
    if (!state.started) return;
    recBtn.disabled = true;
    const action = state.recording ? 'stop' : 'start';
    try {
      const answer = await callPilot('/api/recording', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ action }),
      });
      if (answer.ok) {
        state.recording = action === 'start';
        state.recordingDrawnAt += 1;
        drawRecording();
      }
    } catch (_) { /* the state poll repairs the button */ }
    recBtn.disabled = false;
  });

  recenterBtn.addEventListener('click', () => {
    if (state.sensor) state.baseline = state.sensor.slice();
  });

  // Preview: the MJPEG stream as an image, reconnected with a growing pause when it fails or ends.
  let previewPause = PREVIEW_RETRY_MS;
  function connectPreview() {
    if (!previewOn) return;
    const path = withToken('/stream');
    preview.src = path + (path.includes('?') ? '&' : '?') + 't=' + Date.now();
  }
  preview.addEventListener('load', () => {
    preview.classList.add('visible');
    previewPause = PREVIEW_RETRY_MS;
  });
  preview.addEventListener('error', () => {
    preview.classList.remove('visible');
    if (!previewOn) return;
    clearTimeout(previewRetry);
    previewRetry = setTimeout(connectPreview, previewPause);
    previewPause = Math.min(previewPause * 2, PREVIEW_RETRY_MAX_MS);
  });

  function waitForBaseline() {
    if (state.authFail) return;
    if (state.sensor) {
      state.baseline = state.sensor.slice();
      return;
    }
    setTimeout(waitForBaseline, BASELINE_WAIT_MS);
  }

  async function startSensors() {
    const Orientation = window.DeviceOrientationEvent;
    if (Orientation && typeof Orientation.requestPermission === 'function') {
      let answer;
      try { answer = await Orientation.requestPermission(); } catch (_) { answer = 'denied'; }
      if (answer !== 'granted') {
        state.tracking = 'denied';
        throw new Error('权限被拒绝');
      }
    }
    const eventName = 'ondeviceorientationabsolute' in window ? 'deviceorientationabsolute' : 'deviceorientation';
    window.addEventListener(eventName, onOrientation);
    try {
      if (navigator.wakeLock) navigator.wakeLock.request('screen').catch(() => {});
    } catch (_) { /* no wake lock */ }
  }

  startBtn.addEventListener('click', async () => {
    startBtn.disabled = true;
    startErr.textContent = '';
    if (state.authFail) {
      startErr.textContent = '请关闭本页，重新扫描桌面端二维码（当前配对码已失效）。';
      return;
    }
    if (!token) {
      startErr.textContent = '链接缺少配对码，请重新扫描桌面端的二维码';
      startBtn.disabled = false;
      return;
    }
    try {
      await startSensors();
    } catch (error) {
      startErr.textContent = error.message;
      startBtn.disabled = false;
      return;
    }
    state.started = true;
    startOverlay.classList.add('hidden');
    waitForBaseline();
    frameTick();
    pollState();
    connectPreview();
  });

  function sendReset() {
    const url = withToken('/api/reset');
    try {
      navigator.sendBeacon(url, '{}');
    } catch (_) {
      try { fetch(url, { method: 'POST', keepalive: true }).catch(() => {}); } catch (_) { /* page is going */ }
    }
  }
  window.addEventListener('pagehide', sendReset);
  window.addEventListener('beforeunload', sendReset);
})();
</script>
</body>
</html>
)page";

}  // namespace

// The view points into static storage, so it stays valid for the whole program, is never freed by
// the caller and may be read from several threads at once. Every caller gets the same bytes: no
// token or session value is written into the page, and the script takes its token from the address
// it was opened with.
std::string_view phone_control_page() {
    return kPage;
}

}  // namespace phone_pilot
