// The harness page: checks of the window road (--check) or the invoke benchmark (--bench). Each run
// ends with one "harness_done" invoke carrying its results.
const api = window.__TARNIS__;
const { invoke, convertFileSrc } = window.__TARNIS_INTERNALS__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const text = (value) => (typeof value === 'string' ? value : value instanceof Error ? `${value.name}: ${value.message}` : JSON.stringify(value));

async function checks(config) {
  const results = {};
  const guard = async (name, body) => {
    // The harness hears of each check as it starts and ends, so a run that stalls says where.
    await invoke('harness_step', { name });
    try {
      results[name] = await body();
    } catch (error) {
      results[name] = 'threw: ' + text(error);
    }
    await invoke('harness_step', { name, value: results[name] ?? null });
  };
  // The page script and the hashed inline script ran; a script added later without a hash did not.
  await guard('api', () => typeof api.event.listen === 'function' && window.__TARNIS_INTERNALS__.metadata.currentWindow.label);
  await guard('hashed_inline_script', () => window.hashedInlineRan === true);
  await guard('unhashed_script_blocked', () => {
    const script = document.createElement('script');
    script.textContent = 'window.unhashedRan = true;';
    document.head.append(script);
    return window.unhashedRan !== true;
  });
  // An event the back end sends from a worker thread reaches the page.
  await guard('backend_event', async () => {
    // Listening before the event is sent (the listener is in place once its call has returned).
    let heard;
    const got = new Promise((resolve) => (heard = resolve));
    await api.event.listen('harness://pushed', (event) => heard(event.payload));
    await invoke('harness_push', { value: 'from a worker' });
    // A minute only bounds a hang (a sanitized build on a busy machine is slow).
    return Promise.race([got, sleep(60000).then(() => 'nothing arrived')]);
  });
  await guard('worker_reply', () => invoke('harness_async', { value: 41 }));
  await guard('refused', () => invoke('harness_forbidden').then(() => 'admitted', (error) => text(error)));
  await guard('unknown', () => invoke('harness_nothing').then(() => 'admitted', (error) => text(error)));
  await guard('dropped_reply', () => invoke('harness_drop').then(() => 'answered', (error) => text(error)));
  await guard('asset_range', async () => {
    const response = await fetch(convertFileSrc(config.assetFile), { headers: { Range: 'bytes=2-5' } });
    return [response.status, response.headers.get('Content-Range'), await response.text()];
  });
  await guard('asset_whole', async () => {
    const response = await fetch(convertFileSrc(config.assetFile));
    return [response.status, (await response.text()).length];
  });
  await guard('duplicate_window', async () => {
    const outcome = (window) => new Promise((resolve) => {
      window.once('created', () => resolve('created'));
      window.once('error', (event) => resolve('error: ' + text(event.payload)));
    });
    const first = await outcome(new api.webviewWindow.WebviewWindow('second', { url: '/second.html', width: 400, height: 300 }));
    const again = await outcome(new api.webviewWindow.WebviewWindow('second', { url: '/second.html' }));
    return [first, again];
  });
  await guard('window_ops', async () => {
    const second = await api.window.Window.getByLabel('second');
    const visible = await second.isVisible();
    await second.close();
    // The window goes once the back end has closed it: until then (a minute at most) it is still listed.
    let labels = [];
    for (let i = 0; i < 1200; i += 1) {
      labels = (await api.window.Window.getAll()).map((w) => w.label);
      if (!labels.includes('second')) break;
      await sleep(50);
    }
    return [visible, labels];
  });
  // Calls of several megabytes: raw bytes take the ipc scheme both ways, JSON stays a script message.
  const big = 'ab"c\\ \u00e9\u4e2d\n\u{1f600}'.repeat(512 * 1024);
  await guard('large_echo', async () => (await invoke('harness_echo', { text: big })).text === big);
  await guard('large_bytes', async () => {
    const bytes = new Uint8Array(5 * 1024 * 1024);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7) & 255;
    const back = await invoke('harness_echo', bytes);
    return back.length === bytes.length && back.every((value, i) => value === bytes[i]);
  });
  // Typed arrays inside an argument object arrive as bytes, small ones by the script message and large
  // ones by the ipc scheme, with the object's other members beside them.
  await guard('bytes_members', async () => {
    const large = new Uint8Array(3 * 1024 * 1024);
    for (let i = 0; i < large.length; i += 1) large[i] = (i * 7) & 255;
    const sum = large.reduce((total, value) => total + value, 0);
    const small = await invoke('harness_bytes', { bytes: new Uint8Array([1, 2, 250]) });
    const big = await invoke('harness_bytes', { bytes: large.subarray(1), label: 'x' });
    const refused = await invoke('harness_forbidden', { bytes: large }).then(() => 'admitted', (error) => text(error));
    return [small, big.length === large.length - 1 && big.sum === sum, refused];
  });
  await guard('large_reply', async () => {
    const reply = await invoke('harness_reply', { size: 5 * 1024 * 1024 });
    return reply.length === 5 * 1024 * 1024 && /^a+$/.test(reply);
  });
  // Replies answered from a worker 12 s after their calls with nothing posted meanwhile, longer than the
  // web view keeps its idle script-message context: a value, a large value, a refusal, and a reply to a
  // frame that has reloaded since its call (its new page then calls as any).
  await guard('late_replies', async () => {
    const LATE_MS = 12000;
    const frame = document.createElement('iframe');
    const loaded = () => new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
    const fromFrame = () =>
      new Promise((resolve) => {
        const heard = (event) => {
          if (event.source !== frame.contentWindow) return;
          window.removeEventListener('message', heard);
          resolve(event.data);
        };
        window.addEventListener('message', heard);
      });
    // Until the back end's late replies reach `count` (of `key`: asked or sent); a minute bounds a hang.
    const lateCount = async (key, count) => {
      for (let tries = 0; (await invoke('harness_later_count'))[key] < count; tries += 1) {
        if (tries > 600) throw new Error(`late replies ${key} never reached ${count}`);
        await sleep(100);
      }
    };
    let load = loaded();
    frame.src = '/frame.html';
    document.body.append(frame);
    await load;
    const { asked } = await invoke('harness_later_count');
    frame.contentWindow.postMessage({ ask: 'late', ms: LATE_MS }, location.origin);
    const late = (args) => invoke('harness_later', { ms: LATE_MS, ...args });
    const calls = [
      late({ value: { small: '小' } }),
      late({ size: 5 * 1024 * 1024 }).then((reply) => reply.length === 5 * 1024 * 1024 && /^a+$/.test(reply)),
      late({ refuse: 'refused late' }).then(() => 'admitted', (error) => text(error)),
    ];
    await lateCount('asked', asked + 4);
    load = loaded();
    frame.contentWindow.location.reload();
    await load;
    const answers = await Promise.all(calls);
    await lateCount('sent', asked + 4);
    const now = fromFrame();
    frame.contentWindow.postMessage({ ask: 'now' }, location.origin);
    answers.push(await now);
    frame.remove();
    return answers;
  });
  await guard('large_refused', () => invoke('harness_forbidden', new Uint8Array(1 << 20)).then(() => 'admitted', (error) => text(error)));
  await guard('ipc_json_body', async () => {
    const response = await fetch('ipc://localhost/invoke/harness_async', {
      method: 'POST',
      body: '{"value": 1}',
      headers: { 'Content-Type': 'application/json' },
    });
    return [response.status, await response.json()];
  });
  await guard('ipc_not_a_post', async () => {
    const response = await fetch('ipc://localhost/invoke/harness_noop');
    return [response.status, await response.json()];
  });
  // Every message a frame can post, of any shape, is refused as what it is (with our own key, and without
  // it); the window lives, and answers as before after them.
  await guard('ill_typed_messages', async () => {
    const key = window.__TARNIS_METADATA__.ipcKey;
    const post = (message) =>
      window.webkit.messageHandlers.tarnis.postMessage(message).then(
        () => 'answered on the wrong road',
        (error) => (error.message.startsWith('=') ? 'value' : JSON.parse(error.message)),
      );
    const withKey = (message) => JSON.stringify({ ...message, key });
    const messages = [
      withKey({ cmd: 'plugin:app|version', bytes: 'yes' }),
      withKey({ cmd: 'harness_noop', bytes: 1 }),
      withKey({ cmd: 'harness_noop', bytes: true, payload: 'abc' }),
      withKey({ cmd: 'harness_noop', bytes: true, payload: [1, 'a'] }),
      withKey({ cmd: 7 }),
      withKey({ cmd: null }),
      withKey({ cmd: ['harness_noop'] }),
      withKey({ cmd: 'harness_noop', part: 'text' }),
      withKey({ cmd: 'harness_noop', part: { id: 5, at: -1, total: 'x', text: 3 } }),
      withKey({ cmd: 'harness_noop', parts: ['x'] }),
      withKey({ cmd: 'harness_noop', parts: { data: 5 } }),
      withKey({ cmd: 'harness_noop', payload: 'text', callback: 'x', error: 5 }),
      JSON.stringify({ cmd: 'harness_noop', key: 12 }),
      '"just a string"',
      'not json',
      42,
    ];
    const answers = [];
    for (const message of messages) answers.push(await post(message));
    answers.push(await invoke('harness_async', { value: 1 }));
    return answers;
  });
  await guard('ipc_foreign_name', async () => {
    const response = await fetch('ipc://localhost/invoke/%B9', { method: 'POST', body: '{}' });
    return [response.status, await response.json()];
  });
  await guard('foreign_documents', () =>
    invoke('plugin:path|resolve_directory', { directory: 'Document' }).then(() => 'admitted', (error) => text(error).includes('改成别的名字')),
  );
  // The user chooses a folder named in GBK bytes: the choice is refused in words that ask to rename it (the
  // answer is made in the chooser's callback, after the call returned), and the window goes on.
  await guard('foreign_choice', async () => {
    const chosen = invoke('plugin:dialog|open', { options: { directory: true } }).then(
      () => 'admitted',
      (error) => text(error).includes('改成别的名字'),
    );
    for (let tries = 0; !(await invoke('harness_choose')); tries += 1) {
      if (tries > 600) throw new Error('the folder chooser never showed the folder');
      await sleep(100);
    }
    return [await chosen, await invoke('harness_async', { value: 1 })];
  });
  // A page of another origin has the page API too, but the ipc scheme treats it as what it is.
  await guard('other_origin', async () => {
    new api.webviewWindow.WebviewWindow('remote', { url: config.remoteUrl, width: 400, height: 300 });
    for (let i = 0; i < 600; i += 1) {
      const report = await invoke('harness_remote_result');
      if (report !== null) return report;
      await sleep(100);
    }
    return 'no report';
  });
  // The web view can record a canvas as MP4, as the desks do: the recorder's types, and short takes whose
  // bytes start with an MP4 file-type box, of a WebGL canvas (the 3D desks) and of a software 2D canvas
  // (the storyboard's motion preview; capturing an accelerated one can stall WebKitGTK's timers).
  const mp4Types = [
    'video/mp4;codecs=avc1.42E01E,mp4a.40.2',
    'video/mp4;codecs=avc1.4D401E,mp4a.40.2',
    'video/mp4;codecs=avc1.64001E,mp4a.40.2',
    'video/mp4',
    'video/mp4;codecs=avc1.42E01E',
    'video/mp4;codecs=avc1',
  ];
  await guard('mp4_types', () => mp4Types.map((type) => MediaRecorder.isTypeSupported(type)));
  const mp4Type = mp4Types.find((type) => MediaRecorder.isTypeSupported(type));
  await guard('mp4_recording', () => recordCanvas(mp4Type, 'webgl2'));
  await guard('mp4_recording_2d', () => recordCanvas(mp4Type, '2d'));
  await invoke('harness_done', { results });
}

