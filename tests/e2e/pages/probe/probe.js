// Reports what the shell does to the page and runs the scripts the test sends.
(function () {
  window.addEventListener('mousedown', function (e) {
    report('mousedown', { x: e.clientX, y: e.clientY, button: e.button });
  });
  window.addEventListener('resize', function () {
    report('resize', { width: window.innerWidth, height: window.innerHeight });
  });
  window.__mokuOnSystemWake = function () { report('wake', {}); };
  window.__mokuMovedToScreen = function (x, y) { report('moved', { x: x, y: y }); };
  window.__mokuOnFileDragHover = function (hovering) { report('hover', { hovering: hovering }); };
  if (window.mokuDesktop) {
    window.mokuDesktop.onTrayAction(function (action) { report('tray', { action: action }); });
  }

  function poll() {
    fetch(RECORDER + '/command').then(function (r) { return r.json(); }).then(function (commands) {
      commands.forEach(function (c) {
        try {
          var value = (0, eval)(c.script);
          report('result', { id: c.id, value: value === undefined ? null : value });
        } catch (e) {
          report('result', { id: c.id, error: String(e) });
        }
      });
    }).catch(function () {}).then(function () { setTimeout(poll, 100); });
  }
  poll();
  report('ready', { width: window.innerWidth, height: window.innerHeight });
})();
