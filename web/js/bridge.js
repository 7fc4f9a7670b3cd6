// Everything the native shell calls or is called through. The page also runs in a
// plain browser, where window.mokuDesktop does not exist, so every use is guarded.
'use strict';

Moku.bridge = (function () {
  const desk = window.mokuDesktop || null;
  const pet = Moku.pet;
  const ui = Moku.ui;

  function call(name, ...args) {
    if (desk && typeof desk[name] === 'function') desk[name](...args);
  }

  // Asked ~12 times a second while the pointer moves: only painted pet shapes, open
  // panels and controls marked data-hit answer true (the SVG shapes use pointer-events:
  // visiblePainted).
  window.__mokuHitTest = function (x, y) {
    const hit = document.elementFromPoint(x, y);
    return !!(hit && hit.closest('#pet, .panel, [data-hit]'));
  };

  // Where the pet takes the mouse, for desktops that route clicks by the window's input
  // region (Wayland sessions): the boxes of the pet's drawings, of open panels and of data-hit
  // controls. Asked ~12 times a second, so it only measures a handful of boxes; hidden ones
  // measure empty and are left out.
  const regionParts = '#pet svg, .panel, [data-hit]';
  window.__mokuHitRegion = function () {
    const out = [];
    for (const part of document.querySelectorAll(regionParts)) {
      const r = part.getBoundingClientRect();
      if (r.width > 0 && r.height > 0) out.push([r.left, r.top, r.width, r.height]);
    }
    return out;
  };

  window.__mokuMovedToScreen = function (x, y) { pet.movedToScreen(Number(x), Number(y)); };

  let lastWake = 0;
  window.__mokuOnSystemWake = function () {
    // A full wake arrives twice (system, then screens); react once.
    if (Date.now() - lastWake < 5000) return;
    lastWake = Date.now();
    pet.wake();
    ui.say('早呀～', 2500);
  };

  window.__mokuOnFileDragHover = function (hovering) { pet.setHungry(!!hovering); };

  const trayActions = {
    'reset-pos': () => pet.comeHome(450),
    'open-wardrobe': () => ui.open('wardrobe'),
    'open-assistant': () => ui.open('assistant'),
    'open-settings': () => ui.open('settings'),
    'single-screen': () => ui.say('只有一块屏幕哦～', 3000),
  };
  function onTrayAction(word) {
    if (Object.prototype.hasOwnProperty.call(trayActions, word)) trayActions[word]();
  }
  if (desk && typeof desk.onTrayAction === 'function') desk.onTrayAction(onTrayAction);
  else window.__mokuOnTrayAction = onTrayAction;   // in a browser, call it from the console

  pet.start();

  return {
    platform: desk ? desk.platform : 'browser',
    trayActions,
    focusWindow: () => call('focusWindow'),
    call,
  };
})();
