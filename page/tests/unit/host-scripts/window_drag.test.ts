// The window-drag script: presses on a marked drag region move or maximise the window.
import { beforeAll, beforeEach, expect, it } from "vitest";
import { installHost, type FakeHost } from "./harness";

let host: FakeHost;

beforeAll(() => {
  host = installHost({ windowDrag: true });
});

beforeEach(() => {
  host.take();
});

const cases: Array<{ name: string; html: string; init: MouseEventInit; sends: string | null }> = [
  { name: "left press on a region", html: `<div data-kinlume-drag-region></div>`, init: { button: 0, detail: 1 }, sends: "plugin:window|start_dragging" },
  { name: "double click on a region", html: `<div data-kinlume-drag-region></div>`, init: { button: 0, detail: 2 }, sends: "plugin:window|internal_toggle_maximize" },
  { name: "right press on a region", html: `<div data-kinlume-drag-region></div>`, init: { button: 2, detail: 1 }, sends: null },
  { name: "region switched off", html: `<div data-kinlume-drag-region="false"></div>`, init: { button: 0, detail: 1 }, sends: null },
  { name: "unmarked element", html: `<div></div>`, init: { button: 0, detail: 1 }, sends: null },
];

for (const c of cases) {
  it(c.name, () => {
    document.body.innerHTML = c.html;
    const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, ...c.init });
    document.querySelector("div")!.dispatchEvent(event);
    const sent = host.take().map((m) => m.cmd);
    expect(sent).toEqual(c.sends === null ? [] : [c.sends]);
    expect(event.defaultPrevented).toBe(c.sends !== null);
  });
}
