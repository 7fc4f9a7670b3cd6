// What Moku notices of the desktop through the shell. With perching on (a setting, saved)
// it stands on the top edge of the frontmost window of another application and rides along
// when that window moves; typing anywhere cheers it up. In a plain browser neither comes.
'use strict';

Moku.desktop = (function () {
  const store = Moku.store;
  const pet = Moku.pet;
  const desk = window.mokuDesktop || null;
  const call = (name, ...args) => { if (desk && typeof desk[name] === 'function') desk[name](...args); };

  // The shell reports a window only when it changes and says nothing once no window is
  // left, so perching is switched on again every few seconds: the window in front is then
  // reported anew, and silence means there is none (back to the bottom edge).
  const REFRESH_MS = 3000;
  const SILENCE_MS = 1000;
  const HEADROOM = 30;       // room above the pet on a ledge, for its hop
  const QUIET_MS = 4000;     // typing after this long a pause starts anew (a hop)
  let refreshTimer = 0, silenceTimer = 0;
  let edge = null;           // where the pet was last sent: a window's top edge, or none
  let lastKey = 0;

  const sameEdge = (a, b) => a === b || (!!a && !!b && a.top === b.top && a.left === b.left && a.right === b.right);
  function standOn(next) {
    if (sameEdge(next, edge)) return;
    edge = next;
    pet.perchOn(next);
  }

  // info: { appName, x, y, width, height }, the window from the work area's top-left corner.
  function onActiveWindow(info) {
    if (!store.settings.perch || !info) return;
    clearTimeout(silenceTimer);
    const top = Math.round(Number(info.y));
    const left = Math.max(0, Math.round(Number(info.x)));
    const right = Math.min(innerWidth, Math.round(Number(info.x) + Number(info.width)));
    const size = pet.rect().w;
    // A window too high, too low or too narrow to stand on counts as none.
    const fits = Number.isFinite(top) && Number.isFinite(left) && Number.isFinite(right) &&
      top >= size + HEADROOM && top <= innerHeight && right - left >= size;
    standOn(fits ? { top, left, right } : null);
  }

  function refresh() {
    clearTimeout(refreshTimer);
    clearTimeout(silenceTimer);
    if (!store.settings.perch) return;
    refreshTimer = setTimeout(refresh, REFRESH_MS);
    if (document.hidden) return;   // a hidden pet hears nothing; keep the ledge for later
    call('setWindowPerch', true);
    silenceTimer = setTimeout(() => standOn(null), SILENCE_MS);
  }

  function apply() {
    if (store.settings.perch) return refresh();
    clearTimeout(refreshTimer);
    clearTimeout(silenceTimer);
    call('setWindowPerch', false);
    standOn(null);
  }

  window.__mokuOnGlobalKey = function () {
    const now = Date.now();
    pet.cheer(now - lastKey > QUIET_MS);
    lastKey = now;
  };

  if (desk && typeof desk.onActiveWindow === 'function') desk.onActiveWindow(onActiveWindow);
  const box = document.querySelector('[data-setting="perch"]');
  if (box) box.addEventListener('change', apply);   // after ui.js has saved it
  if (store.settings.perch) refresh();

  return { apply, onActiveWindow };
})();
