// The default page's calendar in Node.js: reading the server's answers (repeating events,
// crafted answers) and matching the shell's answers to the page's requests, with a small
// stand-in for the page around web/js/calendar.js. Run with the viewer's zone in TZ.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const WEB = path.join(__dirname, '..', '..', 'web', 'js');
const tests = [];
const test = (name, fn) => tests.push({ name, fn });

// --- A page just large enough for calendar.js

function element(tag) {
  const el = {
    tagName: tag, hidden: false, className: '', dataset: {}, value: '', type: '', title: '',
    children: [], listeners: {}, parts: {},
    classList: { toggle() {}, add() {}, remove() {}, contains() { return false; } },
    set innerHTML(html) { /* the parts are made when asked for */ },
    get textContent() { return this.text !== undefined ? this.text : this.children.map((c) => c.textContent).join(' '); },
    set textContent(text) { this.text = text; this.children = []; },
    addEventListener(type, fn) { (this.listeners[type] = this.listeners[type] || []).push(fn); },
    fire(type) { (this.listeners[type] || []).forEach((fn) => fn({ preventDefault() {} })); },
    appendChild(child) { this.text = undefined; this.children.push(child); return child; },
    append(...children) { children.forEach((c) => this.appendChild(c)); },
    querySelector(selector) {
      if (!this.parts[selector]) {
        this.parts[selector] = element(selector);
        if (selector === '.cal-login') this.parts[selector].elements = { user: element('input'), pass: element('input') };
      }
      return this.parts[selector];
    },
    querySelectorAll() { return []; },
  };
  return el;
}

function loadPage() {
  const calls = [];
  const timers = [];
  const body = element('body');
  const context = {
    atob, TextDecoder, console,
    document: {
      body,
      createElement: element,
      querySelector: () => null,
    },
    localStorage: { getItem: () => null, setItem() {} },
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
    clearTimeout() {},
    mokuDesktop: { syncFeishuCaldav() {} },
  };
  context.window = context;
  vm.createContext(context);
  vm.runInContext('window.Moku = { ui: { hooks: {}, open() {}, close() {} }, bridge: { focusWindow() {}, call() {} } };', context);
  context.Moku.bridge.call = (name, ...args) => calls.push([name, ...args]);
  for (const file of ['ics.js', 'calendar.js']) {
    vm.runInContext(fs.readFileSync(path.join(WEB, file), 'utf8'), context, { filename: file });
  }
  const panel = body.children[0];
  const form = panel.querySelector('.cal-login');
  return {
    context, calls, timers, form,
    signIn(user, pass) {
      form.elements.user.value = user;
      form.elements.pass.value = pass;
      form.fire('submit');
    },
    signOut: () => panel.querySelector('.cal-signout').fire('click'),
    refresh: () => panel.querySelector('.cal-refresh').fire('click'),
    answer: (...args) => context.__mokuOnICSData(...args),
    titles: () => panel.querySelector('.cal-events').children.map((item) => item.children[1].textContent),
    status: () => panel.querySelector('.cal-status').textContent,
    signedIn: () => form.hidden === true,
  };
}

const base64 = (text) => Buffer.from(text, 'utf8').toString('base64');
const HOUR = 3600000;
const DAY = 24 * HOUR;
const stamp = (time) => new Date(time).toISOString().replace(/[-:]/g, '').replace(/\.\d+/, '');
const vevent = (uid, start, end, extra) =>
  `BEGIN:VEVENT\r\nUID:${uid}\r\nSUMMARY:${uid}\r\nDTSTART:${start}\r\nDTEND:${end}\r\n${extra || ''}END:VEVENT\r\n`;
const calendarData = (...events) =>
  `<D:multistatus><C:calendar-data>BEGIN:VCALENDAR\r\n${events.join('')}END:VCALENDAR</C:calendar-data></D:multistatus>\n`;
const soon = (uid) => { const now = Date.now(); return calendarData(vevent(uid, stamp(now + HOUR), stamp(now + 2 * HOUR))); };

// --- Repeating events near the window, however long ago they began

const ics = loadPage().context.Moku.ics;
const eventsBetween = ics.eventsBetween;
// Arrays made in the page's context, as arrays of this one.
const eventTexts = (text) => Array.from(ics.eventTexts(text));

// Local days and times in the viewer's zone (TZ).
const local = (y, mo, d, h) => new Date(y, mo - 1, d, h || 0).getTime();
const shown = (rule, start, extra) => {
  const text = vevent('r', start, start.replace(/T10/, 'T11'), `RRULE:${rule}\r\n${extra || ''}`);
  return Array.from(eventsBetween(calendarData(text), local(2026, 6, 10), local(2026, 6, 14)), (e) => new Date(e.start).getDate());
};
const daysBetween = (a, b) => Math.round((Date.UTC(...b) - Date.UTC(...a)) / DAY);
// 2000-01-01 to 2026-06-10 and 2026-06-11.
const before10 = daysBetween([2000, 0, 1], [2026, 5, 10]);
const before11 = before10 + 1;

