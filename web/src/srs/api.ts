// The card database and review session as the core offers them ("srs.*"
// commands). Records keep the field names of the card database.

import { invoke } from '../host/ipc';

export type CardType = 'recognition' | 'production' | 'cloze' | 'listening';
export const SRS_CARD_TYPES: readonly CardType[] = ['recognition', 'production', 'cloze', 'listening'];

export type CardState = 'new' | 'learning' | 'review' | 'relearning';
export type MasteryLevel = 'new' | 'learning' | 'young' | 'mature' | 'mastered';
export const MASTERY_LEVELS: readonly MasteryLevel[] = ['new', 'learning', 'young', 'mature', 'mastered'];

export interface Card {
  id: string;
  noteId: string;
  lang: string;
  type: CardType;
  createdAt: number;
  state: CardState;
  stability: number;
  difficulty: number;
  due: number;
  lastReview: number | null;
  reps: number;
  lapses: number;
  suspended?: boolean;
  buriedUntil?: number;
}

export interface NoteContext {
  sentence: string;
  bookHash?: string;
  cfi?: string;
  addedAt: number;
}

export interface Note {
  id: string;
  lang: string;
  headword: string;
  lemma?: string;
  reading?: string;
  definition?: string;
  sentence?: string;
  bookHash?: string;
  cfi?: string;
  contexts?: NoteContext[];
  createdAt: number;
}

/** One showing of a card: the sentence chosen for it and what each rating would give. */
export interface ReviewItem {
  card: Card;
  note: Note | null;
  context?: NoteContext | null;
  index?: number;
  total?: number;
  /** The cloze front: the sentence with the headword blanked; null without an occurrence. */
  cloze?: string | null;
  /** Days per rating, Again first. */
  previews?: number[];
}

export type Engine = 'fsrs' | 'sm2';

export interface SchedulingSettings {
  engine: Engine;
  newPerDay: number;
  maxReviews: number;
  desiredRetention: number;
}

export const ENGINE_OPTIONS: readonly Engine[] = ['fsrs', 'sm2'];
export const NEW_PER_DAY_OPTIONS: readonly number[] = [0, 5, 10, 15, 20, 30, 50, 100];
export const MAX_REVIEWS_OPTIONS: readonly number[] = [50, 100, 200, 300, 500, 1000];
export const RETENTION_OPTIONS: readonly number[] = [0.85, 0.9, 0.95];

export interface CardCounts {
  total: number;
  suspended: number;
  newCount: number;
  due: number;
}

export interface ReviewOverview {
  /** Cards of every type. */
  total: number;
  /** Over the enabled card types. */
  counts: CardCounts;
  /** Suspended cards of every type. */
  suspendedAll: number;
  mastery: Record<MasteryLevel, number>;
  cardTypes: CardType[];
  scheduling: SchedulingSettings;
  langs: string[];
}

export interface GradeResult {
  card: Card;
  leech: boolean;
  /** An Again that did not suspend the card: it comes back in this session. */
  requeue: boolean;
  item: ReviewItem | null;
}

export type Rating = 1 | 2 | 3 | 4;

export interface MineInput {
  lang: string;
  headword: string;
  lemma?: string;
  reading?: string;
  definition?: string;
  sentence?: string;
  bookHash?: string;
  cfi?: string;
}

export interface MineResult {
  created: boolean;
  appended: boolean;
  noteId: string;
}

export type MineStatus = 'save' | 'addSentence' | 'saved';

export const reviewOverview = () => invoke<ReviewOverview>('srs.overview');
export const startReview = () => invoke<{ items: ReviewItem[] }>('srs.startReview').then((r) => r.items);
export const gradeCard = (cardId: string, rating: Rating) => invoke<GradeResult>('srs.grade', { cardId, rating });
export const buryCard = (cardId: string) => invoke<Card>('srs.bury', { cardId });
export const suspendCard = (cardId: string) => invoke<Card>('srs.suspend', { cardId });
export const unsuspendAll = () => invoke<number>('srs.unsuspendAll');
export const loadCardTypeSettings = () => invoke<CardType[]>('srs.cardTypes');
export const saveCardTypeSettings = (types: readonly CardType[]) => invoke<CardType[]>('srs.saveCardTypes', { types });
export const loadScheduling = () => invoke<SchedulingSettings>('srs.scheduling');
export const saveScheduling = (settings: SchedulingSettings) =>
  invoke<SchedulingSettings>('srs.saveScheduling', { settings });
export const mineWord = (input: MineInput) => invoke<MineResult>('srs.mineWord', { ...input });
export const mineStatus = (input: MineInput) => invoke<MineStatus>('srs.mineStatus', { ...input });

/** Stored speech of a note, or null. */
export async function getAudio(noteId: string, kind: AudioKind): Promise<Uint8Array | null> {
  const value = await invoke('srs.getAudio', { noteId, kind });
  return value instanceof Uint8Array ? value : null;
}

export type AudioKind = 'word' | 'sentence';

export function putAudio(noteId: string, kind: AudioKind, bytes: Uint8Array, voice: string, type: string) {
  return invoke<null>('srs.putAudio', { noteId, kind, voice, type }, bytes);
}

/** An interval preview under a grade button: "<10m", "3d", "2mo", "1.5y". */
export function formatInterval(days: number): string {
  if (days <= 0) return '<10m';
  if (days < 30) return `${days}d`;
  if (days < 365) return `${Math.round(days / 30)}mo`;
  return `${(days / 365).toFixed(1)}y`;
}
