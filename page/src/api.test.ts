import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  API_URL_INVALID_MESSAGE,
  API_URL_SCHEME_MESSAGE,
  DEFAULT_API_URL,
  NO_CONNECTION_MESSAGE,
  RequestError,
  api,
  checkApiUrl,
  currentApiUrl,
  normalizeApiUrl,
  request,
  saveApiUrl,
} from "./api";

const BASE = "https://family.example.org/api";

interface Sent {
  url: string;
  method: string | undefined;
  headers: Record<string, string>;
  body: BodyInit | null | undefined;
}

// Fake fetch: records every call and answers with the given status and body text.
function fakeFetch(status = 200, body = "{}") {
  const sent: Sent[] = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    sent.push({
      url,
      method: init.method,
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body,
    });
    return new Response(body === "" ? null : body, { status });
  });
  vi.stubGlobal("fetch", fetchMock);
  return sent;
}

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
});

describe("base URL", () => {
  it("is the service's https address unless a test build overrides it", async () => {
    expect(DEFAULT_API_URL).toBe("https://api.kinlume.app/api");

    const cases: [string, string][] = [
      ["http://127.0.0.1:8443/api", "http://127.0.0.1:8443/api"],
      ["", "https://api.kinlume.app/api"],
      ["   ", "https://api.kinlume.app/api"],
    ];
    for (const [env, expected] of cases) {
      vi.stubEnv("VITE_KINLUME_API_URL", env);
      vi.resetModules();
      const fresh = await import("./api");
      expect(fresh.DEFAULT_API_URL, env).toBe(expected);
    }
  });

  it("normalizeApiUrl follows the typing rules", () => {
    const cases: [string, string][] = [
      ["https://h.example/api", "https://h.example/api"],
      ["https://h.example/api/", "https://h.example/api"],
      ["https://h.example/api///", "https://h.example/api"],
      ["https://h.example/", "https://h.example/api"],
      ["https://h.example", "https://h.example/api"],
      ["  https://h.example/api  ", "https://h.example/api"],
      ["\t\nhttps://h.example/v2/\n", "https://h.example/v2/api"],
      ["", DEFAULT_API_URL],
      ["     ", DEFAULT_API_URL],
      ["///", DEFAULT_API_URL],
      [" / ", DEFAULT_API_URL],
      ["https://h.example/API", "https://h.example/API/api"],
      ["https://h.example/api/v1", "https://h.example/api/v1/api"],
      ["https://h.example/apiary", "https://h.example/apiary/api"],
      ["h.example", "h.example/api"],
      ["/api", "/api"],
      ["ftp://h.example/api", "ftp://h.example/api"],
    ];
    for (const [typed, expected] of cases) {
      expect(normalizeApiUrl(typed), JSON.stringify(typed)).toBe(expected);
    }
  });

  it("saves the normalised address and reads it back afresh", () => {
    expect(currentApiUrl()).toBe(DEFAULT_API_URL);
    expect(saveApiUrl("  https://h.example/api/ ")).toBe("https://h.example/api");
    expect(localStorage.getItem("kn_api_url")).toBe("https://h.example/api");
    expect(currentApiUrl()).toBe("https://h.example/api");

    // Values written by other means still pass through the rules.
    localStorage.setItem("kn_api_url", "https://other.example/");
    expect(currentApiUrl()).toBe("https://other.example/api");
    localStorage.setItem("kn_api_url", "");
    expect(currentApiUrl()).toBe(DEFAULT_API_URL);
  });
});

