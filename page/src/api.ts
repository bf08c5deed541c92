// Client of the Kinlume server's REST API. The page talks to the server directly
// (not through the host): JSON over HTTPS with a bearer token.

// Records as the server sends them; field names are the server's own.

export interface SessionUser {
  id: number;
  name: string;
  email: string;
}

export interface SessionFamily {
  id: number;
  name: string;
  member_role: string;
}

export interface Session {
  token: string;
  user: SessionUser;
  family: SessionFamily;
}

export interface Device {
  id: number;
  name: string;
  child_name: string | null;
  os: string;
  status: string;
  last_seen_at: string;
}

export interface GameRule {
  id: number;
  target_type: string;
  target_value: string;
  action: string;
  priority_owner_role: string;
}

export interface ExtensionRule {
  id: number;
  extension: string;
  action: string;
  priority_owner_role: string;
}

export interface Schedule {
  id: number;
  weekday: number;
  start_time: string;
  end_time: string;
  mode: string;
  priority_owner_role: string;
}

export interface AuditEvent {
  id: number;
  event_type: string;
  message: string;
  device_name?: string;
  actor_name?: string;
  created_at: string;
}

export interface PairingCode {
  code: string;
}

export type CommandType =
  | "sync_rules"
  | "lock_games_now"
  | "install_approved_game"
  | "install_agent_update"
  | "show_message";

// Answers of the operations. A success answer whose body is empty or not JSON
// reads as {}, so every field is optional: callers check before they use it.
export type SessionAnswer = Partial<Session>;
export interface DevicesAnswer {
  devices?: Device[];
}
export interface GameRulesAnswer {
  game_rules?: GameRule[];
}
export interface ExtensionRulesAnswer {
  extension_rules?: ExtensionRule[];
}
export interface SchedulesAnswer {
  schedules?: Schedule[];
}
export interface AuditAnswer {
  events?: AuditEvent[];
}
export interface GameRuleAnswer {
  game_rule?: GameRule;
}
export interface ExtensionRuleAnswer {
  extension_rule?: ExtensionRule;
}
export interface PairingCodeAnswer {
  pairing_code?: PairingCode;
}

// ---- Base URL ---------------------------------------------------------------

const SERVICE_API_URL = "https://api.kinlume.app/api";
const API_URL_KEY = "kn_api_url";

// A test build points the page at a local server through VITE_KINLUME_API_URL;
// an empty or missing value keeps the service's own address.
function defaultApiUrl(): string {
  const configured: unknown = import.meta.env.VITE_KINLUME_API_URL;
  if (typeof configured === "string" && configured.trim() !== "") {
    return configured.trim();
  }
  return SERVICE_API_URL;
}

export const DEFAULT_API_URL: string = defaultApiUrl();

export function normalizeApiUrl(text: string): string {
  const trimmed = text.trim().replace(/\/+$/, "");
  if (trimmed === "") {
    return DEFAULT_API_URL;
  }
  if (trimmed.endsWith("/api")) {
    return trimmed;
  }
  return `${trimmed}/api`;
}

export function currentApiUrl(): string {
  return normalizeApiUrl(localStorage.getItem(API_URL_KEY) ?? DEFAULT_API_URL);
}

export function saveApiUrl(text: string): string {
  const url = normalizeApiUrl(text);
  localStorage.setItem(API_URL_KEY, url);
  return url;
}

// ---- Address check before sign-in -------------------------------------------

export type ApiUrlCheck = { ok: true; url: string } | { ok: false; message: string };

export const API_URL_SCHEME_MESSAGE = "Адрес сервера должен начинаться с https://";
export const API_URL_INVALID_MESSAGE = "Адрес сервера указан неверно";

const EXPLICIT_SCHEME = /^[a-z][a-z\d+.-]*:\/\//i;
// "mailto:x", "javascript:x", "https:host" - but not "localhost:8443", a host and port.
const BARE_SCHEME = /^[a-z][a-z\d+.-]*:(?!\d)/i;
const LOOPBACK_V4 = /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;

function isLoopbackHost(hostname: string): boolean {
  // The URL parser has already lower-cased the name and put IP addresses in
  // canonical form ("127.1" -> "127.0.0.1", "[0::1]" -> "[::1]").
  return hostname === "localhost" || hostname === "[::1]" || LOOPBACK_V4.test(hostname);
}

// The sign-in form sends the password and every later request sends the
// session token, so the address must not let either travel in the clear:
// https everywhere, plain http only to this computer (a local test server).
// Text without a scheme would otherwise become a path on the page's own origin.
export function checkApiUrl(text: string): ApiUrlCheck {
  let url = normalizeApiUrl(text);
  if (url.startsWith("/") || url.startsWith("\\")) {
    return { ok: false, message: API_URL_INVALID_MESSAGE };
  }
  if (!EXPLICIT_SCHEME.test(url)) {
    const bare = BARE_SCHEME.exec(url);
    if (bare) {
      // "https:/host" is a mistyped https address; "ftp:x" is another scheme.
      const web = /^https?:$/i.test(bare[0]);
      return { ok: false, message: web ? API_URL_INVALID_MESSAGE : API_URL_SCHEME_MESSAGE };
    }
    url = `https://${url}`;
  }

  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return { ok: false, message: API_URL_INVALID_MESSAGE };
  }
  if (parsed.protocol !== "https:" && parsed.protocol !== "http:") {
    return { ok: false, message: API_URL_SCHEME_MESSAGE };
  }
  // Credentials in the address would be stored in the clear, and fetch refuses them anyway.
  if (parsed.username !== "" || parsed.password !== "" || parsed.hostname === "") {
    return { ok: false, message: API_URL_INVALID_MESSAGE };
  }
  if (parsed.protocol === "http:" && !isLoopbackHost(parsed.hostname)) {
    return { ok: false, message: API_URL_SCHEME_MESSAGE };
  }
  return { ok: true, url };
}

