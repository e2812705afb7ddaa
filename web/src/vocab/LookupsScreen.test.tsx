import { act, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { Locale } from '../i18n/locales';
import { resetOneTimeMovesForTests } from '../settings/one-time-moves';
import { resetSettingsCachesForTests } from '../settings/settings-store';
import { fakeSettingsHost } from '../settings/test-host';
import { renderRoute } from '../test-render';
import type { LookupRecord } from './api';

const DAY = 86_400_000;
const MARCH_5 = Date.UTC(2026, 2, 5, 12);

function lookup(word: string, extra: Partial<LookupRecord> = {}): LookupRecord {
  return { key: `en ${word}`, lang: 'en', headword: word, count: 1, firstAt: MARCH_5, lastAt: MARCH_5, ...extra };
}

interface Host {
  lookups: LookupRecord[];
  calls: { command: string; args: Record<string, unknown> }[];
  fail: Set<string>;
  /** Calls that wait until released. */
  hold?: Promise<void>;
}

function renderLookups(host: Host, locale: Locale = 'en') {
  const settings = fakeSettingsHost();
  const answer = async (command: string, args: Record<string, unknown>) => {
    host.calls.push({ command, args });
    if (host.fail.has(command)) return { ok: false, code: 'database_error', message: 'disk full' };
    switch (command) {
      case 'vocab.allLookups':
        return { ok: true, value: structuredClone(host.lookups) };
      case 'vocab.removeLookup':
        host.lookups = host.lookups.filter((l) => l.key !== args.key);
        return { ok: true, value: true };
      case 'vocab.clearLookups':
        host.lookups = [];
        return { ok: true, value: null };
      case 'vocab.resolveLookup':
      case 'srs.mineWord':
        if (host.hold) await host.hold;
        return { ok: true, value: { change: null } };
      default:
        return settings.answer(command, args);
    }
  };
  return renderRoute('/lookups', answer, { locale });
}

const newHost = (lookups: LookupRecord[]): Host => ({ lookups, calls: [], fail: new Set() });
const commands = (host: Host) =>
  host.calls.map((c) => c.command).filter((c) => c.startsWith('vocab.') || c.startsWith('srs.'));

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
  resetOneTimeMovesForTests();
});

describe('lookup history', () => {
  it('shows the empty state with its texts when nothing was captured', async () => {
    renderLookups(newHost([]));
    expect(
      await screen.findByText('No lookups yet. Turn on passive capture to log the words you look up while reading.'),
    ).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Lookup history', level: 2 })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Clear all' })).toBeNull();
  });

  it('shows one card per entry in the order given, with count, date and sentence', async () => {
    renderLookups(
      newHost([lookup('running', { count: 3, sentence: 'She was running.', lastAt: MARCH_5 + DAY }), lookup('cat')]),
    );
    const cards = await screen.findAllByRole('listitem');
    expect(cards).toHaveLength(2);
    expect(within(cards[0]!).getByText('running')).toBeTruthy();
    expect(within(cards[0]!).getByText('3×')).toBeTruthy();
    expect(within(cards[0]!).getByText('Mar 6')).toBeTruthy();
    expect(within(cards[0]!).getByText('She was running.').getAttribute('dir')).toBe('auto');
    expect(within(cards[1]!).queryByText(/×/)).toBeNull();
    expect(
      within(cards[1]!)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Add to review', 'Known', 'Ignore', 'Delete']);
  });

  it('formats the date in Chinese for a Chinese interface', async () => {
    renderLookups(newHost([lookup('cat')]), 'zh');
    expect(await screen.findByText('3月5日')).toBeTruthy();
  });

  it('adds a word to review with what the entry knows, then drops the entry', async () => {
    const host = newHost([
      lookup('cats', { lemma: 'cat', sentence: 'Two cats.', bookHash: 'h', cfi: 'epubcfi(/6/2)' }),
    ]);
    renderLookups(host);
    const add = await screen.findByRole('button', { name: 'Add to review' });
    act(() => add.click());
    await waitFor(() => expect(screen.queryByRole('listitem')).toBeNull());
    const mine = host.calls.find((c) => c.command === 'srs.mineWord')!;
    expect(mine.args).toMatchObject({
      lang: 'en',
      headword: 'cats',
      lemma: 'cat',
      sentence: 'Two cats.',
      bookHash: 'h',
      cfi: 'epubcfi(/6/2)',
    });
    expect(mine.args).not.toHaveProperty('definition');
    expect(host.lookups).toEqual([]);
  });

  it('marks known or ignored through the core and deletes without a step', async () => {
    const host = newHost([lookup('a'), lookup('b'), lookup('c')]);
    renderLookups(host);
    const cards = await screen.findAllByRole('listitem');
    act(() => within(cards[0]!).getByRole('button', { name: 'Known' }).click());
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(2));
    act(() => within(screen.getAllByRole('listitem')[0]!).getByRole('button', { name: 'Ignore' }).click());
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(1));
    act(() => screen.getByRole('button', { name: 'Delete' }).click());
    await waitFor(() => expect(screen.queryByRole('listitem')).toBeNull());
    const resolves = host.calls.filter((c) => c.command === 'vocab.resolveLookup').map((c) => c.args);
    expect(resolves).toEqual([
      { key: 'en a', state: 'known' },
      { key: 'en b', state: 'ignored' },
    ]);
    expect(commands(host).filter((c) => c === 'srs.mineWord')).toEqual([]);
  });

  it('keeps an entry whose step fails, without a message', async () => {
    const host = newHost([lookup('cat')]);
    host.fail.add('srs.mineWord');
    renderLookups(host);
    const button = await screen.findByRole('button', { name: 'Add to review' });
    act(() => button.click());
    await waitFor(() =>
      expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Add to review' }).disabled).toBe(false),
    );
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    expect(commands(host)).not.toContain('vocab.removeLookup');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('ignores clicks on a busy entry and clear-all while anything is busy', async () => {
    let release!: () => void;
    const host = newHost([lookup('cat'), lookup('dog')]);
    host.hold = new Promise<void>((r) => (release = r));
    renderLookups(host);
    const card = (await screen.findAllByRole('listitem'))[0]!;
    act(() => within(card).getByRole('button', { name: 'Known' }).click());
    await waitFor(() => expect(card.style.opacity).toBe('0.5'));
    for (const b of within(card).getAllByRole('button')) expect((b as HTMLButtonElement).disabled).toBe(true);
    act(() => screen.getByRole('button', { name: 'Clear all' }).click());
    await act(async () => {
      release();
      await host.hold;
    });
    await waitFor(() => expect(screen.getAllByRole('listitem')).toHaveLength(1));
    expect(commands(host).filter((c) => c === 'vocab.resolveLookup')).toHaveLength(1);
    expect(commands(host)).not.toContain('vocab.clearLookups');
  });

  it('clears the whole history', async () => {
    const host = newHost([lookup('cat'), lookup('dog')]);
    renderLookups(host);
    await screen.findAllByRole('listitem');
    act(() => screen.getByRole('button', { name: 'Clear all' }).click());
    await waitFor(() => expect(screen.getByText(/No lookups yet/)).toBeTruthy());
    expect(host.lookups).toEqual([]);
  });
});
