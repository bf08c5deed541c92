// The WebView2 message transport (src/platform/windows/webview/message_shim.js) with the
// host's real bridge script on top, in a fresh script context whose chrome.webview is a
// fake: what the page posts is read as the host reads it, and the host's replies are sent
// as the host sends them ("<id>\n<reply>", or the bare "<id>" for a message it let go).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { webcrypto } from "node:crypto";
import vm from "node:vm";

const root = new URL("../../../", import.meta.url);
const shim = readFileSync(new URL("src/platform/windows/webview/message_shim.js", root), "utf8");
const bridge = readFileSync(new URL("src/host/bridge/scripts/bridge.js", root), "utf8");
const KEY = "00112233445566778899aabbccddeeff";

const APP_ORIGIN = "http://kinlume.localhost";
// As the host adds every document-creation script
// (src/platform/windows/webview/document_script.cpp).
const forAppDocument = (script) =>
  `if (window === window.top && window.location.origin === ${JSON.stringify(APP_ORIGIN)}) {\n${script}\n}\n`;

function page({ withBridge = true } = {}) {
  const posted = [];
  const listeners = [];
  const context = {
    console,
    crypto: webcrypto,
    chrome: {
      webview: {
        postMessage(data) {
          posted.push(data);
        },
        addEventListener(type, listener) {
          if (type === "message") listeners.push(listener);
        },
      },
    },
  };
  context.window = context;
  context.top = context;
  context.location = { origin: APP_ORIGIN };
  vm.createContext(context);
  // As the host adds them: the application-document guard, the shim called with the
  // handler's name.
  vm.runInContext(forAppDocument(`${shim}("kinlume");`), context);
  if (withBridge) {
    vm.runInContext(
      `(${bridge}\n)(${JSON.stringify({ key: KEY, handler: "kinlume", followUpOrigin: "http://kinlume-ipc.localhost" })});`,
      context,
    );
  }
  const frames = () =>
    posted.map((frame) => {
      const cut = frame.indexOf("\n");
      return { id: Number(frame.slice(0, cut)), text: frame.slice(cut + 1) };
    });
  const reply = (data) => listeners.forEach((listener) => listener({ data }));
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return { context, posted, frames, reply, settle };
}

test("an invoke travels as a frame and its reply settles the promise", async () => {
  const p = page();
  const pull = p.frames()[0];
  assert.equal(JSON.parse(pull.text).pull, true);
  assert.equal(JSON.parse(pull.text).key, KEY);
  const version = vm.runInContext("window.__HOST_BRIDGE__.invoke('plugin:app|version')", p.context);
  const invoke = p.frames()[1];
  const message = JSON.parse(invoke.text);
  assert.equal(message.cmd, "plugin:app|version");
  assert.equal(message.key, KEY);
  assert.notEqual(invoke.id, pull.id);
  p.reply(`${invoke.id}\n${JSON.stringify([{ id: message.callback, value: "0.1.0" }])}`);
  assert.equal(await version, "0.1.0");
});

test("a refusal arrives as the rejection's plain text", async () => {
  const p = page();
  const result = vm.runInContext("window.__HOST_BRIDGE__.invoke('plugin:updater|check')", p.context);
  const invoke = p.frames()[1];
  const message = JSON.parse(invoke.text);
  p.reply(`${invoke.id}\n${JSON.stringify([{ id: message.error, value: "Command plugin:updater|check not allowed by ACL" }])}`);
  await assert.rejects(result, (error) => error === "Command plugin:updater|check not allowed by ACL");
});

test("the pull receives later deliveries and waits again; a bare id ends it", async () => {
  const p = page();
  const got = [];
  const id = vm.runInContext(
    "window.__HOST_BRIDGE__.registerCallback((v) => globalThis.got = (globalThis.got || []).concat([v]), false)",
    p.context,
  );
  const first = p.frames()[0];
  p.reply(`${first.id}\n${JSON.stringify([{ id, value: "a" }])}`);
  await p.settle();
  got.push(...vm.runInContext("globalThis.got", p.context));
  assert.deepEqual(got, ["a"]);
  const second = p.frames()[1];
  assert.equal(JSON.parse(second.text).pull, true);
  // The host let the pull go unanswered (it is ending): the loop stops.
  p.reply(`${second.id}`);
  await p.settle();
  assert.equal(p.posted.length, 2);
});

test("replies for unknown ids, and messages that are not text, change nothing", async () => {
  const p = page({ withBridge: false });
  let settled = "pending";
  vm.runInContext("window.webkit.messageHandlers.kinlume.postMessage('hello')", p.context).then(
    (value) => (settled = value),
  );
  const frame = p.frames()[0];
  assert.equal(frame.text, "hello");
  p.reply(`${frame.id + 1}\nnot yours`);
  p.reply({ id: frame.id });
  p.reply("no id at all");
  await p.settle();
  assert.equal(settled, "pending");
  p.reply(`${frame.id}\nyours`);
  await p.settle();
  assert.equal(settled, "yours");
  // Answered once: a second reply with the same id is ignored.
  p.reply(`${frame.id}\nagain`);
  await p.settle();
  assert.equal(settled, "yours");
});

test("a frame, or a document of another origin, gets no transport", () => {
  const documents = [
    { origin: APP_ORIGIN, top: false }, // a frame: its top is another window
    { origin: "http://127.0.0.1:8000", top: true },
    { origin: "http://kinlume-ipc.localhost", top: true },
    { origin: "null", top: true },
  ];
  for (const { origin, top } of documents) {
    const context = { console, crypto: webcrypto, chrome: { webview: { postMessage() {}, addEventListener() {} } } };
    context.window = context;
    context.top = top ? context : {};
    context.location = { origin };
    vm.createContext(context);
    vm.runInContext(forAppDocument(`${shim}("kinlume");`), context);
    assert.equal(vm.runInContext("typeof webkit", context), "undefined", `${origin} top=${top}`);
  }
});

test("every pending message has its own id", () => {
  const p = page({ withBridge: false });
  for (let i = 0; i < 200; i += 1) {
    vm.runInContext("window.webkit.messageHandlers.kinlume.postMessage('x')", p.context);
  }
  const ids = new Set(p.frames().map((frame) => frame.id));
  assert.equal(ids.size, 200);
  for (const id of ids) assert.ok(Number.isInteger(id) && id >= 0 && id < 2 ** 32);
});
