// The translation ball: a draggable round button that opens the hub panel.
// A move of more than 4 px is a drag (the drop is saved as the hub's dock);
// anything shorter is a click.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';

import { useI18n } from '../i18n/I18nProvider';
import './translate.css';
import { HubPanel, type InlineTranslationControl } from './HubPanel';
import {
  BALL_SIZE,
  clampBallPosition,
  defaultBallPosition,
  isDrag,
  panelOpensUpward,
  panelWidth,
  type Point,
} from './placement';
import { loadHub, updateHub, type TranslationHub } from './translation-client';

export interface TranslationBallProps {
  /** A background translation is running. */
  running?: boolean;
  inline?: InlineTranslationControl;
  loggedIn?: boolean;
}

function viewport() {
  return { width: window.innerWidth, height: window.innerHeight };
}

export function TranslationBall({ running = false, inline, loggedIn = false }: TranslationBallProps) {
  const { t } = useI18n();
  const [hub, setHub] = useState<TranslationHub | null>(null);
  const [position, setPosition] = useState<Point>(() => defaultBallPosition(viewport()));
  const [open, setOpen] = useState(false);
  const drag = useRef<{ start: Point; origin: Point; moved: boolean } | null>(null);

  useEffect(() => {
    let current = true;
    loadHub().then(
      (stored) => {
        if (!current) return;
        setHub(stored);
        if (stored.dock) setPosition(clampBallPosition(stored.dock, viewport()));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    const onResize = () => setPosition((p) => clampBallPosition(p, viewport()));
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && setOpen(false);
    window.addEventListener('resize', onResize);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('resize', onResize);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  const change = useCallback(async (patch: Partial<TranslationHub>) => {
    setHub((shown) => (shown ? { ...shown, ...patch } : shown));
    try {
      setHub(await updateHub(patch));
    } catch {
      // The panel keeps showing the change; the next load shows what was stored.
    }
  }, []);

  const onPointerDown = (event: ReactPointerEvent<HTMLButtonElement>) => {
    drag.current = { start: { x: event.clientX, y: event.clientY }, origin: position, moved: false };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d) return;
    const now = { x: event.clientX, y: event.clientY };
    if (!d.moved && !isDrag(d.start, now)) return;
    d.moved = true;
    setPosition(
      clampBallPosition({ x: d.origin.x + now.x - d.start.x, y: d.origin.y + now.y - d.start.y }, viewport()),
    );
  };
  const onPointerUp = (event: ReactPointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    if (d.moved) {
      const now = { x: event.clientX, y: event.clientY };
      const dropped = clampBallPosition(
        { x: d.origin.x + now.x - d.start.x, y: d.origin.y + now.y - d.start.y },
        viewport(),
      );
      setPosition(dropped);
      void change({ dock: dropped });
    } else {
      setOpen((o) => !o);
    }
  };

  if (!hub?.enabled) return null;
  const view = viewport();
  const upward = panelOpensUpward(position, view);
  const width = panelWidth(view);
  const panelLeft = Math.min(Math.max(16, position.x + BALL_SIZE - width), view.width - 16 - width);

  return (
    <>
      <button
        type="button"
        className={`translation-ball${running ? ' translation-ball--running' : ''}`}
        aria-label={t('translate.ball')}
        aria-expanded={open}
        style={{ position: 'fixed', left: position.x, top: position.y, width: BALL_SIZE, height: BALL_SIZE }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            setOpen((o) => !o);
          }
        }}
      >
        <img src="/translate-ball.png" alt="" width={BALL_SIZE} height={BALL_SIZE} draggable={false} />
      </button>
      {running && !open && (
        <span
          className="translation-ball__pill"
          style={{ position: 'fixed', left: position.x - 110, top: position.y + 12 }}
        >
          <span className="spinner" aria-hidden="true" /> {t('translate.translating')}
        </span>
      )}
      {open && (
        <HubPanel
          hub={hub}
          running={running}
          inline={inline}
          loggedIn={loggedIn}
          onChange={(patch) => void change(patch)}
          onClose={() => setOpen(false)}
          style={{
            position: 'fixed',
            left: panelLeft,
            width,
            maxHeight: view.height * 0.6,
            ...(upward ? { bottom: view.height - position.y + 8 } : { top: position.y + BALL_SIZE + 8 }),
          }}
        />
      )}
    </>
  );
}
