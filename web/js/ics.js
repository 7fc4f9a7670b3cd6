// Reading the calendar server's answers: multistatus XML carrying iCalendar text, as the
// shell hands them over. The answers come from outside and may be huge or crafted, so
// every pass over them is linear and every repeating rule is expanded near the window
// only, however long ago it began. Needs no page: the checks load it on its own.
'use strict';
window.Moku = window.Moku || {};

Moku.ics = (function () {
  const HOUR = 3600000;
  const DAY = 24 * HOUR;
  const MAX_STEPS = 5000;         // repetitions looked at from the first one near the window
  const FREQS = ['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'];
  const WEEKDAY_NAMES = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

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
        return m ? { nth: m[1] ? parseInt(m[1], 10) : 0, day: WEEKDAY_NAMES.indexOf(m[2]) } : null;
      }).filter(Boolean) : [],
    };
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

  // The event texts, each from "BEGIN:VEVENT" to the first "END:VEVENT" after it. One pass:
  // every search goes on from where the last one ended, and a start with no end after it
  // ends the reading (no later start can have one either).
  const BEGIN = 'BEGIN:VEVENT';
  const END = 'END:VEVENT';
  function eventTexts(text) {
    const out = [];
    let from = 0;
    for (;;) {
      const begin = text.indexOf(BEGIN, from);
      if (begin < 0) break;
      const end = text.indexOf(END, begin + BEGIN.length);
      if (end < 0) break;
      out.push(text.slice(begin, end + END.length));
      from = end + END.length;
    }
    return out;
  }

  // --- Calendar arithmetic on the proleptic Gregorian calendar, free of time zones.

  function utcDate(y, mo, d) {
    const date = new Date(0);
    date.setUTCFullYear(y, mo, d);
    return date;
  }
  const dayNumber = (y, mo, d) => Math.round(utcDate(y, mo, d).getTime() / DAY);
  const daysInMonth = (y, mo) => utcDate(y, mo + 1, 0).getUTCDate();
  const localDay = (time) => { const d = new Date(time); return dayNumber(d.getFullYear(), d.getMonth(), d.getDate()); };

  // How many times `weekday` falls in the month.
  function weekdaysInMonth(y, mo, weekday) {
    const firstWeekday = utcDate(y, mo, 1).getUTCDay();
    return 4 + ((weekday - firstWeekday + 7) % 7 < daysInMonth(y, mo) - 28 ? 1 : 0);
  }

  // The start times of a recurring event up to `until` that may reach past `from`, in the
  // viewer's calendar. Repetitions wholly before the window are skipped by arithmetic, not
  // by stepping, and counted, so COUNT still ends the series where it should.
  function starts(ev, from, until) {
    const r = ev.rule;
    if (!r || !FREQS.includes(r.freq)) return [ev.start];
    const first = new Date(ev.start);
    const fy = first.getFullYear();
    const fm = first.getMonth();
    const fd = first.getDate();
    const at = (y, mo, d) => new Date(y, mo, d, first.getHours(), first.getMinutes(), first.getSeconds()).getTime();
    const weekDays = r.byDay.length ? r.byDay.map((b) => b.day).sort() : [first.getDay()];

    // The repetition of step `step`, in time order; it may hold times before the first.
    function batch(step) {
      if (r.freq === 'DAILY') return [at(fy, fm, fd + step * r.interval)];
      if (r.freq === 'WEEKLY') {
        const weekStart = fd - first.getDay() + step * 7 * r.interval;
        return weekDays.map((day) => at(fy, fm, weekStart + day));
      }
      if (r.freq === 'MONTHLY') {
        const mo = fm + step * r.interval;
        if (!r.byDay.length) return new Date(fy, mo, fd).getDate() === fd ? [at(fy, mo, fd)] : [];
        const out = [];
        r.byDay.forEach((b) => {
          const inMonth = [];
          const days = new Date(fy, mo + 1, 0).getDate();
          for (let d = 1; d <= days; d++) if (new Date(fy, mo, d).getDay() === b.day) inMonth.push(d);
          const pick = b.nth > 0 ? inMonth[b.nth - 1] : b.nth < 0 ? inMonth[inMonth.length + b.nth] : null;
          (pick ? [pick] : b.nth === 0 ? inMonth : []).forEach((d) => out.push(at(fy, mo, d)));
        });
        return out.sort((a, b) => a - b);
      }
      const y = fy + step * r.interval;
      return new Date(y, fm, fd).getMonth() === fm ? [at(y, fm, fd)] : [];
    }
    // How many times step `step` (after the first) holds, without making them.
    function size(step) {
      if (r.freq === 'DAILY') return 1;
      if (r.freq === 'WEEKLY') return weekDays.length;
      if (r.freq === 'MONTHLY') {
        const month = fy * 12 + fm + step * r.interval;
        const y = Math.floor(month / 12);
        const mo = month - y * 12;
        if (!r.byDay.length) return daysInMonth(y, mo) >= fd ? 1 : 0;
        return r.byDay.reduce((sum, b) => {
          const n = weekdaysInMonth(y, mo, b.day);
          return sum + (b.nth === 0 ? n : Math.abs(b.nth) <= n ? 1 : 0);
        }, 0);
      }
      const y = fy + step * r.interval;
      return fm !== 1 || fd !== 29 || daysInMonth(y, 1) === 29 ? 1 : 0;
    }

    // The steps that end before the day before the earliest start that can still reach
    // into the window; a day of margin covers zone offsets and daylight saving.
    const length = Math.max(0, ev.end - ev.start);
    const lastDay = localDay(from - length) - 1;
    const firstDay = dayNumber(fy, fm, fd);
    let skip = 0;
    if (r.freq === 'DAILY') skip = Math.floor((lastDay - firstDay) / r.interval);
    else if (r.freq === 'WEEKLY') skip = Math.floor((lastDay - (firstDay - first.getDay()) - 6) / (7 * r.interval)) + 1;
    else if (r.freq === 'MONTHLY') {
      const last = new Date(from - length);
      skip = Math.floor((last.getFullYear() * 12 + last.getMonth() - 1 - (fy * 12 + fm)) / r.interval);
    } else skip = Math.floor((new Date(from - length).getFullYear() - 1 - fy) / r.interval);
    skip = Math.max(0, skip);

    const left = new Set(ev.exdates);
    let made = 0;
    // A time that is no number (an interval too large for a date) ends nothing and counts nothing.
    const take = (t) => {
      if (!(t >= ev.start) || made >= r.count || t > r.until) return false;
      made++;
      return !left.has(t);
    };
    // Skipped steps still count toward COUNT; only the first can hold times before the start.
    if (skip > 0) {
      made = batch(0).filter((t) => t >= ev.start && t <= r.until).length;
      if (r.count !== Infinity) {
        if (r.freq === 'DAILY' || r.freq === 'WEEKLY') made += (skip - 1) * size(1);
        else for (let step = 1; step < skip && made < r.count; step++) made += size(step);
      }
    }

    const out = [];
    for (let step = skip; step < skip + MAX_STEPS && made < r.count; step++) {
      const times = batch(step);
      if (times.length && !(times[0] <= until)) break;
      times.forEach((t) => { if (take(t)) out.push(t); });
    }
    return out;
  }

  // Every event between `from` and `to` in the raw answers, in time order.
  function eventsBetween(raw, from, to) {
    const found = eventTexts(xmlText(raw)).map(readEvent).filter(Boolean);
    const moved = new Set(found.filter((e) => e.recurrenceId !== null).map((e) => e.uid + '|' + e.recurrenceId));
    const seen = new Set();
    const out = [];
    found.forEach((ev) => {
      const length = ev.end - ev.start;
      const list = ev.recurrenceId !== null ? [ev.start] : starts(ev, from, to);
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

  return { fromBase64, eventTexts, eventsBetween };
})();
