// The registry through which an open reader offers its commands to the
// keyboard layer and the palette. It holds at most one actions record.

import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';

export interface ReaderActions {
  fontSizeStep: (step: number) => void;
  toggleReadAloud: () => void;
  readAloudSupported: boolean;
  wordCursorSupported: boolean;
  stepReadingWord: (direction: 1 | -1) => void;
  lookUpReadingWord: () => void;
  translateReadingWord: () => void;
  highlightReadingWord: () => void;
}

interface Registry {
  actions: ReaderActions | null;
  /** Registers `actions`; the returned operation clears the registry only if it still holds them. */
  register: (actions: ReaderActions) => () => void;
}

const ReaderCommandsContext = createContext<Registry | null>(null);

export function ReaderCommandsProvider({ children }: { children: ReactNode }) {
  const [actions, setActions] = useState<ReaderActions | null>(null);
  const register = useCallback((next: ReaderActions) => {
    setActions(next);
    return () => setActions((held) => (held === next ? null : held));
  }, []);
  const value = useMemo(() => ({ actions, register }), [actions, register]);
  return <ReaderCommandsContext.Provider value={value}>{children}</ReaderCommandsContext.Provider>;
}

/** The open reader's actions, or null when no reader is open. */
export function useReaderActions(): ReaderActions | null {
  return useContext(ReaderCommandsContext)?.actions ?? null;
}

/** The register operation itself, for callers that manage the lifetime. */
export function useReaderRegistry(): Registry['register'] {
  const registry = useContext(ReaderCommandsContext);
  if (!registry) throw new Error('useReaderRegistry must be used within ReaderCommandsProvider');
  return registry.register;
}

/** Offers `actions` while the calling component is mounted (pass a stable record). */
export function useRegisterReaderActions(actions: ReaderActions | null): void {
  const register = useReaderRegistry();
  useEffect(() => (actions ? register(actions) : undefined), [actions, register]);
}
