// The injected bridge: commands, callbacks, channel ordering and the held-message path.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FOLLOW_UP_ORIGIN, KEY, installHost, removeHost, type FakeHost } from "./harness";

let host: FakeHost;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  host = installHost();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  removeHost();
  vi.unstubAllGlobals();
});

/** True while the host can still reach the callback (an unknown id only warns). */
async function registered(id: number): Promise<boolean> {
  const before = warn.mock.calls.length;
  await host.deliver(id, { probe: true });
  return warn.mock.calls.length === before;
}

describe("invoke", () => {
  it("posts the command with two fresh callbacks, the arguments, the options and the key", () => {
    const channel = host.bridge.createChannel();
    void host.bridge.invoke("plugin:updater|download", { onEvent: channel, rid: 3 }, { headers: [["a", "b"]] });
    void host.bridge.invoke("plugin:updater|check");
    const [first, second] = host.take();
    expect(first).toEqual({
      cmd: "plugin:updater|download",
      callback: first!.callback,
      error: first!.error,
      payload: { onEvent: `__CHANNEL__:${channel.id}`, rid: 3 },
      options: { headers: [["a", "b"]] },
      key: KEY,
    });
    expect(second!.payload).toEqual({});
    expect(second!.options).toBeNull();
    const ids = [first!.callback, first!.error, second!.callback, second!.error, channel.id];
    expect(new Set(ids).size).toBe(5);
    for (const id of ids) expect(Number.isInteger(id) && id >= 0 && id <= 0xffffffff).toBe(true);
  });

  it("settles with exactly one of the two callbacks and forgets both", async () => {
    const done = host.bridge.invoke("plugin:app|version");
    const [message] = host.take();
    await host.resolve(message!, "0.1.0");
    await expect(done).resolves.toBe("0.1.0");
    expect(await registered(message!.callback)).toBe(false);
    expect(await registered(message!.error)).toBe(false);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining(String(message!.error)));
  });

  it("takes the host's deliveries from the reply of its waiting pull, in order, then pulls again", async () => {
    expect(host.pulls).toHaveLength(1);
    const first = host.bridge.invoke("plugin:app|version");
    const second = host.bridge.invoke("plugin:app|identifier");
    const [a, b] = host.take();
    const order: string[] = [];
    second.then(() => order.push("second"));
    first.catch(() => order.push("first"));
    await host.deliverBatch([
      { id: b!.callback, value: "com.marrowfen.parent" },
      { id: a!.error, value: "refused" },
    ]);
    await expect(second).resolves.toBe("com.marrowfen.parent");
    await expect(first).rejects.toBe("refused");
    expect(order).toEqual(["second", "first"]);
    expect(host.pulls).toHaveLength(2);
    // A reply that is no batch means no bridge answers any more: the loop stops.
    await host.answerPull(undefined);
    expect(host.pulls).toHaveLength(2);
  });

  it("passes the host's refusal through as the plain text it is", async () => {
    const refused = host.bridge.invoke("plugin:updater|check");
    const [message] = host.take();
    await host.reject(message!, "Command plugin:updater|check not allowed by ACL");
    const error = await refused.catch((e: unknown) => e);
    expect(error).toBe("Command plugin:updater|check not allowed by ACL");
    expect(error).not.toBeInstanceOf(Error);
    expect(await registered(message!.callback)).toBe(false);
  });

  it("rejects, and keeps no callbacks, when there is no host to post to", async () => {
    const page = window as unknown as { webkit?: unknown };
    const webkit = page.webkit;
    delete page.webkit;
    let next = 100;
    // Ids are drawn from the system's source: here 100, 101, ... in the order they are used.
    vi.spyOn(window.crypto, "getRandomValues").mockImplementation((array: ArrayBufferView) => {
      const ids = array as Uint32Array;
      for (let i = 0; i < ids.length; i++) ids[i] = next++;
      return array;
    });
    await expect(host.bridge.invoke("plugin:app|version")).rejects.toThrow("message handler is missing");
    expect(next).toBeGreaterThan(101);
    // The handler is back so that the probes reach the bridge through its waiting pull.
    page.webkit = webkit;
    expect(await registered(100)).toBe(false);
    expect(await registered(101)).toBe(false);
    expect(host.posted).toHaveLength(0);
  });

  it("keeps the key out of reach of the page", () => {
    expect(JSON.stringify(host.bridge)).not.toContain(KEY);
    expect(Object.keys(host.bridge)).toEqual(["invoke", "registerCallback", "unregisterCallback", "createChannel"]);
    expect(Object.keys(window)).not.toContain("__HOST_BRIDGE__");
  });
});

describe("callbacks", () => {
  it("calls a once callback one time and a lasting one until unregistered", async () => {
    const once = vi.fn();
    const lasting = vi.fn();
    const onceId = host.bridge.registerCallback(once, true);
    const lastingId = host.bridge.registerCallback(lasting, false);
    await host.deliverBatch([
      { id: onceId, value: 1 },
      { id: onceId, value: 2 },
      { id: lastingId, value: 3 },
      { id: lastingId, value: 4 },
    ]);
    host.bridge.unregisterCallback(lastingId);
    await host.deliver(lastingId, 5);
    expect(once.mock.calls).toEqual([[1]]);
    expect(lasting.mock.calls).toEqual([[3], [4]]);
    expect(warn).toHaveBeenCalledTimes(2);
  });
});

