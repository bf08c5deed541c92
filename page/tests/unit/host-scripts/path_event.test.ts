// The path and event helpers the host adds beside the bridge.
import { beforeAll, expect, it, vi } from "vitest";
import { installHost, type FakeHost } from "./harness";

let host: FakeHost;

beforeAll(() => {
  host = installHost({ pathEvent: true });
});

it("tells the platform's path separator and delimiter", () => {
  expect(host.bridge.path).toEqual({ sep: "/", delimiter: ":" });
  expect(Object.isFrozen(host.bridge.path)).toBe(true);
});

it("listens through the event service and stops delivery at once on unlisten", async () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const handler = vi.fn();
  const listening = host.bridge.event.listen("kinlume://drag-drop", handler);
  const [listen] = host.take();
  expect(listen!.cmd).toBe("plugin:event|listen");
  expect(listen!.payload).toEqual({ event: "kinlume://drag-drop", handler: expect.any(Number) });
  await host.resolve(listen!, 4);
  await expect(listening).resolves.toBe(4);

  const handlerId = listen!.payload.handler as number;
  const event = { event: "kinlume://drag-drop", id: 4, payload: { paths: ["/a"], position: { x: 1, y: 2 } } };
  await host.deliver(handlerId, event);
  expect(handler).toHaveBeenCalledWith(event);

  void host.bridge.event.unregisterListener("kinlume://drag-drop", 4);
  const [unlisten] = host.take();
  expect([unlisten!.cmd, unlisten!.payload]).toEqual(["plugin:event|unlisten", { event: "kinlume://drag-drop", eventId: 4 }]);
  await host.deliver(handlerId, event);
  expect(handler).toHaveBeenCalledTimes(1);
  expect(warn).toHaveBeenCalledTimes(1);
});

it("forgets the handler when the host refuses to listen", async () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const listening = host.bridge.event.listen("bad name", vi.fn());
  const [listen] = host.take();
  await host.reject(listen!, "invalid args `event` for command `listen`: ...");
  await expect(listening).rejects.toBe("invalid args `event` for command `listen`: ...");
  await host.deliver(listen!.payload.handler as number, {});
  expect(warn).toHaveBeenCalledTimes(1);
});
