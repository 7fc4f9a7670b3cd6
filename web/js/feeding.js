// Feeding files: the shell moves what is dropped on the pet, or chosen in its file chooser,
// to the Trash once the user agrees, then tells the page what was eaten. The pet opens its
// mouth while files hover over it (pet.setHungry, through the bridge).
'use strict';

Moku.feeding = (function () {
  const ui = Moku.ui;
  const desk = window.mokuDesktop || null;

  // Long names would stretch the one-line bubble across the screen.
  function shortName(name) {
    const chars = Array.from(name);
    return chars.length > 24 ? chars.slice(0, 23).join('') + '…' : name;
  }

  function ate(count, name) {
    count = Math.floor(Number(count)) || 0;
    if (count <= 0) return;
    const first = shortName(String(name || ''));
    const what = first ? '「' + first + '」' : '';
    ui.say(count === 1 ? '吃掉了' + (what || '1 个文件') + '，好饱～'
                       : '吃掉了 ' + count + ' 个文件' + (what ? '（' + what + '等）' : '') + '，好饱～', 4000);
  }
  window.__mokuOnFilesEaten = ate;

  // The work assistant offers the chooser; only the shell can open it.
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'feed-files';
  button.textContent = '喂Moku吃文件（移入废纸篓）';
  button.hidden = !(desk && typeof desk.pickFilesToEat === 'function');
  button.addEventListener('click', () => desk.pickFilesToEat());
  document.querySelector('[data-panel="assistant"]').appendChild(button);

  return { ate };
})();
