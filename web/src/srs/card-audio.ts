// Card audio: speech synthesised by the service once per note and kept in the
// card database, played back from there, with the platform's own speech as
// the fallback whenever nothing is stored or playback cannot start.

import { getAudio, putAudio, type AudioKind } from './api';

const TTS_PATH = '/api/tts/edge';

// Voice per lower-cased language for the application's lifetime; null when the
// service offered none. Failed requests are not remembered.
const voiceCache = new Map<string, string | null>();

export function resetCardAudioForTests(): void {
  voiceCache.clear();
  stopCardAudio();
}

async function voiceFor(lang: string, token: string): Promise<string | null> {
  const key = lang.toLowerCase();
  if (voiceCache.has(key)) return voiceCache.get(key) ?? null;
  const query = lang ? `?lang=${encodeURIComponent(lang)}` : '';
  const res = await fetch(TTS_PATH + query, { headers: { Authorization: `Bearer ${token}` } });
  if (!res.ok) throw new Error(`voices: ${res.status}`);
  const body = (await res.json()) as { voices?: unknown };
  let voice: string | null = null;
  if (Array.isArray(body.voices)) {
    for (const v of body.voices) {
      const name = (v as { shortName?: unknown } | null)?.shortName;
      if (typeof name === 'string' && name) {
        voice = name;
        break;
      }
    }
  }
  voiceCache.set(key, voice);
  return voice;
}

async function synthesize(noteId: string, kind: AudioKind, text: string, voice: string, lang: string, token: string) {
  const res = await fetch(TTS_PATH, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ text, voice, lang, rate: 1, pitch: 1 }),
  });
  if (!res.ok || res.headers.get('X-TTS-Mock') === '1') return;
  const bytes = new Uint8Array(await res.arrayBuffer());
  if (bytes.length === 0) return;
  await putAudio(noteId, kind, bytes, voice, res.headers.get('Content-Type') ?? '');
}

export interface SpeakableNote {
  id: string;
  lang: string;
  headword: string;
  sentence?: string;
}

/** Synthesises and stores the word and sentence of a new note; every failure is silent. */
export async function synthesizeNoteAudio(note: SpeakableNote, { token }: { token: string | null | undefined }) {
  if (!token) return;
  try {
    const voice = await voiceFor(note.lang, token);
    if (!voice) return;
    const jobs = [synthesize(note.id, 'word', note.headword, voice, note.lang, token)];
    if (note.sentence) jobs.push(synthesize(note.id, 'sentence', note.sentence, voice, note.lang, token));
    await Promise.allSettled(jobs);
  } catch {
    // Without speech from the service the platform's voice reads the card.
  }
}

let current: { audio: HTMLAudioElement; url: string } | null = null;

function stopCardAudio(): void {
  if (!current) return;
  current.audio.pause();
  URL.revokeObjectURL(current.url);
  current = null;
}

function speak(text: string, lang: string): void {
  const synth = typeof window !== 'undefined' ? window.speechSynthesis : undefined;
  if (!synth || typeof SpeechSynthesisUtterance === 'undefined' || !text) return;
  synth.cancel();
  const utterance = new SpeechSynthesisUtterance(text);
  if (lang) utterance.lang = lang;
  synth.speak(utterance);
}

/** Plays the stored audio of a note, or speaks `text` with the platform's voice. */
export async function playNoteAudio(noteId: string, kind: AudioKind, { text, lang }: { text: string; lang: string }) {
  stopCardAudio();
  let bytes: Uint8Array | null;
  try {
    bytes = await getAudio(noteId, kind);
  } catch {
    bytes = null;
  }
  if (!bytes || bytes.length === 0) {
    speak(text, lang);
    return;
  }
  const url = URL.createObjectURL(new Blob([bytes as BlobPart]));
  const audio = new Audio(url);
  current = { audio, url };
  try {
    await audio.play();
  } catch {
    stopCardAudio();
    speak(text, lang);
  }
}
