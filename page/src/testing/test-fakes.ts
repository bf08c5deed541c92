// Test doubles shared by the console's tests: a fake server behind `fetch`, and deferred answers.
import { vi } from "vitest";

export interface Reply {
  status?: number;
  /** Sent as JSON; ignored when `raw` is given. */
  body?: unknown;
  raw?: string;
}

export interface Call {
  method: string;
  /** The path after the API base, with its query. */
  path: string;
  url: string;
  headers: Record<string, string>;
  body: string | undefined;
}

/** A reply, a function making one, or a promise of one; a rejected promise is a network failure. */
export type Route = Reply | ((call: Call) => Reply | Promise<Reply>);

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((fulfil, refuse) => {
    resolve = fulfil;
    reject = refuse;
  });
  return { promise, resolve, reject };
}

/** Installs a fake `fetch` answering "METHOD /path" routes; an unknown route answers 404. */
export function fakeServer(routes: Record<string, Route>) {
  const calls: Call[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    const parsed = new URL(url);
    const path = parsed.pathname.replace(/^\/api(?=\/)/, "") + parsed.search;
    const call: Call = {
      method: init.method ?? "GET",
      path,
      url,
      headers: { ...(init.headers as Record<string, string> | undefined) },
      body: typeof init.body === "string" ? init.body : undefined,
    };
    calls.push(call);
    const route = routes[`${call.method} ${call.path}`];
    const reply: Reply =
      route === undefined ? { status: 404, body: { error: { message: "Нет такого пути" } } }
      : typeof route === "function" ? await route(call)
      : route;
    const text = reply.raw ?? (reply.body === undefined ? "" : JSON.stringify(reply.body));
    return new Response(text, { status: reply.status ?? 200 });
  });
  vi.stubGlobal("fetch", fetchMock);
  return { calls, fetchMock };
}

/** The five reads of a synchronisation, answering the given lists. */
export function syncRoutes(lists: {
  devices?: unknown;
  game_rules?: unknown;
  extension_rules?: unknown;
  schedules?: unknown;
  events?: unknown;
}): Record<string, Route> {
  return {
    "GET /devices": { body: { devices: lists.devices ?? [] } },
    "GET /rules/games": { body: { game_rules: lists.game_rules ?? [] } },
    "GET /rules/extensions": { body: { extension_rules: lists.extension_rules ?? [] } },
    "GET /rules/schedules": { body: { schedules: lists.schedules ?? [] } },
    "GET /audit-log?limit=100": { body: { events: lists.events ?? [] } },
  };
}
