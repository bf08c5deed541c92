import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../App";
import { fakeServer, syncRoutes } from "../testing/test-fakes";
import { outline } from "../testing/outline";

vi.mock("../bridge", () => ({
  isInHost: () => false,
  check: async () => null,
  restart: async () => undefined,
}));

const DEMO = { token: "offline-sample-mark", family: { name: "Семья" } };
const REAL = { token: "tok-odd", user: { id: 2 }, family: { id: 3, name: "Петровы" } };

function renderWith(session: unknown) {
  if (session !== null) localStorage.setItem("kn_session", JSON.stringify(session));
  return render(<App />).container;
}

function lines(element: Element | null): string[] {
  if (element === null) throw new Error("element not rendered");
  return outline(element);
}

const view = () => document.querySelector(".workspace")?.lastElementChild ?? null;

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("sign-in screen", () => {
  const ADDRESS = [
    '      label "Адрес сервера"',
    '        input autocomplete="url" inputmode="url" placeholder="https://kinlume.example.com/api"',
  ];
  const REST = [
    '      label "Email"',
    '        input autocomplete="email" inputmode="email"',
    '      label "Пароль"',
    '        input autocomplete="current-password" type="password"',
    '      button class="primary full" type="submit" " Продолжить"',
    '        svg class="lucide lucide-lock" width="17" height="17"',
    '      button class="ghost full" type="button" " Демо"',
    '        svg class="lucide lucide-smartphone" width="17" height="17"',
    '    p class="status-line" role="status" "Готово"',
  ];
  const head = (login: string, create: string) => [
    // aria-pressed says which mode is chosen; the class says it to the eye.
    'main class="auth-shell"',
    '  section aria-label="Вход в Kinlume" class="auth-panel"',
    '    div class="brand-lock"',
    '      svg class="lucide lucide-shield-check" width="30" height="30"',
    "    div",
    '      p class="eyebrow" "Kinlume"',
    '      h1 "Родительская панель"',
    '    div aria-label="Вход или новая семья" class="segmented" role="group"',
    `      button aria-pressed="${login === "selected"}" class="${login}" type="button" " Войти"`,
    '        svg class="lucide lucide-log-in" width="17" height="17"',
    `      button aria-pressed="${create === "selected"}" class="${create}" type="button" " Создать"`,
    '        svg class="lucide lucide-key-round" width="17" height="17"',
    '    form class="auth-form"',
  ];

  it("shows the form of each auth mode, with Имя and Семья between the address and Email", async () => {
    fakeServer({});
    const container = renderWith(null);
    expect(lines(container.firstElementChild)).toEqual([...head("selected", ""), ...ADDRESS, ...REST]);

    await userEvent.type(screen.getByLabelText("Email"), "x");
    await userEvent.click(screen.getByRole("button", { name: "Создать" }));
    expect(lines(container.firstElementChild)).toEqual([
      ...head("", "selected"),
      ...ADDRESS,
      '      label "Имя"',
      '        input autocomplete="name"',
      '      label "Семья"',
      "        input",
      ...REST,
    ]);
    expect((screen.getByLabelText("Имя") as HTMLInputElement).value).toBe("Организатор");
    expect((screen.getByLabelText("Семья") as HTMLInputElement).value).toBe("Семья");

    await userEvent.click(screen.getByRole("button", { name: "Войти" }));
    expect(screen.queryByLabelText("Имя")).toBeNull();
    // Switching modes keeps what was typed.
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("parent@example.comx");
  });
});

