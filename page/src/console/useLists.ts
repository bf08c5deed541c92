import { useRef, useState, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { api } from "../api";
import type { Device, ExtensionRule, GameRule, Session } from "../api";
import { forgetKeptLists, keepLists, keptTime, listsOwner, readKeptLists } from "./keptLists";
import { createdRecord, listsFromAnswers, startingLists, type Lists } from "./lists";
import { isServerToken } from "./session";
import type { SessionEra } from "./sessionEra";
import * as text from "./texts";

interface ListsDeps {
  /** The session of the moment; its lists are read from it only at start. */
  session: Session | null;
  token: string | undefined;
  era: SessionEra;
  setStatus: Dispatch<SetStateAction<string>>;
}

interface Shown {
  lists: Lists;
  /** When the kept synchronisation whose lists are shown completed; null once a synchronisation of this run has. */
  keptAt: number | null;
}

function startingShown(session: Session | null): Shown {
  const token = session?.token;
  if (isServerToken(token)) {
    const kept = readKeptLists(listsOwner(session));
    if (kept !== null) return { lists: kept.lists, keptAt: kept.syncedAt };
  }
  return { lists: startingLists(token), keptAt: null };
}

/** The five lists, the two add forms, and the flows that fill them: synchronisation and adding rules. */
export function useLists({ session, token, era, setStatus }: ListsDeps) {
  const [shown, setShown] = useState<Shown>(() => startingShown(session));
  /** The failure's text while the last synchronisation of this session failed. */
  const [syncFailure, setSyncFailure] = useState<string | null>(null);
  // Whose lists a completed synchronisation keeps: set at start and whenever the session changes hands.
  const owner = useRef<string | null | undefined>(undefined);
  if (owner.current === undefined) owner.current = listsOwner(session);
  const [newGameProcess, setNewGameProcess] = useState("MinecraftLauncher.exe");
  const [newExtension, setNewExtension] = useState(".exe");

  const { lists, keptAt } = shown;
  const { devices, gameRules, extensionRules, schedules, auditEvents } = lists;
  const onlineCount = devices.filter((device) => device.status === "online").length;
  const organizerCount = [...gameRules, ...extensionRules, ...schedules].filter(
    (entry) => entry.priority_owner_role === "organizer",
  ).length;
  // Commands go only to devices that the server listed in this run: a kept device may be gone or another's now.
  const commandDevices: readonly Device[] = keptAt === null ? devices : [];
  const notice = text.noticeText(syncFailure, keptAt === null ? null : keptTime(keptAt));

  function setLists(change: (current: Lists) => Lists) {
    setShown((current) => ({ ...current, lists: change(current.lists) }));
  }

  /** The session changed hands: its lists start afresh, and what was kept for the one before is gone. */
  function restart(next: Session | null) {
    forgetKeptLists();
    owner.current = listsOwner(next);
    setShown({ lists: startingLists(next?.token), keptAt: null });
    setSyncFailure(null);
  }

  async function synchronise(withToken: string | undefined = token): Promise<void> {
    if (!isServerToken(withToken)) {
      setStatus(text.STATUS_DEMO);
      return;
    }
    // Promise.all rejects with the first failure to arrive and drops the other answers.
    const outcome = await era.settle(() => {
      const reads: Promise<unknown>[] = [
        api.devices(withToken),
        api.gameRules(withToken),
        api.extensionRules(withToken),
        api.schedules(withToken),
        api.audit(withToken),
      ];
      return Promise.all(reads);
    });
    if (outcome === null) return;
    const next = outcome.ok ? listsFromAnswers(outcome.value) : null;
    if (next === null) {
      const failure = outcome.ok ? text.STATUS_SYNC_INCOMPLETE : text.failureText(outcome.error, text.STATUS_SYNC_FAILED);
      setStatus(failure);
      setSyncFailure(failure);
      return;
    }
    setShown({ lists: next, keptAt: null });
    setSyncFailure(null);
    setStatus(text.STATUS_SYNCED);
    // The session has not changed hands since the request (the era says so), so this owner is the one it read for.
    keepLists(owner.current ?? null, next, Date.now());
  }

  async function addGameRule(event: FormEvent<HTMLFormElement>): Promise<void> {
    event.preventDefault();
    const value = newGameProcess.trim();
    if (!value) return;
    const rule: GameRule | null = isServerToken(token)
      ? createdRecord<GameRule>(await era.settle(() => api.createGameRule(token, value)), "game_rule")
      : { id: Date.now(), target_type: "process_name", target_value: value, action: "block", priority_owner_role: "organizer" };
    // A failed request, a late answer, or one without the created rule changes nothing and shows nothing.
    if (rule === null) return;
    setLists((current) => ({ ...current, gameRules: [rule, ...current.gameRules] }));
    setNewGameProcess("");
  }

  async function addExtensionRule(event: FormEvent<HTMLFormElement>): Promise<void> {
    event.preventDefault();
    const value = newExtension.trim().toLowerCase();
    if (!value.startsWith(".")) {
      setStatus(text.STATUS_EXTENSION_NEEDS_DOT);
      return;
    }
    const rule: ExtensionRule | null = isServerToken(token)
      ? createdRecord<ExtensionRule>(await era.settle(() => api.createExtensionRule(token, value)), "extension_rule")
      : { id: Date.now(), extension: value, action: "quarantine", priority_owner_role: "organizer" };
    if (rule === null) return;
    setLists((current) => ({ ...current, extensionRules: [rule, ...current.extensionRules] }));
    setNewExtension(".");
  }

  return {
    /** The lists as one value: it changes exactly when one of them does. */
    lists,
    devices,
    gameRules,
    extensionRules,
    schedules,
    auditEvents,
    onlineCount,
    organizerCount,
    commandDevices,
    notice,
    newGameProcess,
    setNewGameProcess,
    newExtension,
    setNewExtension,
    restart,
    synchronise,
    addGameRule,
    addExtensionRule,
  };
}

export type ListsModel = ReturnType<typeof useLists>;
