// The update action in settings: the shell downloads the bundle at the address given,
// checks it and restarts into it. Its progress arrives through __mokuOnUpdateProgress
// as a stage word and a Base64 text.
'use strict';

Moku.update = (function () {
  const box = document.querySelector('[data-update]');
  if (!box) return {};
  const address = box.querySelector('.update-url');
  const go = box.querySelector('.update-go');
  const status = box.querySelector('.update-status');

  function decode(base64) {
    try {
      return new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
    } catch (e) {
      return '';
    }
  }

  function progress(stage, message) {
    box.dataset.stage = String(stage);
    status.textContent = decode(String(message || ''));
    status.hidden = !status.textContent;
    // While the shell works, a second request would be ignored anyway.
    go.disabled = stage === 'downloading' || stage === 'installing';
  }
  window.__mokuOnUpdateProgress = progress;

  function start() {
    const url = address.value.trim();
    if (!url) {
      address.focus();
      return;
    }
    Moku.bridge.call('performSelfUpdate', url);
  }
  go.addEventListener('click', start);
  address.addEventListener('keydown', (e) => { if (e.key === 'Enter') start(); });
  // The pet window is not key by default; typing the address needs it.
  address.addEventListener('mousedown', () => Moku.bridge.focusWindow());

  return { progress };
})();
