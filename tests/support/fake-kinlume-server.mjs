#!/usr/bin/env node
// A stand-in for the Kinlume server: the REST API that the console talks to, kept in memory,
// for development against a live server and for the end-to-end tests. Node built-ins only.
//
//   node tests/support/fake-kinlume-server.mjs [--port N] [--latency MS]
//        [--fail-read PATH --fail-status CODE --fail-message TEXT --fail-times N]
//        [--refuse-token TOKEN [--refuse-message TEXT]] [--allow-origin ORIGIN ...]
//
// Tests inspect and steer it through /__control/* on the same port, a prefix the console never
// requests: GET state, POST config, POST reset, POST records.

import http from 'node:http';
import crypto from 'node:crypto';
import { pathToFileURL } from 'node:url';

const API_PREFIX = '/api';
const CONTROL_PREFIX = '/__control';
const MAX_BODY_BYTES = 64 * 1024;
const MAX_LOGGED_REQUESTS = 500;

// The console's own origin, plus whatever a developer serves the page from in a browser.
const APP_ORIGIN = 'kinlume://localhost';
const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/;

// The five reads, by path and by the console's operation name, for choosing the failing one.
const READS = {
  '/devices': '/devices',
  devices: '/devices',
  '/rules/games': '/rules/games',
  gameRules: '/rules/games',
  '/rules/extensions': '/rules/extensions',
  extensionRules: '/rules/extensions',
  '/rules/schedules': '/rules/schedules',
  schedules: '/rules/schedules',
  '/audit-log': '/audit-log',
  audit: '/audit-log',
};

// The lists of a family that the five reads answer.
const RECORD_LISTS = ['devices', 'game_rules', 'extension_rules', 'schedules', 'events'];
const GAME_TARGET_TYPES = ['process_name', 'exe_path', 'launcher', 'window_title_keyword'];
const EXTENSION_ACTIONS = ['block', 'delete', 'quarantine', 'log_only'];
const COMMAND_TYPES = [
  'sync_rules',
  'lock_games_now',
  'install_approved_game',
  'install_agent_update',
  'show_message',
];
// Letters and digits that cannot be mistaken for one another when read aloud or typed.
const PAIRING_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

const MESSAGES = {
  badCredentials: 'Неверный email или пароль',
  noToken: 'Требуется вход',
  badToken: 'Сессия недействительна',
  refusedToken: 'Токен отклонён сервером',
  badJson: 'Тело запроса должно быть объектом JSON',
  tooLarge: 'Слишком большой запрос',
  notFound: 'Не найдено',
  noDevice: 'Устройство не найдено',
  methodNotAllowed: 'Метод не поддерживается',
  emailTaken: 'Пользователь с таким email уже существует',
  readFailed: 'Внутренняя ошибка сервера',
  originRefused: 'Источник запроса не разрешён',
};

