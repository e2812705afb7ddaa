// The progress track: section ticks, drag to preview, release to seek, and
// the arrow, Home and End keys.

import { useState } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import { sliderTicks } from './engine/locations';

interface Props {
  fraction: number;
  sectionStarts: number[];
  onSeek: (fraction: number) => void;
}

const clamp = (f: number) => Math.min(1, Math.max(0, f));

export function ProgressSlider({ fraction, sectionStarts, onSeek }: Props) {
  const { t } = useI18n();
  const [preview, setPreview] = useState<number | null>(null);
  const shown = preview ?? fraction;
  return (
    <div className="reader-progress">
      <div className="reader-progress-ticks" aria-hidden="true">
        {sliderTicks(sectionStarts).map((f) => (
          <span key={f} className="reader-progress-tick" style={{ left: `${f * 100}%` }} />
        ))}
      </div>
      <input
        type="range"
        min={0}
        max={1000}
        step={1}
        aria-label={t('reader.progress')}
        value={Math.round(shown * 1000)}
        onChange={(e) => setPreview(Number(e.target.value) / 1000)}
        onPointerUp={() => {
          if (preview !== null) onSeek(preview);
          setPreview(null);
        }}
        onKeyDown={(e) => {
          const step = e.key === 'ArrowLeft' ? -0.02 : e.key === 'ArrowRight' ? 0.02 : null;
          if (step !== null) onSeek(clamp(fraction + step));
          else if (e.key === 'Home') onSeek(0);
          else if (e.key === 'End') onSeek(1);
          else return;
          e.preventDefault();
          setPreview(null);
        }}
      />
    </div>
  );
}
