// The built page in a real browser (Debian's chromium driven by playwright-core), in demo mode:
// the layout at the wide and the narrow window size, the disabled look of "Проверить", axe-core's accessibility
// rules, keyboard use, the notice of a server that is away, and screenshots of the screens. Run with `npm run browser-test`; screenshots go to SCREENSHOT_DIR or <repo>/build/page-screenshots.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const pageDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const screenshotDir = process.env.SCREENSHOT_DIR || resolve(pageDir, "..", "build", "page-screenshots");
const CHROMIUM = "/usr/bin/chromium";
const WIDE = { width: 1180, height: 820 };
const NARROW = { width: 800, height: 820 };
const PHONE = { width: 360, height: 820 };
const AXE = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

let passed = 0;
let failed = 0;

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL - ${name}: ${error instanceof Error ? error.message : String(error)}`);
  }
}

function build(outDir) {
  const vite = join(pageDir, "node_modules", "vite", "bin", "vite.js");
  const run = spawnSync(process.execPath, [vite, "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "warn"], {
    cwd: pageDir,
    stdio: "inherit",
  });
  if (run.status !== 0) throw new Error(`vite build ended with ${run.status ?? run.signal}`);
}

/** Serves the built files; like the host, any other path gets the HTML document. */
function serve(root) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root + sep) || !isFile(file)) file = join(root, "index.html");
    response.writeHead(200, { "Content-Type": MIME[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  return new Promise((ready) => server.listen(0, "127.0.0.1", () => ready(server)));
}

function isFile(path) {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

/** Box of the first element matching `selector`, or null when it is not rendered. */
function box(page, selector) {
  return page.locator(selector).first().boundingBox();
}

function styleOf(page, selector, property) {
  return page.locator(selector).first().evaluate((element, name) => getComputedStyle(element)[name], property);
}

async function shoot(page, name) {
  await page.screenshot({ path: join(screenshotDir, `${name}.png`), fullPage: true });
}

/** The element is shown and lies wholly inside the window. */
async function inView(page, locator, viewport) {
  assert.ok(await locator.isVisible(), "not shown");
  const at = await locator.boundingBox();
  assert.ok(at.x >= 0 && at.y >= 0 && at.x + at.width <= viewport.width && at.y + at.height <= viewport.height, `at ${JSON.stringify(at)}`);
}

/** axe-core's violations on the page as it stands, one line each. */
async function axeViolations(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: AXE });
  return page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ["violations"] });
    return results.violations.map((rule) => `${rule.id} (${rule.impact}): ${rule.nodes.map((node) => node.target.join(" ")).join(", ")}`);
  });
}

/**
 * Tabs through the page from its start and answers every enabled button and field that Tab did not reach, and
 * every one that showed no focus mark when it had the focus. The mark of a device card is drawn by its
 * button's ::after, which spans the card.
 */
async function keyboardGaps(page) {
  await page.evaluate(() => {
    document.activeElement?.blur();
    document.querySelectorAll("button:not(:disabled), input").forEach((element, index) => element.setAttribute("data-kb", String(index)));
  });
  const total = await page.locator("[data-kb]").count();
  const reached = new Map();
  for (let press = 0; press < total + 3; press += 1) {
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element?.hasAttribute("data-kb")) return null;
      const drawn = getComputedStyle(element, element.classList.contains("device-choice") ? "::after" : null);
      const name = element.getAttribute("aria-label") ?? element.textContent?.trim() ?? element.tagName;
      return { id: element.getAttribute("data-kb"), name, style: drawn.outlineStyle, width: parseFloat(drawn.outlineWidth) };
    });
    if (focused !== null) reached.set(focused.id, focused);
  }
  const unreached = await page.evaluate(
    (seen) =>
      Array.from(document.querySelectorAll("[data-kb]"))
        .filter((element) => !seen.includes(element.getAttribute("data-kb")))
        .map((element) => element.getAttribute("aria-label") ?? element.textContent?.trim() ?? element.tagName),
    [...reached.keys()],
  );
  const unmarked = [...reached.values()].filter((one) => one.style === "none" || !(one.width >= 2)).map((one) => one.name);
  return { unreached, unmarked };
}

/** A port on this computer that refuses connections: a server that has closed again. */
async function closedPort() {
  const probe = createServer();
  await new Promise((ready) => probe.listen(0, "127.0.0.1", ready));
  const { port } = probe.address();
  await new Promise((closed) => probe.close(closed));
  return port;
}

async function main() {
  const work = mkdtempSync(join(tmpdir(), "kinlume-browser-"));
  const dist = join(work, "dist");
  const profile = join(work, "profile");
  mkdirSync(screenshotDir, { recursive: true });
  build(dist);
  const server = await serve(dist);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: WIDE,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
      "--disable-sync",
    ],
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(`${origin}/index.html`);
    await page.evaluate(() => localStorage.clear());
    await page.reload();

    await check("the sign-in screen is shown without a session", async () => {
      await page.locator(".auth-panel").waitFor();
      assert.equal(await page.locator(".status-line").textContent(), "Готово");
      const panel = await box(page, ".auth-panel");
      assert.equal(Math.round(panel.width), 420);
      // The panel floats in the middle of the window.
      assert.ok(Math.abs(panel.x + panel.width / 2 - WIDE.width / 2) <= 1, `panel centre at ${panel.x + panel.width / 2}`);
      await shoot(page, "1-sign-in");
    });

    await check("the stylesheet names no font family and only the progress bar has an inline style", async () => {
      await page.getByRole("button", { name: "Демо" }).click();
      await page.locator(".app-shell").waitFor();
      const families = await page.evaluate(() => {
        const found = [];
        const visit = (rules) => {
          for (const rule of rules) {
            if (rule.cssRules) visit(rule.cssRules);
            const family = rule.style?.getPropertyValue("font-family");
            if (family && family !== "inherit") found.push(`${rule.selectorText}: ${family}`);
          }
        };
        for (const sheet of document.styleSheets) visit(sheet.cssRules);
        return found;
      });
      assert.deepEqual(families, []);
      const inline = await page.evaluate(() =>
        Array.from(document.querySelectorAll("[style]")).map((element) => element.parentElement?.className),
      );
      assert.deepEqual(inline, ["progress-track"]);
    });

    await check("at 1180 px the rail stands on the left and the metrics share one row", async () => {
      const rail = await box(page, ".rail");
      assert.deepEqual([rail.x, rail.y, rail.width, rail.height], [0, 0, 72, WIDE.height]);
      assert.ok(await page.locator(".rail-brand").isVisible(), "brand mark hidden");
      const metrics = await page.locator(".metric").evaluateAll((elements) =>
        elements.map((element) => element.getBoundingClientRect().top),
      );
      assert.equal(metrics.length, 4);
      assert.equal(new Set(metrics).size, 1, `metric tops ${metrics}`);
      assert.ok(await page.getByRole("button", { name: "Выйти" }).isVisible(), "Выйти hidden");
      assert.equal(await styleOf(page, ".rail nav button.active", "color"), "rgb(36, 95, 70)");
      assert.equal(await styleOf(page, ".icon-button", "backgroundColor"), "rgb(229, 241, 236)");
      await shoot(page, "2-home");
    });

    await check("the rail stays in view while the page scrolls", async () => {
      // A low window, so that the Home view is taller than it.
      await page.setViewportSize({ width: WIDE.width, height: 420 });
      await page.evaluate(() => window.scrollTo(0, 200));
      assert.equal(await page.evaluate(() => window.scrollY), 200);
      const rail = await box(page, ".rail");
      assert.deepEqual([rail.x, rail.y, rail.height], [0, 0, 420]);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.setViewportSize(WIDE);
    });

    for (const [title, heading, name] of [
      ["Игры", "Блокировка игр", "3-games"],
      ["Файлы", "Контроль файлов", "4-files"],
      ["История", "История", "5-history"],
    ]) {
      await check(`the ${title} view is shown from the rail`, async () => {
        await page.getByTitle(title).click();
        assert.equal(await page.locator(".workspace h2").first().textContent(), heading);
        assert.equal(await page.locator(".rail nav .active").getAttribute("title"), title);
        await shoot(page, name);
      });
    }

    await check("the extension cards stand in three columns at 1180 px", async () => {
      await page.getByTitle("Файлы").click();
      const tops = await page.locator(".rule-list.three .item-card").evaluateAll((elements) =>
        elements.map((element) => Math.round(element.getBoundingClientRect().top)),
      );
      assert.equal(new Set(tops).size, 1, `card tops ${tops}`);
    });

    await check("at 800 px the rail is a 64 px bar at the bottom without the brand mark", async () => {
      await page.setViewportSize(NARROW);
      await page.getByTitle("Обзор").click();
      const rail = await box(page, ".rail");
      assert.deepEqual([rail.x, rail.y, rail.width, rail.height], [0, NARROW.height - 64, NARROW.width, 64]);
      assert.equal(await page.locator(".rail-brand").isVisible(), false);
      const buttons = await page.locator(".rail nav button").evaluateAll((elements) =>
        elements.map((element) => element.getBoundingClientRect().top),
      );
      assert.equal(new Set(buttons).size, 1, `nav buttons at ${buttons}`);
    });

    await check("at 800 px the metrics stand in one column and Выйти stays in view", async () => {
      const metrics = await page.locator(".metric").evaluateAll((elements) =>
        elements.map((element) => {
          const rect = element.getBoundingClientRect();
          return [rect.left, rect.top, rect.height];
        }),
      );
      assert.equal(new Set(metrics.map(([left]) => left)).size, 1, `metric lefts ${metrics}`);
      for (let index = 1; index < metrics.length; index += 1) {
        assert.ok(metrics[index][1] > metrics[index - 1][1], `metric ${index} not below the one before`);
      }
      assert.ok(metrics.every(([, , height]) => height >= 84), `metric heights ${metrics}`);
      await inView(page, page.getByRole("button", { name: "Выйти" }), NARROW);
      assert.ok(await page.getByTitle("Синхронизировать").isVisible(), "the synchronise button is hidden");
      await shoot(page, "6-home-narrow");
    });

    await check("the breakpoint lies between 820 and 821 px", async () => {
      await page.setViewportSize({ width: 820, height: 820 });
      assert.equal(await styleOf(page, ".rail", "position"), "fixed");
      await page.setViewportSize({ width: 821, height: 820 });
      assert.equal(await styleOf(page, ".rail", "position"), "sticky");
      await page.setViewportSize(WIDE);
    });

    for (const viewport of [WIDE, PHONE]) {
      await check(`axe finds no violation on the sign-in screen and the four views at ${viewport.width} px`, async () => {
        await page.setViewportSize(viewport);
        await page.evaluate(() => localStorage.clear());
        await page.reload();
        await page.locator(".auth-panel").waitFor();
        const found = { "sign-in": await axeViolations(page) };
        await page.getByRole("button", { name: "Демо" }).click();
        await page.locator(".app-shell").waitFor();
        found.home = await axeViolations(page);
        for (const title of ["Игры", "Файлы", "История"]) {
          await page.getByRole("button", { name: title }).click();
          found[title] = await axeViolations(page);
        }
        await page.getByRole("button", { name: "Обзор" }).click();
        assert.deepEqual(found, { "sign-in": [], home: [], Игры: [], Файлы: [], История: [] });
        if (viewport === PHONE) await shoot(page, "7-home-360");
      });
    }

    await check("every control is reached with Tab and shows a focus mark", async () => {
      await page.setViewportSize(WIDE);
      await page.evaluate(() => localStorage.clear());
      await page.reload();
      await page.locator(".auth-panel").waitFor();
      const gaps = { "sign-in": await keyboardGaps(page) };
      await page.getByRole("button", { name: "Демо" }).click();
      await page.locator(".app-shell").waitFor();
      gaps.home = await keyboardGaps(page);
      await page.getByRole("button", { name: "Игры" }).click();
      gaps.games = await keyboardGaps(page);
      const none = { unreached: [], unmarked: [] };
      assert.deepEqual(gaps, { "sign-in": none, home: none, games: none });
    });

    await check("the device is chosen from the keyboard and the remote actions name it", async () => {
      await page.getByRole("button", { name: "Обзор" }).click();
      const second = page.getByRole("button", { name: "Ноутбук для учёбы" });
      await second.focus();
      await page.keyboard.press("Enter");
      assert.equal(await second.getAttribute("aria-pressed"), "true");
      assert.equal(await page.locator(".command-grid").locator("xpath=preceding-sibling::div").locator(".muted").textContent(), "Ноутбук для учёбы");
      assert.equal(await page.locator(".item-card.chosen h3").textContent(), "Ноутбук для учёбы");
    });

    await check("the update progress is a progress bar with its value", async () => {
      const bar = page.getByRole("progressbar", { name: "Прогресс обновления" });
      assert.deepEqual(
        await bar.evaluate((element) => ["aria-valuenow", "aria-valuemin", "aria-valuemax"].map((name) => element.getAttribute(name))),
        ["0", "0", "100"],
      );
    });

    for (const viewport of [WIDE, PHONE]) {
      await check(`with the server away the kept lists and the notice show at ${viewport.width} px, and axe finds nothing`, async () => {
        await page.setViewportSize(viewport);
        const api = `http://127.0.0.1:${await closedPort()}/api`;
        await page.evaluate((address) => {
          localStorage.clear();
          localStorage.setItem("kn_api_url", address);
          localStorage.setItem("kn_session", JSON.stringify({ token: "tok-4", user: { id: 2 }, family: { id: 4, name: "Ивановы", member_role: "parent" } }));
          const devices = [
            { id: 7, name: "Планшет Миры", child_name: "Мира", os: "Android 14", status: "online" },
            { id: 8, name: "Компьютер Льва", child_name: "Лев", os: "Windows 11", status: "offline" },
          ];
          const lists = { devices, game_rules: [], extension_rules: [], schedules: [], events: [] };
          localStorage.setItem("kn_lists", JSON.stringify({ owner: `${address} 4`, synced_at: new Date(2026, 11, 16, 21, 14).getTime(), lists }));
        }, api);
        await page.reload();
        const notice = page.locator(".notice-line");
        await page.waitForFunction(() => document.querySelector(".notice-line")?.textContent?.startsWith("Нет связи"));
        assert.equal(await notice.textContent(), "Нет связи с сервером. Данные на 16.12.2026 21:14");
        assert.deepEqual(await page.locator(".device-list h3").allTextContents(), ["Планшет Миры", "Компьютер Льва"]);
        // Under the top bar, above the view.
        const top = await box(page, ".topbar");
        const line = await box(page, ".notice-line");
        assert.ok(line.y >= top.y + top.height, `notice at ${line.y}, top bar ends at ${top.y + top.height}`);
        await inView(page, page.getByRole("button", { name: "Выйти" }), viewport);
        assert.ok(await page.evaluate((width) => document.documentElement.scrollWidth <= width, viewport.width), "the page is wider than the window");
        await shoot(page, `8-server-away-${viewport.width}`);
        assert.deepEqual(await axeViolations(page), []);
      });
    }

    await check("a disabled Проверить is drawn at 0.62 opacity with the default cursor", async () => {
      // A host whose update check never answers keeps the update flow busy.
      await page.addInitScript(() => {
        window.__HOST_BRIDGE__ = {
          invoke: () => new Promise(() => undefined),
          registerCallback: () => 1,
          unregisterCallback: () => undefined,
        };
      });
      await page.reload();
      const button = page.getByRole("button", { name: "Проверить" });
      await button.waitFor();
      assert.equal(await button.isDisabled(), true);
      assert.equal(await page.locator(".update-box p").textContent(), "Проверяем обновления...");
      assert.equal(await button.evaluate((element) => getComputedStyle(element).opacity), "0.62");
      assert.equal(await button.evaluate((element) => getComputedStyle(element).cursor), "default");
    });

    await check("the page raised no script error", async () => {
      assert.deepEqual(errors, []);
    });
  } finally {
    await context.close();
    await new Promise((closed) => server.close(closed));
    rmSync(work, { recursive: true, force: true });
  }
}

try {
  await main();
} catch (error) {
  failed += 1;
  console.log(`FAIL - setup: ${error instanceof Error ? error.stack : String(error)}`);
}
console.log(`screenshots in ${screenshotDir}`);
console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
