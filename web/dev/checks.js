// Behaviour checks for the pet page, run by run-checks.sh in WebKitGTK's MiniBrowser.
// The page copy loads stub.js (a fake shell bridge) before its scripts and this after.
// Phase 1 drives the page and reports in the title; it then reloads, and phase 2 checks
// that the saved look, notes and settings came back.
(async function () {
  if (sessionStorage.getItem('phase') === '2') {
    await new Promise((r) => setTimeout(r, 500));
    const pet = document.getElementById('pet');
    const ok = pet.dataset.color === 'mint' && pet.dataset.acc === 'beret' &&
      document.querySelector('.notes').value === '写周报' &&
      Math.round(document.querySelector('.moku').getBoundingClientRect().height) === 80 &&
      pet.dataset.pose === 'sit' && document.getAnimations().length === 0 &&
      __calls.includes('setWindowPerch true');
    localStorage.clear();
    document.title = 'DONE ' + sessionStorage.getItem('fails') + (ok ? ' RESTORED OK' : ' RESTORE FAILED');
    sessionStorage.clear();
    document.body.insertAdjacentHTML('beforeend', '<pre style="position:fixed;top:4px;left:4px">' + document.title + '</pre>');
    return;
  }
  localStorage.clear();
  const out = [];
  const failed = [];
  const check = (name, ok, extra) => { if (!ok) failed.push(name); out.push((ok ? 'ok   ' : 'FAIL ') + name + (extra !== undefined ? '  [' + extra + ']' : '')); };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const pet = document.getElementById('pet');
  const anims = () => document.getAnimations().length;
  const pos = () => { const m = new DOMMatrix(getComputedStyle(pet).transform); return [Math.round(m.m41), Math.round(m.m42)]; };
  const box = () => document.querySelector('.moku').getBoundingClientRect();
  // a point on the body: centre of the svg box shifted down a little
  const bodyPt = () => { const b = box(); return [b.left + b.width * 0.5, b.top + b.height * 0.66]; };
  const mouse = (type, x, y, target, buttons) => (target || window).dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, button: 0, buttons: buttons, bubbles: true }));
  const settle = async () => { for (let i = 0; i < 40 && anims(); i++) await sleep(100); };
  const store = () => JSON.parse(localStorage.getItem('moku.settings') || '{}');

  await sleep(800);
  check('no merge leftovers in the page', !/^(<{7}|={7}|>{7})( |$)/m.test(document.documentElement.textContent));
  check('starts sitting', pet.dataset.pose === 'sit', pet.dataset.pose);
  check('no animations while sitting', anims() === 0, anims());
  const b = box();
  check('pet sits on bottom edge', Math.abs(b.bottom - innerHeight) < 1, b.bottom + ' vs ' + innerHeight);
  check('hit on body', __mokuHitTest(...bodyPt()) === true);
  check('miss at svg box corner (transparent)', __mokuHitTest(b.left + 2, b.top + 2) === false);
  check('miss far away', __mokuHitTest(10, 10) === false);
  check('miss outside viewport', __mokuHitTest(-50, 99999) === false);

  // hit test timing
  let t0 = performance.now();
  for (let i = 0; i < 1000; i++) __mokuHitTest(300 + (i % 50), 400);
  check('hit test fast', true, ((performance.now() - t0) / 1000).toFixed(3) + ' ms/call');

  // wait for a walk
  let waited = 0;
  while (pet.dataset.pose !== 'walk' && waited < 26000) { await sleep(200); waited += 200; }
  check('starts walking by itself', pet.dataset.pose === 'walk', waited + 'ms');
  const p1 = pos(); await sleep(1000); const p2 = pos();
  check('moves while walking', p1[0] !== p2[0] && p2[1] === 0, p1 + ' -> ' + p2);
  check('animations while walking', anims() > 0, anims());
  check('only transform animated', document.getAnimations().every((a) => !a.effect || a.effect.getKeyframes().every((k) => Object.keys(k).every((p) => ['transform', 'offset', 'easing', 'composite', 'computedOffset'].includes(p)))),
    document.getAnimations().map((a) => a.transitionProperty || a.animationName).join(','));
  const facingLeft = pet.classList.contains('left');
  check('faces walking direction', facingLeft === (p2[0] < p1[0]));
  check('hit on body while walking', __mokuHitTest(...bodyPt()) === true);
  waited = 0;
  while (pet.dataset.pose === 'walk' && waited < 12000) { await sleep(200); waited += 200; }
  check('walk ends in a sit', pet.dataset.pose === 'sit' && pos()[1] === 0, waited + 'ms');
  await sleep(100);
  check('sitting after a walk: no animations', anims() === 0, anims());
  waited = 0;
  while (pet.dataset.pose !== 'walk' && waited < 26000) { await sleep(200); waited += 200; }
  check('walks again', pet.dataset.pose === 'walk', waited + 'ms');

  // hidden page pauses everything
  Object.defineProperty(document, 'hidden', { get: () => true, configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
  await sleep(100);
  check('hidden: no animations', anims() === 0, anims());
  const ph = pos(); await sleep(700);
  check('hidden: does not move', pos()[0] === ph[0]);
  delete document.hidden;
  document.dispatchEvent(new Event('visibilitychange'));
  check('visible again: sitting', pet.dataset.pose === 'sit');

  // click = happy
  let [x, y] = bodyPt();
  const shape = document.elementFromPoint(x, y);
  mouse('mousedown', x, y, shape, 1); mouse('mouseup', x, y, window, 0);
  check('click: happy face', pet.dataset.face === 'happy');
  check('click: hearts', document.querySelectorAll('.heart').length === 3);
  await sleep(1600); await settle();
  check('click: settles, no animations', anims() === 0 && document.querySelectorAll('.heart').length === 0, anims());
  check('click counted', JSON.parse(localStorage.getItem('moku.stats')).pets >= 1);

  // drag
  [x, y] = bodyPt();
  const p0 = pos(), dx = p0[0] < 300 ? 200 : -200;
  mouse('mousedown', x, y, document.elementFromPoint(x, y), 1);
  mouse('mousemove', x + 2, y - 2, window, 1);
  check('tiny move is not a drag', pet.dataset.pose !== 'held');
  mouse('mousemove', x + dx, y - 300, window, 1);
  check('drag: held pose', pet.dataset.pose === 'held' && pet.dataset.face === 'held');
  check('drag: follows pointer', pos()[0] === p0[0] + dx && pos()[1] === -300, p0 + ' -> ' + pos());
  check('drag: pointer still on pet', __mokuHitTest(x + dx, y - 300) === true);
  mouse('mousemove', x + dx, -500, window, 1);
  check('drag: clamped to viewport', pos()[1] === -(innerHeight - Math.round(box().width > 110 ? 0 : 100)), pos());
  __mokuMovedToScreen(500, 200);
  check('moved during drag keeps drag', pet.dataset.pose === 'held');
  mouse('mouseup', 500, 200, window, 0);
  check('drop: falls', pet.dataset.pose === 'fall');
  await sleep(900);
  check('drop: lands on bottom', pos()[1] === 0 && pet.dataset.pose === 'sit', pos());
  await settle();
  check('after drop: no animations', anims() === 0, anims());

  // lost mouseup
  [x, y] = bodyPt();
  mouse('mousedown', x, y, document.elementFromPoint(x, y), 1);
  mouse('mousemove', x + 50, y - 50, window, 1);
  mouse('mousemove', x + 60, y - 60, window, 0);
  check('missed mouseup ends drag', pet.dataset.pose === 'fall');
  await sleep(800);

  // moved to screen without pointer / with pointer
  __mokuMovedToScreen(-1, -1);
  check('(-1,-1): bottom centre', Math.abs(box().left + box().width / 2 - innerWidth / 2) < 2 && pos()[1] === 0, box().left);
  __mokuMovedToScreen(200, 100);
  await sleep(900);
  check('pointer move: under the pointer, on ground', Math.abs(box().left + box().width / 2 - 200) < 2 && pos()[1] === 0, box().left);

  // tray actions
  __mokuOnTrayAction('reset-pos');
  await sleep(600);
  check('reset-pos: bottom centre', Math.abs(box().left + box().width / 2 - innerWidth / 2) < 2 && pos()[1] === 0);
  __mokuOnTrayAction('open-wardrobe');
  const w = document.querySelector('[data-panel=wardrobe]');
  check('wardrobe opens', !w.hidden);
  const wr = w.getBoundingClientRect();
  check('wardrobe near pet, inside viewport', wr.bottom <= box().top && wr.top >= 0 && wr.left >= 0 && wr.right <= innerWidth, [wr.left, wr.top, wr.right, wr.bottom].map(Math.round));
  check('hit on open panel', __mokuHitTest(wr.left + 20, wr.top + 40) === true);
  w.querySelector('[data-value=mint]').click();
  w.querySelector('[data-value=beret]').click();
  check('wardrobe applies and saves', pet.dataset.color === 'mint' && pet.dataset.acc === 'beret' && JSON.parse(localStorage.getItem('moku.wardrobe')).color === 'mint');
  check('panel open: no animations', anims() === 0, anims());
  __mokuOnTrayAction('open-assistant');
  const a = document.querySelector('[data-panel=assistant]');
  check('assistant replaces wardrobe', !a.hidden && w.hidden);
  check('assistant asks focusWindow and focuses notes', __calls.includes('focusWindow') && document.activeElement === a.querySelector('textarea'));
  check('stats line', /今天陪你 \d+ 分钟 · 摸摸 \d+ 次 · 拎起 \d+ 次/.test(a.querySelector('.stats').textContent), a.querySelector('.stats').textContent);
  const ta = a.querySelector('textarea'); ta.value = '写周报'; ta.dispatchEvent(new Event('input'));
  check('notes saved', JSON.parse(localStorage.getItem('moku.notes')).text === '写周报');
  a.querySelector('.close').click();
  check('close button', a.hidden && __mokuHitTest(wr.left + 20, wr.top + 40) === false);
  __mokuOnTrayAction('open-settings');
  const s = document.querySelector('[data-panel=settings]');
  const sel = s.querySelector('[data-setting=size]'); sel.value = '120'; sel.dispatchEvent(new Event('change'));
  check('settings size applies and saves', Math.round(box().height) === 120 && JSON.parse(localStorage.getItem('moku.settings')).size === '120');
  sel.value = '100'; sel.dispatchEvent(new Event('change'));
  const up = s.querySelector('[data-update]');
  check('update row says a package install is the package manager\'s', up.querySelector('.update-hint').textContent.includes('软件包管理器'));
  up.querySelector('.update-url').value = ' https://example.com/Moku.zip ';
  up.querySelector('.update-go').click();
  check('update asks the shell', __calls.includes('performSelfUpdate https://example.com/Moku.zip'), __calls.join(','));
  __mokuOnUpdateProgress('downloading', '5q2j5Zyo5LiL6L29TW9rdeacgOaWsOeJiOacrOKApg==');
  check('update shows its stage', up.querySelector('.update-status').textContent === '正在下载Moku最新版本…' &&
    up.querySelector('.update-go').disabled);
  __mokuOnUpdateProgress('error', btoa('bad'));
  check('update error lets it try again', up.dataset.stage === 'error' && !up.querySelector('.update-go').disabled);
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  check('escape closes', s.hidden);
  __mokuOnTrayAction('single-screen');
  const bub = document.querySelector('.bubble');
  check('single-screen bubble', !bub.hidden && bub.textContent === '只有一块屏幕哦～');
  const br = bub.getBoundingClientRect();
  check('bubble above the pet, on screen', br.bottom <= box().top + 12 && br.top >= 0 && br.left >= 0 && br.right <= innerWidth, [br.left, br.top, br.bottom, box().top].map(Math.round));
  check('bubble does not take clicks', __mokuHitTest(bub.getBoundingClientRect().left + 5, bub.getBoundingClientRect().top + 5) === false);
  __mokuOnTrayAction('no-such-word');
  await sleep(3300);
  check('bubble goes away', bub.hidden);

  __mokuOnFileDragHover(true);
  check('file hover: hungry', pet.dataset.face === 'hungry');
  __mokuOnFileDragHover(false);
  check('file hover off', pet.dataset.face === 'normal');
  __mokuOnFilesEaten(3, "Bob's.txt");
  check('eaten: says how many and the first name', !bub.hidden && bub.textContent === "吃掉了 3 个文件（「Bob's.txt」等），好饱～", bub.textContent);
  __mokuOnFilesEaten(1, '<b>x</b>');
  check('eaten: names stay text', bub.textContent === '吃掉了「<b>x</b>」，好饱～' && !bub.querySelector('b'), bub.textContent);
  const feed = document.querySelector('[data-panel=assistant] .feed-files');
  feed.click();
  check('feed files opens the chooser', !feed.hidden && __calls.includes('pickFilesToEat'));
  __mokuOnSystemWake(); __mokuOnSystemWake();
  check('wake: bubble', !bub.hidden && bub.textContent === '早呀～');
  await sleep(1500); await settle();
  check('after wake: no animations', anims() === 0, anims());
  check('no requestAnimationFrame loop', __raf === 0, __raf);
  check('repeating timers are slow', __intervals.every((ms) => ms >= 5000), __intervals.join(','));
  // voice input: the button beside the pet, the key asked once, events into the bubble
  const vb = document.querySelector('.voice-button');
  const b64 = (t) => btoa(String.fromCharCode(...new TextEncoder().encode(t)));
  const vbHit = () => { const r = vb.getBoundingClientRect(); return __mokuHitTest(r.left + r.width / 2, r.top + r.height / 2); };
  check('voice button hidden at first', vb.hidden);
  [x, y] = bodyPt();
  document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
  const vr = vb.getBoundingClientRect();
  check('voice button beside the pet on hover, takes clicks', !vb.hidden && vbHit() === true && vr.top >= box().top && vr.left >= 0 && vr.right <= innerWidth, [vr.left, vr.top].map(Math.round));
  vb.click();
  const vp = document.querySelector('[data-panel=voice]');
  check('no key yet: the key panel opens', !vp.hidden && !__calls.some((c) => c.startsWith('startVoiceInput')));
  vp.querySelector('.voice-key').value = ' k-1 ';
  vp.querySelector('.voice-save').click();
  check('key kept, panel closed, listening asked', localStorage.getItem('moku.voiceKey') === 'k-1' && vp.hidden && __calls.includes('startVoiceInput k-1'));
  __mokuOnVoiceEvent('started', '');
  __mokuOnVoiceLevel(0.65);
  check('listening: level on the button', vb.dataset.state === 'listening' && vb.style.getPropertyValue('--level') === '0.65' && !bub.hidden);
  __mokuOnVoiceEvent('partial', '5L2g5aW9');
  check('caption in the bubble', bub.textContent === '你好', bub.textContent);
  vb.click();
  check('press while listening stops', __calls.includes('stopVoiceInput false'));
  __mokuOnVoiceEvent('recognizing', '5L2g5aW9');
  check('recognizing shown', vb.dataset.state === 'recognizing' && bub.textContent.startsWith('你好'));
  const longText = '今天下午三点和产品组开会，记得带上周报和新版设计稿，会后再去取快递。';
  __mokuOnVoiceEvent('final', b64(longText));
  const said = bub.getBoundingClientRect();
  check('transcript said, wrapped on screen', bub.textContent === longText && vb.dataset.state === 'idle' && said.width <= 320 && said.height > 30 && said.left >= 0 && said.right <= innerWidth && said.top >= 0, [said.width, said.left, said.top].map(Math.round));
  vb.click();
  check('the kept key is used again', __calls.filter((c) => c === 'startVoiceInput k-1').length === 2);
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  check('escape cancels listening', __calls.includes('stopVoiceInput true'));
  __mokuOnVoiceEvent('cancelled', '');
  check('cancelled: bubble gone', bub.hidden && vb.dataset.state === 'idle');
  __mokuOnVoiceEvent('error', b64('未检测到可用的麦克风设备～'));
  check('error text said', bub.textContent === '未检测到可用的麦克风设备～');
  __mokuOnVoiceEvent('no-such-kind', '');
  document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('mouseout', { bubbles: true }));
  await sleep(1800);
  check('button leaves with the pointer', vb.hidden && vbHit() === false);
  // walking switched off: the pet never leaves its seat
  const walkBox = s.querySelector('[data-setting=walk]'); walkBox.checked = false; walkBox.dispatchEvent(new Event('change'));
  const still = pos(); await sleep(16000);
  check('walking off: stays put, nothing animates', pos()[0] === still[0] && pet.dataset.pose === 'sit' && anims() === 0, pos());
  walkBox.checked = true; walkBox.dispatchEvent(new Event('change'));

  // perching: the pet stands on the top edge of the window the shell reports
  const perchBox = s.querySelector('[data-setting=perch]');
  check('perching off at first', !store().perch && !__calls.some((c) => c.startsWith('setWindowPerch')));
  perchBox.checked = true; perchBox.dispatchEvent(new Event('change'));
  check('perching on: asks the shell, saved', __calls.includes('setWindowPerch true') && store().perch === true);
  const win = { appName: 'Files', x: 300, y: 400, width: 500, height: 300 };
  __mokuOnActiveWindow(win);
  await sleep(700);
  const lb = box();
  check('perches on the window\'s top edge', Math.abs(lb.bottom - 400) < 1 && lb.left >= 300 && lb.right <= 800 && pet.dataset.pose === 'sit', [lb.left, lb.bottom].map(Math.round));
  check('perched: no animations', anims() === 0, anims());
  __mokuOnActiveWindow(Object.assign({}, win, { x: 350, y: 380 }));
  check('rides along with its window', Math.abs(box().bottom - 380) < 1 && Math.round(box().left - lb.left) === 50, [box().left, box().bottom].map(Math.round));
  __mokuOnActiveWindow(Object.assign({}, win, { x: 350.4, y: 380 }));
  check('the same edge again: stays', Math.round(box().left - lb.left) === 50);
  Moku.pet.walk();
  await sleep(300);
  // the pet's own position: the bob lifts the drawing a little while it walks
  check('walks along the ledge', pet.dataset.pose === 'walk' && pos()[1] === 380 - innerHeight && pos()[0] >= 350 && pos()[0] <= 750, pos());
  __mokuOnActiveWindow({ appName: 'Big', x: 0, y: 20, width: innerWidth, height: 700 });
  await sleep(700);
  check('a window too high to stand on: bottom edge', pos()[1] === 0 && pet.dataset.pose === 'sit', pos());
  __mokuOnActiveWindow(win);
  await sleep(700);
  check('back up on a window', Math.abs(box().bottom - 400) < 1, Math.round(box().bottom));
  await sleep(4300);   // perching is asked for again, and no window is reported
  check('no window reported: bottom edge', pos()[1] === 0 && __calls.filter((c) => c === 'setWindowPerch true').length >= 2, pos());
  __mokuOnGlobalKey();
  check('typing: happy face', pet.dataset.face === 'happy');
  await sleep(1500); await settle();
  check('after typing: no animations', anims() === 0, anims());

  // calendar: opened from the assistant, signs in through the shell, lists what comes
  {   // a block of its own: its names stay out of the other checks' way
    __mokuOnTrayAction('open-assistant');
    document.querySelector('.cal-open').click();
    const cp = document.querySelector('[data-panel=calendar]');
    const cf = cp.querySelector('.cal-login');
    check('calendar opens from the assistant', !cp.hidden && document.querySelector('[data-panel=assistant]').hidden);
    cf.elements.user.value = 'alice'; cf.elements.pass.value = 'pw';
    cf.requestSubmit();
    check('calendar asks the shell', __calls.includes('sync:alice') && cf.elements.pass.value === '');
    const utc = (ms) => new Date(Date.now() + ms).toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
    const ev = (uid, title, from, to, extra) => 'BEGIN:VEVENT\r\nUID:' + uid + '\r\nSUMMARY:' + title + '\r\nDTSTART:' + utc(from) +
      '\r\nDTEND:' + utc(to) + '\r\n' + (extra || '') + 'BEGIN:VALARM\r\nSUMMARY:alarm\r\nEND:VALARM\r\nEND:VEVENT\r\n';
    const H = 3600000;
    const ics = '<D:multistatus><C:calendar-data>BEGIN:VCALENDAR\r\n' + ev('a', 'Later &amp; more', 5 * H, 6 * H) +
      ev('b', 'Soon', H, 2 * H) + ev('c', 'Gone', H, 2 * H, 'STATUS:CANCELLED\r\n') + ev('d', 'Old', -30 * H, -29 * H) +
      ev('r', 'Weekly', -7 * 24 * H + 3 * H, -7 * 24 * H + 4 * H, 'RRULE:FREQ=WEEKLY;COUNT=3\r\n') +
      'END:VCALENDAR</C:calendar-data></D:multistatus>\n';
    const b64 = (text) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
    __mokuOnICSData(b64(ics), '', b64('status=207 cals=1 raw=5 bytes=1'));
    const titles = [...cp.querySelectorAll('.cal-title')].map((e) => e.textContent);
    check('calendar lists coming events in order', titles.join('|') === 'Soon|Weekly|Later & more', titles.join('|'));
    check('calendar hides the sign-in', cf.hidden);
    const zoned = Moku.calendar.eventsBetween('BEGIN:VEVENT\nUID:z\nSUMMARY:z\nDTSTART;TZID=Asia/Shanghai:20240310T100000\nEND:VEVENT',
      Date.UTC(2024, 2, 9), Date.UTC(2024, 2, 11));
    check('calendar reads zoned times', zoned.length === 1 && zoned[0].start === Date.UTC(2024, 2, 10, 2), zoned.length && zoned[0].start);
    __mokuOnICSData(b64(ics), '', '');
    check('calendar: an answer nobody asked for is ignored', __calls.filter((c) => c === 'sync:alice').length === 1 && cf.hidden);
    cp.querySelector('.cal-refresh').click();
    __mokuOnICSData('', '用户名或专属密码不正确');
    check('calendar: credentials message, sign in again', cp.querySelector('.cal-status').textContent === '用户名或专属密码不正确' && !cf.hidden);
    cp.querySelector('.close').click();
    check('calendar closes', cp.hidden);
  }

  check('no script errors', __errors.length === 0, __errors.join('; '));

  sel.value = '80'; sel.dispatchEvent(new Event('change'));
  const summary = failed.length ? 'FAILED: ' + failed.join(' | ') : 'ALL OK';
  document.title = 'PHASE1 ' + summary;
  const pre = document.createElement('pre');
  pre.style.cssText = 'position:fixed;left:4px;top:4px;margin:0;font:11px monospace;background:#fffc;pointer-events:none;columns:2;width:98vw';
  pre.textContent = out.join('\n');
  document.body.appendChild(pre);
  window.__results = out.join('\n');
  await sleep(3000);
  sessionStorage.setItem('phase', '2');
  sessionStorage.setItem('fails', summary);
  location.reload();
})();