describe("checkApiUrl", () => {
  it("accepts https, completes a missing scheme, allows http only to loopback", () => {
    const accepted: [string, string][] = [
      ["https://h.example/api", "https://h.example/api"],
      ["HTTPS://H.example/", "HTTPS://H.example/api"],
      ["  https://h.example:8443/base/ ", "https://h.example:8443/base/api"],
      ["h.example", "https://h.example/api"],
      ["h.example/api/", "https://h.example/api"],
      ["localhost:8443", "https://localhost:8443/api"],
      ["192.0.2.7:8443/api", "https://192.0.2.7:8443/api"],
      ["[2001:db8::1]:8443", "https://[2001:db8::1]:8443/api"],
      ["http://localhost:8080", "http://localhost:8080/api"],
      ["http://LOCALHOST/api", "http://LOCALHOST/api"],
      ["http://127.0.0.1:3000/api", "http://127.0.0.1:3000/api"],
      ["http://127.45.6.7/api", "http://127.45.6.7/api"],
      ["http://127.1/api", "http://127.1/api"],
      ["http://[::1]:8080/api", "http://[::1]:8080/api"],
      ["http://[0:0:0:0:0:0:0:1]/api", "http://[0:0:0:0:0:0:0:1]/api"],
      ["", DEFAULT_API_URL],
      ["   ", DEFAULT_API_URL],
    ];
    for (const [typed, url] of accepted) {
      expect(checkApiUrl(typed), JSON.stringify(typed)).toEqual({ ok: true, url });
    }

    const refused: [string, string][] = [
      ["http://h.example/api", API_URL_SCHEME_MESSAGE],
      ["http://192.168.1.10/api", API_URL_SCHEME_MESSAGE],
      ["http://localhost.evil.example/api", API_URL_SCHEME_MESSAGE],
      ["http://127.0.0.1.evil.example/api", API_URL_SCHEME_MESSAGE],
      ["http://128.0.0.1/api", API_URL_SCHEME_MESSAGE],
      ["http://[::2]/api", API_URL_SCHEME_MESSAGE],
      ["http://0.0.0.0/api", API_URL_SCHEME_MESSAGE],
      ["ftp://h.example/api", API_URL_SCHEME_MESSAGE],
      ["ws://localhost/api", API_URL_SCHEME_MESSAGE],
      ["file:///etc/passwd", API_URL_SCHEME_MESSAGE],
      ["kinlume://localhost/api", API_URL_SCHEME_MESSAGE],
      ["javascript:alert(1)", API_URL_SCHEME_MESSAGE],
      ["mailto:parent@h.example", API_URL_SCHEME_MESSAGE],
      ["data:text/html,x", API_URL_SCHEME_MESSAGE],
      ["https:h.example/api", API_URL_INVALID_MESSAGE],
      ["http:/localhost/api", API_URL_INVALID_MESSAGE],
      ["/api", API_URL_INVALID_MESSAGE],
      ["//h.example/api", API_URL_INVALID_MESSAGE],
      ["\\\\h.example/api", API_URL_INVALID_MESSAGE],
      ["https://", API_URL_INVALID_MESSAGE],
      ["https://exa mple.com/api", API_URL_INVALID_MESSAGE],
      ["https://user:secret@h.example/api", API_URL_INVALID_MESSAGE],
      ["http://user@localhost/api", API_URL_INVALID_MESSAGE],
      ["https://h.example:99999/api", API_URL_INVALID_MESSAGE],
    ];
    for (const [typed, message] of refused) {
      expect(checkApiUrl(typed), JSON.stringify(typed)).toEqual({ ok: false, message });
    }
  });
});

