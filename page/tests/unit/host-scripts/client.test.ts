// The page's client (src/bridge.ts) on top of the real injected bridge.
import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, Update, check, exit, invoke, isInHost, restart, type DownloadEvent } from "../../../src/bridge";
import { installHost, removeHost, type FakeHost } from "./harness";

afterEach(() => {
  removeHost();
});

const METADATA = {
  rid: 1,
  currentVersion: "0.1.0",
  version: "0.2.0",
  date: "2026-03-01T10:00:00Z",
  body: "Исправления",
  rawJson: { version: "v0.2.0", notes: "Исправления" },
};

async function checked(host: FakeHost): Promise<Update> {
  const pending = check();
  await host.resolve(host.take()[0]!, METADATA);
  const update = await pending;
  expect(update).toBeInstanceOf(Update);
  return update!;
}

describe("outside the host", () => {
  it("has no bridge, and commands reject without posting", async () => {
    expect(isInHost()).toBe(false);
    await expect(invoke("plugin:app|version")).rejects.toBeInstanceOf(Error);
    expect(() => new Channel()).toThrow(Error);
  });
});

describe("inside the host", () => {
  it("finds the bridge", () => {
    installHost();
    expect(isInHost()).toBe(true);
  });

  it("checks with an empty argument object and answers null when there is nothing new", async () => {
    const host = installHost();
    const pending = check();
    const [message] = host.take();
    expect([message!.cmd, message!.payload]).toEqual(["plugin:updater|check", {}]);
    await host.resolve(message!, null);
    await expect(pending).resolves.toBeNull();
  });

  it("sends check options with headers as [name, value] pairs", async () => {
    const host = installHost();
    const forms = [
      { a: "1", "X-Token": "t" },
      [
        ["a", "1"],
        ["X-Token", "t"],
      ] as Array<[string, string]>,
    ];
    for (const headers of forms) {
      void check({ headers, timeout: 5000, target: "linux" });
      const [message] = host.take();
      expect(message!.payload).toEqual({
        headers: [
          ["a", "1"],
          ["X-Token", "t"],
        ],
        timeout: 5000,
        target: "linux",
      });
    }
    void check({ headers: new Headers({ a: "1" }) });
    expect(host.take()[0]!.payload).toEqual({ headers: [["a", "1"]] });
  });

  it("describes a found update with its fields", async () => {
    const update = await checked(installHost());
    expect({ ...update, rawJson: update.rawJson }).toMatchObject(METADATA);
    expect(update.date).toBe("2026-03-01T10:00:00Z");
  });

  it("downloads and installs with ordered events on a channel", async () => {
    const host = installHost();
    const update = await checked(host);
    const events: DownloadEvent[] = [];
    const done = update.downloadAndInstall((event) => events.push(event));
    const [message] = host.take();
    expect(message!.cmd).toBe("plugin:updater|download_and_install");
    expect(message!.payload).toEqual({ onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/), rid: 1 });
    const channelId = Number((message!.payload.onEvent as string).slice("__CHANNEL__:".length));

    await host.deliverBatch([
      { id: channelId, value: { index: 1, message: { event: "Progress", data: { chunkLength: 10 } } } },
      { id: channelId, value: { index: 0, message: { event: "Started", data: { contentLength: 10 } } } },
    ]);
    await host.deliverBatch([
      { id: channelId, value: { index: 2, message: { event: "Finished" } } },
      { id: channelId, value: { index: 3, end: true } },
      { id: message!.callback, value: null },
    ]);
    await done;
    expect(events.map((e) => e.event)).toEqual(["Started", "Progress", "Finished"]);
  });

  it("passes the host's failure through unchanged", async () => {
    const host = installHost();
    const update = await checked(host);
    const done = update.downloadAndInstall(() => {});
    await host.reject(host.take()[0]!, "The signature verification failed");
    const error = await done.catch((e: unknown) => e);
    expect(error).toBe("The signature verification failed");

    const refusedCheck = check();
    await host.reject(host.take()[0]!, "Command plugin:updater|check not allowed by ACL");
    await expect(refusedCheck).rejects.toBe("Command plugin:updater|check not allowed by ACL");
  });

  it("downloads, installs and closes in separate steps", async () => {
    const host = installHost();
    const update = await checked(host);
    await expect(update.install()).rejects.toThrow("download() first");

    const downloading = update.download(undefined, { timeout: 1000 });
    const [download] = host.take();
    expect(download!.cmd).toBe("plugin:updater|download");
    expect(download!.payload).toMatchObject({ rid: 1, timeout: 1000 });
    await host.resolve(download!, 2);
    await downloading;

    const installing = update.install();
    const [install] = host.take();
    expect([install!.cmd, install!.payload]).toEqual(["plugin:updater|install", { updateRid: 1, bytesRid: 2 }]);
    await host.resolve(install!, null);
    await installing;

    const closing = update.close();
    const [closeBytes] = host.take();
    expect([closeBytes!.cmd, closeBytes!.payload]).toEqual(["plugin:resources|close", { rid: 2 }]);
    await host.resolve(closeBytes!, null);
    await vi.waitFor(() => expect(host.posted).toHaveLength(1));
    const [closeUpdate] = host.take();
    expect(closeUpdate!.payload).toEqual({ rid: 1 });
    await host.reject(closeUpdate!, "The resource id 1 is invalid.");
    await expect(closing).rejects.toBe("The resource id 1 is invalid.");
  });

  it("restarts and exits through the process service", () => {
    const host = installHost();
    void restart();
    void exit(3);
    expect(host.take().map((m) => [m.cmd, m.payload])).toEqual([
      ["plugin:process|restart", {}],
      ["plugin:process|exit", { code: 3 }],
    ]);
  });

  it("writes a channel as its callback id", () => {
    installHost();
    const channel = new Channel<number>();
    expect(JSON.stringify({ c: channel })).toBe(`{"c":"__CHANNEL__:${channel.id}"}`);
  });
});
