// Saved preferences and today's numbers. localStorage can be unavailable or full;
// then the page simply forgets, it never breaks.
'use strict';
window.Moku = window.Moku || {};

Moku.store = (function () {
  function load(key, fallback) {
    try {
      const raw = localStorage.getItem('moku.' + key);
      return raw ? Object.assign({}, fallback, JSON.parse(raw)) : Object.assign({}, fallback);
    } catch (e) {
      return Object.assign({}, fallback);
    }
  }
  function save(key, value) {
    try { localStorage.setItem('moku.' + key, JSON.stringify(value)); } catch (e) { /* forget */ }
  }

  const settings = load('settings', { walk: true, speed: 'normal', size: '100' });
  const wardrobe = load('wardrobe', { color: 'cream', acc: 'none' });
  const notes = load('notes', { text: '' });

  // Running time is kept as a total for the day plus the time since the last flush,
  // so a crash loses at most one flush interval.
  function today() {
    const d = new Date();
    return d.getFullYear() + '-' + (d.getMonth() + 1) + '-' + d.getDate();
  }
  const stats = load('stats', { day: today(), runMs: 0, pets: 0, lifts: 0 });
  let mark = Date.now();
  function flush() {
    const now = Date.now();
    if (stats.day !== today()) {
      stats.day = today();
      stats.runMs = 0;
      stats.pets = 0;
      stats.lifts = 0;
    } else {
      stats.runMs += now - mark;
    }
    mark = now;
    save('stats', stats);
  }
  flush();
  setInterval(flush, 60000);
  window.addEventListener('pagehide', flush);

  return {
    settings, wardrobe, notes, stats, flush,
    saveSettings() { save('settings', settings); },
    saveWardrobe() { save('wardrobe', wardrobe); },
    saveNotes() { save('notes', notes); },
    count(what) { flush(); stats[what] += 1; save('stats', stats); },
  };
})();
