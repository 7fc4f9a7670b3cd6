// Stands in for the shell's injected bridge (same shape as src/bridge/bridge_script.cpp)
// and records what the page asks of it.
window.__errors = [];
window.addEventListener('error', (e) => __errors.push(e.message + ' @' + e.lineno));
(function () {
  const tray = [];
  const windows = [];
  window.__calls = [];
  window.__mokuOnTrayAction = (a) => tray.forEach((cb) => cb(a));
  window.__mokuOnActiveWindow = (info) => windows.forEach((cb) => cb(info));
  window.mokuDesktop = {
    platform: 'linux',
    focusWindow() { __calls.push('focusWindow'); },
    pickFilesToEat() { __calls.push('pickFilesToEat'); },
    setWindowPerch(on) { __calls.push('setWindowPerch ' + !!on); },
    performSelfUpdate(url) { __calls.push('performSelfUpdate ' + url); },
    onTrayAction(cb) { tray.push(cb); },
    onActiveWindow(cb) { windows.push(cb); },
    startVoiceInput(key) { __calls.push('startVoiceInput ' + key); },
    stopVoiceInput(cancel) { __calls.push('stopVoiceInput ' + !!cancel); },
    syncFeishuCaldav(user) { __calls.push('sync:' + user); },
  };
})();
// Count frame callbacks and repeating timers the page asks for.
window.__raf = 0;
window.__intervals = [];
const _raf = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (cb) => { __raf++; return _raf(cb); };
const _si = window.setInterval.bind(window);
window.setInterval = (fn, ms, ...a) => { __intervals.push(ms); return _si(fn, ms, ...a); };