class HttpError extends Error {
  constructor(status, message, headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

function hashPassword(password, salt = crypto.randomBytes(16)) {
  return { salt, hash: crypto.scryptSync(password, salt, 32) };
}

function passwordMatches(user, password) {
  const { hash } = hashPassword(password, user.password.salt);
  return crypto.timingSafeEqual(hash, user.password.hash);
}

function timestamp(date = new Date()) {
  return date.toISOString().slice(0, 19).replace('T', ' ');
}

function pairingCode() {
  const bytes = crypto.randomBytes(8);
  return Array.from(bytes, (b) => PAIRING_ALPHABET[b % PAIRING_ALPHABET.length]).join('');
}

// The seed: a family to sign in to, with a device online, one offline and one whose status the
// console has no label for; and a second family whose records the first must never reach.
function seedData() {
  const now = new Date();
  const data = {
    nextId: 100,
    families: [],
    users: [],
  };
  data.families.push({
    id: 1,
    name: 'Семья Тест',
    devices: [
      {
        id: 1,
        name: 'Компьютер Мирона',
        child_name: 'Мирон',
        os: 'Windows 11',
        status: 'online',
        last_seen_at: now.toISOString(),
      },
      {
        id: 2,
        name: 'Ноутбук Веры',
        child_name: 'Вера',
        os: 'Windows 10',
        status: 'offline',
        last_seen_at: '2026-12-01 19:45:00',
      },
      {
        id: 3,
        name: 'Старый ПК',
        child_name: null,
        os: 'Windows 7',
        status: 'disabled',
        last_seen_at: '2026-03-14 08:02:00',
      },
    ],
    game_rules: [
      {
        id: 11,
        target_type: 'process_name',
        target_value: 'RobloxPlayerBeta.exe',
        action: 'block',
        priority_owner_role: 'organizer',
      },
      {
        id: 12,
        target_type: 'launcher',
        target_value: 'Epic Games Launcher',
        action: 'block',
        priority_owner_role: 'parent',
      },
      {
        id: 13,
        target_type: 'window_title_keyword',
        target_value: 'Minecraft',
        action: 'block',
        priority_owner_role: 'parent',
      },
    ],
    extension_rules: [
      { id: 21, extension: '.bat', action: 'block', priority_owner_role: 'organizer' },
      { id: 22, extension: '.exe', action: 'quarantine', priority_owner_role: 'parent' },
    ],
    schedules: [
      {
        id: 31,
        weekday: 2,
        start_time: '17:00:00',
        end_time: '19:00:00',
        mode: 'allow_games',
        priority_owner_role: 'organizer',
      },
      {
        id: 32,
        weekday: 0,
        start_time: '10:00:00',
        end_time: '13:00:00',
        mode: 'allow_games',
        priority_owner_role: 'parent',
      },
      {
        id: 33,
        weekday: 5,
        start_time: '21:00:00',
        end_time: '23:59:59',
        mode: 'block_games',
        priority_owner_role: 'organizer',
      },
    ],
    // Newest first, as the history is read.
    events: [
      {
        id: 44,
        event_type: 'game_blocked',
        message: 'Заблокирован RobloxPlayerBeta.exe',
        device_name: 'Компьютер Мирона',
        created_at: '2026-12-10 18:20:00',
      },
      {
        id: 43,
        event_type: 'command_created',
        message: 'Блокировка игр добавлена в очередь',
        actor_name: 'Анна Тестова',
        device_name: 'Компьютер Мирона',
        created_at: '2026-12-10 17:55:00',
      },
      {
        id: 42,
        event_type: 'extension_quarantined',
        message: 'Файл installer.exe перемещён в карантин',
        device_name: 'Ноутбук Веры',
        created_at: '2026-12-09 20:11:00',
      },
      {
        id: 41,
        event_type: 'member_joined',
        message: 'Анна Тестова создала семью',
        actor_name: 'Анна Тестова',
        created_at: '2026-12-01 09:00:00',
      },
    ],
    pairing_codes: [],
    commands: [],
  });
  data.families.push({
    id: 2,
    name: 'Другая семья',
    devices: [
      {
        id: 4,
        name: 'ПК соседей',
        child_name: 'Лев',
        os: 'Windows 11',
        status: 'online',
        last_seen_at: now.toISOString(),
      },
    ],
    game_rules: [],
    extension_rules: [],
    schedules: [],
    events: [],
    pairing_codes: [],
    commands: [],
  });
  data.users.push({
    id: 1,
    name: 'Анна Тестова',
    email: 'parent@example.com',
    password: hashPassword('secret123'),
    family_id: 1,
    member_role: 'organizer',
  });
  data.users.push({
    id: 2,
    name: 'Борис Другой',
    email: 'other@example.com',
    password: hashPassword('secret456'),
    family_id: 2,
    member_role: 'organizer',
  });
  return data;
}

function defaultConfig() {
  return {
    latencyMs: 0,
    failRead: null, // { path, status, message, times } — times null means every time
    refusedToken: null,
    refusedMessage: MESSAGES.refusedToken,
    allowOrigins: [],
  };
}

// Checks and merges a partial configuration; throws HttpError(400) on a bad value.
function mergeConfig(base, patch) {
  if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) {
    throw new HttpError(400, 'config must be a JSON object');
  }
  const next = { ...base, failRead: base.failRead && { ...base.failRead } };
  for (const [key, value] of Object.entries(patch)) {
    switch (key) {
      case 'latencyMs':
        if (!Number.isInteger(value) || value < 0 || value > 60_000) {
          throw new HttpError(400, 'latencyMs must be an integer from 0 to 60000');
        }
        next.latencyMs = value;
        break;
      case 'failRead':
        next.failRead = value === null ? null : checkFailRead(value);
        break;
      case 'refusedToken':
        if (value !== null && (typeof value !== 'string' || value === '')) {
          throw new HttpError(400, 'refusedToken must be a non-empty string or null');
        }
        next.refusedToken = value;
        break;
      case 'refusedMessage':
        if (typeof value !== 'string') throw new HttpError(400, 'refusedMessage must be a string');
        next.refusedMessage = value;
        break;
      case 'allowOrigins':
        if (!Array.isArray(value) || !value.every((o) => typeof o === 'string')) {
          throw new HttpError(400, 'allowOrigins must be an array of strings');
        }
        next.allowOrigins = [...value];
        break;
      default:
        throw new HttpError(400, `unknown config key: ${key}`);
    }
  }
  return next;
}

function checkFailRead(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'failRead must be an object or null');
  }
  const path = READS[value.path];
  if (!path) {
    throw new HttpError(400, `failRead.path must be one of: ${Object.keys(READS).join(', ')}`);
  }
  const status = value.status ?? 500;
  if (!Number.isInteger(status) || status < 400 || status > 599) {
    throw new HttpError(400, 'failRead.status must be an integer from 400 to 599');
  }
  const message = value.message ?? MESSAGES.readFailed;
  if (typeof message !== 'string') throw new HttpError(400, 'failRead.message must be a string');
  const times = value.times ?? null;
  if (times !== null && (!Number.isInteger(times) || times < 1)) {
    throw new HttpError(400, 'failRead.times must be a positive integer or null');
  }
  return { path, status, message, times };
}

