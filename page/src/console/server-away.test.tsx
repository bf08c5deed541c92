// A server that is sometimes away: the notice under the top bar, the lists kept from the last synchronisation,
// and the engine's network errors in Russian.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../App";
import { cardHeadings, IVANOVY, statusOnGames } from "../testing/console-screen";
import { deferred, fakeServer, syncRoutes, type Reply, type Route } from "../testing/test-fakes";

vi.mock("../bridge", () => ({
  isInHost: () => false,
  check: () => Promise.resolve(null),
  restart: () => Promise.resolve(),
}));

const BASE = "https://kin.example.net/api";

const LISTS = {
  devices: [
    { id: 7, name: "Планшет", child_name: "Мира", os: "Android 14", status: "online" },
    { id: 8, name: "Компьютер", child_name: "Лев", os: "Windows 11", status: "offline" },
  ],
  game_rules: [{ id: 31, target_type: "launcher", target_value: "Steam", action: "block", priority_owner_role: "parent" }],
  extension_rules: [{ id: 41, extension: ".bat", action: "delete", priority_owner_role: "parent" }],
  schedules: [{ id: 51, weekday: 3, start_time: "09:30:00", end_time: "10:15:00", mode: "x", priority_owner_role: "parent" }],
  events: [{ id: 61, event_type: "login", message: "Вход родителя", created_at: "2026-01-01" }],
};

// The moment the first run's synchronisation completes, in the computer's local time: 16.12.2026 21:14.
const SYNCED_AT = new Date(2026, 11, 16, 21, 14, 37);
const KEPT = "Данные на 16.12.2026 21:14";

const noAnswer = (): Route => () => Promise.reject(new TypeError("Load failed"));

/** Every read of a synchronisation fails as an unreachable server does. */
function serverAway(): Record<string, Route> {
  return Object.fromEntries(Object.keys(syncRoutes({})).map((route) => [route, noAnswer()]));
}

function notice(): string | null {
  return document.querySelector(".notice-line")?.textContent ?? null;
}

function target(): string {
  return document.querySelector(".command-grid")?.previousElementSibling?.querySelector(".muted")?.textContent ?? "";
}

const openView = (title: string) => userEvent.click(screen.getByRole("button", { name: title }));

/** The notice and the card headings of each view, Home last so that it is the one left open. */
async function everyView(): Promise<Record<string, [string | null, string[]]>> {
  const seen: Record<string, [string | null, string[]]> = {};
  for (const title of ["Игры", "Файлы", "История", "Обзор"]) {
    await openView(title);
    seen[title] = [notice(), cardHeadings()];
  }
  return seen;
}

/** A first run against a server that answers: signed in, synchronised at SYNCED_AT, window closed. */
async function firstRun(session = IVANOVY) {
  localStorage.setItem("kn_api_url", BASE);
  localStorage.setItem("kn_session", JSON.stringify(session));
  vi.setSystemTime(SYNCED_AT);
  fakeServer(syncRoutes(LISTS));
  render(<App />);
  await waitFor(() => expect(cardHeadings()).toEqual(["Планшет", "Компьютер"]));
  expect(notice()).toBeNull();
  cleanup();
  vi.setSystemTime(new Date(2026, 11, 17, 9, 0));
}

