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

  // A call with no answer by then fails, so that the page never waits for ever on a program
  // that dropped it (a window process the program ended, a message it refused).
  const ANSWER_LIMIT_MS = 30000;
  const NO_ANSWER = "Playtally didn't answer. Please try again.";

  const pending = new Map(); // call id -> { resolve, reject, timer }
  const listeners = new Map(); // event name -> [handler]
  let lastId = 0;

  function settle(id) {
    const call = pending.get(id);
    if (!call) return null;
    pending.delete(id);
    clearTimeout(call.timer);
    return call;
  }

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      const id = ++lastId;
      const timer = setTimeout(() => settle(id) && reject(NO_ANSWER), ANSWER_LIMIT_MS);
      pending.set(id, { resolve, reject, timer });
      try {
        post(JSON.stringify({ id, command: String(command), args: args === undefined ? {} : args }));
      } catch (error) {
        settle(id);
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
    const call = settle(msg.id);
    if (!call) return;
    if (typeof msg.error === "string") call.reject(msg.error);
    else call.resolve(msg.result === undefined ? null : msg.result);
  }

  if (webview) webview.addEventListener("message", (event) => deliver(event.data));

  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, "playtallyDeliver", fixed(deliver));
  Object.defineProperty(window, "playtally", fixed(Object.freeze({ invoke, listen })));
})();
