import { describe, expect, it } from "vitest";
import {
  NO_CHILD_LABEL,
  NO_DEVICE_LABEL,
  actionLabel,
  modeLabel,
  roleLabel,
  statusLabel,
  targetTypeLabel,
  weekdayLabel,
} from "./labels";

describe("label maps", () => {
  it("turn every known value into its word and everything else into the fallback", () => {
    const cases: [string, (value: unknown) => string, unknown, string][] = [
      ["weekday", weekdayLabel, 0, "Воскресенье"],
      ["weekday", weekdayLabel, 1, "Понедельник"],
      ["weekday", weekdayLabel, 2, "Вторник"],
      ["weekday", weekdayLabel, 3, "Среда"],
      ["weekday", weekdayLabel, 4, "Четверг"],
      ["weekday", weekdayLabel, 5, "Пятница"],
      ["weekday", weekdayLabel, 6, "Суббота"],
      ["weekday", weekdayLabel, 7, "День"],
      ["weekday", weekdayLabel, -1, "День"],
      ["weekday", weekdayLabel, 1.5, "День"],
      ["weekday", weekdayLabel, Number.NaN, "День"],
      ["weekday", weekdayLabel, "1", "День"],
      ["weekday", weekdayLabel, "length", "День"],
      ["weekday", weekdayLabel, null, "День"],
      ["weekday", weekdayLabel, undefined, "День"],

      ["role", roleLabel, "organizer", "организатор"],
      ["role", roleLabel, "parent", "родитель"],
      ["role", roleLabel, "admin", "родитель"],
      ["role", roleLabel, "Organizer", "родитель"],
      ["role", roleLabel, undefined, "родитель"],

      ["status", statusLabel, "online", "онлайн"],
      ["status", statusLabel, "offline", "офлайн"],
      ["status", statusLabel, "blocked", "неизвестно"],
      ["status", statusLabel, "ONLINE", "неизвестно"],
      ["status", statusLabel, "constructor", "неизвестно"],
      ["status", statusLabel, null, "неизвестно"],
      ["status", statusLabel, undefined, "неизвестно"],

      ["target type", targetTypeLabel, "process_name", "имя процесса"],
      ["target type", targetTypeLabel, "exe_path", "путь к EXE"],
      ["target type", targetTypeLabel, "launcher", "лаунчер"],
      ["target type", targetTypeLabel, "window_title_keyword", "заголовок окна"],
      ["target type", targetTypeLabel, "hash", "hash"],
      ["target type", targetTypeLabel, "", ""],
      ["target type", targetTypeLabel, "toString", "toString"],
      ["target type", targetTypeLabel, "__proto__", "__proto__"],
      ["target type", targetTypeLabel, undefined, ""],

      ["action", actionLabel, "block", "запретить"],
      ["action", actionLabel, "delete", "удалить"],
      ["action", actionLabel, "quarantine", "карантин"],
      ["action", actionLabel, "log_only", "только журнал"],
      ["action", actionLabel, "encrypt", "encrypt"],
      ["action", actionLabel, "hasOwnProperty", "hasOwnProperty"],
      ["action", actionLabel, null, ""],

      ["mode", modeLabel, "allow_games", "разрешено"],
      ["mode", modeLabel, "block_games", "закрыто"],
      ["mode", modeLabel, "", "закрыто"],
      ["mode", modeLabel, undefined, "закрыто"],
    ];
    for (const [map, label, value, expected] of cases) {
      expect(label(value), `${map} ${String(value)}`).toBe(expected);
    }
  });

  it("have the fixed fallbacks for a missing child and a missing device", () => {
    expect([NO_CHILD_LABEL, NO_DEVICE_LABEL]).toEqual(["Не назначено", "Нет устройства"]);
  });
});
