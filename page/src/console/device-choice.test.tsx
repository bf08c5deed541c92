// Choosing the device that the remote commands go to, with the mouse and with the keyboard.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../App";
import { fakeServer, syncRoutes } from "../testing/test-fakes";

vi.mock("../bridge", () => ({
  isInHost: () => false,
  check: () => Promise.resolve(null),
  restart: () => Promise.resolve(),
}));

const SESSION = { token: "tok-3", user: { id: 1 }, family: { id: 2, name: "Сидоровы" } };

const DEVICES = [
  { id: 7, name: "Планшет", child_name: "Мира", os: "Android 14", status: "offline" },
  { id: 8, name: "Компьютер", child_name: "Лев", os: "Windows 11", status: "online" },
  { id: 12, name: null, child_name: null, os: "Windows 10", status: "online" },
];

function choices() {
  return Array.from(document.querySelectorAll<HTMLButtonElement>(".device-choice"), (button) => ({
    name: button.textContent,
    pressed: button.getAttribute("aria-pressed"),
    marked: button.closest("article")?.classList.contains("chosen") ?? false,
  }));
}

function target(): string {
  return document.querySelector(".command-grid")?.previousElementSibling?.querySelector(".muted")?.textContent ?? "";
}

function chosen(name: string) {
  return choices().map((choice) => choice.name === name && choice.pressed === "true" && choice.marked);
}

async function signedIn(devices: unknown[] = DEVICES) {
  localStorage.setItem("kn_session", JSON.stringify(SESSION));
  let listed = devices;
  const server = fakeServer({
    ...syncRoutes({}),
    "GET /devices": () => ({ body: { devices: listed } }),
    "POST /devices/7/commands": { body: {} },
    "POST /devices/8/commands": { body: {} },
    "POST /devices/12/commands": { body: {} },
  });
  render(<App />);
  await waitFor(() => expect(choices()).toHaveLength(devices.length));
  const commandsSent = () =>
    server.calls.filter((call) => call.method === "POST").map((call) => [call.path, JSON.parse(call.body ?? "").command_type]);
  return { commandsSent, list: (next: unknown[]) => (listed = next) };
}

beforeEach(() => localStorage.clear());

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("choosing the device", () => {
  it("is the first device while none is chosen", async () => {
    const { commandsSent } = await signedIn();
    expect(chosen("Планшет")).toEqual([true, false, false]);
    expect(target()).toBe("Планшет");
    await userEvent.click(screen.getByRole("button", { name: "Агент" }));
    await waitFor(() => expect(commandsSent()).toEqual([["/devices/7/commands", "install_agent_update"]]));
  });

  it("by a click on the card marks it, names it in the heading and sends the commands to it", async () => {
    const { commandsSent } = await signedIn();
    // Anywhere on the card: its name is the button.
    await userEvent.click(screen.getByRole("button", { name: "Компьютер" }));
    expect(chosen("Компьютер")).toEqual([false, true, false]);
    expect(target()).toBe("Компьютер");
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    await userEvent.click(screen.getByRole("button", { name: "Сообщение" }));
    await waitFor(() =>
      expect(commandsSent()).toEqual([
        ["/devices/8/commands", "lock_games_now"],
        ["/devices/8/commands", "show_message"],
      ]),
    );
  });

  it("by the keyboard alone", async () => {
    const { commandsSent } = await signedIn();
    // From the first card on: the cards and the commands follow one another in the Tab order.
    act(() => screen.getByRole("button", { name: "Планшет" }).focus());
    await userEvent.tab();
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Устройство 12" }));
    await userEvent.keyboard("{Enter}");
    expect(chosen("Устройство 12")).toEqual([false, false, true]);
    await userEvent.tab({ shift: true });
    await userEvent.keyboard(" ");
    expect(chosen("Компьютер")).toEqual([false, true, false]);
    // On to the commands and press one.
    await userEvent.tab();
    await userEvent.tab();
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Закрыть" }));
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(commandsSent()).toEqual([["/devices/8/commands", "lock_games_now"]]));
  });

  it("names a device without a name by its id", async () => {
    await signedIn();
    await userEvent.click(screen.getByRole("button", { name: "Устройство 12" }));
    expect(target()).toBe("Устройство 12");
    expect(screen.getByRole("heading", { level: 3, name: "Устройство 12" })).toBeTruthy();
  });

  it("survives a synchronisation that lists the device again, and falls back to the first when it is gone", async () => {
    const { list } = await signedIn();
    await userEvent.click(screen.getByRole("button", { name: "Компьютер" }));
    list([DEVICES[1], DEVICES[0]]);
    await userEvent.click(screen.getByRole("button", { name: "Синхронизировать" }));
    await waitFor(() => expect(choices().map((choice) => choice.name)).toEqual(["Компьютер", "Планшет"]));
    expect(chosen("Компьютер")).toEqual([true, false]);
    list([DEVICES[0], DEVICES[2]]);
    await userEvent.click(screen.getByRole("button", { name: "Синхронизировать" }));
    await waitFor(() => expect(choices().map((choice) => choice.name)).toEqual(["Планшет", "Устройство 12"]));
    expect(chosen("Планшет")).toEqual([true, false]);
    expect(target()).toBe("Планшет");
  });

  it("in demo mode picks among the sample devices, keeps commands local and is forgotten at sign-out", async () => {
    localStorage.setItem("kn_session", JSON.stringify({ token: "offline-sample-mark", family: { id: 1, name: "Семья" } }));
    const server = fakeServer({});
    render(<App />);
    expect(chosen("Игровой ПК")).toEqual([true, false]);
    await userEvent.click(screen.getByRole("button", { name: "Ноутбук для учёбы" }));
    expect(chosen("Ноутбук для учёбы")).toEqual([false, true]);
    expect(target()).toBe("Ноутбук для учёбы");
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    await userEvent.click(screen.getByRole("button", { name: "Игры" }));
    expect(document.querySelector(".panel.wide .section-heading .muted")?.textContent).toBe("Команда добавлена локально");
    expect(server.calls).toEqual([]);
    await userEvent.click(screen.getByRole("button", { name: "Обзор" }));
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    await userEvent.click(screen.getByRole("button", { name: "Демо" }));
    expect(chosen("Игровой ПК")).toEqual([true, false]);
  });
});
