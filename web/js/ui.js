// Speech bubbles and the small panels next to the pet. One panel at a time; the pet
// sits still while a panel is open so the panel stays next to it.
'use strict';

Moku.ui = (function () {
  const store = Moku.store;
  const pet = Moku.pet;
  const bubble = pet.el.querySelector('.bubble');
  let bubbleTimer = 0;
  let openPanel = null;
  let statsTimer = 0;
  const panel = (name) => document.querySelector('[data-panel="' + name + '"]');

  function say(text, ms) {
    clearTimeout(bubbleTimer);
    bubble.textContent = text;
    bubble.style.setProperty('--shift', '0px');
    bubble.hidden = false;
    // Keep the bubble on screen when the pet stands near an edge.
    const r = bubble.getBoundingClientRect();
    const shift = r.left < 4 ? 4 - r.left : r.right > innerWidth - 4 ? innerWidth - 4 - r.right : 0;
    bubble.style.setProperty('--shift', Math.round(shift) + 'px');
    bubbleTimer = setTimeout(() => { bubble.hidden = true; }, ms || 3000);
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
      '今天 Moku 已陪你 ' + time + ' · 被摸摸 ' + store.stats.pets + ' 次 · 被拎起 ' + store.stats.lifts + ' 次';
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

  return {
    say, open, close, hooks,
    isOpen: () => !!openPanel,
    petMoved() { if (openPanel) place(openPanel); },
  };
})();
