import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import App from "../App";
import type { DownloadEvent } from "../bridge";
import { cardHeadings, IVANOVY, statusOnGames } from "../testing/console-screen";
import { deferred, fakeServer, syncRoutes, type Deferred, type Reply } from "../testing/test-fakes";

const bridge = vi.hoisted(() => ({
  inHost: false,
  check: vi.fn<() => Promise<unknown>>(),
  restart: vi.fn<() => Promise<void>>(),
}));

vi.mock("../bridge", () => ({
  isInHost: () => bridge.inHost,
  check: () => bridge.check(),
  restart: () => bridge.restart(),
}));

const SERVER_LISTS = {
  devices: [
    { id: 7, name: "Планшет", child_name: "Мира", os: "Android 14", status: "online", last_seen_at: "x" },
  ],
  game_rules: [
    { id: 31, target_type: "exe_path", target_value: "C:\\Games\\a.exe", action: "block", priority_owner_role: "parent" },
  ],
  extension_rules: [{ id: 41, extension: ".bat", action: "delete", priority_owner_role: "parent" }],
  schedules: [
    { id: 51, weekday: 3, start_time: "09:30:00", end_time: "10:15:00", mode: "closed", priority_owner_role: "parent" },
  ],
  events: [{ id: 61, event_type: "login", message: "Вход родителя", actor_name: "Анна", created_at: "2026-01-01" }],
};

function storeSession(value: unknown) {
  localStorage.setItem("kn_session", typeof value === "string" ? value : JSON.stringify(value));
}

function openView(title: string) {
  return userEvent.click(screen.getByTitle(title));
}

async function showGamesStatus(): Promise<string> {
  await openView("Игры");
  return statusOnGames();
}

