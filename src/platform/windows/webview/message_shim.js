// The page's message transport on WebView2 (see message_shim.hpp): a function expression
// that the host calls with the name of its message handler.
(function (handler) {
  "use strict";
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const pending = new Map();
  const draw = new Uint32Array(1);
  webview.addEventListener("message", function (event) {
    const data = event.data;
    if (typeof data !== "string") return;
    const cut = data.indexOf("\n");
    const id = Number(cut < 0 ? data : data.slice(0, cut));
    const settle = pending.get(id);
    if (settle === undefined) return;
    pending.delete(id);
    settle(cut < 0 ? undefined : data.slice(cut + 1));
  });
  function postMessage(text) {
    let id;
    do {
      window.crypto.getRandomValues(draw);
      id = draw[0];
    } while (pending.has(id));
    return new Promise(function (resolve) {
      pending.set(id, resolve);
      webview.postMessage(id + "\n" + String(text));
    });
  }
  const handlers = {};
  handlers[handler] = Object.freeze({ postMessage: postMessage });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze(handlers) }),
    enumerable: false,
    writable: false,
    configurable: true,
  });
})
