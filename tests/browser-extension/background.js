// Asks the native host for its status once and keeps the answer in a global, where the Chromium test reads
// it through the DevTools protocol.
globalThis.vexiloReply = null;

const requestId = crypto.randomUUID().toUpperCase();
const port = chrome.runtime.connectNative("app.vexilo.browser");
port.onMessage.addListener((message) => {
  globalThis.vexiloReply = { requestId, reply: message };
});
port.onDisconnect.addListener(() => {
  if (globalThis.vexiloReply === null) {
    const reason = chrome.runtime.lastError ? chrome.runtime.lastError.message : "disconnected";
    globalThis.vexiloReply = { requestId, disconnected: reason };
  }
});
port.postMessage({ type: "status", requestId });
