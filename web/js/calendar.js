// The calendar: sign in to a CalDAV account through the shell, then list the coming days'
// events. The shell hands over the server's raw answers (multistatus XML carrying
// iCalendar text); reading them is this file's job. The password stays in memory only: it
// is asked again after a restart.
'use strict';

Moku.calendar = (function () {
  const ui = Moku.ui;
  const bridge = Moku.bridge;
  const HOUR = 3600000;
  const DAY = 24 * HOUR;
  const AHEAD = 96 * HOUR;          // the shell asks for events up to four days ahead
  const REFRESH = 15 * 60000;
  const MAX_SHOWN = 30;
  const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];

  // --- Reading the answers

  function fromBase64(text) {
    if (!text) return '';
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new TextDecoder().decode(bytes);
  }

  const ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };
  function xmlText(text) {
    return text.replace(/&(#x[0-9a-f]+|#[0-9]+|lt|gt|amp|quot|apos);/gi, (m, e) => {
      if (e[0] !== '#') return ENTITIES[e.toLowerCase()];
      const code = e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
      try { return String.fromCodePoint(code); } catch (err) { return m; }
    });
  }

  function icsText(value) {
    return value.replace(/\\([\\;,nN])/g, (m, c) => (c === 'n' || c === 'N' ? '\n' : c));
  }

  // "NAME;P=1;TZID="A:B":value" → { name, params, value }
  function contentLine(line) {
    let quoted = false;
    let colon = -1;
    for (let i = 0; i < line.length; i++) {
      if (line[i] === '"') quoted = !quoted;
      else if (line[i] === ':' && !quoted) { colon = i; break; }
    }
    if (colon < 0) return null;
    const head = line.slice(0, colon).split(';');
    const params = {};
    head.slice(1).forEach((p) => {
      const eq = p.indexOf('=');
      if (eq > 0) params[p.slice(0, eq).toUpperCase()] = p.slice(eq + 1).replace(/^"|"$/g, '');
    });
    return { name: head[0].toUpperCase(), params, value: line.slice(colon + 1) };
  }

  // Milliseconds that `zone` is ahead of UTC at `utc`.
  function zoneOffset(zone, utc) {
    const parts = {};
    new Intl.DateTimeFormat('en-US', {
      timeZone: zone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric',
      hour: 'numeric', minute: 'numeric', second: 'numeric',
    }).formatToParts(new Date(utc)).forEach((p) => { parts[p.type] = p.value; });
    return Date.UTC(+parts.year, +parts.month - 1, +parts.day, +parts.hour % 24, +parts.minute, +parts.second) - utc;
  }

  // A DATE or DATE-TIME value: UTC ("Z"), in a named zone, or the viewer's own time.
  function icsDate(value, params) {
    const m = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})(Z)?)?$/.exec(value.trim());
    if (!m) return null;
    const [y, mo, d] = [+m[1], +m[2] - 1, +m[3]];
    if (m[4] === undefined) return { time: new Date(y, mo, d).getTime(), allDay: true };
    const [h, mi, s] = [+m[4], +m[5], +m[6]];
    if (m[7]) return { time: Date.UTC(y, mo, d, h, mi, s), allDay: false };
    if (params.TZID) {
      try {
        const guess = Date.UTC(y, mo, d, h, mi, s);
        let time = guess - zoneOffset(params.TZID, guess);
        const again = zoneOffset(params.TZID, time);
        time = guess - again;
        return { time, allDay: false };
      } catch (e) { /* a zone Intl does not know: read as the viewer's time */ }
    }
    return { time: new Date(y, mo, d, h, mi, s).getTime(), allDay: false };
  }

  function duration(value) {
    const m = /^([+-])?P(?:(\d+)W)?(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+)S)?)?$/.exec(value.trim());
    if (!m) return 0;
    const ms = ((+m[2] || 0) * 7 * DAY) + ((+m[3] || 0) * DAY) + ((+m[4] || 0) * HOUR) + ((+m[5] || 0) * 60000) + ((+m[6] || 0) * 1000);
    return m[1] === '-' ? -ms : ms;
  }

  function readEvent(block) {
    const lines = block.replace(/\r?\n[ \t]/g, '').split(/\r?\n/);
    const ev = { uid: '', title: '', start: null, end: null, allDay: false, rule: null, exdates: [], recurrenceId: null, cancelled: false };
    let nested = 0;
    let length = null;
    lines.forEach((raw) => {
      const line = contentLine(raw);
      if (!line) return;
      // Alarms inside an event carry properties of their own.
      if (line.name === 'BEGIN' && line.value.trim() !== 'VEVENT') { nested++; return; }
      if (line.name === 'END' && line.value.trim() !== 'VEVENT') { nested--; return; }
      if (nested > 0) return;
      switch (line.name) {
        case 'UID': ev.uid = line.value.trim(); break;
        case 'SUMMARY': ev.title = icsText(line.value).trim(); break;
        case 'DTSTART': {
          const d = icsDate(line.value, line.params);
          if (d) { ev.start = d.time; ev.allDay = d.allDay; }
          break;
        }
        case 'DTEND': { const d = icsDate(line.value, line.params); if (d) ev.end = d.time; break; }
        case 'DURATION': length = duration(line.value); break;
        case 'RRULE': ev.rule = rule(line.value); break;
        case 'EXDATE':
          line.value.split(',').forEach((v) => { const d = icsDate(v, line.params); if (d) ev.exdates.push(d.time); });
          break;
        case 'RECURRENCE-ID': { const d = icsDate(line.value, line.params); if (d) ev.recurrenceId = d.time; break; }
        case 'STATUS': ev.cancelled = line.value.trim().toUpperCase() === 'CANCELLED'; break;
        default: break;
      }
    });
    if (ev.start === null) return null;
    if (ev.end === null) ev.end = ev.start + (length !== null ? length : ev.allDay ? DAY : 0);
    return ev;
  }

  function rule(value) {
    const r = {};
    value.split(';').forEach((part) => {
      const eq = part.indexOf('=');
      if (eq > 0) r[part.slice(0, eq).toUpperCase()] = part.slice(eq + 1).toUpperCase();
    });
    return {
      freq: r.FREQ,
      interval: Math.max(1, parseInt(r.INTERVAL, 10) || 1),
      count: r.COUNT ? parseInt(r.COUNT, 10) : Infinity,
      until: r.UNTIL ? (icsDate(r.UNTIL, {}) || { time: Infinity }).time : Infinity,
      byDay: r.BYDAY ? r.BYDAY.split(',').map((d) => {
        const m = /^([+-]?\d+)?(SU|MO|TU|WE|TH|FR|SA)$/.exec(d);
        return m ? { nth: m[1] ? parseInt(m[1], 10) : 0, day: ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'].indexOf(m[2]) } : null;
      }).filter(Boolean) : [],
    };
  }

  // The start times of a recurring event up to `until`, in the viewer's calendar.
  function starts(ev, until) {
    const r = ev.rule;
    if (!r || !['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'].includes(r.freq)) return [ev.start];
    const first = new Date(ev.start);
    const at = (y, mo, d) => new Date(y, mo, d, first.getHours(), first.getMinutes(), first.getSeconds()).getTime();
    const out = [];
    let made = 0;
    const take = (t) => {
      if (t < ev.start || made >= r.count || t > r.until) return;
      made++;
      if (!ev.exdates.includes(t)) out.push(t);
    };
    for (let step = 0; step < 5000 && made < r.count; step++) {
      let batch = [];
      if (r.freq === 'DAILY') {
        batch = [at(first.getFullYear(), first.getMonth(), first.getDate() + step * r.interval)];
      } else if (r.freq === 'WEEKLY') {
        const weekStart = first.getDate() - first.getDay() + step * 7 * r.interval;
        const days = r.byDay.length ? r.byDay.map((b) => b.day).sort() : [first.getDay()];
        batch = days.map((day) => at(first.getFullYear(), first.getMonth(), weekStart + day));
      } else if (r.freq === 'MONTHLY') {
        const y = first.getFullYear();
        const mo = first.getMonth() + step * r.interval;
        if (r.byDay.length) {
          r.byDay.forEach((b) => {
            const inMonth = [];
            const days = new Date(y, mo + 1, 0).getDate();
            for (let d = 1; d <= days; d++) if (new Date(y, mo, d).getDay() === b.day) inMonth.push(d);
            const pick = b.nth > 0 ? inMonth[b.nth - 1] : b.nth < 0 ? inMonth[inMonth.length + b.nth] : null;
            (pick ? [pick] : b.nth === 0 ? inMonth : []).forEach((d) => batch.push(at(y, mo, d)));
          });
          batch.sort((a, b) => a - b);
        } else if (new Date(y, mo, first.getDate()).getDate() === first.getDate()) {
          batch = [at(y, mo, first.getDate())];
        }
      } else {
        const y = first.getFullYear() + step * r.interval;
        if (new Date(y, first.getMonth(), first.getDate()).getMonth() === first.getMonth()) {
          batch = [at(y, first.getMonth(), first.getDate())];
        }
      }
      if (batch.length && batch[0] > until) break;
      batch.forEach(take);
    }
    return out;
  }

  // Every event between `from` and `to` in the raw answers, in time order.
  function eventsBetween(raw, from, to) {
    const text = xmlText(raw);
    const found = (text.match(/BEGIN:VEVENT[\s\S]*?END:VEVENT/g) || []).map(readEvent).filter(Boolean);
    const moved = new Set(found.filter((e) => e.recurrenceId !== null).map((e) => e.uid + '|' + e.recurrenceId));
    const seen = new Set();
    const out = [];
    found.forEach((ev) => {
      const length = ev.end - ev.start;
      const list = ev.recurrenceId !== null ? [ev.start] : starts(ev, to);
      list.forEach((start) => {
        if (ev.recurrenceId === null && moved.has(ev.uid + '|' + start)) return;
        const end = start + length;
        const key = ev.uid + '|' + start + '|' + ev.title;
        if (ev.cancelled || seen.has(key) || end <= from || start >= to || (end === start && start < from)) return;
        seen.add(key);
        out.push({ title: ev.title || '（无标题）', start, end, allDay: ev.allDay });
      });
    });
    return out.sort((a, b) => a.start - b.start || a.title.localeCompare(b.title));
  }

  // --- The panel

  const panel = document.createElement('section');
  panel.className = 'panel';
  panel.dataset.panel = 'calendar';
  panel.hidden = true;
  panel.innerHTML =
    '<header>日程<button class="close" title="关闭">×</button></header>' +
    '<form class="cal-login">' +
    '<input type="text" name="user" placeholder="CalDAV 用户名" autocomplete="username" spellcheck="false">' +
    '<input type="password" name="pass" placeholder="专属密码" autocomplete="current-password">' +
    '<button type="submit">连接日历</button>' +
    '</form>' +
    '<div class="cal-view" hidden><ul class="cal-events"></ul>' +
    '<div class="cal-actions"><button type="button" class="cal-refresh">刷新</button>' +
    '<button type="button" class="cal-signout">断开</button></div></div>' +
    '<p class="cal-status" role="status"></p>';
  document.body.appendChild(panel);

  const form = panel.querySelector('.cal-login');
  const userField = form.elements.user;
  const passField = form.elements.pass;
  const view = panel.querySelector('.cal-view');
  const list = panel.querySelector('.cal-events');
  const status = panel.querySelector('.cal-status');

  let account = null;      // { user, pass, connected } while signed in, this session only
  let waiting = false;
  let events = [];
  let refreshTimer = 0;

  try { userField.value = localStorage.getItem('moku.calendarUser') || ''; } catch (e) { /* none saved */ }

  function say(text, isError) {
    status.textContent = text;
    status.classList.toggle('error', !!isError);
  }

  function dayLabel(time, now) {
    const day = new Date(time);
    const today = new Date(now);
    today.setHours(0, 0, 0, 0);
    const days = Math.round((new Date(day.getFullYear(), day.getMonth(), day.getDate()) - today) / DAY);
    if (days === 0) return '今天';
    if (days === 1) return '明天';
    if (days === 2) return '后天';
    if (days === -1) return '昨天';
    return (day.getMonth() + 1) + '月' + day.getDate() + '日 周' + WEEKDAYS[day.getDay()];
  }
  const clock = (t) => { const d = new Date(t); return d.getHours() + ':' + String(d.getMinutes()).padStart(2, '0'); };

  function render() {
    const now = Date.now();
    list.textContent = '';
    const coming = events.filter((e) => e.end > now || (e.end === e.start && e.start >= now)).slice(0, MAX_SHOWN);
    coming.forEach((e) => {
      const item = document.createElement('li');
      const when = document.createElement('span');
      when.className = 'cal-when';
      when.textContent = dayLabel(e.start, now) + ' ' + (e.allDay ? '全天' : clock(e.start));
      const title = document.createElement('span');
      title.className = 'cal-title';
      title.textContent = e.title;   // the server's text, never markup
      item.append(when, title);
      list.appendChild(item);
    });
    form.hidden = !!account;
    view.hidden = !account;
    if (account && !waiting) say(coming.length ? '' : '接下来几天没有日程～');
  }

  function sync() {
    if (!account) return;
    clearTimeout(refreshTimer);
    if (!window.mokuDesktop) { say('日历需要在 Moku 里使用～', true); return; }
    waiting = true;
    say('正在同步日历…');
    bridge.call('syncFeishuCaldav', account.user, account.pass);
  }

  // The shell's answer: raw answers in Base64, or an error text meant for the user.
  window.__mokuOnICSData = function (data, error) {
    waiting = false;
    if (error) {
      // A calendar that worked before and is out of reach now is tried again later;
      // otherwise (wrong credentials, say) the person signs in again.
      if (account && account.connected && error.indexOf('无法连接') === 0) refreshTimer = setTimeout(sync, REFRESH);
      else account = null;
      render();
      say(error, true);
      return;
    }
    const now = Date.now();
    let raw = '';
    try { raw = fromBase64(String(data || '')); } catch (e) { raw = ''; }
    events = eventsBetween(raw, now - DAY, now + AHEAD);
    if (account) {
      account.connected = true;
      refreshTimer = setTimeout(sync, REFRESH);
    }
    render();
  };

  form.addEventListener('submit', (e) => {
    e.preventDefault();
    const user = userField.value.trim();
    const pass = passField.value;
    if (!user || !pass) { say('请填写用户名和专属密码～', true); return; }
    try { localStorage.setItem('moku.calendarUser', user); } catch (err) { /* not remembered */ }
    account = { user, pass };
    passField.value = '';
    render();
    sync();
  });
  panel.querySelector('.cal-refresh').addEventListener('click', sync);
  panel.querySelector('.cal-signout').addEventListener('click', () => {
    account = null;
    events = [];
    clearTimeout(refreshTimer);
    say('');
    render();
  });
  panel.querySelector('.close').addEventListener('click', () => ui.close());
  panel.querySelectorAll('input').forEach((f) => f.addEventListener('mousedown', () => bridge.focusWindow()));
  ui.hooks.calendar = render;

  // The way in: a button in the work assistant's panel.
  const assistant = document.querySelector('[data-panel="assistant"]');
  if (assistant) {
    const open = document.createElement('button');
    open.type = 'button';
    open.className = 'cal-open';
    open.textContent = '日程';
    open.addEventListener('click', () => ui.open('calendar'));
    assistant.appendChild(open);
  }

  return { eventsBetween, open: () => ui.open('calendar'), events: () => events.slice() };
})();
