import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Session } from "../api";
import { KEPT_LISTS_KEY, keepLists, keptTime, listsOwner, readKeptLists } from "./keptLists";
import type { Lists } from "./lists";
import { noticeText } from "./texts";

const LISTS: Lists = {
  devices: [{ id: 7, name: "Планшет", child_name: null, os: "Android", status: "online", last_seen_at: "" }],
  gameRules: [],
  extensionRules: [{ id: 1, extension: ".bat", action: "delete", priority_owner_role: "parent" }],
  schedules: [],
  auditEvents: [],
};

const session = (id: unknown) => ({ token: "t", family: { id, name: "Ивановы" } }) as unknown as Session;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("kn_api_url", "https://kin.example.net/api");
});
afterEach(() => localStorage.clear());

describe("the owner of kept lists", () => {
  it.each<[string, unknown, string | null]>([
    ["a numeric family id", 4, "https://kin.example.net/api 4"],
    ["a text family id", "f-4", "https://kin.example.net/api f-4"],
    ["no family id", undefined, null],
    ["an empty text id", "", null],
    ["an id that is an object", { id: 4 }, null],
    ["an id that is not finite", Number.NaN, null],
  ])("for %s", (_case, id, expected) => {
    expect(listsOwner(session(id))).toBe(expected);
  });

  it("is none without a session", () => {
    expect(listsOwner(null)).toBeNull();
  });
});

describe("keeping and reading back", () => {
  it("reads back what was kept, for the same owner only", () => {
    keepLists("A 4", LISTS, 1_765_900_000_000);
    expect(readKeptLists("A 4")).toEqual({ lists: LISTS, syncedAt: 1_765_900_000_000 });
    expect(readKeptLists("A 5")).toBeNull();
    // Another owner's reading removed it.
    expect(localStorage.getItem(KEPT_LISTS_KEY)).toBeNull();
    expect(readKeptLists("A 4")).toBeNull();
  });

  it("keeps nothing for a session without an owner, and removes what was kept", () => {
    keepLists("A 4", LISTS, 1);
    keepLists(null, LISTS, 2);
    expect(localStorage.getItem(KEPT_LISTS_KEY)).toBeNull();
  });

  it.each<[string, unknown]>([
    ["no time", { owner: "A 4", lists: {} }],
    ["a time that is text", { owner: "A 4", synced_at: "1", lists: { devices: [], game_rules: [], extension_rules: [], schedules: [], events: [] } }],
    ["a list missing", { owner: "A 4", synced_at: 1, lists: { devices: [], game_rules: [], extension_rules: [], schedules: [] } }],
    ["an entry that is not a record", { owner: "A 4", synced_at: 1, lists: { devices: [3], game_rules: [], extension_rules: [], schedules: [], events: [] } }],
    ["JSON null", null],
  ])("drops a record with %s", (_case, record) => {
    localStorage.setItem(KEPT_LISTS_KEY, JSON.stringify(record));
    expect(readKeptLists("A 4")).toBeNull();
    expect(localStorage.getItem(KEPT_LISTS_KEY)).toBeNull();
  });
});

describe("the notice", () => {
  it("gives the local time of the kept synchronisation as DD.MM.YYYY HH:MM", () => {
    expect(keptTime(new Date(2026, 11, 16, 21, 14, 59).getTime())).toBe("16.12.2026 21:14");
    expect(keptTime(new Date(2027, 0, 2, 3, 4).getTime())).toBe("02.01.2027 03:04");
  });

  it.each<[string | null, string | null, string | null]>([
    [null, null, null],
    ["Нет связи с сервером", null, "Нет связи с сервером"],
    [null, "16.12.2026 21:14", "Данные на 16.12.2026 21:14"],
    ["Нет связи с сервером", "16.12.2026 21:14", "Нет связи с сервером. Данные на 16.12.2026 21:14"],
    // A message that ends its own sentence gets no second full stop.
    ["Request failed.", "16.12.2026 21:14", "Request failed. Данные на 16.12.2026 21:14"],
    ["", null, "Синхронизация не удалась"],
    ["  ", "16.12.2026 21:14", "Синхронизация не удалась. Данные на 16.12.2026 21:14"],
  ])("failure %j with kept time %j", (failure, time, expected) => {
    expect(noticeText(failure, time)).toBe(expected);
  });
});
