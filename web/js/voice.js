// Voice input: a microphone button that shows beside the pet while the pointer is on it.
// Press it to talk; the shell listens, stops by itself when you pause, and answers with
// the transcript, which the pet then says. The transcription key is asked for once and
// kept in this page's storage. Nothing of this exists in a plain browser.
'use strict';

Moku.voice = (function () {
  const desk = window.mokuDesktop || null;
  const pet = Moku.pet;
  const ui = Moku.ui;
  const button = document.querySelector('.voice-button');
  const panel = document.querySelector('[data-panel="voice"]');
  const keyField = panel.querySelector('.voice-key');
  const bubble = document.querySelector('.bubble');
  const STORAGE = 'moku.voiceKey';
  const LINGER_MS = 1500;   // the button stays this long after the pointer left the pet

  let state = 'idle';       // idle | waiting | listening | recognizing
  let lingerTimer = 0;

  function storedKey() {
    try { return localStorage.getItem(STORAGE) || ''; } catch (e) { return ''; }
  }
  function storeKey(key) {
    try {
      if (key) localStorage.setItem(STORAGE, key); else localStorage.removeItem(STORAGE);
    } catch (e) { /* forget */ }
  }

  function decode(text) {
    try {
      return new TextDecoder().decode(Uint8Array.from(atob(text || ''), (c) => c.charCodeAt(0)));
    } catch (e) {
      return '';
    }
  }

  function say(text, ms) {
    bubble.classList.add('voice-said');
    ui.say(text, ms);
  }

  // --- The button: next to the pet's head, on the side with more room.
  function place() {
    const r = pet.rect();
    const size = button.offsetWidth || 34;
    const right = r.x + r.w + 2;
    const left = right + size <= innerWidth ? right : Math.max(0, r.x - size - 2);
    button.style.transform = 'translate3d(' + Math.round(left) + 'px,' + Math.round(r.top + r.h * 0.3) + 'px,0)';
  }
  function show() {
    clearTimeout(lingerTimer);
    if (!button.hidden) return;
    pet.hold('voice');
    place();
    button.hidden = false;
  }
  function hideSoon() {
    clearTimeout(lingerTimer);
    if (state !== 'idle') return;
    lingerTimer = setTimeout(() => {
      if (state !== 'idle') return;
      button.hidden = true;
      pet.release('voice');
    }, LINGER_MS);
  }
  function setState(next) {
    state = next;
    button.dataset.state = next;
    if (next !== 'listening') button.style.setProperty('--level', '0');
    if (next === 'idle') hideSoon(); else show();
  }

  // --- Talking to the shell
  function start() {
    const key = storedKey();
    if (!key) {
      ui.open('voice');
      return;
    }
    setState('waiting');
    desk.startVoiceInput(key);
  }
  function stop(cancel) {
    desk.stopVoiceInput(!!cancel);
  }

  const events = {
    started() { setState('listening'); say('我在听…', 60000); },
    partial(text) { say(text, 60000); },
    recognizing(text) { setState('recognizing'); say(text ? text + ' …' : '让我想想…', 60000); },
    final(text) { setState('idle'); say(text || '没听清呢，再说一次吧～', text ? 6000 : 3000); },
    cancelled() { setState('idle'); ui.hush(); },
    error(text) { setState('idle'); say(text || '麦克风出了点问题～', 4000); },
  };

  window.__mokuOnVoiceEvent = function (kind, text) {
    if (Object.prototype.hasOwnProperty.call(events, kind)) events[kind](decode(text));
  };
  window.__mokuOnVoiceLevel = function (level) {
    const v = Math.max(0, Math.min(1, Number(level) || 0));
    button.style.setProperty('--level', v.toFixed(2));
  };

  if (!desk || typeof desk.startVoiceInput !== 'function') {
    return { available: false };
  }

  button.addEventListener('click', () => {
    if (state === 'idle') start();
    else if (state === 'listening' || state === 'waiting') stop(false);
  });
  // Right click changes the key.
  button.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    if (state === 'idle') ui.open('voice');
  });
  button.addEventListener('mouseenter', show);
  button.addEventListener('mouseleave', hideSoon);
  pet.el.addEventListener('mouseover', show);
  pet.el.addEventListener('mouseout', hideSoon);
  pet.el.addEventListener('moku:grab', () => { if (state === 'idle') { button.hidden = true; pet.release('voice'); } });
  pet.el.addEventListener('moku:landed', () => { if (!button.hidden) place(); });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && (state === 'listening' || state === 'waiting')) stop(true);
  });

  // The key panel: saving a key starts listening at once.
  // The pet window is not key by default; typing the key needs it.
  ui.hooks.voice = () => {
    keyField.value = storedKey();
    Moku.bridge.focusWindow();
    setTimeout(() => keyField.focus(), 0);
  };
  keyField.addEventListener('mousedown', () => Moku.bridge.focusWindow());
  panel.querySelector('.voice-save').addEventListener('click', () => {
    const key = keyField.value.trim();
    storeKey(key);
    keyField.value = '';
    ui.close();
    if (key) start();
  });
  keyField.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') panel.querySelector('.voice-save').click();
  });

  return { available: true, start, stop, state: () => state, storedKey };
})();
