import { describe, expect, it } from "vitest";
import {
  actionLabel,
  deviceName,
  modeLabel,
  roleLabel,
  shownText,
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

      // A value that is neither text nor a number counts as missing; a number shows as its digits.
      ["target type", targetTypeLabel, { process_name: 1 }, ""],
      ["target type", targetTypeLabel, ["process_name"], ""],
      ["target type", targetTypeLabel, 7, "7"],
      ["action", actionLabel, { toString: "x" }, ""],
      ["action", actionLabel, true, ""],
      ["status", statusLabel, { online: true }, "неизвестно"],
      ["role", roleLabel, ["organizer"], "родитель"],
      ["mode", modeLabel, ["allow_games"], "закрыто"],
      ["weekday", weekdayLabel, [1], "День"],
    ];
    for (const [map, label, value, expected] of cases) {
      expect(label(value), `${map} ${JSON.stringify(value)}`).toBe(expected);
    }
  });
});

describe("shownText", () => {
  it("passes text and numbers, and gives nothing for every other value", () => {
    const cases: [unknown, string | undefined][] = [
      ["Планшет", "Планшет"],
      ["", ""],
      [0, "0"],
      [-1.5, "-1.5"],
      [undefined, undefined],
      [null, undefined],
      [true, undefined],
      [false, undefined],
      [{ ru: "ПК" }, undefined],
      [{ toString: "x" }, undefined],
      [[], undefined],
      [["ПК"], undefined],
    ];
    for (const [value, expected] of cases) {
      expect(shownText(value), JSON.stringify(value)).toBe(expected);
    }
  });
});

describe("device names", () => {
  it.each<[string, unknown, unknown, string]>([
    ["a name", 3, "Планшет", "Планшет"],
    ["a name with spaces around it, as it comes", 3, " ПК ", " ПК "],
    ["no name", 3, undefined, "Устройство 3"],
    ["a null name", 12, null, "Устройство 12"],
    ["an empty name", 3, "", "Устройство 3"],
    ["a blank name", 3, "  ", "Устройство 3"],
    ["a number as name", 3, 5, "Устройство 3"],
    ["an object as name", 901, { ru: "ПК" }, "Устройство 901"],
    ["a text id", "a-1", null, "Устройство a-1"],
    ["an id that is no value", { toString: "x" }, null, "Устройство"],
  ])("%s", (_case, id, name, expected) => {
    expect(deviceName({ id, name })).toBe(expected);
  });
});
