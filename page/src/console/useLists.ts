import { useState, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { api } from "../api";
import type { ExtensionRule, GameRule } from "../api";
import { createdRecord, listsFromAnswers, startingLists, type Lists } from "./lists";
import { isServerToken } from "./session";
import type { SessionEra } from "./sessionEra";
import * as text from "./texts";

interface ListsDeps {
  token: string | undefined;
  era: SessionEra;
  setStatus: Dispatch<SetStateAction<string>>;
}

/** The five lists, the two add forms, and the flows that fill them: synchronisation and adding rules. */
export function useLists({ token, era, setStatus }: ListsDeps) {
  const [lists, setLists] = useState<Lists>(() => startingLists(token));
  const [newGameProcess, setNewGameProcess] = useState("MinecraftLauncher.exe");
  const [newExtension, setNewExtension] = useState(".exe");

  const { devices, gameRules, extensionRules, schedules, auditEvents } = lists;
  const onlineCount = devices.filter((device) => device.status === "online").length;
  const organizerCount = [...gameRules, ...extensionRules, ...schedules].filter(
    (entry) => entry.priority_owner_role === "organizer",
  ).length;

  /** The session changed hands: its lists start afresh. */
  function restart(nextToken: string | undefined) {
    setLists(startingLists(nextToken));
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
    if (!outcome.ok) {
      setStatus(text.failureText(outcome.error, text.STATUS_SYNC_FAILED));
      return;
    }
    const next = listsFromAnswers(outcome.value);
    if (next === null) {
      setStatus(text.STATUS_SYNC_INCOMPLETE);
      return;
    }
    setLists(next);
    setStatus(text.STATUS_SYNCED);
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