describe("console shell", () => {
  it("shows the rail, the top bar and the Home view of the demo data", () => {
    fakeServer({});
    const container = renderWith(DEMO);
    expect(lines(container.firstElementChild)).toEqual([
      'main class="app-shell"',
      '  aside class="rail"',
      '    div class="rail-brand"',
      '      svg class="lucide lucide-shield-check" width="25" height="25"',
      "    nav",
      '      button aria-current="page" aria-label="Обзор" class="active" title="Обзор" type="button"',
      '        svg class="lucide lucide-activity" width="20" height="20"',
      '      button aria-label="Игры" class="" title="Игры" type="button"',
      '        svg class="lucide lucide-gamepad2 lucide-gamepad-2" width="20" height="20"',
      '      button aria-label="Файлы" class="" title="Файлы" type="button"',
      '        svg class="lucide lucide-download" width="20" height="20"',
      '      button aria-label="История" class="" title="История" type="button"',
      '        svg class="lucide lucide-clipboard-list" width="20" height="20"',
      '  section class="workspace"',
      '    header class="topbar"',
      "      div",
      '        p class="eyebrow" "Семья"',
      '        h1 "Родительская панель"',
      '      div class="top-actions"',
      '        button aria-label="Синхронизировать" class="icon-button" title="Синхронизировать" type="button"',
      '          svg class="lucide lucide-refresh-ccw" width="18" height="18"',
      '        button class="ghost" type="button" "Выйти"',
      // The notice's live region: empty while the lists are not out of date.
      '    div class="notice" role="status"',
      '    div class="content-grid"',
      '      section class="metric-band"',
      '        div class="metric"',
      '          svg class="lucide lucide-laptop" width="20" height="20"',
      '          strong "1/2"',
      '          span "Онлайн"',
      '        div class="metric"',
      '          svg class="lucide lucide-ban" width="20" height="20"',
      '          strong "2"',
      '          span "Правила игр"',
      '        div class="metric"',
      '          svg class="lucide lucide-download" width="20" height="20"',
      '          strong "3"',
      '          span "Расширения"',
      '        div class="metric"',
      '          svg class="lucide lucide-shield-check" width="20" height="20"',
      '          strong "5"',
      '          span "Организатор"',
      '      section class="panel"',
      '        div class="section-heading"',
      '          h2 "Устройства"',
      '          button class="primary compact" type="button" " Привязать"',
      '            svg class="lucide lucide-plus" width="16" height="16"',
      '        div class="device-list"',
      '          article class="item-card chosen"',
      '            div class="status-dot online"',
      "            div",
      "              h3",
      '                button aria-pressed="true" class="device-choice" type="button" "Игровой ПК"',
      '              p "Тарвин · Windows 11"',
      '            span class="badge" "онлайн"',
      '          article class="item-card"',
      '            div class="status-dot offline"',
      "            div",
      "              h3",
      '                button aria-pressed="false" class="device-choice" type="button" "Ноутбук для учёбы"',
      '              p "Ольха · Windows 10"',
      '            span class="badge" "офлайн"',
      '      section class="panel"',
      '        div class="section-heading"',
      '          h2 "Удалённые действия"',
      '          span class="muted" "Игровой ПК"',
      '        div class="command-grid"',
      '          button type="button" " Синхр."',
      '            svg class="lucide lucide-refresh-ccw" width="18" height="18"',
      '          button type="button" " Закрыть"',
      '            svg class="lucide lucide-lock" width="18" height="18"',
      '          button type="button" " Установить"',
      '            svg class="lucide lucide-download" width="18" height="18"',
      '          button type="button" " Агент"',
      '            svg class="lucide lucide-refresh-ccw" width="18" height="18"',
      '          button type="button" " Сообщение"',
      '            svg class="lucide lucide-terminal" width="18" height="18"',
      '      section class="panel"',
      '        div class="section-heading"',
      '          h2 "Обновления"',
      '          svg class="lucide lucide-refresh-ccw" width="19" height="19"',
      '        div class="update-box"',
      '          p role="status" "Автообновления доступны в установленном приложении"',
      '          div aria-label="Прогресс обновления" aria-valuemax="100" aria-valuemin="0" aria-valuenow="0" class="progress-track" role="progressbar"',
      '            span style="width: 0%;"',
      '          button class="ghost full" type="button" " Проверить"',
      '            svg class="lucide lucide-refresh-ccw" width="17" height="17"',
    ]);
  });

  it("shows the Games, Files and History views of the demo data", async () => {
    fakeServer({});
    renderWith(DEMO);
    await userEvent.click(screen.getByTitle("Игры"));
    expect(document.querySelector("nav .active")?.getAttribute("title")).toBe("Игры");
    expect(document.querySelector('nav [title="Обзор"]')?.getAttribute("class")).toBe("");
    expect(lines(view())).toEqual([
      'div class="content-grid"',
      '  section class="panel wide"',
      '    div class="section-heading"',
      '      h2 "Блокировка игр"',
      '      span class="muted" role="status" "Готово"',
      '    form class="inline-form"',
      '      input aria-label="Процесс игры" placeholder="Процесс игры"',
      '      button class="primary compact" type="submit" " Добавить"',
      '        svg class="lucide lucide-plus" width="16" height="16"',
      '    div class="rule-list"',
      '      article class="item-card"',
      '        svg class="lucide lucide-gamepad2 lucide-gamepad-2" width="18" height="18"',
      "        div",
      '          h3 "FortniteClient-Win64-Shipping.exe"',
      '          p "имя процесса"',
      '        span class="badge organizer" "организатор"',
      '      article class="item-card"',
      '        svg class="lucide lucide-gamepad2 lucide-gamepad-2" width="18" height="18"',
      "        div",
      '          h3 "Steam"',
      '          p "лаунчер"',
      '        span class="badge parent" "родитель"',
      '  section class="panel"',
      '    div class="section-heading"',
      '      h2 "Расписание"',
      '      svg class="lucide lucide-calendar-clock" width="19" height="19"',
      '    div class="rule-list"',
      '      article class="item-card"',
      '        svg class="lucide lucide-circle-check" width="18" height="18"',
      "        div",
      '          h3 "Понедельник"',
      '          p "18:00 - 20:00"',
      '        span class="badge" "разрешено"',
      '      article class="item-card"',
      '        svg class="lucide lucide-circle-check" width="18" height="18"',
      "        div",
      '          h3 "Суббота"',
      '          p "12:00 - 21:00"',
      '        span class="badge" "разрешено"',
    ]);
    expect((screen.getByPlaceholderText("Процесс игры") as HTMLInputElement).value).toBe("MinecraftLauncher.exe");

    await userEvent.click(screen.getByTitle("Файлы"));
    const extensionCard = (extension: string, action: string, role: string, roleText: string) => [
      '    article class="item-card"',
      '      svg class="lucide lucide-download" width="18" height="18"',
      "      div",
      `        h3 "${extension}"`,
      `        p "${action}"`,
      `      span class="badge ${role}" "${roleText}"`,
    ];
    expect(lines(view())).toEqual([
      'section class="panel wide"',
      '  div class="section-heading"',
      '    h2 "Контроль файлов"',
      '    svg class="lucide lucide-download" width="19" height="19"',
      '  form class="inline-form"',
      '    input aria-label="Расширение файла" placeholder=".exe"',
      '    button class="primary compact" type="submit" " Добавить"',
      '      svg class="lucide lucide-plus" width="16" height="16"',
      '  div class="rule-list three"',
      ...extensionCard(".exe", "карантин", "organizer", "организатор"),
      ...extensionCard(".msi", "карантин", "organizer", "организатор"),
      ...extensionCard(".ps1", "запретить", "parent", "родитель"),
    ]);
    expect((screen.getByPlaceholderText(".exe") as HTMLInputElement).value).toBe(".exe");

    await userEvent.click(screen.getByTitle("История"));
    const row = (message: string, line: string) => [
      '    article class="audit-row"',
      '      div class="audit-icon"',
      '        svg class="lucide lucide-activity" width="17" height="17"',
      "      div",
      `        h3 "${message}"`,
      `        p "${line}"`,
    ];
    expect(lines(view())).toEqual([
      'section class="panel wide"',
      '  div class="section-heading"',
      '    h2 "История"',
      '    svg class="lucide lucide-clipboard-list" width="19" height="19"',
      '  div class="timeline"',
      ...row("Заблокирован FortniteClient-Win64-Shipping.exe", "Игровой ПК · 2026-06-08 12:10:00"),
      ...row("Файл setup.exe перемещён в карантин", "Ноутбук для учёбы · 2026-06-08 11:42:00"),
      // Both names present: the device name is shown.
      ...row("Удалённая синхронизация добавлена в очередь", "Игровой ПК · 2026-06-08 11:30:00"),
    ]);
  });

  it("draws every glyph hidden from assistive technology with the set's stroke", () => {
    fakeServer({});
    renderWith(DEMO);
    const glyphs = Array.from(document.querySelectorAll("svg"));
    expect(glyphs.length).toBeGreaterThan(15);
    for (const glyph of glyphs) {
      expect(glyph.getAttribute("aria-hidden")).toBe("true");
      expect(glyph.getAttribute("viewBox")).toBe("0 0 24 24");
      expect(glyph.getAttribute("fill")).toBe("none");
      expect(glyph.getAttribute("stroke")).toBe("currentColor");
      expect(glyph.getAttribute("stroke-width")).toBe("2");
      expect(glyph.getAttribute("stroke-linecap")).toBe("round");
      expect(glyph.getAttribute("stroke-linejoin")).toBe("round");
      expect(glyph.getAttribute("width")).toBe(glyph.getAttribute("height"));
      expect(glyph.getAttribute("class")).toMatch(/^lucide lucide-[a-z0-9-]+( lucide-[a-z0-9-]+)?$/);
    }
  });

  it("shows the status text in the Games view only", async () => {
    fakeServer({});
    renderWith(DEMO);
    await userEvent.click(screen.getByTitle("Синхронизировать"));
    for (const [title, shown] of [
      ["Обзор", false],
      ["Файлы", false],
      ["История", false],
      ["Игры", true],
    ] as const) {
      await userEvent.click(screen.getByTitle(title));
      expect(screen.queryAllByText("Локальный демо-режим").length, title).toBe(shown ? 1 : 0);
    }
  });
});

