import type { AuditEvent, Device, ExtensionRule, GameRule, Schedule } from "../api";
import { demoLists } from "../demo";
import { isServerToken } from "./session";
import type { Outcome } from "./sessionEra";

export interface Lists {
  devices: Device[];
  gameRules: GameRule[];
  extensionRules: ExtensionRule[];
  schedules: Schedule[];
  auditEvents: AuditEvent[];
}

/**
 * The lists a session starts from: the sample family while signed out and in demo mode; nothing at all under a
 * real session, whose lists come only from a synchronisation (or the kept lists of its family's last one). A
 * sample device, rule or event is therefore never shown as a real family's, and never becomes the target of a
 * remote command.
 */
export function startingLists(token: string | undefined): Lists {
  if (!isServerToken(token)) return demoLists();
  return { devices: [], gameRules: [], extensionRules: [], schedules: [], auditEvents: [] };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The array under `field` of a server answer, or null when the answer lacks it or holds something that is not
 * a record: a list entry is rendered field by field, and a null or a number there would break the whole screen.
 */
function arrayField<T>(answer: unknown, field: string): T[] | null {
  if (!isRecord(answer)) return null;
  const value = answer[field];
  if (!Array.isArray(value) || !value.every(isRecord)) return null;
  return value as T[];
}

/** The record under `field` of a server answer, or null when it is absent or not a record. */
function recordField<T>(answer: unknown, field: string): T | null {
  if (!isRecord(answer)) return null;
  const value = answer[field];
  return isRecord(value) ? (value as T) : null;
}

/** The record under `field` of a request's answer; null when the request failed, came late or lacks it. */
export function createdRecord<T>(outcome: Outcome<unknown> | null, field: string): T | null {
  return outcome?.ok ? recordField<T>(outcome.value, field) : null;
}

/** The five answers of a synchronisation as lists, or null when any of them lacks its array. */
export function listsFromAnswers(answers: readonly unknown[]): Lists | null {
  const [devices, gameRules, extensionRules, schedules, audit] = answers;
  const lists = {
    devices: arrayField<Device>(devices, "devices"),
    gameRules: arrayField<GameRule>(gameRules, "game_rules"),
    extensionRules: arrayField<ExtensionRule>(extensionRules, "extension_rules"),
    schedules: arrayField<Schedule>(schedules, "schedules"),
    auditEvents: arrayField<AuditEvent>(audit, "events"),
  };
  if (
    lists.devices === null ||
    lists.gameRules === null ||
    lists.extensionRules === null ||
    lists.schedules === null ||
    lists.auditEvents === null
  ) {
    return null;
  }
  return {
    devices: lists.devices,
    gameRules: lists.gameRules,
    extensionRules: lists.extensionRules,
    schedules: lists.schedules,
    auditEvents: lists.auditEvents,
  };
}