export function createFakeKinlumeServer(options = {}) {
  let config = mergeConfig(defaultConfig(), options.config ?? {});
  let data = seedData();
  let sessions = new Map(); // token -> { user_id, family_id, created_at }
  let requestLog = [];

  function originAllowed(origin) {
    return (
      origin === APP_ORIGIN || LOOPBACK_ORIGIN.test(origin) || config.allowOrigins.includes(origin)
    );
  }

  function corsHeaders(req) {
    const origin = req.headers.origin;
    if (typeof origin !== 'string' || !originAllowed(origin)) return { Vary: 'Origin' };
    return { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' };
  }

  function send(res, status, body, headers = {}) {
    const text = body === undefined ? '' : JSON.stringify(body);
    res.writeHead(status, {
      ...headers,
      ...(text ? { 'Content-Type': 'application/json; charset=utf-8' } : {}),
      'Content-Length': Buffer.byteLength(text),
      'Cache-Control': 'no-store',
    });
    res.end(text);
  }

  function sendError(res, status, message, headers = {}) {
    send(res, status, { error: { message } }, headers);
  }

  function readBody(req) {
    return new Promise((resolve, reject) => {
      const chunks = [];
      let size = 0;
      req.on('data', (chunk) => {
        size += chunk.length;
        // Past the limit the rest is read and dropped, so that the 413 answer still arrives.
        if (size > MAX_BODY_BYTES) {
          chunks.length = 0;
          reject(new HttpError(413, MESSAGES.tooLarge, { Connection: 'close' }));
          return;
        }
        chunks.push(chunk);
      });
      req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
      req.on('error', reject);
    });
  }

  async function readJsonObject(req) {
    const text = await readBody(req);
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      throw new HttpError(400, MESSAGES.badJson);
    }
    if (value === null || typeof value !== 'object' || Array.isArray(value)) {
      throw new HttpError(400, MESSAGES.badJson);
    }
    return value;
  }

  function requireText(body, field, { max = 256 } = {}) {
    const value = body[field];
    // Control characters have no place in names, e-mails or process names.
    if (typeof value !== 'string' || value.trim() === '' || value.length > max || /[\0-\x1f\x7f]/.test(value)) {
      throw new HttpError(400, `Поле ${field} должно быть непустой строкой`);
    }
    return value.trim();
  }

  function authenticate(req) {
    const header = req.headers.authorization;
    if (typeof header !== 'string' || header === '') throw new HttpError(401, MESSAGES.noToken);
    const match = /^Bearer ([A-Za-z0-9._~+/=-]+)$/.exec(header);
    if (!match) throw new HttpError(401, MESSAGES.badToken);
    const token = match[1];
    if (config.refusedToken !== null && token === config.refusedToken) {
      throw new HttpError(401, config.refusedMessage);
    }
    const session = sessions.get(token);
    if (!session) throw new HttpError(401, MESSAGES.badToken);
    const user = data.users.find((u) => u.id === session.user_id);
    const family = data.families.find((f) => f.id === session.family_id);
    return { user, family };
  }

  function newSession(user) {
    const token = crypto.randomBytes(24).toString('base64url');
    sessions.set(token, { user_id: user.id, family_id: user.family_id, created_at: timestamp() });
    const family = data.families.find((f) => f.id === user.family_id);
    return {
      token,
      user: { id: user.id, name: user.name, email: user.email },
      family: { id: family.id, name: family.name, member_role: user.member_role },
    };
  }

  function addEvent(family, fields) {
    family.events.unshift({ id: data.nextId++, ...fields, created_at: timestamp() });
  }

  function maybeFailRead(path) {
    const fail = config.failRead;
    if (!fail || fail.path !== path) return;
    if (fail.times !== null) {
      fail.times -= 1;
      if (fail.times <= 0) config = { ...config, failRead: null };
    }
    throw new HttpError(fail.status, fail.message);
  }

  // --- the API ----------------------------------------------------------------------

  async function login(req) {
    const body = await readJsonObject(req);
    const email = requireText(body, 'email');
    if (typeof body.password !== 'string') throw new HttpError(400, 'Поле password должно быть строкой');
    const user = data.users.find((u) => u.email.toLowerCase() === email.toLowerCase());
    // Same answer for an unknown e-mail and a wrong password, so neither can be probed.
    if (!user || !passwordMatches(user, body.password)) {
      throw new HttpError(401, MESSAGES.badCredentials);
    }
    return [200, newSession(user)];
  }

  async function bootstrap(req) {
    const body = await readJsonObject(req);
    const email = requireText(body, 'email');
    const password = body.password;
    if (typeof password !== 'string' || password.length < 6 || password.length > 256) {
      throw new HttpError(400, 'Пароль должен содержать не менее 6 символов');
    }
    const name = requireText(body, 'name');
    const familyName = requireText(body, 'family_name');
    if (!/^[^@\s]+@[^@\s]+$/.test(email)) throw new HttpError(400, 'Некорректный email');
    if (data.users.some((u) => u.email.toLowerCase() === email.toLowerCase())) {
      throw new HttpError(409, MESSAGES.emailTaken);
    }
    const family = {
      id: data.nextId++,
      name: familyName,
      devices: [],
      game_rules: [],
      extension_rules: [],
      schedules: [],
      events: [],
      pairing_codes: [],
      commands: [],
    };
    const user = {
      id: data.nextId++,
      name,
      email,
      password: hashPassword(password),
      family_id: family.id,
      member_role: 'organizer',
    };
    data.families.push(family);
    data.users.push(user);
    addEvent(family, { event_type: 'family_created', message: `${name} создал(а) семью`, actor_name: name });
    return [201, newSession(user)];
  }

  function list(path, field) {
    return (req, url) => {
      const { family } = authenticate(req);
      maybeFailRead(path);
      return [200, { [field]: family[field] }];
    };
  }

  function auditLog(req, url) {
    const { family } = authenticate(req);
    let limit = 50;
    if (url.searchParams.has('limit')) {
      const text = url.searchParams.get('limit');
      if (!/^\d{1,4}$/.test(text) || Number(text) < 1 || Number(text) > 1000) {
        throw new HttpError(400, 'Параметр limit должен быть числом от 1 до 1000');
      }
      limit = Number(text);
    }
    maybeFailRead('/audit-log');
    return [200, { events: family.events.slice(0, limit) }];
  }

  async function createGameRule(req) {
    const { user, family } = authenticate(req);
    const body = await readJsonObject(req);
    const targetType = body.target_type ?? 'process_name';
    if (!GAME_TARGET_TYPES.includes(targetType)) {
      throw new HttpError(400, `Поле target_type должно быть одним из: ${GAME_TARGET_TYPES.join(', ')}`);
    }
    const targetValue = requireText(body, 'target_value', { max: 260 });
    if ((body.action ?? 'block') !== 'block') throw new HttpError(400, 'Поле action должно быть block');
    const rule = {
      id: data.nextId++,
      target_type: targetType,
      target_value: targetValue,
      action: 'block',
      priority_owner_role: user.member_role,
    };
    family.game_rules.unshift(rule);
    addEvent(family, { event_type: 'rule_created', message: `Добавлено правило для ${targetValue}`, actor_name: user.name });
    return [201, { game_rule: rule }];
  }

  async function createExtensionRule(req) {
    const { user, family } = authenticate(req);
    const body = await readJsonObject(req);
    const extension = typeof body.extension === 'string' ? body.extension.toLowerCase() : '';
    if (!/^\.[a-z0-9][a-z0-9._-]{0,31}$/.test(extension)) {
      throw new HttpError(400, 'Расширение должно начинаться с точки');
    }
    const action = body.action ?? 'quarantine';
    if (!EXTENSION_ACTIONS.includes(action)) {
      throw new HttpError(400, `Поле action должно быть одним из: ${EXTENSION_ACTIONS.join(', ')}`);
    }
    const rule = { id: data.nextId++, extension, action, priority_owner_role: user.member_role };
    family.extension_rules.unshift(rule);
    addEvent(family, { event_type: 'rule_created', message: `Добавлено правило для ${extension}`, actor_name: user.name });
    return [201, { extension_rule: rule }];
  }

  async function createPairingCode(req) {
    const { user, family } = authenticate(req);
    await readJsonObject(req);
    const expires = new Date(Date.now() + 15 * 60 * 1000);
    const code = { code: pairingCode(), expires_at: expires.toISOString(), created_by: user.id };
    family.pairing_codes.unshift(code);
    return [201, { pairing_code: { code: code.code, expires_at: code.expires_at } }];
  }

  async function queueCommand(req, url, params) {
    const { user, family } = authenticate(req);
    const device = family.devices.find((d) => String(d.id) === params.id);
    if (!device) throw new HttpError(404, MESSAGES.noDevice);
    const body = await readJsonObject(req);
    if (!COMMAND_TYPES.includes(body.command_type)) {
      throw new HttpError(400, `Поле command_type должно быть одним из: ${COMMAND_TYPES.join(', ')}`);
    }
    const payload = body.payload ?? {};
    if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) {
      throw new HttpError(400, 'Поле payload должно быть объектом');
    }
    const command = {
      id: data.nextId++,
      device_id: device.id,
      command_type: body.command_type,
      payload,
      status: 'queued',
      created_by: user.id,
      created_at: timestamp(),
    };
    family.commands.push(command);
    addEvent(family, {
      event_type: 'command_created',
      message: `Команда ${command.command_type} добавлена в очередь`,
      actor_name: user.name,
      device_name: device.name,
    });
    return [201, { command }];
  }

  const routes = [
    ['POST', /^\/auth\/login$/, login],
    ['POST', /^\/auth\/bootstrap$/, bootstrap],
    ['GET', /^\/devices$/, list('/devices', 'devices')],
    ['POST', /^\/devices\/pairing-code$/, createPairingCode],
    ['POST', /^\/devices\/(?<id>[^/]+)\/commands$/, queueCommand],
    ['GET', /^\/rules\/games$/, list('/rules/games', 'game_rules')],
    ['POST', /^\/rules\/games$/, createGameRule],
    ['GET', /^\/rules\/extensions$/, list('/rules/extensions', 'extension_rules')],
    ['POST', /^\/rules\/extensions$/, createExtensionRule],
    ['GET', /^\/rules\/schedules$/, list('/rules/schedules', 'schedules')],
    ['GET', /^\/audit-log$/, auditLog],
  ];

  async function handleApi(req, res, url, path) {
    const cors = corsHeaders(req);
    if (req.method === 'OPTIONS') {
      if (!cors['Access-Control-Allow-Origin']) {
        sendError(res, 403, MESSAGES.originRefused, cors);
        return 403;
      }
      res.writeHead(204, {
        ...cors,
        'Access-Control-Allow-Methods': 'GET, POST',
        'Access-Control-Allow-Headers': 'Content-Type, Authorization',
        'Access-Control-Max-Age': '600',
        'Content-Length': 0,
      });
      res.end();
      return 204;
    }
    if (config.latencyMs > 0) await new Promise((r) => setTimeout(r, config.latencyMs));
    const matching = routes.filter(([, pattern]) => pattern.test(path));
    const route = matching.find(([method]) => method === req.method);
    try {
      if (!route) {
        if (matching.length) {
          const allow = matching.map(([m]) => m).join(', ');
          throw new HttpError(405, MESSAGES.methodNotAllowed, { Allow: allow });
        }
        throw new HttpError(404, MESSAGES.notFound);
      }
      const params = route[1].exec(path).groups ?? {};
      const [status, body] = await route[2](req, url, params);
      send(res, status, body, cors);
      return status;
    } catch (err) {
      if (!(err instanceof HttpError)) throw err;
      sendError(res, err.status, err.message, { ...cors, ...err.headers });
      return err.status;
    }
  }

  // --- the control interface for tests ----------------------------------------------

  function publicState() {
    return {
      config,
      sessions: [...sessions].map(([token, s]) => ({ token, ...s })),
      users: data.users.map(({ password, ...u }) => u),
      families: data.families,
      commands: data.families.flatMap((f) => f.commands.map((c) => ({ family_id: f.id, ...c }))),
      requests: requestLog,
    };
  }

  function reset() {
    config = mergeConfig(defaultConfig(), options.config ?? {});
    data = seedData();
    sessions = new Map();
    requestLog = [];
  }

  // Puts records exactly as given (odd field types included) at the front of a family's lists,
  // for tests of what the console makes of answers that no well-behaved server sends.
  function addRecords(patch) {
    const { family_id: familyId = 1, ...lists } = patch;
    const family = data.families.find((f) => f.id === familyId);
    if (!family) throw new HttpError(400, `no family with id ${familyId}`);
    for (const [field, records] of Object.entries(lists)) {
      if (!RECORD_LISTS.includes(field)) {
        throw new HttpError(400, `records: unknown list ${field}; one of ${RECORD_LISTS.join(', ')}`);
      }
      if (!Array.isArray(records)) throw new HttpError(400, `records.${field} must be an array`);
    }
    for (const [field, records] of Object.entries(lists)) family[field].unshift(...records);
  }

  async function handleControl(req, res, path) {
    try {
      if (req.method === 'GET' && path === '/state') {
        send(res, 200, publicState());
      } else if (req.method === 'POST' && path === '/config') {
        const text = await readBody(req);
        let patch;
        try {
          patch = JSON.parse(text || '{}');
        } catch {
          throw new HttpError(400, MESSAGES.badJson);
        }
        config = mergeConfig(config, patch);
        send(res, 200, { config });
      } else if (req.method === 'POST' && path === '/records') {
        addRecords(await readJsonObject(req));
        send(res, 200, {});
      } else if (req.method === 'POST' && path === '/reset') {
        await readBody(req);
        reset();
        send(res, 200, { config });
      } else {
        throw new HttpError(404, MESSAGES.notFound);
      }
    } catch (err) {
      if (!(err instanceof HttpError)) throw err;
      sendError(res, err.status, err.message, err.headers);
    }
  }

  const server = http.createServer(async (req, res) => {
    let url;
    try {
      url = new URL(req.url, 'http://127.0.0.1');
    } catch {
      sendError(res, 400, 'Некорректный адрес');
      return;
    }
    const pathname = url.pathname;
    try {
      if (pathname === CONTROL_PREFIX || pathname.startsWith(CONTROL_PREFIX + '/')) {
        await handleControl(req, res, pathname.slice(CONTROL_PREFIX.length));
        return;
      }
      let status;
      if (pathname.startsWith(API_PREFIX + '/')) {
        status = await handleApi(req, res, url, pathname.slice(API_PREFIX.length));
      } else {
        sendError(res, 404, MESSAGES.notFound, corsHeaders(req));
        status = 404;
      }
      requestLog.push({
        method: req.method,
        path: pathname,
        query: url.search,
        origin: req.headers.origin ?? null,
        content_type: req.headers['content-type'] ?? null,
        authorized: typeof req.headers.authorization === 'string',
        status,
      });
      if (requestLog.length > MAX_LOGGED_REQUESTS) requestLog.shift();
    } catch (err) {
      if (err instanceof HttpError) {
        if (!res.headersSent) sendError(res, err.status, err.message, { ...corsHeaders(req), ...err.headers });
        return;
      }
      console.error('fake-kinlume-server:', err);
      if (!res.headersSent) sendError(res, 500, MESSAGES.readFailed, corsHeaders(req));
      else res.destroy();
    }
  });

  return {
    server,
    listen(port = 0, host = '127.0.0.1') {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
          server.off('error', reject);
          resolve(`http://127.0.0.1:${server.address().port}${API_PREFIX}`);
        });
      });
    },
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
    state: publicState,
    reset,
  };
}

