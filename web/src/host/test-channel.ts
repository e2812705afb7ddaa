// Test support: fakes of the desktop window's command channel answer with
// { ok, value } or { ok: false, code, message }; this turns that into what the
// host's injected script gives the page: the value, or an Error with a `code`.
export function asHostReply(reply: unknown): unknown {
  if (reply === null || typeof reply !== 'object' || !('ok' in reply)) return reply;
  const r = reply as { ok: boolean; value?: unknown; code?: string; message?: string };
  if (r.ok) return r.value ?? null;
  throw Object.assign(new Error(r.message ?? ''), { code: r.code });
}

export function fakeDesktopChannel(
  answer: (command: string, args: Record<string, unknown>, bytes?: Uint8Array) => unknown,
): MirelIpc {
  return {
    invoke: async (command, args, bytes) => asHostReply(await answer(command, args, bytes)),
  };
}
