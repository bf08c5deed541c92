// The version last handed to the host's installer, kept across the restart that follows
// a hand-over. Started again with that same version still on offer, the program knows
// the installation did not take (the password prompt was cancelled, the installer failed
// or refused the package), and the start-up check must not hand it over again: that
// would ask for the password at every start, for good. A press of "Проверить" may.
export const HANDOVER_KEY = "kn_update_handover";

export function handedOverVersion(storage: Storage = window.localStorage): string | null {
  return storage.getItem(HANDOVER_KEY);
}

export function rememberHandOver(version: string, storage: Storage = window.localStorage): void {
  storage.setItem(HANDOVER_KEY, version);
}

export function forgetHandOver(storage: Storage = window.localStorage): void {
  storage.removeItem(HANDOVER_KEY);
}
