import type { Session } from "../api";
import { DEMO_SESSION } from "../demo";

export const SESSION_KEY = "kn_session";

/**
 * A token that the server issued. Flows reach the server only in the branch where `isServerToken` has told a
 * real session from demo mode, and the compiler holds them to it: outside that branch the token may be absent.
 * (A brand rather than plain `string`, so that the other branch still reads as "any token", the demo one too.)
 */
export type ServerToken = string & { readonly __issuedByServer: unique symbol };

/** Demo mode is recognised only by the token: none at all, or the demo session's own. */
export function isServerToken(token: string | undefined): token is ServerToken {
  return token !== undefined && token !== "" && token !== DEMO_SESSION.token;
}

/**
 * The console shows `family.name` and sends `token` with every request, so a record without either would
 * leave a blank shell or an unauthenticated console; such a record is never taken as a session.
 */
export function isSession(value: unknown): value is Session {
  if (typeof value !== "object" || value === null) return false;
  const record = value as { token?: unknown; family?: unknown };
  if (typeof record.token !== "string" || record.token === "") return false;
  if (typeof record.family !== "object" || record.family === null) return false;
  return typeof (record.family as { name?: unknown }).name === "string";
}

/** The saved session, or null; a saved text that is not a usable session is removed so it cannot come back. */
export function readStoredSession(storage: Storage = window.localStorage): Session | null {
  const text = storage.getItem(SESSION_KEY);
  if (text === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = undefined;
  }
  if (isSession(parsed)) return parsed;
  storage.removeItem(SESSION_KEY);
  return null;
}

export function storeSession(session: Session, storage: Storage = window.localStorage): void {
  storage.setItem(SESSION_KEY, JSON.stringify(session));
}

export function forgetSession(storage: Storage = window.localStorage): void {
  storage.removeItem(SESSION_KEY);
}
