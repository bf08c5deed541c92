// Loads the host's document-start scripts (the real files the host embeds) into the
// test's window, the way the host does: each file is a function expression called with
// its configuration. The host's message handler is a fake that records what is posted.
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

/** The injected bridge as the host sees it, with its internal entry points. */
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
  __deliver(id: number, value: unknown): void;
  __fetch(id: number, dataId: number): Promise<void>;
}

function run(source: string, config: unknown): void {
  // Indirect eval: global scope, exactly as a document-start script runs.
  const fn = (0, eval)(`(${source}\n)`) as (config: unknown) => void;
  fn(config);
}

export interface FakeHost {
  posted: Posted[];
  /** The replies the bridge's pull messages wait for, oldest first. */
  pulls: Array<(batch: unknown) => void>;
  bridge: InjectedBridge;
  /** Answers a posted command through its resolve or reject callback. */
  resolve(message: Posted, value: unknown): void;
  reject(message: Posted, error: unknown): void;
  take(): Posted[];
}

/**
 * Installs the fake message handler and evaluates the chosen scripts. The bridge script
 * may be evaluated again (it replaces the bridge object); the others add listeners to
 * the window, so a test file loads them once.
 */
export function installHost(scripts: { pathEvent?: boolean; windowDrag?: boolean; openLinks?: boolean } = {}): FakeHost {
  const posted: Posted[] = [];
  const pulls: Array<(batch: unknown) => void> = [];
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      kinlume: {
        // Reply-capable, as the host registers it: a pull waits for the test to answer
        // it; a command is acknowledged with an empty batch.
        postMessage(text: unknown): Promise<unknown> {
          if (typeof text !== "string") throw new Error("the page must post text");
          const message = JSON.parse(text) as Posted & { pull?: boolean };
          if (message.pull === true) {
            if (message.key !== KEY) throw new Error("a pull without the key");
            return new Promise((resolve) => pulls.push(resolve));
          }
          posted.push(message);
          return Promise.resolve("[]");
        },
      },
    },
  };
  run(bridgeSource, { key: KEY, handler: "kinlume", followUpOrigin: FOLLOW_UP_ORIGIN });
  if (scripts.pathEvent) run(pathEventSource, { sep: "/", delimiter: ":" });
  if (scripts.windowDrag) run(windowDragSource, {});
  if (scripts.openLinks) run(openLinksSource, {});
  const bridge = (window as unknown as { __HOST_BRIDGE__: InjectedBridge }).__HOST_BRIDGE__;
  return {
    posted,
    pulls,
    bridge,
    resolve: (message, value) => bridge.__deliver(message.callback, value),
    reject: (message, error) => bridge.__deliver(message.error, error),
    take: () => posted.splice(0, posted.length),
  };
}

export function removeHost(): void {
  delete (window as unknown as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__;
  delete (window as unknown as { webkit?: unknown }).webkit;
}