test('repeating events that began long ago still show, with INTERVAL, COUNT and UNTIL honoured', () => {
  const cases = [
    // [rule, first, extra, days shown between 10 and 13 June 2026]
    ['FREQ=DAILY', '20000101T100000', '', [10, 11, 12, 13]],
    ['FREQ=DAILY', '18000101T100000', 'EXDATE:20260611T100000\r\n', [10, 12, 13]],
    [`FREQ=DAILY;INTERVAL=3`, '20000101T100000', '', [10, 11, 12, 13].filter((d) => (before10 + d - 10) % 3 === 0)],
    // The last of the series falls on the 11th; one fewer ends on the 10th.
    [`FREQ=DAILY;COUNT=${before11 + 1}`, '20000101T100000', '', [10, 11]],
    [`FREQ=DAILY;COUNT=${before11}`, '20000101T100000', '', [10]],
    [`FREQ=DAILY;COUNT=${before10}`, '20000101T100000', '', []],
    // An excluded day still counts toward COUNT.
    [`FREQ=DAILY;COUNT=${before11 + 1}`, '20000101T100000', 'EXDATE:20000105T100000\r\n', [10, 11]],
    ['FREQ=DAILY;UNTIL=20260612T235959', '20000101T100000', '', [10, 11, 12]],
    ['FREQ=DAILY;UNTIL=20260609T235959', '20000101T100000', '', []],
    // 1 January 1990 was a Monday; 10 June 2026 is a Wednesday.
    ['FREQ=WEEKLY;BYDAY=MO,WE,SA', '19900101T100000', '', [10, 13]],
    ['FREQ=WEEKLY', '19000110T100000', '', [10]],   // 10 January 1900 was a Wednesday too
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=WE', '19900103T100000', '', daysBetween([1990, 0, 3], [2026, 5, 10]) % 14 === 0 ? [10] : []],
    // Mondays, Wednesdays and Saturdays from 1 January 1990 up to 10 June 2026: the count that ends on the 10th.
    [`FREQ=WEEKLY;BYDAY=MO,WE,SA;COUNT=${3 * (daysBetween([1990, 0, 1], [2026, 5, 8]) / 7) + 2}`, '19900101T100000', '', [10]],
    ['FREQ=MONTHLY', '15000111T100000', '', [11]],
    ['FREQ=MONTHLY;BYDAY=2FR', '15000101T100000', '', [12]],
    // Every Friday of every month from Friday 7 January 2000: the count that ends on Friday 12 June.
    [`FREQ=MONTHLY;BYDAY=FR;COUNT=${daysBetween([2000, 0, 7], [2026, 5, 12]) / 7 + 1}`, '20000107T100000', '', [12]],
    [`FREQ=MONTHLY;BYDAY=FR;COUNT=${daysBetween([2000, 0, 7], [2026, 5, 12]) / 7}`, '20000107T100000', '', []],
    ['FREQ=MONTHLY;INTERVAL=5', '20000111T100000', '', (2026 * 12 + 5 - 2000 * 12) % 5 === 0 ? [11] : []],
    // The 31st: June has none.
    ['FREQ=MONTHLY', '15000131T100000', '', []],
    ['FREQ=YEARLY', '01000612T100000', '', [12]],
    ['FREQ=YEARLY;COUNT=827', '12000612T100000', '', [12]],
    ['FREQ=YEARLY;COUNT=826', '12000612T100000', '', []],
  ];
  for (const [rule, first, extra, days] of cases) {
    assert.deepStrictEqual(shown(rule, first, extra), days, `${rule} from ${first}`);
  }
});

test('monthly series count only the months that hold the day', () => {
  // From 31 January 2000 the 31sts come 7 times a year; June 2026 has none, July 2026 has.
  const months31 = (y0, y1) => { let n = 0; for (let y = y0; y <= y1; y++) n += 7; return n; };
  const through2025 = months31(2000, 2025);
  const text = (count) => calendarData(vevent('m', '20000131T100000', '20000131T110000', `RRULE:FREQ=MONTHLY;COUNT=${count}\r\n`));
  // Jan, Mar, May of 2026 come before the window of 31 July.
  const window31 = [local(2026, 7, 30), local(2026, 8, 2)];
  assert.strictEqual(eventsBetween(text(through2025 + 4), ...window31).length, 1);
  assert.strictEqual(eventsBetween(text(through2025 + 3), ...window31).length, 0);
});

test('an event longer than a day that began before the window shows while it lasts', () => {
  const text = calendarData(vevent('long', '20000101T100000', '20000103T100000', 'RRULE:FREQ=WEEKLY\r\n'));
  // Saturdays 10:00 to Mondays 10:00; the window opens on a Sunday.
  const found = eventsBetween(text, local(2026, 6, 14), local(2026, 6, 15));
  assert.strictEqual(found.length, 1);
  assert.strictEqual(found[0].start, local(2026, 6, 13, 10));
});

