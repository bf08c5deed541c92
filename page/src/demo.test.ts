// The demo data's values are checked where they are seen, by the screen and flow tests; here only what those
// cannot see: how the set is recognised, stamped, copied and kept.
import { afterEach, describe, expect, it, vi } from "vitest";
import { isServerToken, isSession } from "./console/session";
import { DEMO_SESSION, demoLists } from "./demo";

afterEach(() => {
  vi.useRealTimers();
});

describe("demo data set", () => {
  it("holds a session that is restored as demo mode, never as a real one", () => {
    const restored: unknown = JSON.parse(JSON.stringify(DEMO_SESSION));
    expect(isSession(restored)).toBe(true);
    expect(isServerToken((restored as { token: string }).token)).toBe(false);
  });

  it("keys every list by distinct ids and leaves empty fields absent rather than undefined or null", () => {
    for (const [name, list] of Object.entries(demoLists())) {
      const records: object[] = list;
      const ids = records.map((record) => (record as { id: unknown }).id);
      expect(new Set(ids).size, name).toBe(ids.length);
      for (const record of records) {
        for (const [field, value] of Object.entries(record)) {
          expect(value === undefined || value === null, `${name} ${field}`).toBe(false);
        }
      }
    }
  });

  it("stamps the first device with the load time once, in UTC with milliseconds", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(Date.UTC(2026, 5, 8, 9, 5, 7, 42)));
    vi.resetModules();
    const fresh = await import("./demo");
    vi.setSystemTime(new Date(Date.UTC(2027, 0, 1)));
    expect(fresh.demoLists().devices.map((device) => device.last_seen_at)).toEqual([
      "2026-06-08T09:05:07.042Z",
      "2026-06-07 21:14:00",
    ]);
  });

  it("gives fresh copies, so changes to the lists never reach the sample", () => {
    // The reference is a deep copy of its own, taken before the edits: one made by demoLists itself would share
    // the sample's records if demoLists did, and change along with them.
    const pristine = structuredClone(demoLists());
    const changed = demoLists();
    changed.gameRules.unshift({ id: 99, target_type: "process_name", target_value: "x.exe", action: "block", priority_owner_role: "organizer" });
    changed.devices[0]!.name = "Переименовано";
    changed.auditEvents.length = 0;
    changed.schedules[0]!.mode = "closed";
    changed.extensionRules.pop();
    expect(demoLists()).toEqual(pristine);
  });

  it("keeps the demo session, by which demo mode is recognised, unchangeable", () => {
    expect(() => {
      (DEMO_SESSION as { token: string }).token = "other";
    }).toThrow(TypeError);
    expect(() => {
      (DEMO_SESSION.family as { name: string }).name = "other";
    }).toThrow(TypeError);
    expect(isServerToken(DEMO_SESSION.token)).toBe(false);
  });
});