// --- command line -------------------------------------------------------------------------

const USAGE = `usage: fake-kinlume-server.mjs [options]
  --port N              port on 127.0.0.1 (default 8787; 0 picks a free port)
  --latency MS          delay every API request by MS milliseconds
  --fail-read PATH      make one read fail: /devices, /rules/games, /rules/extensions,
                        /rules/schedules or /audit-log (or devices, gameRules, extensionRules,
                        schedules, audit)
  --fail-status CODE    status of the failing read (default 500)
  --fail-message TEXT   error message of the failing read
  --fail-times N        fail only the next N times (default: every time)
  --refuse-token TOKEN  answer 401 to requests carrying this bearer token
  --refuse-message TEXT message for the refused token
  --allow-origin ORIGIN also allow this CORS origin (repeatable)
  --help                show this text`;

export function parseArgs(argv) {
  const out = { port: 8787, config: {} };
  let failRead = null;
  const value = (i, flag) => {
    if (i + 1 >= argv.length) throw new Error(`${flag} needs a value`);
    return argv[i + 1];
  };
  const integer = (text, flag) => {
    if (!/^\d+$/.test(text)) throw new Error(`${flag} needs a whole number, got "${text}"`);
    return Number(text);
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    switch (flag) {
      case '--port':
        out.port = integer(value(i, flag), flag);
        if (out.port > 65535) throw new Error('--port must be at most 65535');
        i++;
        break;
      case '--latency':
        out.config.latencyMs = integer(value(i, flag), flag);
        i++;
        break;
      case '--fail-read':
        failRead = { ...failRead, path: value(i, flag) };
        i++;
        break;
      case '--fail-status':
        failRead = { ...failRead, status: integer(value(i, flag), flag) };
        i++;
        break;
      case '--fail-message':
        failRead = { ...failRead, message: value(i, flag) };
        i++;
        break;
      case '--fail-times':
        failRead = { ...failRead, times: integer(value(i, flag), flag) };
        i++;
        break;
      case '--refuse-token':
        out.config.refusedToken = value(i, flag);
        i++;
        break;
      case '--refuse-message':
        out.config.refusedMessage = value(i, flag);
        i++;
        break;
      case '--allow-origin':
        out.config.allowOrigins = [...(out.config.allowOrigins ?? []), value(i, flag)];
        i++;
        break;
      case '--help':
        out.help = true;
        break;
      default:
        throw new Error(`unknown option ${flag}`);
    }
  }
  if (failRead) out.config.failRead = failRead;
  return out;
}

async function main() {
  let args;
  try {
    args = parseArgs(process.argv.slice(2));
    // Fail on a bad flag value now rather than on the first request.
    mergeConfig(defaultConfig(), args.config);
  } catch (err) {
    console.error(`fake-kinlume-server: ${err.message}\n${USAGE}`);
    process.exit(2);
  }
  if (args.help) {
    console.log(USAGE);
    return;
  }
  const fake = createFakeKinlumeServer({ config: args.config });
  let url;
  try {
    url = await fake.listen(args.port);
  } catch (err) {
    console.error(`fake-kinlume-server: cannot listen on 127.0.0.1:${args.port}: ${err.message}`);
    process.exit(1);
  }
  console.log(`fake-kinlume-server listening on ${url}`);
  const stop = () => fake.close().then(() => process.exit(0));
  process.once('SIGTERM', stop);
  process.once('SIGINT', stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main();
}
