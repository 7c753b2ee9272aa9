// A frame of our own origin for the late-reply check. Asked by its parent, it makes a call answered late
// (and its parent reloads it meanwhile), or one answered at once, whose outcome it tells its parent.
const { invoke } = window.__TARNIS_INTERNALS__;
const tell = (message) => window.parent.postMessage(message, location.origin);
window.addEventListener('message', (event) => {
  if (event.origin !== location.origin) return;
  if (event.data.ask === 'late') invoke('harness_later', { ms: event.data.ms, value: 'to the page before the reload' });
  if (event.data.ask === 'now') invoke('harness_async', { value: 1 }).then(tell, (error) => tell('refused: ' + String(error)));
});
