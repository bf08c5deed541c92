// Loads the host's document-start scripts (the real files the host embeds) into the
// test's window, the way the host does: each file is a function expression called with
// its configuration. The host's message handler is a fake that records what is posted
// and answers the way the host does: with batches, in the reply of a command or of the
// waiting pull.
import bridgeSource from "../../../../src/host/bridge/scripts/bridge.js?raw";
import pathEventSource from "../../../../src/host/bridge/scripts/path_event.js?raw";
import windowDragSource from "../../../../src/host/bridge/scripts/window_drag.js?raw";
import openLinksSource from "../../../../src/host/bridge/scripts/open_links.js?raw";

export const KEY = "00112233445566778899aabbccddeeff";
export const FOLLOW_UP_ORIGIN = "kinlume-ipc://localhost";

/** A message as the page posts it to the host. */
export interface Posted {
  cmd: string;
  callback: number;
  error: number;
  payload: Record<string, unknown>;
  options: unknown;
  key: string;
}

/** The injected bridge as the host sees it. */
export interface InjectedBridge {
  invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown>;
  registerCallback(callback: (value: unknown) => void, once: boolean): number;
  unregisterCallback(id: number): void;
  createChannel(onmessage?: ((message: unknown) => void) | null): {
    id: number;
    onmessage: ((message: unknown) => void) | null;
    toJSON(): string;
  };
  path: { sep: string; delimiter: string };
  event: {
    listen(event: string, handler: (value: unknown) => void, target?: unknown): Promise<number>;
    unregisterListener(event: string, eventId: number): Promise<unknown>;
  };
}

/** One item of a batch: a value for a callback, or a large channel message to fetch. */
export type Delivery = { id: number; value: unknown } | { id: number; fetch: number };

function run(source: string, config: unknown): void {
  // Indirect eval: global scope, exactly as a document-start script runs.
  const fn = (0, eval)(`(${source}\n)`) as (config: unknown) => void;
  fn(config);
}

/** A reply the host holds back until the test answers it. */
interface Held {
  reply: Promise<unknown>;
  answer(batch: unknown): void;
  answered: boolean;
}

function hold(): Held {
  let answer!: (batch: unknown) => void;
  const reply = new Promise<unknown>((resolve) => (answer = resolve));
  return { reply, answer, answered: false };
}

// Answers a held reply, then waits until the bridge has taken it: the bridge's own
// reaction to the reply was attached first, so it runs before this await returns.
async function settle(held: Held | undefined, batch: unknown): Promise<void> {
  if (held === undefined || held.answered) throw new Error("no reply is waiting for this answer");
  held.answered = true;
  held.answer(batch);
  await held.reply;
}

export interface FakeHost {
  posted: Posted[];
  /** Every pull message the bridge has posted, answered or not. */
  pulls: readonly unknown[];
  bridge: InjectedBridge;
  /**
   * Answers the oldest waiting pull with `batch` (any reply, as the host would send it)
   * and returns once the bridge has handled it and, for a batch, pulled again.
   */
  answerPull(batch: unknown): Promise<void>;
  /** Sends deliveries as one batch through the waiting pull. */
  deliverBatch(items: Delivery[]): Promise<void>;
  deliver(id: number, value: unknown): Promise<void>;
  /** Answers a posted command in its own reply, through its resolve or reject callback. */
  resolve(message: Posted, value: unknown): Promise<void>;
  reject(message: Posted, error: unknown): Promise<void>;
  take(): Posted[];
}

/**
 * Installs the fake message handler and evaluates the chosen scripts. The bridge script
 * may be evaluated again (it replaces the bridge object); the others add listeners to
 * the window, so a test file loads them once.
 */
export function installHost(scripts: { pathEvent?: boolean; windowDrag?: boolean; openLinks?: boolean } = {}): FakeHost {
  const posted: Posted[] = [];
  const pulls: Held[] = [];
  const replies = new Map<Posted, Held>();
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      kinlume: {
        // Reply-capable, as the host registers it: both a pull and a command wait for
        // the test to answer them.
        postMessage(text: unknown): Promise<unknown> {
          if (typeof text !== "string") throw new Error("the page must post text");
          const message = JSON.parse(text) as Posted & { pull?: boolean };
          const held = hold();
          if (message.pull === true) {
            if (message.key !== KEY) throw new Error("a pull without the key");
            pulls.push(held);
          } else {
            posted.push(message);
            replies.set(message, held);
          }
          return held.reply;
        },
      },
    },
  };
  run(bridgeSource, { key: KEY, handler: "kinlume", followUpOrigin: FOLLOW_UP_ORIGIN });
  if (scripts.pathEvent) run(pathEventSource, { sep: "/", delimiter: ":" });
  if (scripts.windowDrag) run(windowDragSource, {});
  if (scripts.openLinks) run(openLinksSource, {});
  const bridge = (window as unknown as { __HOST_BRIDGE__: InjectedBridge }).__HOST_BRIDGE__;
  const answerPull = (batch: unknown) => settle(pulls.find((pull) => !pull.answered), batch);
  const deliverBatch = (items: Delivery[]) => answerPull(JSON.stringify(items));
  return {
    posted,
    pulls,
    bridge,
    answerPull,
    deliverBatch,
    deliver: (id, value) => deliverBatch([{ id, value }]),
    resolve: (message, value) => settle(replies.get(message), JSON.stringify([{ id: message.callback, value }])),
    reject: (message, error) => settle(replies.get(message), JSON.stringify([{ id: message.error, value: error }])),
    take: () => posted.splice(0, posted.length),
  };
}

export function removeHost(): void {
  delete (window as unknown as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__;
  delete (window as unknown as { webkit?: unknown }).webkit;
}
