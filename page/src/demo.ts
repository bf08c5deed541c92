// The built-in sample family: the content of demo mode and the lists shown
// before the first synchronisation and after sign-out. Nothing here is ever
// sent to the server.

import type {
  AuditEvent,
  Device,
  ExtensionRule,
  GameRule,
  Schedule,
  Session,
} from "./api";

export const DEMO_EMAIL = "parent@example.com";

export const DEMO_PAIRING_CODE = "K7M4P9R2";

// Frozen: the demo token is how demo mode is recognised, so the shared
// record must not be changed by whoever holds it.
export const DEMO_SESSION: Session = Object.freeze({
  token: "offline-sample-mark",
  user: Object.freeze({ id: 1, name: "Организатор", email: DEMO_EMAIL }),
  family: Object.freeze({ id: 1, name: "Семья", member_role: "organizer" }),
});

export interface DemoLists {
  devices: Device[];
  gameRules: GameRule[];
  extensionRules: ExtensionRule[];
  schedules: Schedule[];
  auditEvents: AuditEvent[];
}

// Taken once, when the page loads; it does not move afterwards.
const PAGE_LOADED_AT = new Date().toISOString();

const SAMPLE: DemoLists = {
  devices: [
    {
      id: 1,
      name: "Игровой ПК",
      child_name: "Тарвин",
      os: "Windows 11",
      status: "online",
      last_seen_at: PAGE_LOADED_AT,
    },
    {
      id: 2,
      name: "Ноутбук для учёбы",
      child_name: "Ольха",
      os: "Windows 10",
      status: "offline",
      last_seen_at: "2026-06-07 21:14:00",
    },
  ],
  gameRules: [
    {
      id: 1,
      target_type: "process_name",
      target_value: "FortniteClient-Win64-Shipping.exe",
      action: "block",
      priority_owner_role: "organizer",
    },
    {
      id: 2,
      target_type: "launcher",
      target_value: "Steam",
      action: "block",
      priority_owner_role: "parent",
    },
  ],
  extensionRules: [
    { id: 1, extension: ".exe", action: "quarantine", priority_owner_role: "organizer" },
    { id: 2, extension: ".msi", action: "quarantine", priority_owner_role: "organizer" },
    { id: 3, extension: ".ps1", action: "block", priority_owner_role: "parent" },
  ],
  schedules: [
    {
      id: 1,
      weekday: 1,
      start_time: "18:00:00",
      end_time: "20:00:00",
      mode: "allow_games",
      priority_owner_role: "organizer",
    },
    {
      id: 2,
      weekday: 6,
      start_time: "12:00:00",
      end_time: "21:00:00",
      mode: "allow_games",
      priority_owner_role: "organizer",
    },
  ],
  auditEvents: [
    {
      id: 1,
      event_type: "game_blocked",
      message: "Заблокирован FortniteClient-Win64-Shipping.exe",
      device_name: "Игровой ПК",
      created_at: "2026-06-08 12:10:00",
    },
    {
      id: 2,
      event_type: "extension_quarantined",
      message: "Файл setup.exe перемещён в карантин",
      device_name: "Ноутбук для учёбы",
      created_at: "2026-06-08 11:42:00",
    },
    {
      id: 3,
      event_type: "command_created",
      message: "Удалённая синхронизация добавлена в очередь",
      actor_name: "Организатор",
      device_name: "Игровой ПК",
      created_at: "2026-06-08 11:30:00",
    },
  ],
};

function copy<T extends object>(records: T[]): T[] {
  return records.map((record) => ({ ...record }));
}

// Fresh arrays and records on every call: a reset after sign-out must give
// back the sample, not the lists as the parent changed them.
export function demoLists(): DemoLists {
  return {
    devices: copy(SAMPLE.devices),
    gameRules: copy(SAMPLE.gameRules),
    extensionRules: copy(SAMPLE.extensionRules),
    schedules: copy(SAMPLE.schedules),
    auditEvents: copy(SAMPLE.auditEvents),
  };
}
