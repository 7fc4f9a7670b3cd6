#!/usr/bin/env node
// Times the default page's reading of calendar answers (web/js/ics.js) in Node.js:
// node bench/page_calendar.js. Prints the median of several runs for each answer.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const context = { atob, TextDecoder };
context.window = context;
vm.createContext(context);
vm.runInContext(fs.readFileSync(path.join(__dirname, '..', 'web', 'js', 'ics.js'), 'utf8'), context);
const { eventsBetween } = context.Moku.ics;

const MB = 1 << 20;
const fill = (unit, bytes) => unit.repeat(Math.ceil(bytes / unit.length));
const event = (i) => `<D:response><D:href>/cal/${i}.ics</D:href><C:calendar-data>BEGIN:VCALENDAR\r\n` +
  `BEGIN:VEVENT\r\nUID:${i}\r\nSUMMARY:Meeting ${i}\r\nDTSTART:20${10 + (i % 16)}0101T${String(8 + (i % 9)).padStart(2, '0')}0000Z\r\n` +
  `DTEND:20${10 + (i % 16)}0101T${String(9 + (i % 9)).padStart(2, '0')}0000Z\r\nRRULE:FREQ=${['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'][i % 4]}\r\n` +
  'END:VEVENT\r\nEND:VCALENDAR</C:calendar-data></D:response>\n';
let events = '';
for (let i = 0; events.length < 5 * MB; i++) events += event(i);

const answers = {
  '5 MB of repeating events begun 2010-2025': events,
  '5 MB of starts without an end': fill('BEGIN:VEVENT\n', 5 * MB),
  '5 MB of ends without a start': fill('END:VEVENT\n', 5 * MB),
};
const now = Date.now();
for (const [name, text] of Object.entries(answers)) {
  const times = [];
  let found = 0;
  for (let run = 0; run < 5; run++) {
    const t0 = process.hrtime.bigint();
    found = eventsBetween(text, now - 86400000, now + 4 * 86400000).length;
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`${name}: ${times[2].toFixed(1)} ms (${found} shown)`);
}