beforeEach(() => {
  localStorage.clear();
  // Only the clock: the tests' own waiting keeps real timers.
  vi.useFakeTimers({ toFake: ["Date"] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("a network failure", () => {
  it("shows Нет связи с сервером on the sign-in screen", async () => {
    fakeServer({ "POST /auth/login": noAnswer() });
    render(<App />);
    await userEvent.type(screen.getByLabelText("Пароль"), "pw");
    await userEvent.click(screen.getByRole("button", { name: "Продолжить" }));
    await waitFor(() => expect(document.querySelector(".status-line")?.textContent).toBe("Нет связи с сервером"));
  });
});

describe("the notice under the top bar", () => {
  it("shows a failed synchronisation on every view", async () => {
    localStorage.setItem("kn_session", JSON.stringify(IVANOVY));
    fakeServer(serverAway());
    render(<App />);
    await waitFor(() => expect(notice()).toBe("Нет связи с сервером"));
    expect(await everyView()).toEqual({
      Игры: ["Нет связи с сервером", []],
      Файлы: ["Нет связи с сервером", []],
      История: ["Нет связи с сервером", []],
      Обзор: ["Нет связи с сервером", []],
    });
  });

  it("goes when a synchronisation completes; the Games heading keeps its status line", async () => {
    localStorage.setItem("kn_session", JSON.stringify(IVANOVY));
    let away = true;
    const answers = Object.entries(syncRoutes(LISTS)).map(([route, reply]): [string, Route] => [
      route,
      () => (away ? Promise.reject(new TypeError("Load failed")) : (reply as Reply)),
    ]);
    fakeServer(Object.fromEntries(answers));
    render(<App />);
    await openView("Игры");
    await waitFor(() => expect(notice()).toBe("Нет связи с сервером"));
    expect(statusOnGames()).toBe("Нет связи с сервером");
    away = false;
    await userEvent.click(screen.getByRole("button", { name: "Синхронизировать" }));
    await waitFor(() => expect(statusOnGames()).toBe("Синхронизировано"));
    expect(notice()).toBeNull();
    expect(cardHeadings()).toEqual(["Steam", "Среда"]);
  });

  it("shows the server's message, and a fixed text for an empty one; sign-out takes it away", async () => {
    localStorage.setItem("kn_session", JSON.stringify(IVANOVY));
    let message = "Токен устарел";
    fakeServer({ ...syncRoutes(LISTS), "GET /devices": () => ({ status: 401, body: { error: { message } } }) });
    render(<App />);
    await waitFor(() => expect(notice()).toBe("Токен устарел"));
    message = "";
    await userEvent.click(screen.getByRole("button", { name: "Синхронизировать" }));
    await waitFor(() => expect(notice()).toBe("Синхронизация не удалась"));
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    await userEvent.click(screen.getByRole("button", { name: "Демо" }));
    expect(notice()).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Синхронизировать" }));
    expect(notice()).toBeNull();
  });

  it("is a polite live region present before there is anything to say", async () => {
    localStorage.setItem("kn_session", JSON.stringify(IVANOVY));
    const devices = deferred<Reply>();
    fakeServer({ ...syncRoutes(LISTS), "GET /devices": () => devices.promise });
    render(<App />);
    const region = document.querySelector(".notice") as HTMLElement;
    expect(region.getAttribute("role")).toBe("status");
    expect(region.textContent).toBe("");
    await act(async () => devices.reject(new TypeError("Load failed")));
    expect(document.querySelector(".notice")).toBe(region);
    expect(region.textContent).toBe("Нет связи с сервером");
  });
});

describe("the kept lists", () => {
  it("a restart with the server down shows the kept lists and when they were synchronised", async () => {
    await firstRun();
    const kept = JSON.parse(localStorage.getItem("kn_lists") ?? "null");
    expect(kept.synced_at).toBe(SYNCED_AT.getTime());

    fakeServer(serverAway());
    render(<App />);
    // At once, before the synchronisation has failed: the kept lists and their time.
    expect(cardHeadings()).toEqual(["Планшет", "Компьютер"]);
    expect(notice()).toBe(KEPT);
    await waitFor(() => expect(notice()).toBe(`Нет связи с сервером. ${KEPT}`));
    expect(await everyView()).toEqual({
      Игры: [`Нет связи с сервером. ${KEPT}`, ["Steam", "Среда"]],
      Файлы: [`Нет связи с сервером. ${KEPT}`, [".bat"]],
      История: [`Нет связи с сервером. ${KEPT}`, ["Вход родителя"]],
      Обзор: [`Нет связи с сервером. ${KEPT}`, ["Планшет", "Компьютер"]],
    });
    expect(document.querySelector(".metric strong")?.textContent).toBe("1/2");
  });

  it("kept devices are no target: nothing to choose, and a command stays local", async () => {
    await firstRun();
    const server = fakeServer(serverAway());
    render(<App />);
    await waitFor(() => expect(notice()).toBe(`Нет связи с сервером. ${KEPT}`));
    expect(target()).toBe("Нет устройства");
    expect(document.querySelector(".device-choice")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    await openView("Игры");
    expect(statusOnGames()).toBe("Команда добавлена локально");
    expect(server.calls.filter((call) => call.method === "POST")).toEqual([]);
  });

  it("give way to the server's lists once a synchronisation completes, and commands reach the devices again", async () => {
    await firstRun();
    const devices = deferred<Reply>();
    const server = fakeServer({
      ...syncRoutes({ ...LISTS, devices: [LISTS.devices[1]] }),
      "GET /devices": () => devices.promise,
      "POST /devices/8/commands": { status: 201, body: {} },
    });
    render(<App />);
    expect(notice()).toBe(KEPT);
    await act(async () => devices.resolve({ body: { devices: [LISTS.devices[1]] } }));
    await waitFor(() => expect(notice()).toBeNull());
    expect(cardHeadings()).toEqual(["Компьютер"]);
    expect(target()).toBe("Компьютер");
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    await waitFor(() => expect(server.calls.filter((call) => call.method === "POST").map((call) => call.path)).toEqual(["/devices/8/commands"]));
    // The new synchronisation is what is kept now.
    expect(JSON.parse(localStorage.getItem("kn_lists") ?? "null").lists.devices).toEqual([LISTS.devices[1]]);
  });

  it.each<[string, (stored: Record<string, unknown>) => void]>([
    ["another family", () => localStorage.setItem("kn_session", JSON.stringify({ ...IVANOVY, family: { id: 5, name: "Петровы" } }))],
    ["the same family id on another server", () => localStorage.setItem("kn_api_url", "https://other.example.net/api")],
    ["a family without an id", () => localStorage.setItem("kn_session", JSON.stringify({ ...IVANOVY, family: { name: "Ивановы" } }))],
    ["a kept record of another shape", (stored) => localStorage.setItem("kn_lists", JSON.stringify({ ...stored, lists: { devices: [null] } }))],
    ["a kept record that is not JSON", () => localStorage.setItem("kn_lists", "{lists")],
  ])("%s sees nothing kept, and the record is gone", async (_case, change) => {
    await firstRun();
    change(JSON.parse(localStorage.getItem("kn_lists") ?? "null"));
    fakeServer(serverAway());
    render(<App />);
    expect(cardHeadings()).toEqual([]);
    expect(notice()).toBeNull();
    expect(localStorage.getItem("kn_lists")).toBeNull();
    await waitFor(() => expect(notice()).toBe("Нет связи с сервером"));
    expect(document.querySelector(".metric strong")?.textContent).toBe("0/0");
  });

  it("are removed at sign-out and never seen in demo mode or by the next sign-in", async () => {
    await firstRun();
    expect(localStorage.getItem("kn_lists")).not.toBeNull();
    const server = fakeServer({ ...serverAway(), "POST /auth/login": { body: { ...IVANOVY, token: "tok-2" } } });
    render(<App />);
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    expect(localStorage.getItem("kn_lists")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Демо" }));
    expect(cardHeadings()).toEqual(["Игровой ПК", "Ноутбук для учёбы"]);
    expect(notice()).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    // Signed in again while the server's reads fail: nothing of the earlier run comes back.
    await userEvent.type(screen.getByLabelText("Пароль"), "pw");
    await userEvent.click(screen.getByRole("button", { name: "Продолжить" }));
    await waitFor(() => expect(notice()).toBe("Нет связи с сервером"));
    expect(cardHeadings()).toEqual([]);
    expect(server.calls.filter((call) => call.method === "GET").length).toBeGreaterThan(0);
  });

  it("are not written by demo mode", async () => {
    localStorage.setItem("kn_session", JSON.stringify({ token: "offline-sample-mark", family: { id: 1, name: "Семья" } }));
    fakeServer({});
    render(<App />);
    await userEvent.click(screen.getByRole("button", { name: "Синхронизировать" }));
    expect(localStorage.getItem("kn_lists")).toBeNull();
  });
});
