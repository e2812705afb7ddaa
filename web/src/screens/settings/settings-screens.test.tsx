import { act, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { resetOneTimeMovesForTests } from '../../settings/one-time-moves';
import { resetSettingsCachesForTests } from '../../settings/settings-store';
import { fakeSettingsHost, type FakeSettingsHost } from '../../settings/test-host';
import { renderRoute } from '../../test-render';

function renderAt(
  path: string,
  host: FakeSettingsHost,
  extra: (c: string, a: Record<string, unknown>) => unknown = () => undefined,
) {
  return renderRoute(path, (c, a) => extra(c, a) ?? host.answer(c, a));
}

afterEach(() => {
  delete window.__MIREL_IPC__;
  resetSettingsCachesForTests();
  resetOneTimeMovesForTests();
  vi.restoreAllMocks();
});

describe('settings home', () => {
  it('groups its entries and leads to their routes', () => {
    renderAt('/settings', fakeSettingsHost());
    const main = screen.getByRole('main');
    const links = Array.from(main.querySelectorAll('a')).map((a) => [
      a.textContent?.replace('›', ''),
      a.getAttribute('href'),
    ]);
    expect(links).toEqual([
      ['General', '/settings/general'],
      ['Privacy & security', '/settings/privacy'],
      ['Feature modules', '/settings/modules'],
      ['Tap zones', '/settings/gestures'],
      ['Dictionaries', '/settings/dictionary'],
      ['Content & proofreading', '/settings/content'],
      ['Notebook', '/notebook'],
      ['Reading stats', '/stats'],
      ['Vocabulary', '/settings/vocabulary'],
      ['Learning languages', '/settings/learning'],
      ['AI assistant', '/settings/ai'],
      ['Lookup history', '/lookups'],
    ]);
    expect(screen.getByRole('region', { name: 'Reading' })).toBeTruthy();
    expect(screen.getByRole('region', { name: 'Learning' })).toBeTruthy();
  });
});

describe('feature modules', () => {
  it('has one switch per module in switch order and writes a change', async () => {
    const host = fakeSettingsHost();
    renderAt('/settings/modules', host);
    await waitFor(() => expect(screen.getAllByRole('switch')).toHaveLength(10));
    const switches = screen.getAllByRole('switch');
    expect(switches.map((s) => s.closest('label')?.textContent)).toEqual([
      'Language learning',
      'RSVP & visual focus',
      'Audiobooks',
      'Podcasts',
      'Manga',
      'News & feeds',
      'Academic papers',
      'Exam prep',
      'Catalogs & Send (OPDS)',
      'Social reading',
    ]);
    await waitFor(() => expect((switches[0] as HTMLInputElement).checked).toBe(true));
    expect(screen.getByText('Enabled modules surface their entries in the nav and command palette.')).toBeTruthy();
    act(() => (switches[4] as HTMLInputElement).click());
    await waitFor(() => expect(host.record.modules.enabledModules).not.toContain('manga'));
    await waitFor(() => expect((screen.getAllByRole('switch')[4] as HTMLInputElement).checked).toBe(false));
  });
});

describe('workspace choice', () => {
  it('offers nine profiles with their modules, marks the current one and applies a choice', async () => {
    const host = fakeSettingsHost({ modules: { workspaceProfile: 'reader', enabledModules: ['reading'] } });
    renderAt('/onboarding', host);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Choose your workspace');
    expect(screen.getByText('You can change this anytime in Settings.')).toBeTruthy();
    expect(screen.getByText('Defaults work fine — you can tune modules later.')).toBeTruthy();
    await waitFor(() => expect(screen.getAllByRole('button', { pressed: false }).length + 1).toBe(9));
    const cards = screen.getByRole('list').querySelectorAll('button');
    const texts = Array.from(cards).map((c) => [
      c.querySelector('.profile-label')?.textContent,
      c.querySelector('.profile-modules')?.textContent,
    ]);
    expect(texts).toEqual([
      ['Reader', 'Reading core only'],
      ['Language learner', 'Language learning'],
      ['Listener', 'Podcasts · Audiobooks'],
      ['Manga reader', 'Manga'],
      ['News reader', 'News & feeds'],
      ['Scripture study', 'Scripture & classics'],
      ['Student', 'Exam prep'],
      ['Researcher', 'Academic papers'],
      ['Social reader', 'Social reading'],
    ]);
    expect(screen.getByRole('button', { pressed: true }).textContent).toContain('Reader');
    act(() => cards[2]!.click());
    await waitFor(() => expect(window.location.pathname).toBe('/library'));
    expect(host.record.modules).toEqual({
      workspaceProfile: 'listener',
      enabledModules: ['reading', 'podcasts', 'audiobooks'],
    });
  });
});

describe('reading stats settings', () => {
  it('shows the stored settings and saves a choice at once', async () => {
    const host = fakeSettingsHost();
    renderAt('/settings/stats', host);
    const daily = await screen.findByLabelText('Daily goal');
    await waitFor(() => expect((daily as HTMLSelectElement).value).toBe('20'));
    expect(Array.from((daily as HTMLSelectElement).options).map((o) => o.text)).toEqual([
      '5 min',
      '10 min',
      '15 min',
      '20 min',
      '30 min',
      '45 min',
      '60 min',
    ]);
    const idle = screen.getByLabelText<HTMLSelectElement>('Idle timeout');
    expect(idle.value).toBe('120');
    expect(Array.from(screen.getByLabelText<HTMLSelectElement>('Day starts at').options).map((o) => o.text)).toEqual([
      '0:00',
      '2:00',
      '3:00',
      '4:00',
      '5:00',
      '6:00',
    ]);
    act(() => {
      idle.value = '300';
      idle.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await waitFor(() => expect(host.record.readingStats.idleTimeoutMs).toBe(300_000));
  });

  it('offers the JSON export as a download of the core text', async () => {
    const host = fakeSettingsHost();
    const sessions = [{ id: 's1' }];
    const exportText = '{\n  "version": 1\n}';
    let exportArgs: unknown;
    renderAt('/settings/stats', host, (c, a) => {
      if (c === 'stats.allSessions') return sessions;
      if (c !== 'settings.readingStatsJson') return undefined;
      exportArgs = a;
      return exportText;
    });
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((b: Blob) => (blobs.push(b), 'blob:x'));
    URL.revokeObjectURL = vi.fn();
    const clicked = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      expect(this.download).toBe('mirel-reading-stats.json');
    });
    act(() => screen.getByRole('button', { name: 'Export JSON' }).click());
    await waitFor(() => expect(clicked).toHaveBeenCalledTimes(1));
    expect(await blobs[0]!.text()).toBe(exportText);
    expect(exportArgs).toEqual({ sessions });
  });

  it('clears every session after the confirmation', async () => {
    const host = fakeSettingsHost();
    let cleared = 0;
    renderAt('/settings/stats', host, (c) => (c === 'stats.clear' ? (cleared++, null) : undefined));
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    act(() => screen.getByRole('button', { name: 'Clear all stats' }).click());
    expect(confirm).toHaveBeenCalledWith('Delete all reading-stats sessions? This cannot be undone.');
    act(() => screen.getByRole('button', { name: 'Clear all stats' }).click());
    expect(await screen.findByRole('status')).toHaveProperty('textContent', 'Reading stats cleared.');
    expect(cleared).toBe(1);
  });
});

describe('privacy', () => {
  it('stores sharing consent as granted or denied', async () => {
    const host = fakeSettingsHost();
    renderAt('/settings/privacy', host);
    const share = await screen.findByRole('switch', { name: /Share ratings with the community/ });
    await waitFor(() => expect((share as HTMLInputElement).disabled).toBe(false));
    expect((share as HTMLInputElement).checked).toBe(false);
    act(() => share.click());
    await waitFor(() => expect(host.record.ratingShareConsent).toBe('granted'));
    act(() => share.click());
    await waitFor(() => expect(host.record.ratingShareConsent).toBe('denied'));
    const appLock = screen.getByRole('link', { name: /App Lock/ });
    expect(within(appLock).getByText('Off')).toBeTruthy();
  });
});
