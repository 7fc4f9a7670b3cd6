// Where Moku is and what it is doing: sitting, walking along the bottom edge (or the top
// edge of another window it perches on), being held, falling back down. Position is a
// translate3d on #pet (x from the left edge, y <= 0 above the bottom edge), so moving
// never touches layout.
// While sitting nothing runs except one timer that decides when to walk next.
'use strict';

Moku.pet = (function () {
  const store = Moku.store;
  const el = document.getElementById('pet');
  const bob = el.querySelector('.bob');
  const svg = el.querySelector('.moku');
  const SPEED = { slow: 30, normal: 50, fast: 85 };   // px per second
  // The glide moves in steps 50 ms apart: every frame costs the same whatever moved, so
  // 20 frames a second cost about half of a smooth 60 (the bob and feet step with it).
  const STEP_MS = 50;

  let x = 0, y = 0, size = 100;
  let mode = 'sit';          // sit | walk | press | drag | fall
  let press = null;          // pointer grab while the button is down on the pet
  let centred = false;       // keep centring when the viewport size settles later
  let lifeTimer = 0, moveTimer = 0, faceTimer = 0;
  let hungry = false;
  const holds = new Set();   // reasons to stay put: open panel, hidden page, file hover
  // The top edge of another window to stand on ({ top, left, right } in page pixels), and
  // whether the pet is up there rather than on the bottom edge.
  let ledge = null, onLedge = false;

  const rand = (a, b) => a + Math.random() * (b - a);
  const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
  const viewMaxX = () => Math.max(0, innerWidth - size);
  const ground = () => innerHeight - size;        // top of the pet when standing
  // Where it stands and walks: the bottom edge, or the ledge.
  const floorY = () => (onLedge ? ledge.top - innerHeight : 0);
  const minX = () => (onLedge ? ledge.left : 0);
  const maxX = () => (onLedge ? Math.max(ledge.left, ledge.right - size) : viewMaxX());

  function setPos(nx, ny, ms, easing) {
    if (ms) void getComputedStyle(el).transform;  // start the transition from where it is now
    x = nx;
    y = ny;
    el.style.transition = ms ? 'transform ' + ms + 'ms ' + easing : 'none';
    el.style.transform = 'translate3d(' + x + 'px,' + y + 'px,0)';
  }

  // Stop a running glide exactly where it is drawn right now.
  function freeze() {
    clearTimeout(moveTimer);
    if (mode !== 'walk' && mode !== 'fall') return;
    const m = new DOMMatrix(getComputedStyle(el).transform);
    setPos(Math.round(m.m41), Math.round(m.m42), 0);   // whole pixels keep the drawing crisp
    mode = 'sit';
  }

  const pose = (p) => { el.dataset.pose = p; };
  // Other modules follow the pet through these: moku:grab, moku:landed, moku:click.
  const emit = (name) => el.dispatchEvent(new CustomEvent('moku:' + name));
  function face(f, ms) {
    clearTimeout(faceTimer);
    el.dataset.face = f;
    if (ms) faceTimer = setTimeout(() => { el.dataset.face = hungry ? 'hungry' : 'normal'; }, ms);
  }

  function sit(wait) {
    clearTimeout(lifeTimer);
    mode = 'sit';
    pose('sit');
    if (holds.size === 0 && store.settings.walk) lifeTimer = setTimeout(walk, wait || rand(8000, 20000));
  }

  function walk() {
    if (mode !== 'sit' || holds.size || !store.settings.walk) return;
    const lo = minX(), hi = maxX(), room = hi - lo;
    if (room < 120) return sit();
    let target = rand(lo, hi);
    if (Math.abs(target - x) < 40) target = x < lo + room / 2 ? x + rand(60, room / 2) : x - rand(60, room / 2);
    target = Math.round(clamp(target, Math.max(lo, x - 320), Math.min(hi, x + 320)));   // short strolls, then a rest
    const ms = Math.round(Math.abs(target - x) / (SPEED[store.settings.speed] || SPEED.normal) * 1000);
    el.classList.toggle('left', target < x);
    centred = false;
    mode = 'walk';
    pose('walk');
    setPos(target, floorY(), ms, 'steps(' + Math.max(1, Math.round(ms / STEP_MS)) + ')');
    moveTimer = setTimeout(() => sit(), ms + 50);
  }

  function fallDown() {
    // Dropped above the ledge it lands there; anywhere else it falls to the bottom.
    onLedge = !!ledge && y <= ledge.top - innerHeight && x + size / 2 >= ledge.left && x + size / 2 <= ledge.right;
    if (onLedge) x = Math.round(clamp(x, minX(), maxX()));
    const ms = Math.round(Math.min(700, 180 + Math.sqrt(Math.max(0, floorY() - y)) * 12));
    mode = 'fall';
    pose('fall');
    setPos(x, floorY(), ms, 'cubic-bezier(.5,0,1,.6)');
    moveTimer = setTimeout(() => {
      face('normal');
      mode = 'sit';
      applySettings();   // the viewport may have changed size while it fell
      emit('landed');
    }, ms + 30);
  }

  // The grabbed point of the pet stays under the pointer; clamped to the viewport.
  function follow(px, py) {
    setPos(Math.round(clamp(px - press.gx, 0, viewMaxX())), Math.round(clamp(py - press.gy - ground(), -ground(), 0)), 0);
  }

  function startDrag() {
    mode = 'drag';
    pose('held');
    face('held');
    centred = false;
    store.count('lifts');
    emit('grab');
  }

  bob.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    freeze();
    clearTimeout(lifeTimer);
    pose('sit');
    press = { sx: e.clientX, sy: e.clientY, gx: e.clientX - x, gy: e.clientY - (ground() + y) };
    mode = 'press';
  });

  function endPress() {
    const dragged = mode === 'drag';
    press = null;
    if (dragged) fallDown();
    else happy();
  }

  window.addEventListener('mousemove', (e) => {
    if (!press) return;
    if (e.buttons === 0) return endPress();   // the button came up where we could not see it
    if (mode === 'press') {
      if (Math.abs(e.clientX - press.sx) < 4 && Math.abs(e.clientY - press.sy) < 4) return;
      startDrag();
    }
    follow(e.clientX, e.clientY);
  });
  window.addEventListener('mouseup', (e) => { if (press && e.button === 0) endPress(); });

  function oneShot(cls) {
    bob.classList.remove(cls);
    void bob.offsetWidth;   // restart the animation if it is already there
    bob.classList.add(cls);
  }
  bob.addEventListener('animationend', (e) => {
    if (e.target === bob) bob.classList.remove('hop', 'stretch');
  });

  function happy() {
    store.count('pets');
    face('happy', 1400);
    oneShot('hop');
    emit('click');
    sit(rand(4000, 9000));
  }

  function comeHome(glideMs) {
    press = null;
    freeze();
    clearTimeout(lifeTimer);
    onLedge = false;
    const cx = Math.round((innerWidth - size) / 2);
    if (glideMs) {
      mode = 'fall';
      pose('fall');
      setPos(cx, 0, glideMs, 'ease-out');
      moveTimer = setTimeout(() => { mode = 'sit'; applySettings(); emit('landed'); }, glideMs + 30);
    } else {
      setPos(cx, 0, 0);
      sit();
      emit('landed');
    }
    face('normal');
    centred = true;
  }

  // The shell moved the window to another screen; (px, py) is the pointer there, or (-1, -1).
  function movedToScreen(px, py) {
    if (px === -1 && py === -1) return comeHome(0);
    if (press) {
      if (mode === 'press') startDrag();
      follow(px, py);
      return;
    }
    freeze();
    clearTimeout(lifeTimer);
    centred = false;
    setPos(Math.round(clamp(px - size / 2, 0, viewMaxX())), Math.round(clamp(py - size / 2 - ground(), -ground(), 0)), 0);
    face('held');
    fallDown();
  }

  function hold(reason) {
    holds.add(reason);
    clearTimeout(lifeTimer);
    if (mode === 'walk') { freeze(); sit(); }
  }
  function release(reason) {
    holds.delete(reason);
    if (mode === 'sit') sit();
  }

  function setHungry(on) {
    hungry = on;
    face(on ? 'hungry' : 'normal');
    if (on) hold('food'); else release('food');
  }

  function wake() {
    face('sleepy', 1600);
    if (mode === 'walk') freeze();
    if (mode === 'sit') {
      oneShot('stretch');
      sit(rand(3000, 6000));
    }
  }

  // Stands on `edge` (the top of another window: { top, left, right } in page pixels) from
  // now on, or on the bottom edge with none. Up there it rides along when the window moves;
  // getting on or off is a short glide. A pet in the hand lands where it is dropped.
  function perchOn(edge) {
    const before = onLedge ? ledge : null;
    ledge = edge ? { top: Math.round(edge.top), left: Math.round(edge.left), right: Math.round(edge.right) } : null;
    if (press) return;
    freeze();
    clearTimeout(lifeTimer);
    centred = false;
    onLedge = !!ledge;
    if (before && onLedge) {
      setPos(Math.round(clamp(x + ledge.left - before.left, minX(), maxX())), floorY(), 0);
      return sit();
    }
    if (!before && !onLedge) return sit();
    const ms = 450;
    mode = 'fall';
    pose('fall');
    setPos(Math.round(clamp(x, minX(), maxX())), floorY(), ms, 'ease-out');
    moveTimer = setTimeout(() => { mode = 'sit'; sit(); emit('landed'); }, ms + 30);
  }

  // Typing somewhere: a happy face while it goes on, a hop when it starts.
  function cheer(hop) {
    if (press || mode === 'fall') return;
    face('happy', 900);
    if (hop && mode === 'sit') oneShot('hop');
  }

  function applyLook() {
    el.dataset.color = store.wardrobe.color;
    el.dataset.acc = store.wardrobe.acc;
  }

  function applySettings() {
    size = clamp(Number(store.settings.size) || 100, 60, 160);
    svg.setAttribute('width', size);
    svg.setAttribute('height', size);
    if (mode === 'walk') freeze();
    if (mode === 'sit') {
      setPos(centred && !onLedge ? Math.round((innerWidth - size) / 2) : Math.round(clamp(x, minX(), maxX())), floorY(), 0);
      sit();
    }
  }

  window.addEventListener('resize', () => { if (!press && mode !== 'fall') applySettings(); });
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) hold('hidden'); else release('hidden');
  });

  function start() {
    applyLook();
    if (document.hidden) holds.add('hidden');
    centred = true;
    applySettings();
  }

  return {
    el, start, walk, hold, release, comeHome, movedToScreen, setHungry, wake, happy,
    applyLook, applySettings, perchOn, cheer,
    rect: () => ({ x, top: ground() + y, w: size, h: size }),
  };
})();
