import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { I18nProvider } from '../i18n/I18nProvider';
import { LookupPanel } from './LookupPanel';
import type { ResultGroup } from './lookup-types';
import { lookupPanelPlacement } from './panel-placement';

const GROUPS: Record<string, ResultGroup[]> = {
  cat: [
    {
      dictionaryId: 'free-dictionary',
      dictionaryName: 'Free Dictionary',
      kind: 'web',
      entries: [
        {
          word: 'cat',
          phonetic: '/kæt/',
          partOfSpeech: 'noun',
          senses: [{ definition: 'A small feline.', examples: ['The cat sat.'] }],
          attribution: { name: 'Wiktionary', url: 'https://en.wiktionary.org', licenseUrl: 'javascript:alert(1)' },
        },
      ],
    },
    {
      dictionaryId: 'd2',
      dictionaryName: 'Mdx',
      kind: 'mdict',
      entries: [
        { word: 'cat', html: '<p>see <a href="#" data-entry="feline">feline</a></p><script>x()</script>' },
        { word: 'cat', html: '<script>only()</script>' },
      ],
    },
  ],
  feline: [
    {
      dictionaryId: 'd2',
      dictionaryName: 'Mdx',
      kind: 'mdict',
      entries: [{ word: 'feline', text: 'of cats\nline two' }],
    },
  ],
};

function renderPanel(props: Partial<Parameters<typeof LookupPanel>[0]> = {}) {
  const lookup = vi.fn((word: string) => Promise.resolve(GROUPS[word] ?? []));
  const utils = render(
    <I18nProvider initialLocale="en">
      <LookupPanel query="cat" lookup={lookup} onClose={() => {}} {...props} />
    </I18nProvider>,
  );
  return { lookup, ...utils };
}

describe('look-up panel', () => {
  it('shows each dictionary’s entries and follows cross-references exactly, with back', async () => {
    const { lookup, container } = renderPanel();
    expect(screen.getByRole('dialog', { name: 'Look up: cat' })).toBeTruthy();
    await screen.findByText('A small feline.');
    expect(screen.getByText('The cat sat.').tagName).toBe('I');
    expect(screen.getByRole('link', { name: 'Wiktionary' }).getAttribute('href')).toBe('https://en.wiktionary.org');
    expect(screen.queryByRole('link', { name: 'license' })).toBeNull();
    expect(container.querySelector('.mdx-entry script')).toBeNull();
    expect(screen.getByText('Rich entry — full formatting coming soon')).toBeTruthy();
    expect(lookup).toHaveBeenLastCalledWith('cat', false);

    fireEvent.click(screen.getByText('feline'));
    await screen.findByText(/of cats/);
    expect(lookup).toHaveBeenLastCalledWith('feline', true);
    expect(screen.getByRole('dialog', { name: 'Look up: feline' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    await screen.findByText('A small feline.');
  });

  it('says when nothing was found, also for a failed look-up', async () => {
    const failing = vi.fn(() => Promise.reject(new Error('broken')));
    render(
      <I18nProvider initialLocale="en">
        <LookupPanel query="zzz" lookup={failing} onClose={() => {}} />
      </I18nProvider>,
    );
    await screen.findByText('No definition found');
  });

  it('drops an answer for a query that is no longer current', async () => {
    let releaseOld: (groups: ResultGroup[]) => void = () => undefined;
    const oldAnswer = new Promise<ResultGroup[]>((resolve) => (releaseOld = resolve));
    const lookup = vi.fn((word: string) => (word === 'cat' ? oldAnswer : Promise.resolve(GROUPS.feline!)));
    const { rerender } = render(
      <I18nProvider initialLocale="en">
        <LookupPanel query="cat" lookup={lookup} onClose={() => {}} />
      </I18nProvider>,
    );
    rerender(
      <I18nProvider initialLocale="en">
        <LookupPanel query="feline" lookup={lookup} onClose={() => {}} />
      </I18nProvider>,
    );
    await screen.findByText(/of cats/);
    // The panel took its handler on the old answer first, so it has run once this await resumes.
    await act(async () => {
      releaseOld(GROUPS.cat!);
      await oldAnswer;
    });
    expect(screen.queryByText('A small feline.')).toBeNull();
  });

  it('presses the current state chip and sets a pressed chip back to new', async () => {
    const onState = vi.fn();
    renderPanel({
      gloss: {
        translate: async () => 'Katze',
        state: 'learning',
        onState,
        cardAction: <button type="button">＋ Add sentence</button>,
      },
    });
    await screen.findByText('Katze');
    const learning = screen.getByRole('button', { name: 'Learning' });
    expect(learning.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(learning);
    fireEvent.click(screen.getByRole('button', { name: 'Known' }));
    expect(onState.mock.calls).toEqual([['new'], ['known']]);
    expect(screen.getByRole('button', { name: '＋ Add sentence' })).toBeTruthy();
  });

  it('translates the sentence on request', async () => {
    const translate = vi.fn((text: string) => Promise.resolve(`[${text}]`));
    renderPanel({ sentence: { text: 'The cat sat.', translate } });
    expect(translate).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Translate sentence' }));
    await waitFor(() => expect(screen.getByText('[The cat sat.]')).toBeTruthy());
  });
});

describe('look-up panel placement', () => {
  const view = { width: 1000, height: 800 };
  it('centres without an anchor and flips above near the bottom edge', () => {
    expect(lookupPanelPlacement(null, 300, view)).toEqual({ left: 320, top: 16, width: 360, maxHeight: 480 });
    expect(lookupPanelPlacement({ x: 10, y: 100, width: 40, height: 20 }, 300, view).top).toBe(130);
    expect(lookupPanelPlacement({ x: 10, y: 100, width: 40, height: 20 }, 300, view).left).toBe(16);
    expect(lookupPanelPlacement({ x: 500, y: 600, width: 40, height: 20 }, 300, view).top).toBe(290);
    // Above would leave the window: it stays below.
    expect(lookupPanelPlacement({ x: 500, y: 200, width: 40, height: 20 }, 700, { width: 1000, height: 400 }).top).toBe(
      230,
    );
  });
});
