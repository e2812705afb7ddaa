// A small typed event emitter: `on` returns the unsubscribe operation.

export class Emitter<Events extends Record<string, unknown>> {
  private listeners = new Map<keyof Events, Set<(detail: never) => void>>();

  on<K extends keyof Events>(event: K, listener: (detail: Events[K]) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  emit<K extends keyof Events>(event: K, detail: Events[K]): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) {
      try {
        (listener as (d: Events[K]) => void)(detail);
      } catch (err) {
        // One failing listener must not stop the others or the engine.
        console.error(err);
      }
    }
  }

  clear(): void {
    this.listeners.clear();
  }
}

/**
 * Hands a key pressed inside a book frame to the window's keyboard layer (the
 * frame's document is another document, so its keys never bubble out).
 */
export function forwardKeyTo(host: EventTarget, e: KeyboardEvent): void {
  const copy = new KeyboardEvent('keydown', {
    key: e.key,
    code: e.code,
    ctrlKey: e.ctrlKey,
    shiftKey: e.shiftKey,
    altKey: e.altKey,
    metaKey: e.metaKey,
    repeat: e.repeat,
    bubbles: true,
    cancelable: true,
  });
  if (!host.dispatchEvent(copy)) e.preventDefault();
}
