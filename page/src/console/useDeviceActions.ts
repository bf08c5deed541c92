import { useState, type Dispatch, type SetStateAction } from "react";
import { api, type CommandType, type Device } from "../api";
import { DEMO_PAIRING_CODE } from "../demo";
import { createdRecord } from "./lists";
import { isServerToken } from "./session";
import type { SessionEra } from "./sessionEra";
import * as text from "./texts";

interface DeviceActionsDeps {
  token: string | undefined;
  /** The devices commands may go to: under a real session, only what a synchronisation of this run listed. */
  devices: readonly Device[];
  era: SessionEra;
  setStatus: Dispatch<SetStateAction<string>>;
}

/** Pairing a new device, choosing a device, and sending remote commands to the chosen one. */
export function useDeviceActions({ token, devices, era, setStatus }: DeviceActionsDeps) {
  const [pairingCode, setPairingCode] = useState<string | null>(null);
  // By id, so the choice outlives a synchronisation that lists the same device again.
  const [chosenId, setChosenId] = useState<unknown>(null);
  const target: Device | null = devices.find((device) => device.id === chosenId) ?? devices[0] ?? null;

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
    if (!isServerToken(token) || target === null) {
      setStatus(text.STATUS_COMMAND_LOCAL);
      return;
    }
    const outcome = await era.settle(() => api.queueCommand(token, target.id, commandType, {}));
    // A failed request shows nothing.
    if (outcome?.ok) setStatus(text.STATUS_COMMAND_SENT);
  }

  return {
    pairingCode,
    /** Where the remote commands go: the chosen device, or the first one while none is chosen. */
    target,
    /** The devices that can be chosen. */
    devices,
    choose: (device: Device) => setChosenId(device.id),
    pair,
    sendCommand,
    /** The session changed hands: the code and the choice belonged to the family before. */
    forget: () => {
      setPairingCode(null);
      setChosenId(null);
    },
  };
}

export type DeviceActionsModel = ReturnType<typeof useDeviceActions>;
