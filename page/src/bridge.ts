// The page's client of the host bridge: commands, channels, the update client and the
// process commands. The host installs `__HOST_BRIDGE__` before this page's script runs;
// outside the host (a plain browser, the dev server) it is absent.
//
// A command that the host refuses or that fails in the host rejects with the host's
// value unchanged, which is a plain text, never an Error object: the console tells the
// two apart.

/** The host's side of a channel: one callback id with an ordering buffer. */
interface HostChannel {
  readonly id: number;
  onmessage: ((message: unknown) => void) | null;
  toJSON(): string;
}

interface HostBridge {
  invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown>;
  registerCallback(callback: (value: unknown) => void, once: boolean): number;
  unregisterCallback(id: number): void;
  createChannel?(onmessage?: (message: unknown) => void): HostChannel;
}

function hostBridge(): HostBridge | undefined {
  if (typeof window === "undefined") return undefined;
  return (window as unknown as { __HOST_BRIDGE__?: HostBridge }).__HOST_BRIDGE__;
}

function requireHost(): HostBridge {
  const host = hostBridge();
  if (!host) throw new Error("The page is not running inside the Kinlume host");
  return host;
}

/** True when the page runs inside the host (the bridge object is present). */
export function isInHost(): boolean {
  return hostBridge() !== undefined;
}

export type HeaderPairs = Array<[string, string]>;
export type HeadersLike = HeaderPairs | Record<string, string> | Headers;

export interface InvokeOptions {
  /** Extra transport headers. */
  headers?: HeadersLike;
}

/** Headers travel as [name, value] pairs, in the order given. */
function headerPairs(headers: HeadersLike): HeaderPairs {
  if (Array.isArray(headers)) return headers.map(([name, value]) => [name, value]);
  if (typeof Headers !== "undefined" && headers instanceof Headers) return Array.from(headers.entries());
  return Object.entries(headers as Record<string, string>);
}

/**
 * Sends `plugin:<service>|<command>` with its arguments. Resolves with the host's result,
 * rejects with the host's error value as it came (a plain text).
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}, options?: InvokeOptions): Promise<T> {
  let host: HostBridge;
  try {
    host = requireHost();
  } catch (error) {
    return Promise.reject(error);
  }
  const transport = options?.headers === undefined ? options : { ...options, headers: headerPairs(options.headers) };
  return host.invoke(cmd, args, transport) as Promise<T>;
}

/**
 * A channel for a command's progress messages. Messages reach `onmessage` in the order the
 * host sent them, whatever order they arrive in; without a handler they are dropped.
 * In arguments it is written as "__CHANNEL__:" + id.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    const host = requireHost();
    if (typeof host.createChannel !== "function") throw new Error("The host bridge offers no channels");
    const channel = host.createChannel((message) => this.#onmessage(message as T));
    this.id = channel.id;
    if (onmessage) this.#onmessage = onmessage;
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

// ---------------------------------------------------------------------------------------
// Update client

/** One message of a download's progress channel. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface CheckOptions {
  headers?: HeadersLike;
  /** Milliseconds for each whole request. */
  timeout?: number;
  proxy?: string;
  target?: string;
  allowDowngrades?: boolean;
}

export interface DownloadOptions {
  headers?: HeadersLike;
  /** Milliseconds for the whole download. */
  timeout?: number;
}

/** What the host answers to a check that found a newer version. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson: unknown;
}

function withHeaders<O extends { headers?: HeadersLike }>(options: O | undefined): Record<string, unknown> {
  if (!options) return {};
  const args: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(options)) {
    if (value === undefined) continue;
    args[key] = key === "headers" ? headerPairs(value as HeadersLike) : value;
  }
  return args;
}

/** A pending update held by the host under `rid`. */
export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: unknown;
  #bytesRid: number | null = null;

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date ?? null;
    this.body = metadata.body ?? null;
    this.rawJson = metadata.rawJson;
  }

  /** Downloads and verifies the package; the host keeps it for `install`. */
  async download(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    const bytesRid = await invoke<number>("plugin:updater|download", {
      ...withHeaders(options),
      onEvent: channel,
      rid: this.rid,
    });
    const previous = this.#bytesRid;
    this.#bytesRid = bytesRid;
    if (previous !== null) await invoke("plugin:resources|close", { rid: previous }).catch(() => undefined);
  }

  /** Installs a downloaded package: the one of the last `download`, or the handle given. */
  async install(bytesRid?: number): Promise<void> {
    const bytes = bytesRid ?? this.#bytesRid;
    if (bytes === null) throw new Error("Nothing downloaded to install: call download() first");
    await invoke("plugin:updater|install", { updateRid: this.rid, bytesRid: bytes });
  }

  /** Downloads, verifies and installs in one command. */
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent);
    await invoke("plugin:updater|download_and_install", {
      ...withHeaders(options),
      onEvent: channel,
      rid: this.rid,
    });
  }

  /** Releases the update, and a downloaded package, in the host. */
  async close(): Promise<void> {
    if (this.#bytesRid !== null) {
      const bytes = this.#bytesRid;
      this.#bytesRid = null;
      await invoke("plugin:resources|close", { rid: bytes });
    }
    await invoke("plugin:resources|close", { rid: this.rid });
  }
}

/** Asks the update endpoint for a newer version: null when there is none. */
export async function check(options?: CheckOptions): Promise<Update | null> {
  const metadata = await invoke<UpdateMetadata | null>("plugin:updater|check", withHeaders(options));
  return metadata ? new Update(metadata) : null;
}

// ---------------------------------------------------------------------------------------
// Process

/** Restarts the program; the promise never settles, the page goes away with the process. */
export function restart(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}

/** Ends the program with `code`. */
export function exit(code: number): Promise<void> {
  return invoke<void>("plugin:process|exit", { code });
}
