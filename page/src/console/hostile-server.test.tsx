// A server that answers the console with an HTML page, an empty body or 401 on every read: each flow says so
// on the status line, and none of them loses a list, the session or a typed value.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../App";
import { cardHeadings, statusOnGames } from "../testing/console-screen";
import { fakeServer, syncRoutes, type Reply, type Route } from "../testing/test-fakes";

vi.mock("../bridge", () => ({
  isInHost: () => false,
  check: () => Promise.resolve(null),
  restart: () => Promise.resolve(),
}));

const SESSION = {
  token: "tok-petrov",
  user: { id: 3, name: "Олег", email: "oleg@example.org" },
  family: { id: 8, name: "Петровы", member_role: "parent" },
};

const LISTS = {
  devices: [{ id: 1, name: "Ноутбук Вари", child_name: "Варя", os: "Windows 11", status: "online", last_seen_at: "x" }],
  game_rules: [{ id: 2, target_type: "process_name", target_value: "Game.exe", action: "block", priority_owner_role: "parent" }],
  extension_rules: [{ id: 3, extension: ".scr", action: "quarantine", priority_owner_role: "parent" }],
  schedules: [{ id: 4, weekday: 5, start_time: "18:00:00", end_time: "20:00:00", mode: "closed", priority_owner_role: "parent" }],
  events: [{ id: 5, event_type: "login", message: "Вход Олега", actor_name: "Олег", created_at: "2026-02-01" }],
};

// What each view lists after the good synchronisation.
const SHOWN = {
  Обзор: ["Ноутбук Вари"],
  Игры: ["Game.exe", "Пятница"],
  Файлы: [".scr"],
  История: ["Вход Олега"],
};

const HTML = "<!doctype html><html><head><title>502</title></head><body><h1>Bad Gateway</h1></body></html>";
const NO_LIST = "Синхронизация не удалась: в ответе сервера нет списка";

/** Hostile answers, each given to every request, and the status line that follows a synchronisation. */
const HOSTILE: [string, Reply, string][] = [
  ["an HTML page with status 200", { raw: HTML }, NO_LIST],
  ["an HTML error page with status 502", { status: 502, raw: HTML }, "Request failed."],
  ["an empty body with status 200", { raw: "" }, NO_LIST],
  ["an empty body with status 500", { status: 500, raw: "" }, "Request failed."],
  ["JSON that is no object", { raw: "[1,2,3]" }, NO_LIST],
  ["401 with the server's message", { status: 401, body: { error: { message: "Токен отклонён сервером" } } }, "Токен отклонён сервером"],
  ["401 with an HTML body", { status: 401, raw: HTML }, "Request failed."],
];

// Each case clicks through every view twice; a busy machine needs more than the default limit for that.
const SLOW = 30_000;

let hostile: Reply | null = null;

/** The good server until `hostile` is set; then every request gets the hostile answer. */
function switchableServer(routes: Record<string, Route>) {
  const guarded: Record<string, Route> = {};
  for (const [key, route] of Object.entries(routes)) {
    guarded[key] = (call) => hostile ?? (typeof route === "function" ? route(call) : route);
  }
  return fakeServer(guarded);
}

async function shownLists(): Promise<Record<string, string[]>> {
  const out: Record<string, string[]> = {};
  for (const title of Object.keys(SHOWN)) {
    await userEvent.click(screen.getByTitle(title));
    out[title] = cardHeadings();
  }
  return out;
}

