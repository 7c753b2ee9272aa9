// The page the program shows until the real front end is embedded: it proves the whole road from a
// page to the back end and back (readiness, a command, a refused command, an event round trip).
const api = window.__TARNIS__;
const { invoke } = window.__TARNIS_INTERNALS__;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const text = (value) => (typeof value === 'string' ? value : JSON.stringify(value));

function report(name, ok, detail) {
  const item = document.createElement('li');
  item.className = ok ? 'ok' : 'failed';
  item.textContent = `${name}: ${detail}`;
  document.getElementById('checks').append(item);
  console.info(`[bootstrap] ${name} ${ok ? 'ok' : 'failed'}: ${detail}`);
}

// Tell the back end the page is drawn; retry with min(500, 80 x n) ms until a call succeeds.
async function notifyReady() {
  for (let attempt = 1; ; attempt += 1) {
    try {
      await invoke('frontend_ready');
      return;
    } catch (error) {
      if (attempt === 1 || attempt % 10 === 0) console.warn('failed to notify frontend readiness', error);
      await sleep(Math.min(500, 80 * attempt));
    }
  }
}

async function showRuntime() {
  try {
    const info = await invoke('get_runtime_system_info');
    document.getElementById('runtime').textContent = JSON.stringify(info, null, 2);
    report('get_runtime_system_info', true, 'answered');
  } catch (error) {
    document.getElementById('runtime').textContent = text(error);
    report('get_runtime_system_info', false, text(error));
  }
}

// The main window may not call the voice sidecar's command: the refusal text must reach us.
async function showRefusal() {
  try {
    await invoke('voice_send_tone_to_asset', { projectId: 'x' });
    report('refused command', false, 'was admitted');
  } catch (error) {
    report('refused command', true, text(error));
  }
}

async function eventRoundTrip() {
  // Listening before the event is sent (the listener is in place once its call has returned).
  let heard;
  const received = new Promise((resolve) => (heard = resolve));
  await api.event.listen('bootstrap://ping', (event) => heard(event.payload));
  await api.event.emit('bootstrap://ping', { sent: 'from the page' });
  // A minute only bounds a hang (a sanitized build on a busy machine is slow).
  const payload = await Promise.race([received, sleep(60000).then(() => null)]);
  report('event from the back end', payload !== null, payload ? text(payload) : 'nothing arrived');
}

function wireTitleBar() {
  const current = api.window.getCurrentWindow();
  document.getElementById('minimize').onclick = () => current.minimize();
  document.getElementById('maximize').onclick = () => current.toggleMaximize();
  document.getElementById('close').onclick = () => current.close();
  document.getElementById('titlebar').addEventListener('mousedown', (event) => {
    if (event.button === 0 && !event.target.closest('button')) current.startDragging();
  });
}

async function main() {
  wireTitleBar();
  await notifyReady();
  document.getElementById('status').textContent = 'Ready.';
  report('frontend_ready', true, 'main window revealed');
  api.app.getVersion().then((version) => (document.getElementById('version').textContent = `v${version}`));
  await showRuntime();
  await showRefusal();
  await eventRoundTrip();
}

main();
