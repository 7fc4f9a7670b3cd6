// The calendar: sign in to a CalDAV account through the shell, then list the coming days'
// events. The shell hands over the server's raw answers (multistatus XML carrying
// iCalendar text), which Moku.ics reads. The password stays in memory only: it is asked
// again after a restart.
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
  // The account whose sync is out, or null. The shell's answer names no request, and every
  // request gets exactly one answer: so the page has one out at a time, and an answer is
  // for the account that asked, which may have been left since.
  let asked = null;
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
    if (account && !asked) say(coming.length ? '' : '接下来几天没有日程～');
  }

  function sync() {
    if (!account) return;
    clearTimeout(refreshTimer);
    if (!window.mokuDesktop || typeof window.mokuDesktop.syncFeishuCaldav !== 'function') { say('日历需要在 Moku 里使用～', true); return; }
    say('正在同步日历…');
    if (asked) return;   // the answer out comes first; see below
    asked = account;
    bridge.call('syncFeishuCaldav', account.user, account.pass);
  }

  // The shell's answer: raw answers in Base64, or an error text meant for the user.
  window.__mokuOnICSData = function (data, error) {
    const answered = asked;
    asked = null;
    if (!answered) return;   // nothing was asked (a run from before the page loaded)
    if (answered !== account) {
      // For an account signed out since: set aside, and the account signed in now asks.
      sync();
      return;
    }
    if (error) {
      // A calendar that worked before and is out of reach now is tried again later;
      // otherwise (wrong credentials, say) the person signs in again.
      if (account.connected && error.indexOf('无法连接') === 0) refreshTimer = setTimeout(sync, REFRESH);
      else account = null;
      render();
      say(error, true);
      return;
    }
    const now = Date.now();
    let raw = '';
    try { raw = Moku.ics.fromBase64(String(data || '')); } catch (e) { raw = ''; }
    events = Moku.ics.eventsBetween(raw, now - DAY, now + AHEAD);
    account.connected = true;
    refreshTimer = setTimeout(sync, REFRESH);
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

  return { eventsBetween: Moku.ics.eventsBetween, open: () => ui.open('calendar'), events: () => events.slice() };
})();
