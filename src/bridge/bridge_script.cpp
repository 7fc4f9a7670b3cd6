/*
 * Builds the page's side of the bridge by joining two constant halves around the platform name.
 * Calls on window.mokuDesktop become messages with a type, posted to the native handler, and
 * return no answer to the page. In the other direction, native code calls the two window.__mokuOn
 * functions, which hand the value to the registered callbacks in the order they were added; one
 * that throws does not stop those after it.
 */
#include "bridge/bridge_script.h"

#include "bridge/script_text.h"

namespace moku {

namespace {

// The callback lists live in the function's own scope: the page reaches them only through
// onActiveWindow and onTrayAction, and a new document starts with empty ones.
constexpr std::string_view kBefore = R"JS((function () {
  var activeWindowCallbacks = [];
  var trayCallbacks = [];
  function fanOut(callbacks, value) {
    for (var i = 0; i < callbacks.length; i++) {
      try { callbacks[i](value); } catch (e) {}
    }
  }
  window.__mokuOnActiveWindow = function (info) { fanOut(activeWindowCallbacks, info); };
  window.__mokuOnTrayAction = function (action) { fanOut(trayCallbacks, action); };
  function post(message) { window.webkit.messageHandlers.moku.postMessage(message); }
  window.mokuDesktop = {
    setIgnoreMouse: function (ignore) { post({ type: 'setIgnoreMouse', value: !!ignore }); },
    setWindowPerch: function (enabled) { post({ type: 'setWindowPerch', value: !!enabled }); },
    pickFilesToEat: function () { post({ type: 'pickFilesToEat' }); },
    syncFeishuCaldav: function (user, pass) { post({ type: 'syncFeishuCaldav', user: user, pass: pass }); },
    httpRequest: function (opts) {
      post({
        type: 'httpRequest',
        reqId: opts.reqId,
        url: opts.url,
        method: opts.method || 'GET',
        headers: opts.headers || {},
        body: opts.body || ''
      });
    },
    startVoiceInput: function (apiKey) { post({ type: 'startVoiceInput', apiKey: apiKey || '' }); },
    stopVoiceInput: function (cancel) { post({ type: 'stopVoiceInput', cancel: !!cancel }); },
    performSelfUpdate: function (url) { post({ type: 'performSelfUpdate', url: url || '' }); },
    platform: ')JS";

// The first half ends inside an open single-quoted string and this one begins by closing it, so
// the two must change together.
constexpr std::string_view kAfter = R"JS(',
    focusWindow: function () { post({ type: 'focusWindow' }); },
    quitApp: function () { post({ type: 'quitApp' }); },
    onActiveWindow: function (cb) { activeWindowCallbacks.push(cb); },
    onTrayAction: function (cb) { trayCallbacks.push(cb); }
  };
})();
)JS";

}  // namespace

// The name "linux", for example, yields platform: 'linux' in the object the page sees.
std::string bridgeScript(std::string_view platformName) {
  std::string script(kBefore);
  // Escaped because a quote in the name would otherwise end the literal and break the whole
  // script.
  script += script_text::escaped(platformName);
  script += kAfter;
  return script;
}

}  // namespace moku
