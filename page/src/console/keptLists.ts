import { currentApiUrl, type Session } from "../api";
import { listsFromAnswers, type Lists } from "./lists";

export const KEPT_LISTS_KEY = "kn_lists";

/** The lists of the last completed synchronisation, and when it completed (milliseconds since 1970). */
export interface KeptLists {
  lists: Lists;
  syncedAt: number;
}

/**
 * Whose lists these are: the family's id on the server in force. Family ids are only unique on one server, so
 * the address is part of it. A session without a usable family id has no owner, and nothing is kept for it:
 * its lists could not be told from another family's.
 */
export function listsOwner(session: Session | null): string | null {
  const id: unknown = session?.family.id;
  if (typeof id === "number" && Number.isFinite(id)) return `${currentApiUrl()} ${id}`;
  if (typeof id === "string" && id !== "") return `${currentApiUrl()} ${id}`;
  return null;
}

/**
 * The kept lists of `owner`, or null. A record of another family, or one that does not read back as five lists
 * and a time, is removed: no later session may see it.
 */
export function readKeptLists(owner: string | null, storage: Storage = window.localStorage): KeptLists | null {
  const text = storage.getItem(KEPT_LISTS_KEY);
  if (text === null) return null;
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    record = null;
  }
  const kept = owner === null ? null : keptFrom(record, owner);
  if (kept === null) storage.removeItem(KEPT_LISTS_KEY);
  return kept;
}

function keptFrom(record: unknown, owner: string): KeptLists | null {
  if (typeof record !== "object" || record === null) return null;
  const { owner: keptOwner, synced_at: syncedAt, lists } = record as Record<string, unknown>;
  if (keptOwner !== owner || typeof syncedAt !== "number" || !Number.isFinite(syncedAt)) return null;
  // Stored under the server's own field names, so they pass the same checks as an answer from the server.
  const checked = listsFromAnswers([lists, lists, lists, lists, lists]);
  return checked === null ? null : { lists: checked, syncedAt };
}

export function keepLists(owner: string | null, lists: Lists, syncedAt: number, storage: Storage = window.localStorage) {
  if (owner === null) {
    storage.removeItem(KEPT_LISTS_KEY);
    return;
  }
  const record = {
    owner,
    synced_at: syncedAt,
    lists: {
      devices: lists.devices,
      game_rules: lists.gameRules,
      extension_rules: lists.extensionRules,
      schedules: lists.schedules,
      events: lists.auditEvents,
    },
  };
  try {
    storage.setItem(KEPT_LISTS_KEY, JSON.stringify(record));
  } catch {
    // A full storage keeps the previous record, which still carries the time of its own synchronisation.
  }
}

export function forgetKeptLists(storage: Storage = window.localStorage): void {
  storage.removeItem(KEPT_LISTS_KEY);
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** DD.MM.YYYY HH:MM in the computer's local time. */
export function keptTime(syncedAt: number): string {
  const at = new Date(syncedAt);
  const date = `${twoDigits(at.getDate())}.${twoDigits(at.getMonth() + 1)}.${at.getFullYear()}`;
  return `${date} ${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`;
}
