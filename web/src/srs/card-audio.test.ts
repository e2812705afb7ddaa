import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';

import { fakeDesktopChannel } from '../host/test-channel';
import { playNoteAudio, resetCardAudioForTests, synthesizeNoteAudio } from './card-audio';

interface Stored {
  args: Record<string, unknown>;
  bytes?: Uint8Array;
}

let stored: Stored[];
let fetchMock: Mock<typeof fetch>;

beforeEach(() => {
  stored = [];
  window.__MIREL_IPC__ = fakeDesktopChannel((command, args, bytes) => {
    if (command === 'srs.putAudio') stored.push({ args, bytes });
    if (command === 'srs.getAudio') {
      const hit = stored.find((s) => s.args.noteId === args.noteId && s.args.kind === args.kind);
      return hit?.bytes ?? null;
    }
    return null;
  });
  fetchMock = vi.fn<typeof fetch>();
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  resetCardAudioForTests();
  delete window.__MIREL_IPC__;
  vi.unstubAllGlobals();
});

const note = { id: 'n1', lang: 'de', headword: 'Katze', sentence: 'Die Katze schläft.' };

function voices(list: unknown[]) {
  return new Response(JSON.stringify({ voices: list }), { headers: { 'Content-Type': 'application/json' } });
}

function speech(body: string, mock = false) {
  return new Response(body, { headers: { 'Content-Type': 'audio/wav', ...(mock ? { 'X-TTS-Mock': '1' } : {}) } });
}

describe('synthesizeNoteAudio', () => {
  it('does nothing without a token', async () => {
    await synthesizeNoteAudio(note, { token: null });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('asks for a voice once per language and stores word and sentence', async () => {
    fetchMock.mockImplementation(async (_url: RequestInfo | URL, init?: RequestInit) => {
      if (!init?.method) return voices([{ name: 'x' }, { shortName: 'de-DE-voice' }]);
      const body = JSON.parse(String(init.body)) as { text: string };
      return speech(`audio:${body.text}`);
    });
    await synthesizeNoteAudio(note, { token: 'tok' });
    const [voiceUrl, voiceInit] = fetchMock.mock.calls[0]!;
    expect(voiceUrl).toBe('/api/tts/edge?lang=de');
    expect(voiceInit!.headers).toEqual({ Authorization: 'Bearer tok' });
    const posts = fetchMock.mock.calls.filter(([, init]) => init?.method === 'POST');
    expect(posts.map(([, init]) => JSON.parse(String(init!.body)))).toEqual([
      { text: 'Katze', voice: 'de-DE-voice', lang: 'de', rate: 1, pitch: 1 },
      { text: 'Die Katze schläft.', voice: 'de-DE-voice', lang: 'de', rate: 1, pitch: 1 },
    ]);
    expect(stored.map((s) => [s.args.kind, s.args.voice, s.args.type, new TextDecoder().decode(s.bytes)])).toEqual([
      ['word', 'de-DE-voice', 'audio/wav', 'audio:Katze'],
      ['sentence', 'de-DE-voice', 'audio/wav', 'audio:Die Katze schläft.'],
    ]);

    fetchMock.mockClear();
    await synthesizeNoteAudio({ ...note, lang: 'DE', sentence: undefined }, { token: 'tok' });
    expect(fetchMock.mock.calls.map(([url]) => url)).toEqual(['/api/tts/edge']); // cached voice, word only
  });

  it('stores nothing for mock speech, no voice, or a failed request', async () => {
    fetchMock.mockImplementation((_url: RequestInfo | URL, init?: RequestInit) =>
      Promise.resolve(init?.method ? speech('x', true) : voices([{ shortName: 'v' }])),
    );
    await synthesizeNoteAudio(note, { token: 'tok' });
    expect(stored).toEqual([]);

    fetchMock.mockReset();
    fetchMock.mockImplementation(() => Promise.resolve(voices([])));
    await synthesizeNoteAudio({ ...note, lang: 'fr' }, { token: 'tok' });
    await synthesizeNoteAudio({ ...note, lang: 'fr' }, { token: 'tok' });
    // No voice: nothing synthesised, and the empty answer is cached too.
    expect(fetchMock.mock.calls.map(([url]) => url)).toEqual(['/api/tts/edge?lang=fr']);

    fetchMock.mockReset();
    fetchMock.mockRejectedValueOnce(new Error('offline')).mockResolvedValue(voices([{ shortName: 'it-voice' }]));
    await synthesizeNoteAudio({ ...note, lang: 'it', sentence: undefined }, { token: 'tok' });
    await synthesizeNoteAudio({ ...note, lang: 'it', sentence: undefined }, { token: 'tok' });
    // The failure was not cached: the second call asked again and then synthesised.
    expect(fetchMock.mock.calls.map(([url]) => url)).toEqual([
      '/api/tts/edge?lang=it',
      '/api/tts/edge?lang=it',
      '/api/tts/edge',
    ]);
  });
});

describe('playNoteAudio', () => {
  it('falls back to the platform voice when nothing is stored', async () => {
    const speak = vi.fn();
    const cancel = vi.fn();
    vi.stubGlobal('speechSynthesis', { speak, cancel });
    vi.stubGlobal(
      'SpeechSynthesisUtterance',
      class {
        lang = '';
        constructor(public text: string) {}
      },
    );
    await playNoteAudio('n1', 'word', { text: 'Katze', lang: 'de' });
    expect(cancel).toHaveBeenCalled();
    expect(speak).toHaveBeenCalledWith(expect.objectContaining({ text: 'Katze', lang: 'de' }));
  });
});