describe("request", () => {
  it("joins base and path, defaults to GET and merges headers in order", async () => {
    saveApiUrl(BASE);
    const sent = fakeFetch(200, '{"ok":true}');

    await expect(request("/x?y=1")).resolves.toEqual({ ok: true });
    await request("/x", { method: "PUT", body: "[]" }, "tok");
    await request("/x", { headers: { "X-Extra": "1", authorization: "Other" } }, "tok");
    await request("/x", { headers: { "content-type": "text/plain" } }, "");

    expect(sent).toEqual([
      {
        url: `${BASE}/x?y=1`,
        method: "GET",
        headers: { "Content-Type": "application/json" },
        body: undefined,
      },
      {
        url: `${BASE}/x`,
        method: "PUT",
        headers: { "Content-Type": "application/json", Authorization: "Bearer tok" },
        body: "[]",
      },
      {
        url: `${BASE}/x`,
        method: "GET",
        headers: { "Content-Type": "application/json", "X-Extra": "1", authorization: "Other" },
        body: undefined,
      },
      {
        url: `${BASE}/x`,
        method: "GET",
        headers: { "content-type": "text/plain" },
        body: undefined,
      },
    ]);
    // Header order as sent: Content-Type, then Authorization, then the caller's.
    expect(Object.keys(sent[2]!.headers)).toEqual(["Content-Type", "X-Extra", "authorization"]);
    expect(Object.keys(sent[1]!.headers)).toEqual(["Content-Type", "Authorization"]);
  });

  it("reads an empty or non-JSON success body as {}", async () => {
    const bodies = ["", "<!doctype html><p>page</p>", "null", "42", '"text"', "{bad json"];
    for (const body of bodies) {
      fakeFetch(200, body);
      await expect(request("/x"), body).resolves.toEqual({});
    }
    fakeFetch(204, "");
    await expect(request("/x")).resolves.toEqual({});
    fakeFetch(201, "[1,2]");
    await expect(request("/x")).resolves.toEqual([1, 2]);
  });

  it("maps failures: server message, empty message, no body, non-JSON, network error", async () => {
    const networkError = new TypeError("Load failed");
    const cases: {
      name: string;
      answer: { status: number; body: string } | "network";
      expected: { message: string; status: number } | "network";
    }[] = [
      {
        name: "message present",
        answer: { status: 401, body: '{"error":{"message":"Неверный пароль"}}' },
        expected: { message: "Неверный пароль", status: 401 },
      },
      {
        name: "empty message",
        answer: { status: 400, body: '{"error":{"message":""}}' },
        expected: { message: "", status: 400 },
      },
      {
        name: "no body",
        answer: { status: 404, body: "" },
        expected: { message: "Request failed.", status: 404 },
      },
      {
        name: "non-JSON body",
        answer: { status: 500, body: "<html>Internal Server Error</html>" },
        expected: { message: "Request failed.", status: 500 },
      },
      {
        name: "error without message",
        answer: { status: 403, body: '{"error":{"code":"forbidden"}}' },
        expected: { message: "Request failed.", status: 403 },
      },
      {
        name: "error is text",
        answer: { status: 422, body: '{"error":"bad"}' },
        expected: { message: "Request failed.", status: 422 },
      },
      {
        name: "JSON null",
        answer: { status: 502, body: "null" },
        expected: { message: "Request failed.", status: 502 },
      },
      {
        name: "redirect status",
        answer: { status: 302, body: "" },
        expected: { message: "Request failed.", status: 302 },
      },
      { name: "network failure", answer: "network", expected: "network" },
    ];

    for (const { name, answer, expected } of cases) {
      if (answer === "network") {
        vi.stubGlobal("fetch", vi.fn().mockRejectedValue(networkError));
      } else {
        fakeFetch(answer.status, answer.body);
      }
      const failure: unknown = await api.devices("tok").then(
        () => "resolved",
        (error: unknown) => error,
      );
      if (expected === "network") {
        expect(failure, name).toBeInstanceOf(Error);
        expect((failure as Error).message, name).toBe("Нет связи с сервером");
        expect((failure as Error).cause, name).toBe(networkError);
        expect(failure, name).not.toBeInstanceOf(RequestError);
      } else {
        expect(failure, name).toBeInstanceOf(RequestError);
        expect(failure, name).toBeInstanceOf(Error);
        expect((failure as RequestError).message, name).toBe(expected.message);
        expect((failure as RequestError).status, name).toBe(expected.status);
      }
    }
  });
});

describe("a request that gets no answer", () => {
  function brokenBody(error: unknown): Response {
    const response = new Response("{}", { status: 200 });
    vi.spyOn(response, "text").mockRejectedValue(error);
    return response;
  }

  it.each<[string, () => Promise<Response>, "no connection" | "unchanged"]>([
    ["fetch rejects with the engine's TypeError", () => Promise.reject(new TypeError("Failed to fetch")), "no connection"],
    ["the body breaks off while it is read", async () => brokenBody(new TypeError("network error")), "no connection"],
    ["fetch rejects with something else", () => Promise.reject(new RangeError("bad init")), "unchanged"],
    ["fetch rejects with a plain text", () => Promise.reject("offline"), "unchanged"],
  ])("when %s", async (_case, answer, expected) => {
    let original: unknown;
    vi.stubGlobal(
      "fetch",
      vi.fn(() =>
        answer().catch((error: unknown) => {
          original = error;
          throw error;
        }),
      ),
    );
    const failure: unknown = await api.devices("tok").catch((error: unknown) => error);
    if (expected === "no connection") {
      expect(failure).toBeInstanceOf(Error);
      expect((failure as Error).message).toBe(NO_CONNECTION_MESSAGE);
      expect(NO_CONNECTION_MESSAGE).toBe("Нет связи с сервером");
    } else {
      expect(failure).toBe(original);
    }
  });
});

