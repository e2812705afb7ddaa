// What the host puts into the page before the application script runs:
// `/__mirel/host.js` sets the configuration, and in the desktop window the
// injected script adds the command channel.
export {};

declare global {
  interface MirelHostConfig {
    platform?: string;
    transport?: string;
    apiBase?: string;
    storageDomain?: string;
    version?: string;
  }

  /** The value of a successful call: any value, bytes as a Uint8Array (or ArrayBuffer). */
  type MirelIpcReply = unknown;

  interface MirelIpc {
    /** Rejects with an Error carrying the host's `code`. */
    invoke(command: string, args: Record<string, unknown>, bytes?: Uint8Array): Promise<MirelIpcReply>;
    /** Hands an event record to `window.__MIREL_IPC_DELIVER__`. */
    deliver?(record: MirelEventRecord): void;
  }

  /** An event as the host hands it over: `handler` names the subscriber's callback. */
  interface MirelEventRecord {
    event: string;
    id: number;
    payload: unknown;
    handler: number;
  }

  interface Window {
    __MIREL_CONFIG__?: MirelHostConfig;
    __MIREL_IPC__?: MirelIpc;
    __MIREL_IPC_DELIVER__?: (record: MirelEventRecord) => void;
    /** The local key-value settings storage as it was when the page loaded. */
    __MIREL_PREFS__?: Record<string, string>;
  }

  interface ImportMetaEnv {
    readonly VITE_MIREL_API_BASE?: string;
    readonly VITE_MIREL_STORAGE_DOMAIN?: string;
    /** The operator's abuse and contact address; the entry is left out without it. */
    readonly VITE_MIREL_CONTACT_EMAIL?: string;
  }
}