beforeEach(() => {
  localStorage.clear();
  bridge.inHost = false;
  bridge.check.mockReset();
  bridge.restart.mockReset();
  bridge.check.mockResolvedValue(null);
  bridge.restart.mockResolvedValue(undefined);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("start-up", () => {
  it("without a session shows the sign-in screen with Готово and checks for updates at once", async () => {
    bridge.inHost = true;
    const server = fakeServer({});
    render(<App />);
    expect(screen.getByRole("region", { name: "Вход в Kinlume" })).toBeTruthy();
    expect(document.querySelector(".status-line")?.textContent).toBe("Готово");
    await waitFor(() => expect(bridge.check).toHaveBeenCalledTimes(1));
    expect(server.calls).toHaveLength(0);
  });

  it("starts from the initial update text, which the automatic check then replaces", () => {
    storeSession({ token: "offline-sample-mark", family: { name: "Семья" } });
    // Server rendering runs no effect, so it shows the state exactly as initialised.
    const markup = renderToStaticMarkup(<App />);
    expect(markup).toContain('<p role="status">Проверка после установки приложения</p>');
    expect(markup).toContain('<span style="width:0%"></span>');
    render(<App />);
    expect(document.querySelector(".update-box p")?.textContent).toBe(
      "Автообновления доступны в установленном приложении",
    );
  });

  it("restores a stored demo session in demo mode without a request, keeping Готово", async () => {
    storeSession({ token: "offline-sample-mark", user: { id: 1 }, family: { id: 1, name: "Семья" } });
    const server = fakeServer({});
    render(<App />);
    expect(document.querySelector(".topbar .eyebrow")?.textContent).toBe("Семья");
    expect(await showGamesStatus()).toBe("Готово");
    expect(cardHeadings()).toContain("FortniteClient-Win64-Shipping.exe");
    // The synchronise button in demo mode says so and sends nothing.
    await userEvent.click(screen.getByTitle("Синхронизировать"));
    expect(statusOnGames()).toBe("Локальный демо-режим");
    expect(server.calls).toHaveLength(0);
  });

  it("restores a real session and replaces all five lists with the server's", async () => {
    storeSession(IVANOVY);
    const server = fakeServer(syncRoutes(SERVER_LISTS));
    render(<App />);
    await openView("Игры");
    await waitFor(() => expect(statusOnGames()).toBe("Синхронизировано"));
    expect(server.calls.map((call) => `${call.method} ${call.path}`).sort()).toEqual([
      "GET /audit-log?limit=100",
      "GET /devices",
      "GET /rules/extensions",
      "GET /rules/games",
      "GET /rules/schedules",
    ]);
    for (const call of server.calls) expect(call.headers.Authorization).toBe("Bearer tok-ivanov");
    expect(cardHeadings()).toEqual(["C:\\Games\\a.exe", "Среда"]);
    await openView("Файлы");
    expect(cardHeadings()).toEqual([".bat"]);
    await openView("История");
    expect(cardHeadings()).toEqual(["Вход родителя"]);
    await openView("Обзор");
    expect(cardHeadings()).toEqual(["Планшет"]);
  });

  it.each([
    ["not JSON", "{token"],
    ["JSON null", "null"],
    ["a bare text", '"tok"'],
    ["no token", JSON.stringify({ family: { name: "Ивановы" } })],
    ["an empty token", JSON.stringify({ token: "", family: { name: "Ивановы" } })],
    ["a numeric token", JSON.stringify({ token: 5, family: { name: "Ивановы" } })],
    ["no family", JSON.stringify({ token: "tok" })],
    ["a family without a name", JSON.stringify({ token: "tok", family: { id: 3 } })],
    ["a family name that is not text", JSON.stringify({ token: "tok", family: { name: 12 } })],
  ])("treats a stored session with %s as no session and removes it", (_case, stored) => {
    storeSession(stored);
    const server = fakeServer({});
    render(<App />);
    expect(screen.getByRole("region", { name: "Вход в Kinlume" })).toBeTruthy();
    expect(localStorage.getItem("kn_session")).toBeNull();
    expect(server.calls).toHaveLength(0);
  });
});

/** Answers the synchronisation's reads well the first time and with `later` from then on. */
function goodThen(later: () => Promise<Reply>) {
  let calls = 0;
  return async (): Promise<Reply> => (calls++ === 0 ? { body: { devices: SERVER_LISTS.devices } } : later());
}

const SHOWN_ON_GAMES = ["C:\\Games\\a.exe", "Среда"];

describe("synchronisation", () => {
  it("changes no list when one read fails after the other four have answered", async () => {
    storeSession(IVANOVY);
    const late = deferred<Reply>();
    let round = 0;
    const server = fakeServer({
      ...syncRoutes({ ...SERVER_LISTS, game_rules: [] }),
      // The server's rules change between the two rounds; the second round's schedules read fails late.
      "GET /rules/games": () => ({ body: { game_rules: round === 0 ? SERVER_LISTS.game_rules : [] } }),
      "GET /rules/schedules": () => (round++ === 0 ? { body: { schedules: SERVER_LISTS.schedules } } : late.promise),
    });
    render(<App />);
    await openView("Игры");
    await waitFor(() => expect(statusOnGames()).toBe("Синхронизировано"));
    expect(cardHeadings()).toEqual(SHOWN_ON_GAMES);
    await userEvent.click(screen.getByTitle("Синхронизировать"));
    // All five are sent together: the others go out while the schedules are still awaited.
    await waitFor(() => expect(server.calls).toHaveLength(10));
    await act(async () => new Promise((settle) => setTimeout(settle, 0)));
    late.resolve({ status: 401, body: { error: { message: "Токен устарел" } } });
    await waitFor(() => expect(statusOnGames()).toBe("Токен устарел"));
    // The four good answers were dropped with the failed one: the rule that the server no longer lists stays.
    expect(cardHeadings()).toEqual(SHOWN_ON_GAMES);
  });

  it("shows the message of the first failure to arrive", async () => {
    storeSession(IVANOVY);
    const first = deferred<Reply>();
    const second = deferred<Reply>();
    fakeServer({ ...syncRoutes(SERVER_LISTS), "GET /devices": () => second.promise, "GET /audit-log?limit=100": () => first.promise });
    render(<App />);
    await openView("Игры");
    first.resolve({ status: 503, body: { error: { message: "Журнал недоступен" } } });
    await waitFor(() => expect(statusOnGames()).toBe("Журнал недоступен"));
    await act(async () => second.resolve({ status: 500, body: { error: { message: "Устройства недоступны" } } }));
    expect(statusOnGames()).toBe("Журнал недоступен");
  });

  it.each<[string, () => Promise<Reply>, string]>([
    ["a failure without a message", () => Promise.reject("offline"), "Синхронизация не удалась"],
    ["a network error", () => Promise.reject(new TypeError("Load failed")), "Нет связи с сервером"],
    ["an error body without a message", async () => ({ status: 500, raw: "<html>" }), "Request failed."],
    [
      "a success answer without its array",
      async () => ({ body: { devices: null } }),
      "Синхронизация не удалась: в ответе сервера нет списка",
    ],
    [
      "an array holding something that is not a record",
      async () => ({ body: { devices: [null] } }),
      "Синхронизация не удалась: в ответе сервера нет списка",
    ],
  ])("shows the status for %s and keeps the lists of the last synchronisation", async (_case, devicesReply, expected) => {
    storeSession(IVANOVY);
    fakeServer({ ...syncRoutes(SERVER_LISTS), "GET /devices": goodThen(devicesReply) });
    render(<App />);
    await openView("Игры");
    await waitFor(() => expect(statusOnGames()).toBe("Синхронизировано"));
    await userEvent.click(screen.getByTitle("Синхронизировать"));
    await waitFor(() => expect(statusOnGames()).toBe(expected));
    expect(cardHeadings()).toEqual(SHOWN_ON_GAMES);
    await openView("Обзор");
    expect(cardHeadings()).toEqual(["Планшет"]);
  });
});

/** What the Home view shows of the lists: the online figure, the device cards and the remote actions' target. */
function homeLists() {
  return {
    online: document.querySelector(".metric strong")?.textContent,
    devices: Array.from(document.querySelectorAll(".device-list h3"), (heading) => heading.textContent),
    target: document.querySelector(".command-grid")?.previousElementSibling?.querySelector(".muted")?.textContent,
  };
}

const NOTHING_YET = { online: "0/0", devices: [], target: "Нет устройства" };

async function eachViewIsEmpty() {
  for (const title of ["Игры", "Файлы", "История"]) {
    await openView(title);
    expect(cardHeadings(), title).toEqual([]);
  }
  await openView("Обзор");
}

describe("a real session's lists", () => {
  it("a restored session whose first read fails shows its family and empty lists, never the sample family", async () => {
    storeSession(IVANOVY);
    const server = fakeServer({ ...syncRoutes(SERVER_LISTS), "GET /devices": { status: 503, body: { error: { message: "Сервер недоступен" } } } });
    render(<App />);
    expect(document.querySelector(".topbar .eyebrow")?.textContent).toBe("Ивановы");
    expect(homeLists()).toEqual(NOTHING_YET);
    await waitFor(() => expect(server.calls).toHaveLength(5));
    await openView("Игры");
    await waitFor(() => expect(statusOnGames()).toBe("Сервер недоступен"));
    await eachViewIsEmpty();
    expect(homeLists()).toEqual(NOTHING_YET);
    // No device was listed, so a command goes nowhere.
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(await showGamesStatus()).toBe("Команда добавлена локально");
    expect(server.calls.filter((call) => call.method === "POST")).toEqual([]);
  });

  it("a command pressed while the first read is on its way is kept local; after it, it reaches the listed device", async () => {
    storeSession(IVANOVY);
    const devices = deferred<Reply>();
    const server = fakeServer({
      ...syncRoutes(SERVER_LISTS),
      "GET /devices": () => devices.promise,
      "POST /devices/7/commands": { status: 201, body: {} },
    });
    render(<App />);
    await waitFor(() => expect(server.calls).toHaveLength(5));
    await userEvent.click(screen.getByRole("button", { name: "Сообщение" }));
    expect(homeLists()).toEqual(NOTHING_YET);
    expect(await showGamesStatus()).toBe("Команда добавлена локально");
    await openView("Обзор");
    await act(async () => devices.resolve({ body: { devices: SERVER_LISTS.devices } }));
    await waitFor(() => expect(homeLists()).toEqual({ online: "1/1", devices: ["Планшет"], target: "Планшет" }));
    await userEvent.click(screen.getByRole("button", { name: "Сообщение" }));
    await waitFor(async () => expect(await showGamesStatus()).toBe("Команда отправлена"));
    expect(server.calls.filter((call) => call.method === "POST").map((call) => [call.path, JSON.parse(call.body ?? "")])).toEqual([
      ["/devices/7/commands", { command_type: "show_message", payload: {} }],
    ]);
  });

  it("a sign-in whose first reads fail opens on the family's name with empty lists", async () => {
    const server = fakeServer({
      "POST /auth/login": { body: IVANOVY },
      ...syncRoutes(SERVER_LISTS),
      "GET /rules/extensions": () => Promise.reject(new TypeError("Load failed")),
    });
    render(<App />);
    await userEvent.type(screen.getByLabelText("Пароль"), "pw");
    await userEvent.click(screen.getByRole("button", { name: "Продолжить" }));
    await waitFor(() => expect(document.querySelector(".topbar .eyebrow")?.textContent).toBe("Ивановы"));
    expect(homeLists()).toEqual(NOTHING_YET);
    // The sign-in's own synchronisation and the token watch's: both fail.
    await waitFor(() => expect(server.calls.filter((call) => call.method === "GET")).toHaveLength(10));
    await openView("Игры");
    await waitFor(() => expect(statusOnGames()).toBe("Нет связи с сервером"));
    await eachViewIsEmpty();
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(await showGamesStatus()).toBe("Команда добавлена локально");
    expect(server.calls.filter((call) => call.method === "POST").map((call) => call.path)).toEqual(["/auth/login"]);
  });
});

describe("sign-in and account creation", () => {
  async function fillAndSubmit(address: string, email: string, password: string) {
    const address_ = screen.getByLabelText("Адрес сервера");
    await userEvent.clear(address_);
    await userEvent.type(address_, address);
    const emailInput = screen.getByLabelText("Email");
    await userEvent.clear(emailInput);
    await userEvent.type(emailInput, email);
    await userEvent.type(screen.getByLabelText("Пароль"), password);
    await userEvent.click(screen.getByRole("button", { name: "Продолжить" }));
  }

  it("keeps the normalised address saved and shows the server's message when sign-in fails", async () => {
    const server = fakeServer({ "POST /auth/login": { status: 401, body: { error: { message: "Неверный пароль" } } } });
    render(<App />);
    await fillAndSubmit("  https://kin.example.net/  ", "a@b.c", "pw");
    await waitFor(() => expect(document.querySelector(".status-line")?.textContent).toBe("Неверный пароль"));
    expect(localStorage.getItem("kn_api_url")).toBe("https://kin.example.net/api");
    expect((screen.getByLabelText("Адрес сервера") as HTMLInputElement).value).toBe("https://kin.example.net/api");
    expect(server.calls[0]?.url).toBe("https://kin.example.net/api/auth/login");
    expect(localStorage.getItem("kn_session")).toBeNull();
    expect((screen.getByLabelText("Пароль") as HTMLInputElement).value).toBe("pw");
  });

  it("saves and uses the checked form of an address typed without a scheme", async () => {
    const server = fakeServer({ "POST /auth/login": { status: 401, body: { error: { message: "" } } } });
    render(<App />);
    await fillAndSubmit("kin.example.net/", "a@b.c", "pw");
    await waitFor(() => expect(server.calls).toHaveLength(1));
    expect(server.calls[0]?.url).toBe("https://kin.example.net/api/auth/login");
    expect(localStorage.getItem("kn_api_url")).toBe("https://kin.example.net/api");
    // An error object with an empty message shows that empty message.
    await waitFor(() => expect(document.querySelector(".status-line")?.textContent).toBe(""));
  });

  it("shows Не удалось войти for a failure without a message", async () => {
    fakeServer({ "POST /auth/login": () => Promise.reject("down") });
    render(<App />);
    await fillAndSubmit("https://kin.example.net", "a@b.c", "pw");
    await waitFor(() => expect(document.querySelector(".status-line")?.textContent).toBe("Не удалось войти"));
  });

  it("refuses an address that checkApiUrl refuses, saving and sending nothing", async () => {
    const server = fakeServer({});
    render(<App />);
    await fillAndSubmit("http://kin.example.net", "a@b.c", "pw");
    expect(document.querySelector(".status-line")?.textContent).toBe("Адрес сервера должен начинаться с https://");
    expect(server.calls).toHaveLength(0);
    expect(localStorage.getItem("kn_api_url")).toBeNull();
  });

  it.each([
    ["no token", { user: { id: 1 }, family: { id: 1, name: "Ивановы" } }],
    ["no family name", { token: "tok", family: { id: 1 } }],
    ["an empty body", undefined],
  ])("does not take an answer with %s as a session", async (_case, body) => {
    const server = fakeServer({ "POST /auth/login": body === undefined ? { raw: "" } : { body } });
    render(<App />);
    await fillAndSubmit("https://kin.example.net", "a@b.c", "pw");
    await waitFor(() =>
      expect(document.querySelector(".status-line")?.textContent).toBe("Не удалось войти: сервер не прислал сессию"),
    );
    expect(localStorage.getItem("kn_session")).toBeNull();
    expect(server.calls).toHaveLength(1);
  });

  it("creates the account with the fields as typed, stores the session and synchronises", async () => {
    const server = fakeServer({ "POST /auth/bootstrap": { body: IVANOVY }, ...syncRoutes(SERVER_LISTS) });
    render(<App />);
    await userEvent.click(screen.getByRole("button", { name: "Создать" }));
    await userEvent.clear(screen.getByLabelText("Имя"));
    await userEvent.type(screen.getByLabelText("Имя"), " Анна ");
    await userEvent.clear(screen.getByLabelText("Семья"));
    await userEvent.type(screen.getByLabelText("Семья"), "Ивановы ");
    await fillAndSubmit("https://kin.example.net/api", " anna@example.org", " secret ");
    await waitFor(() => expect(document.querySelector(".topbar .eyebrow")?.textContent).toBe("Ивановы"));
    expect(JSON.parse(server.calls[0]?.body ?? "")).toEqual({
      email: " anna@example.org",
      password: " secret ",
      name: " Анна ",
      family_name: "Ивановы ",
    });
    expect(server.calls[0]?.headers.Authorization).toBeUndefined();
    expect(JSON.parse(localStorage.getItem("kn_session") ?? "")).toEqual(IVANOVY);
    await openView("Игры");
    await waitFor(() => expect(statusOnGames()).toBe("Синхронизировано"));
    // The sign-in's own synchronisation and the token watch's: two rounds of five reads.
    await waitFor(() => expect(server.calls.filter((call) => call.method === "GET")).toHaveLength(10));
  });

  it("shows Вход выполнен until the synchronisation that follows completes", async () => {
    const devices = deferred<Reply>();
    fakeServer({ "POST /auth/login": { body: IVANOVY }, ...syncRoutes(SERVER_LISTS), "GET /devices": () => devices.promise });
    render(<App />);
    await fillAndSubmit("https://kin.example.net", "a@b.c", "pw");
    await openView("Игры");
    expect(statusOnGames()).toBe("Вход выполнен");
    devices.resolve({ body: { devices: [] } });
    await waitFor(() => expect(statusOnGames()).toBe("Синхронизировано"));
  });
});

describe("session changes", () => {
  it("demo entry stores the demo session, sends nothing and says so", async () => {
    const server = fakeServer({});
    render(<App />);
    await userEvent.click(screen.getByRole("button", { name: "Демо" }));
    expect(JSON.parse(localStorage.getItem("kn_session") ?? "").token).toBe("offline-sample-mark");
    expect(await showGamesStatus()).toBe("Локальный демо-режим");
    expect(server.calls).toHaveLength(0);
    expect(localStorage.getItem("kn_api_url")).toBeNull();
  });

  it("sign-out restores the demo lists, empties the password, clears the code and keeps the view", async () => {
    storeSession(IVANOVY);
    fakeServer({ ...syncRoutes(SERVER_LISTS), "POST /devices/pairing-code": { body: { pairing_code: { code: "ZX81" } } } });
    render(<App />);
    await waitFor(() => expect(cardHeadings()).toEqual(["Планшет"]));
    await userEvent.click(screen.getByRole("button", { name: "Привязать" }));
    await waitFor(() => expect(document.querySelector(".pairing-code")?.textContent).toBe("ZX81"));
    await openView("Файлы");
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    expect(localStorage.getItem("kn_session")).toBeNull();
    expect(document.querySelector(".status-line")?.textContent).toBe("Вы вышли");
    expect((screen.getByLabelText("Пароль") as HTMLInputElement).value).toBe("");
    await userEvent.click(screen.getByRole("button", { name: "Демо" }));
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Контроль файлов");
    expect(cardHeadings()).toEqual([".exe", ".msi", ".ps1"]);
    await openView("Обзор");
    expect(document.querySelector(".pairing-code")).toBeNull();
    expect(cardHeadings()).toEqual(["Игровой ПК", "Ноутбук для учёбы"]);
  });

  it("drops the results of requests that complete after sign-out", async () => {
    storeSession(IVANOVY);
    const gate = deferred<void>();
    const gated = (reply: Reply) => async () => {
      await gate.promise;
      return reply;
    };
    fakeServer({
      "GET /devices": gated({ body: { devices: SERVER_LISTS.devices } }),
      "GET /rules/games": gated({ body: { game_rules: SERVER_LISTS.game_rules } }),
      "GET /rules/extensions": gated({ body: { extension_rules: SERVER_LISTS.extension_rules } }),
      "GET /rules/schedules": gated({ body: { schedules: SERVER_LISTS.schedules } }),
      "GET /audit-log?limit=100": gated({ body: { events: SERVER_LISTS.events } }),
      "POST /rules/games": gated({ body: { game_rule: { id: 99, target_value: "Old.exe" } } }),
      "POST /devices/pairing-code": gated({ body: { pairing_code: { code: "OLD1" } } }),
    });
    render(<App />);
    await userEvent.click(screen.getByRole("button", { name: "Привязать" }));
    await openView("Игры");
    await userEvent.click(screen.getByRole("button", { name: "Добавить" }));
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    await userEvent.click(screen.getByRole("button", { name: "Демо" }));
    await act(async () => {
      gate.resolve();
      await new Promise((settle) => setTimeout(settle, 0));
    });
    expect(statusOnGames()).toBe("Локальный демо-режим");
    expect(cardHeadings()).toEqual(["FortniteClient-Win64-Shipping.exe", "Steam", "Понедельник", "Суббота"]);
    expect((screen.getByPlaceholderText("Процесс игры") as HTMLInputElement).value).toBe("MinecraftLauncher.exe");
    await openView("Обзор");
    expect(document.querySelector(".pairing-code")).toBeNull();
  });

  it("drops a sign-in answer that arrives after demo entry", async () => {
    const answer = deferred<Reply>();
    const server = fakeServer({ "POST /auth/login": () => answer.promise, ...syncRoutes(SERVER_LISTS) });
    render(<App />);
    await userEvent.click(screen.getByRole("button", { name: "Продолжить" }));
    await userEvent.click(screen.getByRole("button", { name: "Демо" }));
    await act(async () => {
      answer.resolve({ body: IVANOVY });
      await new Promise((settle) => setTimeout(settle, 0));
    });
    expect(document.querySelector(".topbar .eyebrow")?.textContent).toBe("Семья");
    expect(JSON.parse(localStorage.getItem("kn_session") ?? "").token).toBe("offline-sample-mark");
    expect(server.calls).toHaveLength(1);
  });
});

const DEMO_SESSION_RECORD = { token: "offline-sample-mark", family: { name: "Семья" } };

describe("rules, pairing and commands", () => {
  it.each<[string, string | null, string, string]>([
    // typed, extension added (null: refused), field afterwards, status afterwards
    ["EXE", null, "EXE", "Расширение должно начинаться с точки"],
    [".EXE", ".exe", ".", "Готово"],
    [".", ".", ".", "Готово"],
    ["   ", null, "   ", "Расширение должно начинаться с точки"],
    ["  .Ps1 ", ".ps1", ".", "Готово"],
  ])("extension %j in demo mode", async (typed, added, field, status) => {
    storeSession(DEMO_SESSION_RECORD);
    fakeServer({});
    render(<App />);
    await openView("Файлы");
    const input = screen.getByPlaceholderText(".exe") as HTMLInputElement;
    await userEvent.clear(input);
    await userEvent.type(input, typed);
    await userEvent.click(screen.getByRole("button", { name: "Добавить" }));
    const demo = [".exe", ".msi", ".ps1"];
    expect(cardHeadings()).toEqual(added === null ? demo : [added, ...demo]);
    expect(input.value).toBe(field);
    if (added !== null) {
      const card = document.querySelector(".rule-list.three article") as HTMLElement;
      expect(within(card).getByText("карантин")).toBeTruthy();
      expect(card.querySelector(".badge")?.className).toBe("badge organizer");
    }
    expect(await showGamesStatus()).toBe(status);
  });

  it("adds a trimmed game rule at the front in demo mode and ignores white space", async () => {
    storeSession(DEMO_SESSION_RECORD);
    const server = fakeServer({});
    render(<App />);
    await openView("Игры");
    const input = screen.getByPlaceholderText("Процесс игры") as HTMLInputElement;
    await userEvent.clear(input);
    await userEvent.type(input, "   ");
    await userEvent.click(screen.getByRole("button", { name: "Добавить" }));
    expect(cardHeadings()).toEqual(["FortniteClient-Win64-Shipping.exe", "Steam", "Понедельник", "Суббота"]);
    expect(input.value).toBe("   ");
    expect(statusOnGames()).toBe("Готово");
    await userEvent.clear(input);
    await userEvent.type(input, "  Roblox.exe ");
    await userEvent.click(screen.getByRole("button", { name: "Добавить" }));
    expect(cardHeadings()[0]).toBe("Roblox.exe");
    expect(input.value).toBe("");
    const card = document.querySelector(".rule-list article") as HTMLElement;
    expect(within(card).getByText("имя процесса")).toBeTruthy();
    expect(card.querySelector(".badge")?.className).toBe("badge organizer");
    expect(server.calls).toHaveLength(0);
  });

  it("sends rules to the server when signed in and keeps everything on a failure", async () => {
    storeSession(IVANOVY);
    let refuse = false;
    const server = fakeServer({
      ...syncRoutes(SERVER_LISTS),
      "POST /rules/games": (call) =>
        refuse
          ? { status: 500, body: { error: { message: "Ошибка" } } }
          : { body: { game_rule: { id: 70, target_type: "process_name", target_value: JSON.parse(call.body ?? "").target_value, action: "block", priority_owner_role: "parent" } } },
      "POST /rules/extensions": { body: { extension_rule: { id: 71, extension: ".cmd", action: "quarantine", priority_owner_role: "parent" } } },
    });
    render(<App />);
    await openView("Игры");
    await waitFor(() => expect(statusOnGames()).toBe("Синхронизировано"));
    const input = screen.getByPlaceholderText("Процесс игры") as HTMLInputElement;
    await userEvent.click(screen.getByRole("button", { name: "Добавить" }));
    await waitFor(() => expect(cardHeadings()[0]).toBe("MinecraftLauncher.exe"));
    expect(input.value).toBe("");
    const post = server.calls.find((call) => call.method === "POST");
    expect(JSON.parse(post?.body ?? "")).toEqual({ target_type: "process_name", target_value: "MinecraftLauncher.exe", action: "block" });
    expect(post?.headers.Authorization).toBe("Bearer tok-ivanov");

    refuse = true;
    await userEvent.type(input, "Dota2.exe");
    await userEvent.click(screen.getByRole("button", { name: "Добавить" }));
    await waitFor(() => expect(server.calls.filter((call) => call.method === "POST")).toHaveLength(2));
    await act(async () => new Promise((settle) => setTimeout(settle, 0)));
    expect(cardHeadings()).toEqual(["MinecraftLauncher.exe", "C:\\Games\\a.exe", "Среда"]);
    expect(input.value).toBe("Dota2.exe");
    expect(statusOnGames()).toBe("Синхронизировано");

    await openView("Файлы");
    await userEvent.clear(screen.getByPlaceholderText(".exe"));
    await userEvent.type(screen.getByPlaceholderText(".exe"), ".CMD");
    await userEvent.click(screen.getByRole("button", { name: "Добавить" }));
    await waitFor(() => expect(cardHeadings()).toEqual([".cmd", ".bat"]));
    expect(JSON.parse(server.calls.at(-1)?.body ?? "")).toEqual({ extension: ".cmd", action: "quarantine" });
    expect((screen.getByPlaceholderText(".exe") as HTMLInputElement).value).toBe(".");
  });

  it("shows the demo pairing code in demo mode and the server's code when signed in", async () => {
    storeSession(DEMO_SESSION_RECORD);
    fakeServer({});
    render(<App />);
    expect(document.querySelector(".pairing-code")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Привязать" }));
    expect(document.querySelector(".pairing-code")?.textContent).toBe("K7M4P9R2");
    cleanup();

    storeSession(IVANOVY);
    const server = fakeServer({ ...syncRoutes(SERVER_LISTS), "POST /devices/pairing-code": { body: { pairing_code: { code: "Q1W2E3" } } } });
    render(<App />);
    await userEvent.click(screen.getByRole("button", { name: "Привязать" }));
    await waitFor(() => expect(document.querySelector(".pairing-code")?.textContent).toBe("Q1W2E3"));
    expect(server.calls.find((call) => call.method === "POST")?.body).toBe("{}");
  });

  it.each<[string, unknown, string[] | null, string]>([
    ["demo mode", DEMO_SESSION_RECORD, null, "Команда добавлена локально"],
    ["no device", IVANOVY, [], "Команда добавлена локально"],
    ["a first device", IVANOVY, ["Закрыть", "lock_games_now"], "Команда отправлена"],
  ])("a remote command with %s", async (_case, session, sent, status) => {
    storeSession(session);
    const devices = sent === null || sent.length > 0 ? SERVER_LISTS.devices : [];
    const server = fakeServer({ ...syncRoutes({ ...SERVER_LISTS, devices }), "POST /devices/7/commands": { body: {} } });
    render(<App />);
    if (session !== DEMO_SESSION_RECORD) await waitFor(() => expect(server.calls).toHaveLength(5));
    await act(async () => new Promise((settle) => setTimeout(settle, 0)));
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    await waitFor(async () => expect(await showGamesStatus()).toBe(status));
    const posts = server.calls.filter((call) => call.method === "POST");
    if (sent === null || sent.length === 0) {
      expect(posts).toHaveLength(0);
    } else {
      expect(posts.map((call) => [call.path, JSON.parse(call.body ?? "")])).toEqual([
        ["/devices/7/commands", { command_type: "lock_games_now", payload: {} }],
      ]);
    }
  });
});

interface FakeUpdate {
  version: string;
  downloadAndInstall: (onEvent: (event: DownloadEvent) => void) => Promise<void>;
}

function hostUpdate(): { update: FakeUpdate; emit: (event: DownloadEvent) => Promise<void>; done: Deferred<void> } {
  const done = deferred<void>();
  let handler: ((event: DownloadEvent) => void) | undefined;
  const update: FakeUpdate = {
    version: "0.2.0",
    downloadAndInstall: (onEvent) => {
      handler = onEvent;
      return done.promise;
    },
  };
  const emit = (event: DownloadEvent) =>
    act(async () => {
      handler?.(event);
    });
  return { update, emit, done };
}

function progressWidth(): string {
  return (document.querySelector(".progress-track span") as HTMLElement).style.width;
}

function checkButton(): HTMLButtonElement {
  return screen.getByRole("button", { name: "Проверить" }) as HTMLButtonElement;
}

function updateLine(): string {
  return document.querySelector(".update-box p")?.textContent ?? "";
}

describe("updates", () => {
  beforeEach(() => {
    storeSession(DEMO_SESSION_RECORD);
    fakeServer({});
  });

  it("outside the host says where updates come from and leaves the button enabled", async () => {
    render(<App />);
    expect(updateLine()).toBe("Автообновления доступны в установленном приложении");
    expect(checkButton().disabled).toBe(false);
    await userEvent.click(checkButton());
    expect(bridge.check).not.toHaveBeenCalled();
  });

  it("reports the latest version, and a failure by its message or the fixed text", async () => {
    bridge.inHost = true;
    const first = deferred<unknown>();
    bridge.check.mockReturnValueOnce(first.promise);
    render(<App />);
    expect(updateLine()).toBe("Проверяем обновления...");
    expect(checkButton().disabled).toBe(true);
    await act(async () => first.resolve(null));
    expect(updateLine()).toBe("Установлена последняя версия");
    expect(checkButton().disabled).toBe(false);

    bridge.check.mockRejectedValueOnce("Command plugin:updater|check not allowed by ACL");
    await userEvent.click(checkButton());
    await waitFor(() => expect(updateLine()).toBe("Не удалось проверить обновления"));
    expect(checkButton().disabled).toBe(false);

    bridge.check.mockRejectedValueOnce(new Error("Сеть недоступна"));
    await userEvent.click(checkButton());
    await waitFor(() => expect(updateLine()).toBe("Сеть недоступна"));
  });

  it.each<[string, number | null, number[], string]>([
    ["half", 10_000, [5_000], "50%"],
    ["a third", 3, [1], "33%"],
    ["a half percent rounded up", 200, [1], "1%"],
    ["more than announced", 10, [6, 6], "100%"],
    ["no size", null, [400, 600], "0%"],
  ])("download progress for %s", async (_case, contentLength, chunks, expected) => {
    bridge.inHost = true;
    const { update, emit, done } = hostUpdate();
    bridge.check.mockResolvedValueOnce(update);
    render(<App />);
    await waitFor(() => expect(updateLine()).toBe("Скачиваем версию 0.2.0..."));
    expect(progressWidth()).toBe("0%");
    await emit({ event: "Started", data: { contentLength } });
    for (const chunkLength of chunks) await emit({ event: "Progress", data: { chunkLength } });
    expect(progressWidth()).toBe(expected);
    expect(checkButton().disabled).toBe(true);
    await emit({ event: "Finished" });
    expect(progressWidth()).toBe("100%");
    expect(bridge.restart).not.toHaveBeenCalled();
    await act(async () => done.resolve());
    expect(updateLine()).toBe("Обновление установлено, перезапускаем...");
    expect(bridge.restart).toHaveBeenCalledTimes(1);
  });

  // A hand-over ends the program, and the installer brings it back whatever it did. Found on offer again at the
  // next start, the same version was not installed: the start must not hand it over again (a password prompt at
  // every start, for good), while a press of "Проверить" may, and a newer version goes ahead at once.
  describe("after a hand-over that did not install the version", () => {
    function handOverAndEnd() {
      const { update } = hostUpdate();
      bridge.check.mockResolvedValueOnce(update);
      const app = render(<App />);
      return { update, app };
    }

    it("the next start does not hand the same version over, a press does", async () => {
      bridge.inHost = true;
      const first = handOverAndEnd();
      await waitFor(() => expect(updateLine()).toBe("Скачиваем версию 0.2.0..."));
      // The program ends here, without an answer; it starts again with 0.2.0 still on offer.
      first.app.unmount();

      const again = vi.fn<() => Promise<void>>(() => new Promise<void>(() => {}));
      bridge.check.mockResolvedValueOnce({ version: "0.2.0", downloadAndInstall: again });
      render(<App />);
      await waitFor(() =>
        expect(updateLine()).toBe("Версия 0.2.0 не установилась. Нажмите «Проверить», чтобы попробовать снова"),
      );
      expect(again).not.toHaveBeenCalled();
      expect(checkButton().disabled).toBe(false);

      bridge.check.mockResolvedValueOnce({ version: "0.2.0", downloadAndInstall: again });
      await userEvent.click(checkButton());
      await waitFor(() => expect(updateLine()).toBe("Скачиваем версию 0.2.0..."));
      expect(again).toHaveBeenCalledTimes(1);
    });

    it.each<[string, unknown, boolean]>([
      // Another version is another hand-over.
      ["a newer version is on offer", { version: "0.3.0" }, true],
      // The installed version is the latest: the memory goes, and a later 0.2.0 offer would go ahead.
      ["nothing is on offer", null, false],
    ])("the next start goes ahead when %s", async (_case, offer, installs) => {
      bridge.inHost = true;
      handOverAndEnd().app.unmount();
      const install = vi.fn<() => Promise<void>>(() => new Promise<void>(() => {}));
      bridge.check.mockResolvedValueOnce(offer === null ? null : { ...(offer as object), downloadAndInstall: install });
      render(<App />);
      await waitFor(() => expect(checkButton().disabled).toBe(installs));
      expect(install).toHaveBeenCalledTimes(installs ? 1 : 0);
      if (!installs) {
        cleanup();
        const later = vi.fn<() => Promise<void>>(() => new Promise<void>(() => {}));
        bridge.check.mockResolvedValueOnce({ version: "0.2.0", downloadAndInstall: later });
        render(<App />);
        await waitFor(() => expect(later).toHaveBeenCalledTimes(1));
      }
    });

    it("a download or installation that failed with an answer handed nothing over: the next start tries again", async () => {
      bridge.inHost = true;
      const { update, done } = hostUpdate();
      bridge.check.mockResolvedValueOnce(update);
      const app = render(<App />);
      await waitFor(() => expect(updateLine()).toBe("Скачиваем версию 0.2.0..."));
      await act(async () => done.reject("the update can't be installed: apt-get was not found"));
      expect(updateLine()).toBe("Не удалось проверить обновления");
      app.unmount();

      const again = vi.fn<() => Promise<void>>(() => new Promise<void>(() => {}));
      bridge.check.mockResolvedValueOnce({ version: "0.2.0", downloadAndInstall: again });
      render(<App />);
      await waitFor(() => expect(again).toHaveBeenCalledTimes(1));
    });

    it("a failed check at start keeps the memory", async () => {
      bridge.inHost = true;
      handOverAndEnd().app.unmount();
      bridge.check.mockRejectedValueOnce("error sending request");
      render(<App />).unmount();
      await waitFor(() => expect(bridge.check).toHaveBeenCalledTimes(2));

      const again = vi.fn<() => Promise<void>>(() => new Promise<void>(() => {}));
      bridge.check.mockResolvedValueOnce({ version: "0.2.0", downloadAndInstall: again });
      render(<App />);
      await waitFor(() => expect(updateLine()).toMatch(/^Версия 0\.2\.0 не установилась/));
      expect(again).not.toHaveBeenCalled();
    });
  });

  it("a failed installation keeps the progress and shows the fixed text for a host rejection", async () => {
    bridge.inHost = true;
    const { update, emit, done } = hostUpdate();
    bridge.check.mockResolvedValueOnce(update);
    render(<App />);
    await waitFor(() => expect(updateLine()).toBe("Скачиваем версию 0.2.0..."));
    await emit({ event: "Started", data: { contentLength: 4 } });
    await emit({ event: "Progress", data: { chunkLength: 3 } });
    await act(async () => done.reject("signature mismatch"));
    expect(updateLine()).toBe("Не удалось проверить обновления");
    expect(progressWidth()).toBe("75%");
    expect(checkButton().disabled).toBe(false);
    expect(bridge.restart).not.toHaveBeenCalled();
  });
});
