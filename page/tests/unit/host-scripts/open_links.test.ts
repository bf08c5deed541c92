// The link-opening script: which clicks go to the system's handler.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installHost, type FakeHost } from "./harness";

let host: FakeHost;
// What our script decided, seen by a listener registered after it; it then cancels
// every click so that the test document never navigates.
let cancelledByScript: boolean[] = [];

beforeAll(() => {
  host = installHost({ openLinks: true });
  window.addEventListener("click", (event) => {
    cancelledByScript.push(event.defaultPrevented);
    event.preventDefault();
  });
});

beforeEach(() => {
  host.take();
  cancelledByScript = [];
  document.body.innerHTML = "";
});

interface ClickCase {
  name: string;
  html: string;
  init?: MouseEventInit;
  cancelFirst?: boolean;
  opens: string | null;
}

const cases: ClickCase[] = [
  { name: "_blank https link", html: `<a target="_blank" href="https://kinlume.app/help">x</a>`, opens: "https://kinlume.app/help" },
  { name: "_blank https link with Alt held", html: `<a target="_blank" href="https://kinlume.app/">x</a>`, init: { altKey: true }, opens: null },
  { name: "_blank https link with Meta held", html: `<a target="_blank" href="https://kinlume.app/">x</a>`, init: { metaKey: true }, opens: null },
  { name: "_blank file: link", html: `<a target="_blank" href="file:///etc/passwd">x</a>`, opens: null },
  { name: "_blank javascript: link", html: `<a target="_blank" href="javascript:void(0)">x</a>`, opens: null },
  { name: "Ctrl-click on a link without a target", html: `<a href="http://example.com/a">x</a>`, init: { ctrlKey: true }, opens: "http://example.com/a" },
  { name: "Shift-click on a mail link", html: `<a href="mailto:parent@example.com">x</a>`, init: { shiftKey: true }, opens: "mailto:parent@example.com" },
  { name: "_blank telephone link", html: `<a target="_blank" href="tel:+79000000000">x</a>`, opens: "tel:+79000000000" },
  { name: "plain click on a link without a target", html: `<a href="https://kinlume.app/">x</a>`, opens: null },
  { name: "already cancelled by the page", html: `<a target="_blank" href="https://kinlume.app/">x</a>`, cancelFirst: true, opens: null },
  { name: "middle button", html: `<a target="_blank" href="https://kinlume.app/">x</a>`, init: { button: 1 }, opens: null },
  { name: "click inside the link", html: `<a target="_blank" href="https://kinlume.app/in"><span>deep</span></a>`, opens: "https://kinlume.app/in" },
  { name: "link without an address", html: `<a target="_blank">x</a>`, opens: null },
  { name: "link with an empty address", html: `<a target="_blank" href="">x</a>`, opens: null },
  { name: "_self target without modifiers", html: `<a target="_self" href="https://kinlume.app/">x</a>`, opens: null },
];

describe("link clicks", () => {
  for (const c of cases) {
    it(c.name, () => {
      document.body.innerHTML = c.html;
      const link = document.querySelector("a")!;
      const target = (link.querySelector("span") as Element | null) ?? link;
      if (c.cancelFirst) link.addEventListener("click", (e) => e.preventDefault());
      target.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...c.init }));

      const opened = host.take();
      if (c.opens === null) {
        expect(opened).toEqual([]);
        expect(cancelledByScript).toEqual([Boolean(c.cancelFirst)]);
      } else {
        expect(opened.map((m) => [m.cmd, m.payload])).toEqual([["plugin:opener|open_url", { url: c.opens }]]);
        expect(cancelledByScript).toEqual([true]);
      }
    });
  }

  it("does not let a refusal escape as an unhandled rejection", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    document.body.innerHTML = `<a target="_blank" href="https://kinlume.app/">x</a>`;
    document.querySelector("a")!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
    const [message] = host.take();
    host.reject(message!, "Not allowed to open url https://kinlume.app/");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("Not allowed to open url"));
  });
});
