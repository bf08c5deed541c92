import { useEffect, useRef, useState, type FormEvent } from "react";
import { api, checkApiUrl, currentApiUrl, saveApiUrl } from "../api";
import type { CommandType, Device, ExtensionRule, GameRule, Session } from "../api";
import { check, isInHost, restart, type DownloadEvent } from "../bridge";
import { DEMO_EMAIL, DEMO_PAIRING_CODE, DEMO_SESSION, demoLists } from "../demo";
import { listsFromAnswers, recordField, type Lists } from "./lists";
import { progressPercent } from "./progress";
import { forgetSession, isSession, readStoredSession, storeSession } from "./session";
import * as text from "./texts";

export type AuthMode = "login" | "bootstrap";
export type View = "home" | "games" | "files" | "history";
export type { CommandType };

export function isDemoToken(token: string | undefined): boolean {
  return !token || token === DEMO_SESSION.token;
}

/** The whole console: its state, the values derived from it, and the flows that change it. */
export function useConsole() {
  const [session, setSession] = useState<Session | null>(() => readStoredSession());
  const [authMode, setAuthMode] = useState<AuthMode>("login");
  const [view, setView] = useState<View>("home");
  const [email, setEmail] = useState<string>(DEMO_EMAIL);
  const [password, setPassword] = useState("");
  const [memberName, setMemberName] = useState("Организатор");
  const [familyName, setFamilyName] = useState("Семья");
  const [serverAddress, setServerAddress] = useState(() => currentApiUrl());
  const [lists, setLists] = useState<Lists>(() => demoLists());
  const [newGameProcess, setNewGameProcess] = useState("MinecraftLauncher.exe");
  const [newExtension, setNewExtension] = useState(".exe");
  const [pairingCode, setPairingCode] = useState<string | null>(null);
  const [status, setStatus] = useState(text.STATUS_READY);
  const [updateText, setUpdateText] = useState(text.UPDATE_INITIAL);
  const [updateProgress, setUpdateProgress] = useState(0);
  const [updateBusy, setUpdateBusy] = useState(false);

  // Bumped whenever the session changes hands (sign-in, demo entry, sign-out). A server answer that arrives
  // under a later generation belongs to a session that is gone, and writing it would show the previous
  // family's lists or messages on the sign-in screen or in demo mode.
  const generation = useRef(0);
  const autoCheckStarted = useRef(false);

  const token = session?.token;
  const demoMode = isDemoToken(token);
  const { devices, gameRules, extensionRules, schedules, auditEvents } = lists;
  const onlineCount = devices.filter((device) => device.status === "online").length;
  const organizerCount = [...gameRules, ...extensionRules, ...schedules].filter(
    (entry) => entry.priority_owner_role === "organizer",
  ).length;
  const firstDevice: Device | null = devices[0] ?? null;

  function changeSession(next: Session | null) {
    generation.current += 1;
    setSession(next);
  }

  async function synchronise(withToken: string | undefined = token): Promise<void> {
    if (isDemoToken(withToken)) {
      setStatus(text.STATUS_DEMO);
      return;
    }
    const started = generation.current;
    const authToken = withToken as string;
    try {
      // Promise.all rejects with the first failure to arrive and drops the other answers.
      const answers: unknown[] = await Promise.all([
        api.devices(authToken),
        api.gameRules(authToken),
        api.extensionRules(authToken),
        api.schedules(authToken),
        api.audit(authToken),
      ]);
      if (started !== generation.current) return;
      const next = listsFromAnswers(answers);
      if (next === null) {
        setStatus(text.STATUS_SYNC_INCOMPLETE);
        return;
      }
      setLists(next);
      setStatus(text.STATUS_SYNCED);
    } catch (error) {
      if (started !== generation.current) return;
      setStatus(text.failureText(error, text.STATUS_SYNC_FAILED));
    }
  }

  async function signIn(event: FormEvent<HTMLFormElement>): Promise<void> {
    event.preventDefault();
    const checked = checkApiUrl(serverAddress);
    if (!checked.ok) {
      setStatus(checked.message);
      return;
    }
    const started = generation.current;
    try {
      // The checked form: it may have completed a typed address that had no scheme.
      const savedUrl = saveApiUrl(checked.url);
      setServerAddress(savedUrl);
      const answer: unknown =
        authMode === "bootstrap"
          ? await api.bootstrap(email, password, memberName, familyName)
          : await api.login(email, password);
      if (started !== generation.current) return;
      if (!isSession(answer)) {
        setStatus(text.STATUS_NO_SESSION_IN_ANSWER);
        return;
      }
      changeSession(answer);
      storeSession(answer);
      setStatus(text.STATUS_SIGNED_IN);
      await synchronise(answer.token);
    } catch (error) {
      if (started !== generation.current) return;
      setStatus(text.failureText(error, text.STATUS_SIGN_IN_FAILED));
    }
  }

  function enterDemo() {
    changeSession(DEMO_SESSION);
    storeSession(DEMO_SESSION);
    setStatus(text.STATUS_DEMO);
  }

  function signOut() {
    changeSession(null);
    forgetSession();
    setPairingCode(null);
    setPassword("");
    setLists(demoLists());
    setStatus(text.STATUS_SIGNED_OUT);
  }

  async function addGameRule(event: FormEvent<HTMLFormElement>): Promise<void> {
    event.preventDefault();
    const value = newGameProcess.trim();
    if (!value) return;
    if (demoMode) {
      const rule: GameRule = {
        id: Date.now(),
        target_type: "process_name",
        target_value: value,
        action: "block",
        priority_owner_role: "organizer",
      };
      setLists((current) => ({ ...current, gameRules: [rule, ...current.gameRules] }));
      setNewGameProcess("");
      return;
    }
    const started = generation.current;
    try {
      const answer: unknown = await api.createGameRule(token as string, value);
      const rule = recordField<GameRule>(answer, "game_rule");
      // An answer without the created rule is a failure: it changes nothing and shows nothing.
      if (started !== generation.current || rule === null) return;
      setLists((current) => ({ ...current, gameRules: [rule, ...current.gameRules] }));
      setNewGameProcess("");
    } catch {
      // A failed request leaves the list, the field and the status line as they were.
    }
  }

  async function addExtensionRule(event: FormEvent<HTMLFormElement>): Promise<void> {
    event.preventDefault();
    const value = newExtension.trim().toLowerCase();
    if (!value.startsWith(".")) {
      setStatus(text.STATUS_EXTENSION_NEEDS_DOT);
      return;
    }
    if (demoMode) {
      const rule: ExtensionRule = {
        id: Date.now(),
        extension: value,
        action: "quarantine",
        priority_owner_role: "organizer",
      };
      setLists((current) => ({ ...current, extensionRules: [rule, ...current.extensionRules] }));
      setNewExtension(".");
      return;
    }
    const started = generation.current;
    try {
      const answer: unknown = await api.createExtensionRule(token as string, value);
      const rule = recordField<ExtensionRule>(answer, "extension_rule");
      if (started !== generation.current || rule === null) return;
      setLists((current) => ({ ...current, extensionRules: [rule, ...current.extensionRules] }));
      setNewExtension(".");
    } catch {
      // A failed request leaves the list, the field and the status line as they were.
    }
  }

  async function pair(): Promise<void> {
    if (demoMode) {
      setPairingCode(DEMO_PAIRING_CODE);
      return;
    }
    const started = generation.current;
    try {
      const answer: unknown = await api.createPairingCode(token as string);
      const code = recordField<{ code?: unknown }>(answer, "pairing_code")?.code;
      if (started !== generation.current || typeof code !== "string") return;
      setPairingCode(code);
    } catch {
      // A failed request keeps the code that is shown, if any.
    }
  }

  async function sendCommand(commandType: CommandType): Promise<void> {
    if (demoMode || firstDevice === null) {
      setStatus(text.STATUS_COMMAND_LOCAL);
      return;
    }
    const started = generation.current;
    try {
      await api.queueCommand(token as string, firstDevice.id, commandType, {});
      if (started !== generation.current) return;
      setStatus(text.STATUS_COMMAND_SENT);
    } catch {
      // A failed request shows nothing.
    }
  }

  async function checkForUpdates(): Promise<void> {
    if (!isInHost()) {
      setUpdateText(text.UPDATE_OUTSIDE_HOST);
      return;
    }
    setUpdateBusy(true);
    setUpdateText(text.UPDATE_CHECKING);
    setUpdateProgress(0);
    try {
      const update = await check();
      if (!update) {
        setUpdateText(text.UPDATE_LATEST);
        return;
      }
      let downloaded = 0;
      let total = 0;
      setUpdateText(text.updateDownloading(update.version));
      await update.downloadAndInstall((event: DownloadEvent) => {
        switch (event.event) {
          case "Started":
            total = event.data?.contentLength ?? 0;
            downloaded = 0;
            break;
          case "Progress": {
            downloaded += event.data.chunkLength;
            const percent = progressPercent(downloaded, total);
            if (percent !== null) setUpdateProgress(percent);
            break;
          }
          case "Finished":
            setUpdateProgress(100);
            break;
        }
      });
      setUpdateText(text.UPDATE_INSTALLED);
      await restart();
    } catch (error) {
      setUpdateText(text.failureText(error, text.UPDATE_FAILED));
    } finally {
      setUpdateBusy(false);
    }
  }

  // Start-up: the automatic update check first, then the token watch (effects run in declaration order).
  useEffect(() => {
    if (autoCheckStarted.current) return;
    autoCheckStarted.current = true;
    void checkForUpdates();
  }, []);

  useEffect(() => {
    if (!isDemoToken(token)) void synchronise(token);
  }, [token]);

  return {
    session,
    authMode,
    view,
    email,
    password,
    memberName,
    familyName,
    serverAddress,
    devices,
    gameRules,
    extensionRules,
    schedules,
    auditEvents,
    newGameProcess,
    newExtension,
    pairingCode,
    status,
    updateText,
    updateProgress,
    updateBusy,
    demoMode,
    onlineCount,
    organizerCount,
    firstDevice,
    setAuthMode,
    setView,
    setEmail,
    setPassword,
    setMemberName,
    setFamilyName,
    setServerAddress,
    setNewGameProcess,
    setNewExtension,
    synchronise,
    signIn,
    enterDemo,
    signOut,
    addGameRule,
    addExtensionRule,
    pair,
    sendCommand,
    checkForUpdates,
  };
}

export type ConsoleModel = ReturnType<typeof useConsole>;
