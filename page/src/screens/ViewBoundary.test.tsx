// A view that still fails to render is replaced by a status text; the rail, the top bar and "Выйти" stay usable.
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../App";
import { fakeServer, syncRoutes } from "../testing/test-fakes";

vi.mock("../bridge", () => ({
  isInHost: () => false,
  check: () => Promise.resolve(null),
  restart: () => Promise.resolve(),
}));

// A fault that no server value reaches any more: the status label of the Home view throws for one value.
vi.mock("../labels", async (original) => {
  const labels = await original<typeof import("../labels")>();
  return {
    ...labels,
    statusLabel: (status: unknown) => {
      if (status === "breaks-the-view") throw new Error("view fault");
      return labels.statusLabel(status);
    },
  };
});

const SESSION = { token: "tok-fault", user: { id: 3 }, family: { id: 8, name: "Петровы" } };
const DEVICE = { id: 1, name: "Планшет", child_name: "Мира", os: "Android", last_seen_at: "x" };

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("a console view that fails to render", () => {
  it("shows a status text in its place, keeps the shell working and recovers with the next lists", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    localStorage.setItem("kn_session", JSON.stringify(SESSION));
    let status = "breaks-the-view";
    fakeServer({
      ...syncRoutes({ game_rules: [{ id: 2, target_value: "Game.exe" }] }),
      "GET /devices": () => ({ body: { devices: [{ ...DEVICE, status }] } }),
    });
    render(<App />);
    await waitFor(() => expect(screen.queryByText("Не удалось показать раздел")).not.toBeNull());
    expect(document.querySelector(".topbar .eyebrow")?.textContent).toBe("Петровы");

    // The other views still render, and the failed one tries again when it is shown next.
    await userEvent.click(screen.getByTitle("Игры"));
    expect(screen.getByRole("heading", { name: "Game.exe" })).toBeTruthy();
    await userEvent.click(screen.getByTitle("Обзор"));
    expect(screen.getByText("Не удалось показать раздел")).toBeTruthy();

    // Lists that render well bring the view back.
    status = "online";
    await userEvent.click(screen.getByTitle("Синхронизировать"));
    await waitFor(() => expect(screen.queryByRole("heading", { name: "Планшет" })).not.toBeNull());
    expect(screen.queryByText("Не удалось показать раздел")).toBeNull();

    status = "breaks-the-view";
    await userEvent.click(screen.getByTitle("Синхронизировать"));
    await waitFor(() => expect(screen.queryByText("Не удалось показать раздел")).not.toBeNull());
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    expect(document.querySelector(".status-line")?.textContent).toBe("Вы вышли");
    expect(localStorage.getItem("kn_session")).toBeNull();
  });
});