describe("api operations", () => {
  it("send the exact method, URL, headers and body", async () => {
    saveApiUrl(BASE);
    const json = { "Content-Type": "application/json" };
    const withToken = { ...json, Authorization: "Bearer T-1" };
    const cases: [string, () => Promise<unknown>, Sent][] = [
      [
        "login",
        () => api.login("a@b.example", "p\"w"),
        {
          url: `${BASE}/auth/login`,
          method: "POST",
          headers: json,
          body: '{"email":"a@b.example","password":"p\\"w"}',
        },
      ],
      [
        "bootstrap",
        () => api.bootstrap("a@b.example", " pw ", "Мама", "Семья Ивановых"),
        {
          url: `${BASE}/auth/bootstrap`,
          method: "POST",
          headers: json,
          body: '{"email":"a@b.example","password":" pw ","name":"Мама","family_name":"Семья Ивановых"}',
        },
      ],
      ["devices", () => api.devices("T-1"), { url: `${BASE}/devices`, method: "GET", headers: withToken, body: undefined }],
      ["gameRules", () => api.gameRules("T-1"), { url: `${BASE}/rules/games`, method: "GET", headers: withToken, body: undefined }],
      ["extensionRules", () => api.extensionRules("T-1"), { url: `${BASE}/rules/extensions`, method: "GET", headers: withToken, body: undefined }],
      ["schedules", () => api.schedules("T-1"), { url: `${BASE}/rules/schedules`, method: "GET", headers: withToken, body: undefined }],
      ["audit", () => api.audit("T-1"), { url: `${BASE}/audit-log?limit=100`, method: "GET", headers: withToken, body: undefined }],
      [
        "createGameRule",
        () => api.createGameRule("T-1", "Game.exe"),
        {
          url: `${BASE}/rules/games`,
          method: "POST",
          headers: withToken,
          body: '{"target_type":"process_name","target_value":"Game.exe","action":"block"}',
        },
      ],
      [
        "createExtensionRule",
        () => api.createExtensionRule("T-1", ".bat"),
        {
          url: `${BASE}/rules/extensions`,
          method: "POST",
          headers: withToken,
          body: '{"extension":".bat","action":"quarantine"}',
        },
      ],
      [
        "createPairingCode",
        () => api.createPairingCode("T-1"),
        { url: `${BASE}/devices/pairing-code`, method: "POST", headers: withToken, body: "{}" },
      ],
      [
        "queueCommand without payload",
        () => api.queueCommand("T-1", 42, "lock_games_now"),
        {
          url: `${BASE}/devices/42/commands`,
          method: "POST",
          headers: withToken,
          body: '{"command_type":"lock_games_now","payload":{}}',
        },
      ],
      [
        "queueCommand with payload",
        () => api.queueCommand("T-1", 7, "show_message", { text: "Ужин" }),
        {
          url: `${BASE}/devices/7/commands`,
          method: "POST",
          headers: withToken,
          body: '{"command_type":"show_message","payload":{"text":"Ужин"}}',
        },
      ],
      [
        "queueCommand with a hostile id",
        () => api.queueCommand("T-1", "1/../../auth/login?x=" as unknown as number, "sync_rules"),
        {
          url: `${BASE}/devices/1%2F..%2F..%2Fauth%2Flogin%3Fx%3D/commands`,
          method: "POST",
          headers: withToken,
          body: '{"command_type":"sync_rules","payload":{}}',
        },
      ],
    ];

    for (const [name, call, expected] of cases) {
      const sent = fakeFetch(200, "{}");
      await call();
      expect(sent, name).toEqual([expected]);
      expect(sent[0]!.body, name).toBe(expected.body);
    }
  });

  it("return the answer the console reads", async () => {
    saveApiUrl(BASE);
    fakeFetch(200, '{"token":"t","user":{"id":3},"family":{"id":4,"name":"Семья"}}');
    await expect(api.login("e", "p")).resolves.toEqual({
      token: "t",
      user: { id: 3 },
      family: { id: 4, name: "Семья" },
    });
    fakeFetch(200, '{"pairing_code":{"code":"AB12CD34"}}');
    await expect(api.createPairingCode("t")).resolves.toEqual({ pairing_code: { code: "AB12CD34" } });
  });

  it("use the address saved just before the call", async () => {
    const sent = fakeFetch();
    await api.devices("t");
    saveApiUrl("http://localhost:9000");
    await api.devices("t");
    expect(sent.map((s) => s.url)).toEqual([
      `${DEFAULT_API_URL}/devices`,
      "http://localhost:9000/api/devices",
    ]);
  });
});