// Records about a second of a changing canvas ('webgl2' or '2d') and returns [recorder type, first box
// type, size > 0].
async function recordCanvas(mimeType, kind) {
  const canvas = document.createElement('canvas');
  canvas.width = 320;
  canvas.height = 240;
  document.body.append(canvas);
  const gl = kind === 'webgl2' ? canvas.getContext('webgl2', { preserveDrawingBuffer: true }) : null;
  const context = gl ? null : canvas.getContext('2d', { willReadFrequently: true });
  const recorder = new MediaRecorder(canvas.captureStream(30), { mimeType });
  const chunks = [];
  recorder.ondataavailable = (event) => event.data.size > 0 && chunks.push(event.data);
  const stopped = new Promise((resolve) => (recorder.onstop = resolve));
  recorder.start(250);
  for (let frame = 0; frame < 30; frame += 1) {
    if (gl) {
      gl.clearColor((frame % 10) / 10, 0.5, 1 - (frame % 10) / 10, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
    } else {
      context.fillStyle = `hsl(${frame * 12}, 80%, 50%)`;
      context.fillRect(0, 0, canvas.width, canvas.height);
    }
    await sleep(33);
  }
  recorder.stop();
  if ((await Promise.race([stopped.then(() => 'stopped'), sleep(60000)])) !== 'stopped') return 'the recorder never stopped';
  const bytes = new Uint8Array(await new Blob(chunks).arrayBuffer());
  canvas.remove();
  return [recorder.mimeType.split(';')[0], String.fromCharCode(...bytes.subarray(4, 8)), bytes.length > 0];
}

async function bench() {
  for (let i = 0; i < 300; i += 1) await invoke('harness_noop');
  await invoke('harness_mark');
  for (let i = 0; i < 3000; i += 1) await invoke('harness_noop');
  await invoke('harness_mark');
  const bytes = new Array(10 * 1024 * 1024);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = i & 255;
  const typed = Uint8Array.from(bytes);
  // The 10 MB inside an argument object: as a typed array (the page's own form of bytes), then as a
  // list of numbers.
  let start = performance.now();
  const received = (await invoke('harness_bytes', { bytes: typed, extension: 'png' })).length;
  const bytesMs = performance.now() - start;
  start = performance.now();
  const receivedArray = (await invoke('harness_bytes', { bytes })).length;
  const bytesArrayMs = performance.now() - start;
  // The calls before have ended, and so has what their large arguments left to free.
  await invoke('harness_noop');
  start = performance.now();
  const reply = await invoke('harness_reply', { size: 50 * 1024 * 1024 });
  const replyMs = performance.now() - start;
  // The same reply from a worker, as most commands answer.
  await invoke('harness_noop');
  start = performance.now();
  const replyLater = await invoke('harness_later', { ms: 0, size: 50 * 1024 * 1024 });
  const replyLaterMs = performance.now() - start;
  start = performance.now();
  const rawReceived = await invoke('harness_raw', typed);
  const rawMs = performance.now() - start;
  await invoke('harness_done', { results: { bytesMs, bytesReceived: received, bytesArrayMs, bytesArrayReceived: receivedArray, rawMs, rawReceived, replyMs, replyLength: reply.length, replyLaterMs, replyLaterLength: replyLater.length } });
}

invoke('harness_config')
  .then((config) => (config.mode === 'bench' ? bench() : checks(config)))
  .catch((error) => invoke('harness_done', { results: { error: text(error) } }));
