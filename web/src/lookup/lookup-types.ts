// What a dictionary look-up gives the panel: one group per dictionary that
// answered, each with the entries that dictionary returned; and the word's
// learning state, which the panel shows and changes.

export interface DictionarySense {
  definition: string;
  examples?: string[];
}

export interface DictionaryEntry {
  word: string;
  phonetic?: string;
  partOfSpeech?: string;
  senses?: DictionarySense[];
  text?: string;
  html?: string;
  attribution?: { name: string; url?: string; licenseUrl?: string };
}

export interface ResultGroup {
  dictionaryId: string;
  dictionaryName: string;
  kind: string;
  entries: DictionaryEntry[];
}

/** Looks a word up in every enabled dictionary; `exact` skips lemma candidates (cross-references). */
export type LookupFunction = (word: string, exact: boolean) => Promise<ResultGroup[]>;

/** A word's learning state; the vocabulary stores every state but "new". */
export type VocabState = 'new' | 'learning' | 'known' | 'ignored';
