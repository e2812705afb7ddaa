// The word popup's card button: "＋ Save card" for a word without a note,
// "＋ Add sentence" when the note exists and would gain this sentence, and
// "✓ Saved" otherwise. A new note gets its card audio when listening cards are
// reviewed and a session token is at hand. Failures leave the button as it was.

import { useEffect, useState } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { loadCardTypeSettings, mineStatus, mineWord, type MineInput, type MineStatus } from './api';
import { synthesizeNoteAudio } from './card-audio';

export function SaveCardButton({ input, token }: { input: MineInput; token?: string | null }) {
  const { t } = useI18n();
  const [status, setStatus] = useState<MineStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const key = JSON.stringify(input);

  useEffect(() => {
    let live = true;
    setStatus(null);
    mineStatus(JSON.parse(key) as MineInput).then(
      (s) => live && setStatus(s),
      () => live && setStatus('save'),
    );
    return () => {
      live = false;
    };
  }, [key]);

  const save = async () => {
    setBusy(true);
    try {
      const result = await mineWord(input);
      setStatus('saved');
      if (result.created && token) {
        const types: string[] = await loadCardTypeSettings().catch(() => []);
        if (types.includes('listening')) {
          void synthesizeNoteAudio(
            { id: result.noteId, lang: input.lang, headword: input.headword, sentence: input.sentence },
            { token },
          );
        }
      }
    } catch {
      // The popup simply does not change to "Saved".
    } finally {
      setBusy(false);
    }
  };

  if (status === 'saved') {
    return (
      <button type="button" className="srs-save-card" disabled>
        ✓ {t('srs.saved')}
      </button>
    );
  }
  return (
    <button type="button" className="srs-save-card" disabled={status === null || busy} onClick={() => void save()}>
      ＋ {status === 'addSentence' ? t('srs.addSentence') : t('srs.saveCard')}
    </button>
  );
}