beforeEach(() => {
  localStorage.clear();
  hostile = null;
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("a hostile server", () => {
  it.each(HOSTILE)("answering %s: synchronisation shows a message and keeps every list", async (_case, reply, status) => {
    localStorage.setItem("kn_session", JSON.stringify(SESSION));
    const server = switchableServer(syncRoutes(LISTS));
    render(<App />);
    await userEvent.click(screen.getByTitle("Игры"));
    await waitFor(() => expect(statusOnGames()).toBe("Синхронизировано"));
    expect(await shownLists()).toEqual(SHOWN);

    hostile = reply;
    const before = server.calls.length;
    await userEvent.click(screen.getByTitle("Синхронизировать"));
    await waitFor(() => expect(server.calls.length).toBe(before + 5));
    await userEvent.click(screen.getByTitle("Игры"));
    await waitFor(() => expect(statusOnGames()).toBe(status));
    expect(await shownLists()).toEqual(SHOWN);
    // A refused token does not sign the parent out: the session stays until sign-out.
    expect(JSON.parse(localStorage.getItem("kn_session") ?? "")).toEqual(SESSION);
    expect(document.querySelector(".topbar .eyebrow")?.textContent).toBe("Петровы");
  }, SLOW);

  it.each(HOSTILE)("answering %s: adding a rule and pairing change nothing and show nothing", async (_case, reply) => {
    localStorage.setItem("kn_session", JSON.stringify(SESSION));
    const server = switchableServer({
      ...syncRoutes(LISTS),
      "POST /rules/games": { body: { game_rule: { id: 9, target_value: "Never.exe" } } },
      "POST /rules/extensions": { body: { extension_rule: { id: 10, extension: ".never" } } },
      "POST /devices/pairing-code": { body: { pairing_code: { code: "NEVER1" } } },
    });
    render(<App />);
    await userEvent.click(screen.getByTitle("Игры"));
    await waitFor(() => expect(statusOnGames()).toBe("Синхронизировано"));

    hostile = reply;
    const field = screen.getByPlaceholderText("Процесс игры") as HTMLInputElement;
    await userEvent.clear(field);
    await userEvent.type(field, "Roblox.exe");
    await userEvent.click(screen.getByRole("button", { name: "Добавить" }));
    await userEvent.click(screen.getByTitle("Обзор"));
    await userEvent.click(screen.getByRole("button", { name: "Привязать" }));
    // Both requests went out; let their answers settle before looking.
    await waitFor(() =>
      expect(server.calls.filter((call) => call.method === "POST").map((call) => call.path)).toEqual([
        "/rules/games",
        "/devices/pairing-code",
      ]),
    );
    await act(async () => new Promise((settle) => setTimeout(settle, 0)));
    expect(document.querySelector(".pairing-code")).toBeNull();
    await userEvent.click(screen.getByTitle("Игры"));
    expect(cardHeadings()).toEqual(SHOWN.Игры);
    expect((screen.getByPlaceholderText("Процесс игры") as HTMLInputElement).value).toBe("Roblox.exe");
    expect(statusOnGames()).toBe("Синхронизировано");
  }, SLOW);

  it.each<[string, Reply, string]>([
    ["an HTML page with status 200", { raw: HTML }, "Не удалось войти: сервер не прислал сессию"],
    ["an empty body with status 200", { raw: "" }, "Не удалось войти: сервер не прислал сессию"],
    ["an HTML error page with status 502", { status: 502, raw: HTML }, "Request failed."],
    ["401 with an empty body", { status: 401, raw: "" }, "Request failed."],
  ])("answering sign-in with %s: stays signed out and says so", async (_case, reply, status) => {
    const server = fakeServer({ "POST /auth/login": reply, ...syncRoutes(LISTS) });
    render(<App />);
    const address = screen.getByLabelText("Адрес сервера");
    await userEvent.clear(address);
    await userEvent.type(address, "https://kin.example.net");
    await userEvent.type(screen.getByLabelText("Пароль"), "pw");
    await userEvent.click(screen.getByRole("button", { name: "Продолжить" }));
    await waitFor(() => expect(document.querySelector(".status-line")?.textContent).toBe(status));
    expect(screen.getByRole("region", { name: "Вход в Kinlume" })).toBeTruthy();
    expect(localStorage.getItem("kn_session")).toBeNull();
    expect((screen.getByLabelText("Пароль") as HTMLInputElement).value).toBe("pw");
    expect(server.calls.map((call) => call.path)).toEqual(["/auth/login"]);
  }, SLOW);
});