test('each event text runs from its start to the first end after it', () => {
  assert.deepStrictEqual(eventTexts('x BEGIN:VEVENT a END:VEVENT y BEGIN:VEVENT b BEGIN:VEVENT c END:VEVENT END:VEVENT BEGIN:VEVENT'),
    ['BEGIN:VEVENT a END:VEVENT', 'BEGIN:VEVENT b BEGIN:VEVENT c END:VEVENT']);
  assert.deepStrictEqual(eventTexts('END:VEVENT BEGIN:VEVENT'), []);
});

// --- Crafted answers are read in one pass

// Characters String.prototype.indexOf looks at while `fn` runs, in the page's context.
function scanned(context, fn) {
  const proto = vm.runInContext('String.prototype', context);
  const original = proto.indexOf;
  let total = 0;
  proto.indexOf = function (needle, from) {
    const at = original.call(this, needle, from);
    total += (at < 0 ? this.length : at + needle.length) - (from || 0);
    return at;
  };
  try { fn(); } finally { proto.indexOf = original; }
  return total;
}

test('many starts without an end, and ends without a start, are read in one pass', () => {
  const page = loadPage();
  const { eventsBetween: read } = page.context.Moku.ics;
  const crafted = {
    starts: 'BEGIN:VEVENT\n'.repeat(300000),
    ends: 'END:VEVENT\n'.repeat(300000),
    'one end after many starts': 'BEGIN:VEVENT\n'.repeat(300000) + 'DTSTART:20260610T100000Z\nEND:VEVENT',
  };
  for (const [name, text] of Object.entries(crafted)) {
    let found;
    const looked = scanned(page.context, () => { found = read(text, 0, Infinity); });
    assert.ok(looked <= 3 * text.length, `${name}: looked at ${looked} characters of ${text.length}`);
    assert.strictEqual(found.length, name === 'one end after many starts' ? 1 : 0, name);
  }
});

// --- Answers are matched to the request out

test('an answer for an account signed out since neither signs out nor fills the list of the one signed in', () => {
  const page = loadPage();
  page.signIn('alice', 'wrong');
  page.signOut();
  page.signIn('bob', 'right');
  // Bob's request waits for the answer to alice's.
  assert.deepStrictEqual(page.calls, [['syncFeishuCaldav', 'alice', 'wrong']]);
  assert.strictEqual(page.status(), '正在同步日历…');
  page.answer('', '用户名或专属密码不正确');
  assert.ok(page.signedIn(), 'bob was signed out by the answer to alice');
  assert.strictEqual(page.status(), '正在同步日历…');
  assert.deepStrictEqual(page.calls.slice(1), [['syncFeishuCaldav', 'bob', 'right']]);
  page.answer(base64(soon('bob-event')), '', base64('status=207 cals=1 raw=1 bytes=1'));
  assert.deepStrictEqual(page.titles(), ['bob-event']);
  assert.strictEqual(page.status(), '');
});

test('an answer after signing out leaves the list empty and asks nothing', () => {
  const page = loadPage();
  page.signIn('alice', 'pw');
  page.signOut();
  page.answer(base64(soon('alice-event')), '', base64('x'));
  assert.deepStrictEqual(page.titles(), []);
  assert.ok(!page.signedIn());
  assert.strictEqual(page.calls.length, 1);
  assert.strictEqual(page.timers.length, 0, 'a refresh was planned for nobody');
});

test('a refresh while a sync is out asks nothing more; an answer nobody asked for is ignored', () => {
  const page = loadPage();
  page.answer(base64(soon('stray')), '', base64('x'));
  page.answer('', '用户名或专属密码不正确');
  assert.strictEqual(page.status(), '');
  page.signIn('alice', 'pw');
  page.refresh();
  page.refresh();
  assert.strictEqual(page.calls.length, 1);
  page.answer(base64(soon('alice-event')), '', base64('x'));
  assert.deepStrictEqual(page.titles(), ['alice-event']);
  page.answer('', '用户名或专属密码不正确');
  assert.ok(page.signedIn(), 'a second answer to one request signed alice out');
  page.refresh();
  assert.strictEqual(page.calls.length, 2);
  // Out of reach after it worked: still signed in, tried again later.
  page.answer('', '无法连接 127.0.0.1');
  assert.ok(page.signedIn());
  assert.deepStrictEqual(page.titles(), ['alice-event']);
});

let failed = 0;
for (const { name, fn } of tests) {
  try {
    fn();
    console.log(`ok   ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${name}\n     ${e.stack.split('\n').slice(0, 3).join('\n     ')}`);
  }
}
console.log(failed ? `${failed} of ${tests.length} failed` : `all ${tests.length} passed`);
process.exit(failed ? 1 : 0);
