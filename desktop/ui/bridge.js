// Injected by the shell before the page's own script runs (it is not one of the page's files and
// the page's content security policy does not apply to it). It builds `window.playtally` on top of
// the engine's message channel, so that the page sees one and the same bridge on every platform.
// The wire format is described in BRIDGE.md.
(() => {
  "use strict";
  if (window.playtally) return;

  const webview = window.chrome && window.chrome.webview; // Edge WebView2
  const post = webview
    ? (text) => webview.postMessage(text)
    : (text) => window.webkit.messageHandlers.playtally.postMessage(text); // WebKitGTK

  const pending = new Map(); // call id -> { resolve, reject }
  const listeners = new Map(); // event name -> [handler]
  let lastId = 0;

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      try {
        post(JSON.stringify({ id, command: String(command), args: args === undefined ? {} : args }));
      } catch (error) {
        pending.delete(id);
        reject(String(error && error.message ? error.message : error));
      }
    });
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return;
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(handler);
  }

  // One message from the program: a reply {id, result} / {id, error}, or an event {event, payload}.
  function deliver(message) {
    const msg = typeof message === "string" ? JSON.parse(message) : message;
    if (!msg || typeof msg !== "object") return;
    if (typeof msg.event === "string") {
      for (const handler of listeners.get(msg.event) || []) {
        try {
          handler(msg.payload);
        } catch (error) {
          setTimeout(() => {
            throw error; // reported like any uncaught page error, without stopping other listeners
          });
        }
      }
      return;
    }
    const call = pending.get(msg.id);
    if (!call) return;
    pending.delete(msg.id);
    if (typeof msg.error === "string") call.reject(msg.error);
    else call.resolve(msg.result === undefined ? null : msg.result);
  }

  if (webview) webview.addEventListener("message", (event) => deliver(event.data));

  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, "playtallyDeliver", fixed(deliver));
  Object.defineProperty(window, "playtally", fixed(Object.freeze({ invoke, listen })));
})();
