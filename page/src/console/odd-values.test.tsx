// A server whose text fields hold objects, arrays or booleans: every view still renders, each such value shown
// exactly as a missing one, and the console stays usable through to sign-out.
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../App";
import { outline } from "../testing/outline";
import { fakeServer, syncRoutes } from "../testing/test-fakes";

vi.mock("../bridge", () => ({
  isInHost: () => false,
  check: () => Promise.resolve(null),
  restart: () => Promise.resolve(),
}));

const SESSION = { token: "tok-odd", user: { id: 3 }, family: { id: 8, name: "Петровы" } };

/** One record per list, every field holding `value`. */
function recordsOf(value: unknown) {
  return {
    devices: [{ id: value, name: value, child_name: value, os: value, status: value, last_seen_at: value }],
    game_rules: [{ id: value, target_type: value, target_value: value, action: value, priority_owner_role: value }],
    extension_rules: [{ id: value, extension: value, action: value, priority_owner_role: value }],
    schedules: [
      { id: value, weekday: value, start_time: value, end_time: value, mode: value, priority_owner_role: value },
    ],
    events: [{ id: value, event_type: value, message: value, device_name: value, actor_name: value, created_at: value }],
  };
}

/** The card of each list (glyphs left out), and the remote actions' target. */
async function shownCards(): Promise<Record<string, string[]>> {
  const card = (selector: string) =>
    outline(document.querySelector(selector) as Element).filter((line) => !line.trimStart().startsWith("svg"));
  const shown: Record<string, string[]> = {};
  shown.device = card(".device-list article");
  shown.target = [document.querySelector(".command-grid")?.previousElementSibling?.textContent ?? ""];
  await userEvent.click(screen.getByTitle("Игры"));
  shown.gameRule = card(".rule-list article");
  shown.schedule = card(".content-grid > .panel:not(.wide) .rule-list article");
  await userEvent.click(screen.getByTitle("Файлы"));
  shown.extensionRule = card(".rule-list.three article");
  await userEvent.click(screen.getByTitle("История"));
  shown.event = card(".audit-row");
  await userEvent.click(screen.getByTitle("Обзор"));
  return shown;
}

// What a record shows whose every field is missing: the label maps' and the screens' fallbacks, no value class.
const AS_MISSING = {
  // A listed device is never "no device": without a usable name or id it is still "Устройство", and chosen.
  device: [
    'article class="item-card chosen"',
    '  div class="status-dot"',
    "  div",
    "    h3",
    '      button aria-pressed="true" class="device-choice" type="button" "Устройство"',
    '    p "Не назначено · "',
    '  span class="badge" "неизвестно"',
  ],
  target: ["Удалённые действияУстройство"],
  gameRule: ['article class="item-card"', "  div", "    h3", "    p", '  span class="badge" "родитель"'],
  schedule: [
    'article class="item-card"',
    "  div",
    '    h3 "День"',
    '    p "--:-- - --:--"',
    '  span class="badge" "закрыто"',
  ],
  extensionRule: ['article class="item-card"', "  div", "    h3", "    p", '  span class="badge" "родитель"'],
  event: ['article class="audit-row"', '  div class="audit-icon"', "  div", "    h3", '    p " · "'],
};

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("odd-typed server values", () => {
  it.each<[string, unknown]>([
    ["absent", undefined],
    ["null", null],
    ["an object", { ru: "Планшет" }],
    ["an object with its own toString", { toString: "x", valueOf: "y" }],
    ["an array", ["Планшет"]],
    ["an empty array", []],
    ["true", true],
    ["false", false],
  ])("%s in every field shows as missing, and the console stays usable", async (_case, value) => {
    localStorage.setItem("kn_session", JSON.stringify(SESSION));
    fakeServer(syncRoutes(recordsOf(value)));
    render(<App />);
    await waitFor(() => expect(document.querySelector(".metric strong")?.textContent).toBe("0/1"));
    expect(await shownCards()).toEqual(AS_MISSING);
    expect(document.querySelector(".panel.wide .muted")).toBeNull();
    await userEvent.click(screen.getByTitle("Игры"));
    expect(document.querySelector(".panel.wide .muted")?.textContent).toBe("Синхронизировано");
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    expect(document.querySelector(".status-line")?.textContent).toBe("Вы вышли");
  });

  it("shows numbers as their digits where text is expected", async () => {
    localStorage.setItem("kn_session", JSON.stringify(SESSION));
    fakeServer(syncRoutes(recordsOf(20)));
    render(<App />);
    await waitFor(() => expect(document.querySelector(".metric strong")?.textContent).toBe("0/1"));
    expect(await shownCards()).toEqual({
      // A name that is a number is no name: the device is named by its id.
      device: [
        'article class="item-card chosen"',
        '  div class="status-dot"',
        "  div",
        "    h3",
        '      button aria-pressed="true" class="device-choice" type="button" "Устройство 20"',
        '    p "20 · 20"',
        '  span class="badge" "неизвестно"',
      ],
      target: ["Удалённые действияУстройство 20"],
      gameRule: ['article class="item-card"', "  div", '    h3 "20"', '    p "20"', '  span class="badge" "родитель"'],
      // A weekday number outside 0 to 6 is "День"; a time that is a number is shown by its first five digits.
      schedule: ['article class="item-card"', "  div", '    h3 "День"', '    p "20 - 20"', '  span class="badge" "закрыто"'],
      extensionRule: ['article class="item-card"', "  div", '    h3 "20"', '    p "20"', '  span class="badge" "родитель"'],
      event: ['article class="audit-row"', '  div class="audit-icon"', "  div", '    h3 "20"', '    p "20 · 20"'],
    });
  });
});