describe("channels", () => {
  type Envelope = { index: number; message?: unknown; end?: true };
  const msg = (index: number): Envelope => ({ index, message: `m${index}` });
  const end = (index: number): Envelope => ({ index, end: true });

  // Each case: the envelopes in arrival order, what the handler sees, and after how many
  // envelopes the channel's callback is gone (null: still registered at the end).
  const cases: Array<{ name: string; arrivals: Envelope[]; delivered: string[]; goneAfter: number | null }> = [
    { name: "in order", arrivals: [msg(0), msg(1), end(2)], delivered: ["m0", "m1"], goneAfter: 3 },
    { name: "1, 0, then closing 2", arrivals: [msg(1), msg(0), end(2)], delivered: ["m0", "m1"], goneAfter: 3 },
    { name: "closing 2 before any message", arrivals: [end(2), msg(0), msg(1)], delivered: ["m0", "m1"], goneAfter: 3 },
    { name: "closing between reordered messages", arrivals: [msg(2), end(3), msg(1), msg(0)], delivered: ["m0", "m1", "m2"], goneAfter: 4 },
    { name: "closing with nothing sent", arrivals: [end(0)], delivered: [], goneAfter: 1 },
    { name: "a gap keeps later messages back", arrivals: [msg(0), msg(2), end(3)], delivered: ["m0"], goneAfter: null },
    { name: "repeated and stale indexes are ignored", arrivals: [msg(0), msg(0), msg(1), msg(0), end(2)], delivered: ["m0", "m1"], goneAfter: 5 },
  ];

  for (const c of cases) {
    it(`delivers in sending order: ${c.name}`, async () => {
      const seen: unknown[] = [];
      const channel = host.bridge.createChannel((m) => seen.push(m));
      let goneAfter: number | null = null;
      for (const [i, envelope] of c.arrivals.entries()) {
        await host.deliver(channel.id, envelope);
        if (goneAfter === null && !(await registered(channel.id))) goneAfter = i + 1;
      }
      expect(seen).toEqual(c.delivered);
      expect(goneAfter).toBe(c.goneAfter);
    });
  }

  it("unregisters after closing 2 only once messages 0 and 1 have been delivered", async () => {
    const seen: unknown[] = [];
    const channel = host.bridge.createChannel((m) => seen.push(m));
    await host.deliverBatch([
      { id: channel.id, value: end(2) },
      { id: channel.id, value: msg(0) },
    ]);
    expect(seen).toEqual(["m0"]);
    expect(await registered(channel.id)).toBe(true);
    await host.deliver(channel.id, msg(1));
    expect(seen).toEqual(["m0", "m1"]);
    expect(await registered(channel.id)).toBe(false);
  });

  it("accepts and drops messages when it has no handler, and takes one set later", async () => {
    const channel = host.bridge.createChannel();
    await host.deliver(channel.id, msg(0));
    const seen: unknown[] = [];
    channel.onmessage = (m) => seen.push(m);
    await host.deliverBatch([
      { id: channel.id, value: msg(1) },
      { id: channel.id, value: end(2) },
    ]);
    expect(seen).toEqual(["m1"]);
    expect(await registered(channel.id)).toBe(false);
    expect(channel.toJSON()).toBe(`__CHANNEL__:${channel.id}`);
  });

  it("keeps delivering after a handler throws", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: unknown[] = [];
    const channel = host.bridge.createChannel((m) => {
      seen.push(m);
      if (m === "m0") throw new Error("handler fault");
    });
    await host.deliverBatch([
      { id: channel.id, value: msg(1) },
      { id: channel.id, value: msg(0) },
    ]);
    expect(seen).toEqual(["m0", "m1"]);
    expect(error).toHaveBeenCalledTimes(1);
  });

  // A fetched response as the bridge reads it; its text is ready at once, so every step
  // after the fetch is a microtask and one turn of the event loop sees them all done.
  const response = (status: number, body: string) => ({ ok: status === 200, status, text: async () => body });
  const drained = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("fetches held messages from the bridge scheme and restores their order", async () => {
    const replies = new Map<string, (body: string) => void>();
    const fetch = vi.fn(
      (url: string) => new Promise((resolve) => replies.set(url, (body) => resolve(response(200, body)))),
    );
    vi.stubGlobal("fetch", fetch);
    const seen: unknown[] = [];
    const channel = host.bridge.createChannel((m) => seen.push(m));

    // Message 0 is large and held under data id 5; 1 and the closing envelope travel inline.
    await host.deliverBatch([
      { id: channel.id, fetch: 5 },
      { id: channel.id, value: msg(1) },
      { id: channel.id, value: end(2) },
    ]);
    expect(fetch).toHaveBeenCalledWith(`${FOLLOW_UP_ORIGIN}/channel/5`);
    expect(seen).toEqual([]);

    replies.get(`${FOLLOW_UP_ORIGIN}/channel/5`)!(JSON.stringify({ index: 0, message: "x".repeat(20000) }));
    await drained();
    expect(seen).toEqual(["x".repeat(20000), "m1"]);
    expect(await registered(channel.id)).toBe(false);
  });

  it("reports a held message that cannot be fetched", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.stubGlobal("fetch", vi.fn(async () => response(404, "no such channel message")));
    const seen: unknown[] = [];
    const channel = host.bridge.createChannel((m) => seen.push(m));
    await host.deliverBatch([{ id: channel.id, fetch: 9 }]);
    await drained();
    expect(seen).toEqual([]);
    expect(error).toHaveBeenCalledWith(expect.stringContaining("404"));
  });
});
