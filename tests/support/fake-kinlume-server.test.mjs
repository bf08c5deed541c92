// Runs the fake server as the developers and end-to-end tests do (its own process, port 0) and
// checks the parts the console and the tests depend on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('./fake-kinlume-server.mjs', import.meta.url));

// Starts the server with the given flags; resolves once it printed its address line.
async function start(flags = []) {
  const child = spawn(process.execPath, [SERVER, '--port', '0', ...flags], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  let stdout = '';
  const line = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      stdout += d;
      if (stdout.includes('\n')) resolve(stdout.split('\n')[0]);
    });
    child.once('exit', (code) => reject(new Error(`server exited ${code}: ${stderr}`)));
  });
  const match = /^fake-kinlume-server listening on (http:\/\/127\.0\.0\.1:(\d+)\/api)$/.exec(line);
  assert.ok(match, `unexpected first line: ${line}`);
  assert.notEqual(match[2], '0');
  return { child, api: match[1], root: match[1].slice(0, -'/api'.length) };
}

async function stop({ child }) {
  if (child.exitCode !== null) return child.exitCode;
  child.kill('SIGTERM');
  const [code] = await once(child, 'exit');
  return code;
}

let srv;

async function call(path, { method = 'GET', token, body, headers = {} } = {}) {
  const res = await fetch(srv.api + path, {
    method,
    headers: {
      'Content-Type': 'application/json',
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
      ...headers,
    },
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, headers: res.headers, json: text ? JSON.parse(text) : null };
}

async function control(path, body) {
  const res = await fetch(srv.root + '/__control' + path, {
    method: body === undefined ? 'GET' : 'POST',
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, json: await res.json() };
}

async function login() {
  const r = await call('/auth/login', {
    method: 'POST',
    body: { email: 'parent@example.com', password: 'secret123' },
  });
  assert.equal(r.status, 200);
  return r.json.token;
}

before(async () => {
  srv = await start();
});

after(async () => {
  assert.equal(await stop(srv), 0, 'exits cleanly on SIGTERM');
});

test('sign-in and account creation answer sessions; bad credentials do not', async () => {
  const ok = await call('/auth/login', {
    method: 'POST',
    body: { email: 'parent@example.com', password: 'secret123' },
  });
  assert.equal(ok.status, 200);
  assert.match(ok.json.token, /^[A-Za-z0-9_-]{20,}$/);
  assert.deepEqual(ok.json.user, { id: 1, name: 'Анна Тестова', email: 'parent@example.com' });
  assert.deepEqual(ok.json.family, { id: 1, name: 'Семья Тест', member_role: 'organizer' });

  const refused = [
    [{ email: 'parent@example.com', password: 'secret124' }, 401],
    [{ email: 'nobody@example.com', password: 'secret123' }, 401],
    [{ email: 'parent@example.com' }, 400],
    [{ email: '', password: 'x' }, 400],
    ['not json', 400],
    ['[1,2]', 400],
    ['null', 400],
  ];
  for (const [body, status] of refused) {
    const r = await call('/auth/login', { method: 'POST', body });
    assert.equal(r.status, status, JSON.stringify(body));
    assert.equal(typeof r.json.error.message, 'string');
    assert.ok(r.json.error.message.length > 0);
  }

  const created = await call('/auth/bootstrap', {
    method: 'POST',
    body: { email: 'new@example.com', password: 'longpass', name: 'Ира', family_name: 'Новая семья' },
  });
  assert.equal(created.status, 201);
  assert.equal(created.json.family.name, 'Новая семья');
  assert.equal(created.json.user.name, 'Ира');
  // A new family starts empty: nothing of the seeded family leaks into it.
  const devices = await call('/devices', { token: created.json.token });
  assert.deepEqual(devices.json, { devices: [] });
  const again = await call('/auth/bootstrap', {
    method: 'POST',
    body: { email: 'NEW@example.com', password: 'longpass', name: 'Ира', family_name: 'x' },
  });
  assert.equal(again.status, 409);
});

test('reads need a valid bearer token', async () => {
  const token = await login();
  const bad = [undefined, 'Bearer', 'Bearer ', 'Bearer nope', `Basic ${token}`, token, `Bearer ${token} x`];
  for (const authorization of bad) {
    const headers = authorization === undefined ? {} : { Authorization: authorization };
    for (const path of ['/devices', '/rules/games', '/rules/extensions', '/rules/schedules', '/audit-log?limit=100']) {
      const r = await call(path, { headers });
      assert.equal(r.status, 401, `${path} with ${authorization}`);
      assert.ok(r.json.error.message);
    }
  }

  const devices = await call('/devices', { token });
  assert.equal(devices.status, 200);
  assert.equal(devices.json.devices[0].status, 'online');
  assert.ok(devices.json.devices.length >= 2);
  for (const [path, field] of [
    ['/rules/games', 'game_rules'],
    ['/rules/extensions', 'extension_rules'],
    ['/rules/schedules', 'schedules'],
    ['/audit-log?limit=100', 'events'],
  ]) {
    const r = await call(path, { token });
    assert.equal(r.status, 200, path);
    assert.ok(Array.isArray(r.json[field]) && r.json[field].length > 0, path);
  }

  const limited = await call('/audit-log?limit=2', { token });
  assert.equal(limited.json.events.length, 2);
  for (const limit of ['0', '-1', 'abc', '1e3', '100000']) {
    assert.equal((await call(`/audit-log?limit=${limit}`, { token })).status, 400, limit);
  }
  assert.equal((await call('/nowhere', { token })).status, 404);
  assert.equal((await call('/devices', { token, method: 'POST', body: {} })).status, 405);
});

test('created rules come first in their lists; bad bodies change nothing', async () => {
  const token = await login();
  const game = await call('/rules/games', {
    method: 'POST',
    token,
    body: { target_type: 'process_name', target_value: 'MinecraftLauncher.exe', action: 'block' },
  });
  assert.equal(game.status, 201);
  assert.equal(game.json.game_rule.target_value, 'MinecraftLauncher.exe');
  assert.equal(game.json.game_rule.priority_owner_role, 'organizer');
  const games = await call('/rules/games', { token });
  assert.deepEqual(games.json.game_rules[0], game.json.game_rule);

  const ext = await call('/rules/extensions', {
    method: 'POST',
    token,
    body: { extension: '.SCR', action: 'quarantine' },
  });
  assert.equal(ext.status, 201);
  assert.equal(ext.json.extension_rule.extension, '.scr');
  const exts = await call('/rules/extensions', { token });
  assert.deepEqual(exts.json.extension_rules[0], ext.json.extension_rule);

  const before = (await control('/state')).json.families[0];
  const badBodies = [
    ['/rules/games', { target_type: 'process_name', target_value: '   ', action: 'block' }],
    ['/rules/games', { target_type: 'process_name', action: 'block' }],
    ['/rules/games', { target_type: 'registry', target_value: 'x', action: 'block' }],
    ['/rules/games', { target_type: 'process_name', target_value: 'x', action: 'allow' }],
    ['/rules/games', { target_type: 'process_name', target_value: 'a\nb', action: 'block' }],
    ['/rules/games', '{"target_value":'],
    ['/rules/extensions', { extension: 'exe', action: 'quarantine' }],
    ['/rules/extensions', { extension: '.', action: 'quarantine' }],
    ['/rules/extensions', { extension: '../etc', action: 'quarantine' }],
    ['/rules/extensions', { extension: '.exe', action: 'shred' }],
    ['/rules/extensions', [{ extension: '.exe' }]],
  ];
  for (const [path, body] of badBodies) {
    const r = await call(path, { method: 'POST', token, body });
    assert.equal(r.status, 400, `${path} ${JSON.stringify(body)}`);
    assert.ok(r.json.error.message);
  }
  const afterBad = (await control('/state')).json.families[0];
  assert.deepEqual(afterBad.game_rules, before.game_rules);
  assert.deepEqual(afterBad.extension_rules, before.extension_rules);

  const pairing = await call('/devices/pairing-code', { method: 'POST', token, body: {} });
  assert.equal(pairing.status, 201);
  assert.match(pairing.json.pairing_code.code, /^[A-Z2-9]{8}$/);
});

test('queued commands are recorded for the device of the own family only', async () => {
  const token = await login();
  const r = await call('/devices/1/commands', {
    method: 'POST',
    token,
    body: { command_type: 'lock_games_now', payload: {} },
  });
  assert.equal(r.status, 201);
  const { commands } = (await control('/state')).json;
  const last = commands.at(-1);
  assert.equal(last.device_id, 1);
  assert.equal(last.family_id, 1);
  assert.equal(last.command_type, 'lock_games_now');
  assert.deepEqual(last.payload, {});

  const refused = [
    ['/devices/4/commands', { command_type: 'sync_rules' }, 404], // another family's device
    ['/devices/999/commands', { command_type: 'sync_rules' }, 404],
    ['/devices/01/commands', { command_type: 'sync_rules' }, 404],
    ['/devices/1%2F..%2F2/commands', { command_type: 'sync_rules' }, 404],
    ['/devices/1/commands', { command_type: 'format_disk' }, 400],
    ['/devices/1/commands', { command_type: 'sync_rules', payload: [1] }, 400],
  ];
  for (const [path, body, status] of refused) {
    const res = await call(path, { method: 'POST', token, body });
    assert.equal(res.status, status, path);
  }
  assert.equal((await control('/state')).json.commands.length, commands.length);
});

test('cross-origin preflight and answers for the app origin and loopback pages only', async () => {
  const cases = [
    ['kinlume://localhost', true],
    ['http://127.0.0.1:5173', true],
    ['http://localhost:4173', true],
    ['https://evil.example', false],
    ['http://127.0.0.1.evil.example', false],
    ['kinlume://localhost.evil', false],
    ['null', false],
  ];
  const token = await login();
  for (const [origin, allowed] of cases) {
    const pre = await fetch(srv.api + '/rules/games', {
      method: 'OPTIONS',
      headers: {
        Origin: origin,
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'authorization,content-type',
      },
    });
    if (allowed) {
      assert.equal(pre.status, 204, origin);
      assert.equal(pre.headers.get('access-control-allow-origin'), origin);
      assert.match(pre.headers.get('access-control-allow-methods'), /GET.*POST/);
      const allowedHeaders = pre.headers.get('access-control-allow-headers').toLowerCase();
      assert.ok(allowedHeaders.includes('authorization') && allowedHeaders.includes('content-type'));
    } else {
      assert.notEqual(pre.status, 204, origin);
      assert.equal(pre.headers.get('access-control-allow-origin'), null, origin);
    }
    const get = await call('/devices', { token, headers: { Origin: origin } });
    assert.equal(get.headers.get('access-control-allow-origin'), allowed ? origin : null, origin);
    // Errors must be readable cross-origin too, or the console cannot show their message.
    const err = await call('/devices', { headers: { Origin: origin } });
    assert.equal(err.status, 401);
    assert.equal(err.headers.get('access-control-allow-origin'), allowed ? origin : null, origin);
  }
});

test('a configured failing read and a refused token; reset restores the seed', async () => {
  const token = await login();
  const cfg = await control('/config', {
    failRead: { path: '/rules/schedules', status: 503, message: 'Сервер на обслуживании' },
    refusedToken: 'refused-token',
  });
  assert.equal(cfg.status, 200);
  const failed = await call('/rules/schedules', { token });
  assert.equal(failed.status, 503);
  assert.deepEqual(failed.json, { error: { message: 'Сервер на обслуживании' } });
  assert.equal((await call('/rules/games', { token })).status, 200);
  assert.equal((await call('/rules/schedules', { token })).status, 503, 'fails every time');
  const refused = await call('/devices', { token: 'refused-token' });
  assert.equal(refused.status, 401);

  for (const patch of [{ failRead: { path: '/etc/passwd' } }, { latencyMs: -1 }, { bogus: 1 }]) {
    assert.equal((await control('/config', patch)).status, 400, JSON.stringify(patch));
  }

  await control('/config', { failRead: { path: 'audit', status: 500, times: 1 } });
  assert.equal((await call('/audit-log?limit=100', { token })).status, 500);
  assert.equal((await call('/audit-log?limit=100', { token })).status, 200, 'only once');

  await call('/rules/games', { method: 'POST', token, body: { target_value: 'x.exe' } });
  const reset = await control('/reset', {});
  assert.equal(reset.status, 200);
  assert.equal(reset.json.config.failRead, null);
  assert.equal((await call('/devices', { token })).status, 401, 'sessions are dropped');
  const fresh = await login();
  assert.equal((await call('/rules/schedules', { token: fresh })).status, 200);
  const games = (await call('/rules/games', { token: fresh })).json.game_rules;
  assert.ok(!games.some((g) => g.target_value === 'x.exe'));
});

test('records put in through the control interface are answered exactly as given', async () => {
  const token = await login();
  const odd = { id: 901, name: { ru: 'ПК' }, child_name: ['Мирон'], os: true, status: { online: 1 } };
  assert.equal((await control('/records', { devices: [odd], events: [{ id: 902, message: [] }] })).status, 200);
  assert.deepEqual((await call('/devices', { token })).json.devices[0], odd);
  assert.deepEqual((await call('/audit-log?limit=100', { token })).json.events[0], { id: 902, message: [] });
  for (const bad of [[], { bogus: [] }, { devices: {} }, { family_id: 77, devices: [] }]) {
    assert.equal((await control('/records', bad)).status, 400, JSON.stringify(bad));
  }
  await control('/reset', {});
});

test('flags configure a separate server the same way', async () => {
  const other = await start([
    '--fail-read', 'devices', '--fail-status', '502', '--fail-message', 'Нет связи',
    '--refuse-token', 'stale',
  ]);
  const saved = srv;
  srv = other;
  try {
    const token = await login();
    const r = await call('/devices', { token });
    assert.equal(r.status, 502);
    assert.equal(r.json.error.message, 'Нет связи');
    assert.equal((await call('/rules/games', { token: 'stale' })).status, 401);
  } finally {
    srv = saved;
    assert.equal(await stop(other), 0);
  }

  const bad = spawn(process.execPath, [SERVER, '--port', '0', '--fail-read', '/nowhere'], {
    stdio: 'ignore',
  });
  const [code] = await once(bad, 'exit');
  assert.equal(code, 2, 'a bad flag stops the start');
});
