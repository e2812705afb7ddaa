// The core's translation service as the screens see it. Failures of a
// translation arrive as answers with an `error` (so a quota failure keeps its
// reason); failures of the bridge itself are thrown as usual.

import { invoke } from '../host/ipc';

export type TranslationProviderId = 'google-free' | 'azure-free' | 'google-byok' | 'deepl' | 'cn';
export type DisplayMode = 'replace' | 'bilingual' | 'hover';
export type PdfDisplay = 'overlay' | 'panel';
export type ProperNounPolicy = 'translate-with-original' | 'keep-original' | 'literal';

export interface GlossaryTerm {
  source: string;
  policy?: ProperNounPolicy;
  translation?: string;
  transliteration?: string;
  caseSensitive?: boolean;
}

export interface TranslationHub {
  enabled: boolean;
  provider: TranslationProviderId;
  targetLang: string;
  source: string;
  showSource: boolean;
  pageTranslation: boolean;
  displayMode: DisplayMode;
  pdfDisplay: PdfDisplay;
  properNounPolicy: ProperNounPolicy;
  glossary: GlossaryTerm[];
  properNounLlm: boolean;
  privacyMode: boolean;
  dock: { x: number; y: number } | null;
}

export interface TranslationLanguage {
  code: string;
  label: string;
}

export interface ProviderOption {
  id: TranslationProviderId;
  label: string;
}

export interface TranslationFailure {
  code: string;
  message: string;
  reason?: string;
}

export interface TranslationOutcome {
  text?: string;
  detectedSource?: string;
  segments?: { text: string; isProperNoun?: boolean; original?: string; transliteration?: string }[];
  error?: TranslationFailure;
}

export interface TranslationPreferences {
  systemLang: string;
  effectiveProvider: TranslationProviderId;
  effectiveTarget: string;
}

export async function translationCatalog(): Promise<{ languages: TranslationLanguage[]; providers: ProviderOption[] }> {
  return invoke('translate.languages', {});
}

export async function loadHub(): Promise<TranslationHub> {
  return invoke('translate.hub', {});
}

export async function updateHub(patch: Partial<TranslationHub>): Promise<TranslationHub> {
  return invoke('translate.updateHub', { patch });
}

export async function hasByokKey(): Promise<boolean> {
  const status = await invoke<{ hasKey: boolean }>('translate.byokStatus', {});
  return status.hasKey;
}

export async function setByokKey(key: string): Promise<boolean> {
  const status = await invoke<{ hasKey: boolean }>('translate.setByokKey', { key });
  return status.hasKey;
}

export async function translationPreferences(
  interfaceLang: string,
  loggedIn: boolean,
): Promise<TranslationPreferences> {
  return invoke('translate.preferences', { interfaceLang, loggedIn });
}

export async function deeplUsage(): Promise<{ dailyUsed: number; dailyLimit: number } | null> {
  return invoke('translate.usage', {});
}

let nextRequest = 0;

/** Translates; aborting the signal cancels the request in the core. */
export async function translateText(
  request: { text: string; source: string; target: string; provider: TranslationProviderId },
  signal?: AbortSignal,
): Promise<TranslationOutcome> {
  const requestId = `t${Date.now().toString(36)}-${++nextRequest}`;
  const cancel = () => {
    invoke('translate.cancel', { requestId }).catch(() => {});
  };
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    return await invoke<TranslationOutcome>('translate.translate', { ...request, requestId });
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}

/** The message id of the popup's text for a failed translation. */
export function translationErrorKey(error: TranslationFailure): string {
  switch (error.code) {
    case 'network':
      return 'translate.errorNetwork';
    case 'auth':
      return 'translate.errorAuth';
    case 'quota':
      return error.reason === 'monthly-exceeded' ? 'translate.errorQuotaMonthly' : 'translate.errorQuota';
    default:
      return 'translate.errorGeneric';
  }
}
