import { useEffect, useRef, useState } from "react";
import type { Session } from "../api";
import { DEMO_SESSION } from "../demo";
import { forgetSession, isServerToken, readStoredSession, storeSession } from "./session";
import { useSessionEra } from "./sessionEra";
import * as text from "./texts";
import { useDeviceActions } from "./useDeviceActions";
import { useLists } from "./useLists";
import { useSignInForm } from "./useSignInForm";
import { useUpdates } from "./useUpdates";

export type View = "home" | "games" | "files" | "history";

/**
 * The whole console: the session with its changes (sign-in, demo entry, sign-out), the current view and the
 * status line, and one part per concern that the screens take separately: the sign-in form, the lists with
 * their forms, pairing and commands, and updates.
 */
export function useConsole() {
  const era = useSessionEra();
  const [session, setSession] = useState<Session | null>(() => readStoredSession());
  const [view, setView] = useState<View>("home");
  const [status, setStatus] = useState(text.STATUS_READY);
  const autoCheckStarted = useRef(false);

  const token = session?.token;
  const lists = useLists({ session, token, era, setStatus });
  const deviceActions = useDeviceActions({ token, devices: lists.commandDevices, era, setStatus });
  const update = useUpdates();

  function changeSession(next: Session | null) {
    era.next();
    setSession(next);
    lists.restart(next);
    deviceActions.forget();
    if (next === null) forgetSession();
    else storeSession(next);
  }

  const signInForm = useSignInForm({ era, setStatus, beginSession: changeSession, synchronise: lists.synchronise });

  function enterDemo() {
    changeSession(DEMO_SESSION);
    setStatus(text.STATUS_DEMO);
  }

  function signOut() {
    changeSession(null);
    signInForm.setPassword("");
    setStatus(text.STATUS_SIGNED_OUT);
  }

  // Start-up: the automatic update check first, then the token watch (effects run in declaration order).
  useEffect(() => {
    if (autoCheckStarted.current) return;
    autoCheckStarted.current = true;
    void update.checkForUpdates({ automatic: true });
  }, []);

  useEffect(() => {
    if (isServerToken(token)) void lists.synchronise(token);
  }, [token]);

  return { session, view, setView, status, signInForm, enterDemo, signOut, lists, deviceActions, update };
}

export type ConsoleModel = ReturnType<typeof useConsole>;
