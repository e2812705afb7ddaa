import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { resetSettingsCachesForTests } from '../settings/settings-store';
import { fakeSettingsHost } from '../settings/test-host';
import type { Card, CardType, ReviewItem, ReviewOverview } from '../srs/api';
import { renderRoute } from '../test-render';

function card(id: string, type: CardType, state: Card['state'] = 'new'): Card {
  return {
    id,
    noteId: `note-${id}`,
    lang: 'en',
    type,
    createdAt: 1,
    state,
    stability: 0,
    difficulty: 0,
    due: 1,
    lastReview: null,
    reps: 0,
    lapses: 0,
  };
}

function item(id: string, type: CardType, extra: Partial<ReviewItem> = {}): ReviewItem {
  return {
    card: card(id, type),
    note: {
      id: `note-${id}`,
      lang: 'en',
      headword: `word-${id}`,
      definition: `meaning-${id}`,
      sentence: `The word-${id} here.`,
      bookHash: 'hash',
      cfi: 'epubcfi(/6/4!/4/2)',
      createdAt: 1,
    },
    context: { sentence: `The word-${id} here.`, addedAt: 1 },
    index: 0,
    total: 1,
    cloze: type === 'cloze' ? 'The ▁▁▁▁ here.' : null,
    previews: [0, 1, 3, 16],
    ...extra,
  };
}

function overview(patch: Partial<ReviewOverview> = {}): ReviewOverview {
  return {
    total: 3,
    counts: { total: 3, suspended: 0, newCount: 1, due: 2 },
    suspendedAll: 0,
    mastery: { new: 1, learning: 0, young: 2, mature: 0, mastered: 0 },
    cardTypes: ['recognition', 'production', 'cloze', 'listening'],
    scheduling: { engine: 'fsrs', newPerDay: 20, maxReviews: 200, desiredRetention: 0.9 },
    langs: ['en'],
    ...patch,
  };
}

interface Core {
  overview: ReviewOverview;
  items: ReviewItem[];
  calls: { command: string; args: Record<string, unknown> }[];
}

function renderReview(core: Core) {
  const host = fakeSettingsHost();
  return renderRoute('/review', (command, args) => {
    core.calls.push({ command, args });
    switch (command) {
      case 'srs.overview':
        return core.overview;
      case 'srs.startReview':
        return { items: core.items };
      case 'srs.grade': {
        const graded = core.items.find((i) => i.card.id === args.cardId)!;
        const again = args.rating === 1;
        return {
          card: graded.card,
          leech: false,
          requeue: again,
          item: again ? { ...graded, card: { ...graded.card, state: 'relearning' } } : graded,
        };
      }
      case 'srs.bury':
      case 'srs.suspend':
        return core.items.find((i) => i.card.id === args.cardId)!.card;
      case 'srs.unsuspendAll':
        core.overview = { ...core.overview, suspendedAll: 0 };
        return 1;
      case 'srs.saveCardTypes':
        core.overview = { ...core.overview, cardTypes: args.types as CardType[] };
        return args.types;
      case 'srs.saveScheduling':
        core.overview = { ...core.overview, scheduling: args.settings as ReviewOverview['scheduling'] };
        return args.settings;
      default:
        return host.answer(command, args);
    }
  });
}

const commands = (core: Core, name: string) => core.calls.filter((c) => c.command === name);

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
  vi.restoreAllMocks();
});

