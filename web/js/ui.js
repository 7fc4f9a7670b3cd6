// Speech bubbles and the small panels next to the pet. One panel at a time; the pet
// sits still while a panel is open so the panel stays next to it.
'use strict';

Moku.ui = (function () {
  const store = Moku.store;
  const pet = Moku.pet;
  const bubble = document.querySelector('.bubble');
  let bubbleTimer = 0;
  let openPanel = null;
  let statsTimer = 0;
  const panel = (name) => document.querySelector('[data-panel="' + name + '"]');

  // The pet stands still while it talks, so the bubble can simply be placed once.
  function say(text, ms) {
    clearTimeout(bubbleTimer);
    bubble.textContent = text;
    bubble.hidden = false;
    const r = pet.rect();
    const w = bubble.offsetWidth;
    bubble.style.left = Math.max(4, Math.min(r.x + r.w / 2 - w / 2, innerWidth - w - 4)) + 'px';
    bubble.style.top = Math.max(4, r.top + 4 - bubble.offsetHeight) + 'px';
    pet.hold('talk');
    bubbleTimer = setTimeout(hush, ms || 3000);
  }
  function hush() {
    clearTimeout(bubbleTimer);
    if (bubble.hidden) return;
    bubble.hidden = true;
    pet.release('talk');
  }

  function hearts() {
    const r = pet.rect();
    for (let i = 0; i < 3; i++) {
      const h = document.createElement('span');
      h.className = 'heart';
      h.textContent = '♥';
      h.style.left = r.x + r.w / 2 + 'px';
      h.style.top = r.top + r.h * 0.15 + 'px';
      h.style.setProperty('--dx', Math.round(Math.random() * 56 - 28) + 'px');
      h.style.animationDelay = i * 150 + 'ms';
      h.addEventListener('animationend', () => h.remove());
      document.body.appendChild(h);
    }
  }

  function place(p) {
    const r = pet.rect();
    const left = Math.min(Math.max(8, r.x + r.w / 2 - p.offsetWidth / 2), innerWidth - p.offsetWidth - 8);
    const top = Math.min(Math.max(8, r.top - p.offsetHeight - 10), innerHeight - p.offsetHeight - 8);
    p.style.left = Math.max(0, left) + 'px';
    p.style.top = Math.max(0, top) + 'px';
  }

  const hooks = {};   // per-panel refresh on open, so features can add panels

  function open(name) {
    const p = panel(name);
    if (!p) return;
    if (openPanel && openPanel !== p) close();
    openPanel = p;
    p.hidden = false;
    if (hooks[name]) hooks[name](p);
    place(p);
    pet.hold('panel');
    const field = p.querySelector('textarea, input[type="text"]');
    if (field) {
      Moku.bridge.focusWindow();   // the pet window is not key by default; typing needs it
      field.focus();
    }
  }

  function close() {
    if (!openPanel) return;
    openPanel.hidden = true;
    openPanel = null;
    clearInterval(statsTimer);
    pet.release('panel');
  }

  document.querySelectorAll('.panel .close').forEach((b) => b.addEventListener('click', close));
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') close(); });
  // The web view's own context menu (Reload, Inspect…) makes no sense on a pet; keep it for notes.
  document.addEventListener('contextmenu', (e) => { if (!e.target.closest('textarea')) e.preventDefault(); });
  document.querySelectorAll('.panel textarea, .panel input[type="text"]').forEach((f) =>
    f.addEventListener('mousedown', () => Moku.bridge.focusWindow()));

  // Wardrobe: each button writes one key of the saved look.
  function markChoices() {
    document.querySelectorAll('[data-choose]').forEach((group) => {
      const current = store.wardrobe[group.dataset.choose];
      group.querySelectorAll('button').forEach((b) => b.classList.toggle('on', b.dataset.value === current));
    });
  }
  document.querySelectorAll('[data-choose] button').forEach((b) => b.addEventListener('click', () => {
    store.wardrobe[b.parentNode.dataset.choose] = b.dataset.value;
    store.saveWardrobe();
    pet.applyLook();
    markChoices();
  }));
  hooks.wardrobe = markChoices;

  // Assistant: notes are saved as they are typed; the stats line refreshes while open.
  const notes = panel('assistant').querySelector('.notes');
  notes.value = store.notes.text;
  notes.addEventListener('input', () => { store.notes.text = notes.value; store.saveNotes(); });
  function showStats(p) {
    store.flush();
    const min = Math.floor(store.stats.runMs / 60000);
    const time = min >= 60 ? Math.floor(min / 60) + ' 小时 ' + (min % 60) + ' 分钟' : min + ' 分钟';
    p.querySelector('.stats').textContent =
      '今天陪你 ' + time + ' · 摸摸 ' + store.stats.pets + ' 次 · 拎起 ' + store.stats.lifts + ' 次';
  }
  hooks.assistant = (p) => {
    showStats(p);
    clearInterval(statsTimer);
    statsTimer = setInterval(() => showStats(p), 30000);
  };

  // Settings: inputs are bound to keys of the saved settings by data-setting.
  const inputs = document.querySelectorAll('[data-setting]');
  hooks.settings = () => inputs.forEach((i) => {
    if (i.type === 'checkbox') i.checked = !!store.settings[i.dataset.setting];
    else i.value = String(store.settings[i.dataset.setting]);
  });
  inputs.forEach((i) => i.addEventListener('change', () => {
    store.settings[i.dataset.setting] = i.type === 'checkbox' ? i.checked : i.value;
    store.saveSettings();
    pet.applySettings();
    if (openPanel) place(openPanel);
  }));

  pet.el.addEventListener('moku:click', hearts);
  pet.el.addEventListener('moku:grab', hush);
  pet.el.addEventListener('moku:landed', () => { if (openPanel) place(openPanel); });

  return { say, hush, open, close, hooks, isOpen: () => !!openPanel };
})();
