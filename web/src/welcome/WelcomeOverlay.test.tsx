import { fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { describe, expect, it } from 'vitest';

import { I18nProvider } from '../i18n/I18nProvider';
import { createLocalSettings, type LocalSettings } from '../platform/local-settings';
import { WELCOME_KEY, WelcomeOverlay } from './WelcomeOverlay';

function show(path: string, storage: LocalSettings, locale = 'en') {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <I18nProvider initialLocale={locale}>
        <Routes>
          <Route path="/onboarding" element={<p>workspace choice</p>} />
          <Route path="*" element={null} />
        </Routes>
        <WelcomeOverlay storage={storage} />
      </I18nProvider>
    </MemoryRouter>,
  );
}

const memory = (values: Record<string, string> = {}) => createLocalSettings(values, () => Promise.resolve(null));

describe('WelcomeOverlay', () => {
  it.each([
    ['/library', {}, true],
    ['/settings', {}, false],
    ['/library', { [WELCOME_KEY]: '1' }, false],
  ])('on %s with %j shown: %s', (path, values, shown) => {
    show(path, memory(values));
    expect(screen.queryByRole('dialog', { name: 'Welcome' }) !== null).toBe(shown);
  });

  it('counts unreadable storage as seen', () => {
    const storage = memory();
    storage.getItem = () => {
      throw new Error('unreadable');
    };
    show('/library', storage);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes for good with "Start exploring"', () => {
    const storage = memory();
    show('/library', storage);
    expect(screen.getByText('Welcome to Mirel')).toBeTruthy();
    expect(screen.getByText('Books, comics, the web & news')).toBeTruthy();
    expect(screen.getByText('You can change everything later in Settings.')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Start exploring');
    fireEvent.click(screen.getByRole('button', { name: 'Start exploring' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(storage.getItem(WELCOME_KEY)).toBe('1');
  });

  it('opens the workspace choice from the link', () => {
    const storage = memory();
    show('/library', storage);
    fireEvent.click(screen.getByText('Personalize my workspace →'));
    expect(screen.getByText('workspace choice')).toBeTruthy();
    expect(storage.getItem(WELCOME_KEY)).toBe('1');
  });

  it('speaks Simplified Chinese in the Chinese interface', () => {
    show('/library', memory(), 'zh');
    const dialog = screen.getByRole('dialog', { name: '欢迎' });
    expect(
      [...dialog.querySelectorAll('h2, p, strong, span, button, a')]
        .map((e) => e.textContent)
        .filter((text) => text?.trim()),
    ).toEqual(
      expect.arrayContaining([
        '欢迎使用 Mirel',
        '阅读、聆听、学习——一切尽在你的书房。',
        '阅读',
        '图书、漫画、网页与资讯',
        '聆听',
        '有声书、播客与电台',
        '学习',
        '生词、SRS 与 AI 导师',
        '开始探索',
        '为我定制工作区 →',
        '稍后都可在「设置」中更改。',
      ]),
    );
  });
});
