// Russian words for the server's values. Unexpected values never fail a
// screen: every map has a fixed fallback.

export const NO_CHILD_LABEL = "Не назначено";
export const NO_DEVICE_LABEL = "Нет устройства";

const WEEKDAYS = [
  "Воскресенье",
  "Понедельник",
  "Вторник",
  "Среда",
  "Четверг",
  "Пятница",
  "Суббота",
] as const;

// Maps rather than object literals, so that a server value such as
// "constructor" or "__proto__" cannot pick up an inherited property.
const TARGET_TYPES = new Map<unknown, string>([
  ["process_name", "имя процесса"],
  ["exe_path", "путь к EXE"],
  ["launcher", "лаунчер"],
  ["window_title_keyword", "заголовок окна"],
]);

const ACTIONS = new Map<unknown, string>([
  ["block", "запретить"],
  ["delete", "удалить"],
  ["quarantine", "карантин"],
  ["log_only", "только журнал"],
]);

const STATUSES = new Map<unknown, string>([
  ["online", "онлайн"],
  ["offline", "офлайн"],
]);

/**
 * A server value as the screens show it: a text as it comes, a number as its digits. Anything else (an object,
 * an array, a boolean, null) counts as missing, so it takes the same fallback as an absent field: rendering an
 * object would blank the whole page, and turning it into text can throw (`{"toString": "x"}`).
 */
export function shownText(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number") return String(value);
  return undefined;
}

/**
 * A device as the parent sees it named: its name, or "Устройство {id}" when the name is missing, not a text or
 * blank, so that a listed device is never taken for no device and its choice button always has a name.
 */
export function deviceName(device: { id?: unknown; name?: unknown }): string {
  const name = device.name;
  if (typeof name === "string" && name.trim() !== "") return name;
  return `Устройство ${shownText(device.id) ?? ""}`.trimEnd();
}

export function weekdayLabel(weekday: unknown): string {
  if (typeof weekday === "number" && Number.isInteger(weekday) && weekday >= 0 && weekday <= 6) {
    return WEEKDAYS[weekday] ?? "День";
  }
  return "День";
}

export function roleLabel(role: unknown): string {
  return role === "organizer" ? "организатор" : "родитель";
}

export function statusLabel(status: unknown): string {
  return STATUSES.get(status) ?? "неизвестно";
}

export function targetTypeLabel(targetType: unknown): string {
  return TARGET_TYPES.get(targetType) ?? shownText(targetType) ?? "";
}

export function actionLabel(action: unknown): string {
  return ACTIONS.get(action) ?? shownText(action) ?? "";
}

export function modeLabel(mode: unknown): string {
  return mode === "allow_games" ? "разрешено" : "закрыто";
}