describe("server values that the label maps do not know", () => {
  const ODD_LISTS = {
    devices: [
      { id: 1, name: "Старый ПК", child_name: null, os: "Windows 7", status: "blocked", last_seen_at: "" },
      { id: 2, name: "Телефон", os: "Android", status: "online" },
    ],
    game_rules: [{ id: 1, target_type: "hash", target_value: "ab12", action: "block", priority_owner_role: "admin" }],
    extension_rules: [{ id: 1, extension: ".zip", action: "shred", priority_owner_role: "parent" }],
    schedules: [
      { id: 1, weekday: 7, start_time: "07:45:59", end_time: "08:00:00", mode: "deny", priority_owner_role: "x" },
      { id: 2, weekday: -1, start_time: null, mode: "allow_games" },
    ],
    events: [
      { id: 1, event_type: "device_paired", message: "Новое устройство", created_at: "2026-02-03" },
      { id: 2, event_type: "x", actor_name: "Анна", created_at: "2026-02-04" },
    ],
  };

  it("fall back as the label maps say", async () => {
    fakeServer(syncRoutes(ODD_LISTS));
    renderWith(REAL);
    await waitFor(() => expect(screen.queryByRole("heading", { name: "Старый ПК" })).not.toBeNull());
    const deviceCards = Array.from(document.querySelectorAll(".device-list article"));
    expect(deviceCards.map((card) => lines(card).slice(1))).toEqual([
      [
        '  div class="status-dot blocked"',
        "  div",
        "    h3",
        '      button aria-pressed="true" class="device-choice" type="button" "Старый ПК"',
        '    p "Не назначено · Windows 7"',
        '  span class="badge" "неизвестно"',
      ],
      [
        '  div class="status-dot online"',
        "  div",
        "    h3",
        '      button aria-pressed="false" class="device-choice" type="button" "Телефон"',
        '    p "Не назначено · Android"',
        '  span class="badge" "онлайн"',
      ],
    ]);
    expect(document.querySelector(".metric strong")?.textContent).toBe("1/2");
    // No entry is owned by the organizer.
    expect(document.querySelectorAll(".metric strong")[3]?.textContent).toBe("0");

    await userEvent.click(screen.getByTitle("Игры"));
    const texts = (selector: string) => Array.from(document.querySelectorAll(selector)).map((node) => node.textContent);
    expect(texts(".rule-list article h3, .rule-list article p, .rule-list article .badge")).toEqual([
      "ab12",
      "hash",
      "родитель",
      "День",
      "07:45 - 08:00",
      "закрыто",
      "День",
      "--:-- - --:--",
      "разрешено",
    ]);
    expect(document.querySelector(".rule-list .badge")?.className).toBe("badge admin");

    await userEvent.click(screen.getByTitle("Файлы"));
    expect(texts(".rule-list article p, .rule-list article .badge")).toEqual(["shred", "родитель"]);

    await userEvent.click(screen.getByTitle("История"));
    expect(texts(".audit-row p")).toEqual(["device_paired · 2026-02-03", "Анна · 2026-02-04"]);
    expect(texts(".audit-row h3")).toEqual(["Новое устройство", ""]);
  });

  it("show 0/0 and Нет устройства for an empty device list", async () => {
    fakeServer(syncRoutes({ devices: [] }));
    renderWith(REAL);
    await waitFor(() => expect(document.querySelector(".metric strong")?.textContent).toBe("0/0"));
    expect(document.querySelectorAll(".device-list article")).toHaveLength(0);
    expect(document.querySelector(".command-grid")?.previousElementSibling?.querySelector(".muted")?.textContent).toBe(
      "Нет устройства",
    );
  });
});