describe('review screen', () => {
  it('shows the empty state without cards', async () => {
    renderReview({ overview: overview({ total: 0 }), items: [], calls: [] });
    expect(await screen.findByText('No cards yet')).toBeTruthy();
    expect(
      screen.getByText('Tap a word while reading and “Save card” to build your deck — then come back here to review.'),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Start reading' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Import / export cards' }).getAttribute('href')).toBe('/settings/srs');
  });

  it('shows the counts, unsuspends and saves option changes at once', async () => {
    const core: Core = { overview: overview({ suspendedAll: 2 }), items: [], calls: [] };
    renderReview(core);
    expect(await screen.findByText('2 due · 1 new')).toBeTruthy();
    expect(screen.getByText('Young 2')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Unsuspend 2 suspended' }));
    await waitFor(() => expect(commands(core, 'srs.unsuspendAll')).toHaveLength(1));
    await waitFor(() => expect(screen.queryByText('Unsuspend 2 suspended')).toBeNull());

    fireEvent.click(screen.getByRole('button', { name: 'Cloze' }));
    await waitFor(() => expect(commands(core, 'srs.saveCardTypes')).toHaveLength(1));
    expect(commands(core, 'srs.saveCardTypes')[0]!.args.types).toEqual(['recognition', 'production', 'listening']);

    fireEvent.click(screen.getByRole('button', { name: 'SM-2' }));
    await waitFor(() => expect(commands(core, 'srs.saveScheduling')).toHaveLength(1));
    expect(commands(core, 'srs.saveScheduling')[0]!.args.settings).toMatchObject({ engine: 'sm2' });
    expect(screen.queryByRole('group', { name: 'Target retention' })).toBeNull();
  });

  it.each([
    [{ counts: { total: 3, suspended: 0, newCount: 0, due: 0 } }, 'All caught up — review complete.'],
    [{ cardTypes: [] }, 'Enable at least one card type to review.'],
  ] as [Partial<ReviewOverview>, string][])('explains why nothing can start (%#)', async (patch, text) => {
    renderReview({ overview: overview(patch), items: [], calls: [] });
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Start review' })).toBeNull();
  });

  it('reviews with keys: reveal, grade once per card, Again comes back', async () => {
    const core: Core = { overview: overview(), items: [item('a', 'recognition'), item('b', 'cloze')], calls: [] };
    renderReview(core);
    fireEvent.click(await screen.findByRole('button', { name: 'Start review' }));
    expect(await screen.findByText('word-a')).toBeTruthy();
    expect(screen.getByText('The word-a here.')).toBeTruthy();
    expect(screen.getByText('2 left')).toBeTruthy();
    expect(screen.getByText('new')).toBeTruthy();
    expect(screen.queryByText('Again')).toBeNull();

    fireEvent.keyDown(window, { key: '3' }); // grading needs the answer first
    expect(commands(core, 'srs.grade')).toHaveLength(0);
    fireEvent.keyDown(window, { key: ' ' });
    expect(screen.getByText('meaning-a')).toBeTruthy();
    const intervals = screen.getAllByRole('button').filter((b) => b.className.includes('srs-grade '));
    expect(intervals.map((b) => b.textContent)).toEqual(['1Again<10m', '2Hard1d', '3Good3d', '4Easy16d']);
    expect(screen.getByRole('link', { name: 'Open in book' }).getAttribute('href')).toBe(
      '/reader?book=hash&loc=epubcfi(%2F6%2F4!%2F4%2F2)',
    );

    await act(async () => {
      fireEvent.keyDown(window, { key: '1' });
      fireEvent.keyDown(window, { key: '1' });
    });
    expect(commands(core, 'srs.grade')).toEqual([{ command: 'srs.grade', args: { cardId: 'a', rating: 1 } }]);

    // The cloze card, then the card answered Again at the end of the queue.
    expect(await screen.findByText('The ▁▁▁▁ here.')).toBeTruthy();
    expect(screen.getByText('2 left')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Enter', ctrlKey: true }); // ignored with a modifier
    expect(screen.queryByText('Hard')).toBeNull();
    fireEvent.keyDown(window, { key: 'Enter' });
    await act(async () => {
      fireEvent.keyDown(window, { key: 'Enter' });
    });
    expect(commands(core, 'srs.grade').at(-1)!.args).toEqual({ cardId: 'b', rating: 3 });

    expect(await screen.findByText('word-a')).toBeTruthy();
    expect(screen.getByText('1 left')).toBeTruthy();
    await act(async () => {
      fireEvent.keyDown(window, { key: 'B' });
    });
    expect(commands(core, 'srs.bury')).toHaveLength(1);
    expect(await screen.findByText('All caught up — review complete.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Review again' }));
    expect(await screen.findByRole('button', { name: 'Start review' })).toBeTruthy();
  });

  it('shows each card type its own front', async () => {
    const core: Core = {
      overview: overview(),
      items: [item('p', 'production'), item('l', 'listening'), item('r', 'recognition', { index: 1, total: 3 })],
      calls: [],
    };
    renderReview(core);
    fireEvent.click(await screen.findByRole('button', { name: 'Start review' }));
    expect(await screen.findByText('meaning-p')).toBeTruthy();
    expect(screen.getByText('Recall the word')).toBeTruthy();
    expect(screen.queryByText('word-p')).toBeNull();
    await act(async () => {
      fireEvent.keyDown(window, { key: 's' });
    });
    expect(commands(core, 'srs.suspend')).toHaveLength(1);
    expect(await screen.findByText('Listen, then recall the meaning')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Play' })).toBeTruthy();
    fireEvent.keyDown(window, { key: ' ' });
    expect(screen.getByRole('button', { name: 'Word' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sentence' })).toBeTruthy();
    await act(async () => {
      fireEvent.keyDown(window, { key: '4' });
    });
    expect(await screen.findByText('Example 2/3')).toBeTruthy();
  });
});
