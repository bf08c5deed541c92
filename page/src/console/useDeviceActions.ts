import { useState, type Dispatch, type SetStateAction } from "react";
import { api, type CommandType, type Device } from "../api";
import { DEMO_PAIRING_CODE } from "../demo";
import { createdRecord } from "./lists";
import { isServerToken } from "./session";
import type { SessionEra } from "./sessionEra";
import * as text from "./texts";

interface DeviceActionsDeps {
  token: string | undefined;
  /** The device list of the session: under a real session, only what a completed synchronisation listed. */
  devices: readonly Device[];
  era: SessionEra;
  setStatus: Dispatch<SetStateAction<string>>;
}

/** Pairing a new device and sending remote commands to the first one. */
export function useDeviceActions({ token, devices, era, setStatus }: DeviceActionsDeps) {
  const [pairingCode, setPairingCode] = useState<string | null>(null);
  const firstDevice: Device | null = devices[0] ?? null;

  async function pair(): Promise<void> {
    if (!isServerToken(token)) {
      setPairingCode(DEMO_PAIRING_CODE);
      return;
    }
    const outcome = await era.settle(() => api.createPairingCode(token));
    // A failed request keeps the code that is shown, if any.
    const code = createdRecord<{ code?: unknown }>(outcome, "pairing_code")?.code;
    if (typeof code === "string") setPairingCode(code);
  }

  async function sendCommand(commandType: CommandType): Promise<void> {
    if (!isServerToken(token) || firstDevice === null) {
      setStatus(text.STATUS_COMMAND_LOCAL);
      return;
    }
    const outcome = await era.settle(() => api.queueCommand(token, firstDevice.id, commandType, {}));
    // A failed request shows nothing.
    if (outcome?.ok) setStatus(text.STATUS_COMMAND_SENT);
  }

  return {
    pairingCode,
    firstDevice,
    pair,
    sendCommand,
    /** Sign-out: the code belonged to the family that signed out. */
    forgetPairingCode: () => setPairingCode(null),
  };
}

export type DeviceActionsModel = ReturnType<typeof useDeviceActions>;
