import { useMemo, useRef } from "react";

/** How a request ended: its answer, or what it failed with. */
export type Outcome<T> = { ok: true; value: T } | { ok: false; error: unknown };

export interface SessionEra {
  /** The session changes hands (sign-in, demo entry, sign-out): answers still on their way become late. */
  next(): void;
  /**
   * Runs a request for the session of the moment. Resolves to its outcome, or to null when the session changed
   * hands before it completed: that answer belongs to a session that is gone, and writing it would show the
   * previous family's lists or messages on the sign-in screen, in demo mode or under another family.
   */
  settle<T>(request: () => Promise<T>): Promise<Outcome<T> | null>;
}

export function useSessionEra(): SessionEra {
  const era = useRef(0);
  return useMemo(
    () => ({
      next() {
        era.current += 1;
      },
      async settle<T>(request: () => Promise<T>): Promise<Outcome<T> | null> {
        const started = era.current;
        let outcome: Outcome<T>;
        try {
          outcome = { ok: true, value: await request() };
        } catch (error) {
          outcome = { ok: false, error };
        }
        return started === era.current ? outcome : null;
      },
    }),
    [],
  );
}
