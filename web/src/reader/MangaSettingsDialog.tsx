// The comic settings dialog: Mode, Direction, Spread, Fit and Background,
// each a small group of choices applied as soon as one is picked.

import { useI18n } from '../i18n/I18nProvider';
import type { MangaSettings } from './manga-settings';
import { ReaderDialog } from './ReaderDialog';

interface Props {
  settings: MangaSettings;
  onChange: (settings: MangaSettings) => void;
  onClose: () => void;
}

type Field = 'mode' | 'direction' | 'spread' | 'fit' | 'background';

const FIELDS: { field: Field; label: string; choices: { value: string; label: string }[] }[] = [
  {
    field: 'mode',
    label: 'reader.comicMode',
    choices: [
      { value: 'paged', label: 'reader.comicModePaged' },
      { value: 'webtoon', label: 'reader.comicModeWebtoon' },
    ],
  },
  {
    field: 'direction',
    label: 'reader.comicDirection',
    choices: [
      { value: 'auto', label: 'reader.comicAuto' },
      { value: 'ltr', label: 'reader.comicLtr' },
      { value: 'rtl', label: 'reader.comicRtl' },
    ],
  },
  {
    field: 'spread',
    label: 'reader.comicSpread',
    choices: [
      { value: 'auto', label: 'reader.comicAuto' },
      { value: 'single', label: 'reader.comicSingle' },
      { value: 'double', label: 'reader.comicDouble' },
    ],
  },
  {
    field: 'fit',
    label: 'reader.comicFit',
    choices: [
      { value: 'width', label: 'reader.comicFitWidth' },
      { value: 'page', label: 'reader.comicFitPage' },
    ],
  },
  {
    field: 'background',
    label: 'reader.comicBackground',
    choices: [
      { value: 'black', label: 'reader.comicBlack' },
      { value: 'white', label: 'reader.comicWhite' },
    ],
  },
];

export function MangaSettingsDialog({ settings, onChange, onClose }: Props) {
  const { t } = useI18n();
  return (
    <ReaderDialog title={t('reader.comicSettings')} className="reader-comic-settings" onClose={onClose}>
      {FIELDS.map(({ field, label, choices }) => (
        <fieldset key={field} className="reader-choice-group">
          <legend>{t(label)}</legend>
          {choices.map((choice) => (
            <label key={choice.value}>
              <input
                type="radio"
                name={`comic-${field}`}
                value={choice.value}
                checked={settings[field] === choice.value}
                onChange={() => onChange({ ...settings, [field]: choice.value })}
              />
              {t(choice.label)}
            </label>
          ))}
        </fieldset>
      ))}
      <div className="reader-dialog-actions">
        <button type="button" onClick={onClose}>
          {t('reader.close')}
        </button>
      </div>
    </ReaderDialog>
  );
}