// ---- Requests ---------------------------------------------------------------

export interface RequestOptions {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
}

export class RequestError extends Error {
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.name = "RequestError";
    this.status = status;
  }
}

const FALLBACK_ERROR_MESSAGE = "Request failed.";

export const NO_CONNECTION_MESSAGE = "Нет связи с сервером";

/**
 * No answer at all: no network, a refused connection, a failed TLS handshake or a refused cross-origin request.
 * fetch and reading the body report all of these, and only these, as a TypeError whose text is the engine's own
 * and English ("Load failed", "Failed to fetch"); the parent reads one Russian sentence instead. The engine's
 * error stays as `cause`.
 */
async function answered<T>(step: () => Promise<T>): Promise<T> {
  try {
    return await step();
  } catch (error) {
    throw error instanceof TypeError ? new Error(NO_CONNECTION_MESSAGE, { cause: error }) : error;
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

// Anything that is not a JSON object or array (empty body, HTML, bare null or
// number) reads as {}, so field lookups on the answer never throw.
function parseBody(text: string): Record<string, unknown> {
  if (text === "") {
    return {};
  }
  try {
    const parsed: unknown = JSON.parse(text);
    return isObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

function errorMessage(body: Record<string, unknown>): string {
  const error = body.error;
  if (isObject(error) && typeof error.message === "string") {
    return error.message;
  }
  return FALLBACK_ERROR_MESSAGE;
}

function mergeHeaders(
  token: string | undefined,
  own: Record<string, string> | undefined,
): Record<string, string> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) {
    headers.Authorization = `Bearer ${token}`;
  }
  for (const [name, value] of Object.entries(own ?? {})) {
    // Header names are case-insensitive: a caller's header replaces ours
    // rather than being sent beside it.
    for (const existing of Object.keys(headers)) {
      if (existing.toLowerCase() === name.toLowerCase()) {
        delete headers[existing];
      }
    }
    headers[name] = value;
  }
  return headers;
}

// A request that gets no answer fails with "Нет связи с сервером"; an answer with a
// non-success status becomes a RequestError.
export async function request<T = Record<string, unknown>>(
  path: string,
  options: RequestOptions = {},
  token?: string,
): Promise<T> {
  const init: RequestInit = {
    method: options.method ?? "GET",
    headers: mergeHeaders(token, options.headers),
  };
  if (options.body !== undefined) {
    init.body = options.body;
  }
  const url = currentApiUrl() + path;
  const response = await answered(() => fetch(url, init));
  const body = parseBody(await answered(() => response.text()));
  if (response.status < 200 || response.status > 299) {
    throw new RequestError(errorMessage(body), response.status);
  }
  return body as T;
}

function post<T>(path: string, body: unknown, token?: string): Promise<T> {
  return request<T>(path, { method: "POST", body: JSON.stringify(body) }, token);
}

export const api = {
  login(email: string, password: string): Promise<SessionAnswer> {
    return post("/auth/login", { email, password });
  },

  bootstrap(
    email: string,
    password: string,
    name: string,
    familyName: string,
  ): Promise<SessionAnswer> {
    return post("/auth/bootstrap", { email, password, name, family_name: familyName });
  },

  devices(token: string): Promise<DevicesAnswer> {
    return request("/devices", {}, token);
  },

  gameRules(token: string): Promise<GameRulesAnswer> {
    return request("/rules/games", {}, token);
  },

  extensionRules(token: string): Promise<ExtensionRulesAnswer> {
    return request("/rules/extensions", {}, token);
  },

  schedules(token: string): Promise<SchedulesAnswer> {
    return request("/rules/schedules", {}, token);
  },

  audit(token: string): Promise<AuditAnswer> {
    return request("/audit-log?limit=100", {}, token);
  },

  createGameRule(token: string, value: string): Promise<GameRuleAnswer> {
    return post(
      "/rules/games",
      { target_type: "process_name", target_value: value, action: "block" },
      token,
    );
  },

  createExtensionRule(token: string, extension: string): Promise<ExtensionRuleAnswer> {
    return post("/rules/extensions", { extension, action: "quarantine" }, token);
  },

  createPairingCode(token: string): Promise<PairingCodeAnswer> {
    return post("/devices/pairing-code", {}, token);
  },

  queueCommand(
    token: string,
    deviceId: number,
    commandType: CommandType | (string & {}),
    payload?: Record<string, unknown> | null,
  ): Promise<Record<string, unknown>> {
    // The id comes from the server's device list; encoding keeps a value that
    // is not a plain number from reaching another path.
    return post(
      `/devices/${encodeURIComponent(String(deviceId))}/commands`,
      { command_type: commandType, payload: payload ?? {} },
      token,
    );
  },
};
