import { afterEach, describe, expect, it, vi } from "vitest";
import { DEMO_EMAIL, DEMO_PAIRING_CODE, DEMO_SESSION, demoLists } from "./demo";

afterEach(() => {
  vi.useRealTimers();
});

describe("demo data set", () => {
  it("gives the console's home figures and first device", () => {
    const { devices, gameRules, extensionRules, schedules } = demoLists();
    const online = devices.filter((d) => d.status === "online").length;
    const organizer = [...gameRules, ...extensionRules, ...schedules].filter(
      (entry) => entry.priority_owner_role === "organizer",
    ).length;
    expect([online, devices.length, gameRules.length, extensionRules.length, organizer]).toEqual([
      1, 2, 2, 3, 5,
    ]);
    expect(devices[0]?.name).toBe("Игровой ПК");
  });

  it("holds the session, pairing code and records value by value", () => {
    expect(DEMO_SESSION).toEqual({
      token: "offline-sample-mark",
      user: { id: 1, name: "Организатор", email: DEMO_EMAIL },
      family: { id: 1, name: "Семья", member_role: "organizer" },
    });
    expect(DEMO_EMAIL).toMatch(/^[^@\s]+@[^@\s]+\.[a-z]+$/);
    expect(DEMO_PAIRING_CODE).toBe("K7M4P9R2");

    const lists = demoLists();
    expect(lists.devices[1]).toEqual({
      id: 2,
      name: "Ноутбук для учёбы",
      child_name: "Ольха",
      os: "Windows 10",
      status: "offline",
      last_seen_at: "2026-06-07 21:14:00",
    });
    expect(lists.gameRules.map((r) => [r.id, r.target_type, r.target_value, r.action, r.priority_owner_role])).toEqual([
      [1, "process_name", "FortniteClient-Win64-Shipping.exe", "block", "organizer"],
      [2, "launcher", "Steam", "block", "parent"],
    ]);
    expect(lists.extensionRules.map((r) => [r.id, r.extension, r.action, r.priority_owner_role])).toEqual([
      [1, ".exe", "quarantine", "organizer"],
      [2, ".msi", "quarantine", "organizer"],
      [3, ".ps1", "block", "parent"],
    ]);
    expect(lists.schedules).toEqual([
      { id: 1, weekday: 1, start_time: "18:00:00", end_time: "20:00:00", mode: "allow_games", priority_owner_role: "organizer" },
      { id: 2, weekday: 6, start_time: "12:00:00", end_time: "21:00:00", mode: "allow_games", priority_owner_role: "organizer" },
    ]);
    // Fields left empty are absent, not present as undefined or null.
    expect(lists.auditEvents).toStrictEqual([
      {
        id: 1,
        event_type: "game_blocked",
        message: "Заблокирован FortniteClient-Win64-Shipping.exe",
        device_name: "Игровой ПК",
        created_at: "2026-06-08 12:10:00",
      },
      {
        id: 2,
        event_type: "extension_quarantined",
        message: "Файл setup.exe перемещён в карантин",
        device_name: "Ноутбук для учёбы",
        created_at: "2026-06-08 11:42:00",
      },
      {
        id: 3,
        event_type: "command_created",
        message: "Удалённая синхронизация добавлена в очередь",
        actor_name: "Организатор",
        device_name: "Игровой ПК",
        created_at: "2026-06-08 11:30:00",
      },
    ]);
    expect(Object.keys(lists.auditEvents[0]!)).not.toContain("actor_name");
  });

  it("stamps the first device with the load time once, in UTC with milliseconds", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(Date.UTC(2026, 5, 8, 9, 5, 7, 42)));
    vi.resetModules();
    const fresh = await import("./demo");
    vi.setSystemTime(new Date(Date.UTC(2027, 0, 1)));

    expect(fresh.demoLists().devices[0]).toEqual({
      id: 1,
      name: "Игровой ПК",
      child_name: "Тарвин",
      os: "Windows 11",
      status: "online",
      last_seen_at: "2026-06-08T09:05:07.042Z",
    });
    expect(fresh.demoLists().devices[0]?.last_seen_at).toBe("2026-06-08T09:05:07.042Z");
  });

  it("gives fresh copies, so changes to the lists never reach the sample", () => {
    const changed = demoLists();
    changed.gameRules.unshift({ id: 99, target_type: "process_name", target_value: "x.exe", action: "block", priority_owner_role: "organizer" });
    changed.devices[0]!.name = "Переименовано";
    changed.auditEvents.length = 0;
    changed.schedules[0]!.mode = "closed";
    changed.extensionRules.pop();

    const reset = demoLists();
    expect(reset.gameRules).toHaveLength(2);
    expect(reset.devices[0]?.name).toBe("Игровой ПК");
    expect(reset.auditEvents).toHaveLength(3);
    expect(reset.schedules[0]?.mode).toBe("allow_games");
    expect(reset.extensionRules).toHaveLength(3);
    expect(reset.devices).not.toBe(changed.devices);
  });

  it("keeps the demo session, by which demo mode is recognised, unchangeable", () => {
    expect(() => {
      (DEMO_SESSION as { token: string }).token = "other";
    }).toThrow(TypeError);
    expect(() => {
      (DEMO_SESSION.family as { name: string }).name = "other";
    }).toThrow(TypeError);
    expect(DEMO_SESSION.token).toBe("offline-sample-mark");
    expect(JSON.parse(JSON.stringify(DEMO_SESSION))).toEqual(DEMO_SESSION);
  });
});
