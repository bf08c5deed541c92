import { useState, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { api, checkApiUrl, currentApiUrl, saveApiUrl, type Session } from "../api";
import { DEMO_EMAIL } from "../demo";
import { isSession } from "./session";
import type { SessionEra } from "./sessionEra";
import * as text from "./texts";

export type AuthMode = "login" | "bootstrap";

interface SignInDeps {
  era: SessionEra;
  setStatus: Dispatch<SetStateAction<string>>;
  /** Takes the server's answer as the session. */
  beginSession: (session: Session) => void;
  synchronise: (token: string) => Promise<void>;
}

/** The sign-in screen's fields and the sign-in (or account creation) flow. */
export function useSignInForm({ era, setStatus, beginSession, synchronise }: SignInDeps) {
  const [authMode, setAuthMode] = useState<AuthMode>("login");
  const [email, setEmail] = useState<string>(DEMO_EMAIL);
  const [password, setPassword] = useState("");
  const [memberName, setMemberName] = useState("Организатор");
  const [familyName, setFamilyName] = useState("Семья");
  const [serverAddress, setServerAddress] = useState(() => currentApiUrl());

  async function signIn(event: FormEvent<HTMLFormElement>): Promise<void> {
    event.preventDefault();
    const checked = checkApiUrl(serverAddress);
    if (!checked.ok) {
      setStatus(checked.message);
      return;
    }
    const outcome = await era.settle(() => {
      // The checked form: it may have completed a typed address that had no scheme. Saved before the request,
      // so a failed sign-in still keeps it.
      const savedUrl = saveApiUrl(checked.url);
      setServerAddress(savedUrl);
      return authMode === "bootstrap"
        ? api.bootstrap(email, password, memberName, familyName)
        : api.login(email, password);
    });
    if (outcome === null) return;
    if (!outcome.ok) {
      setStatus(text.failureText(outcome.error, text.STATUS_SIGN_IN_FAILED));
      return;
    }
    const answer: unknown = outcome.value;
    if (!isSession(answer)) {
      setStatus(text.STATUS_NO_SESSION_IN_ANSWER);
      return;
    }
    beginSession(answer);
    setStatus(text.STATUS_SIGNED_IN);
    await synchronise(answer.token);
  }

  return {
    authMode,
    setAuthMode,
    email,
    setEmail,
    password,
    setPassword,
    memberName,
    setMemberName,
    familyName,
    setFamilyName,
    serverAddress,
    setServerAddress,
    signIn,
  };
}

export type SignInFormModel = ReturnType<typeof useSignInForm>;
