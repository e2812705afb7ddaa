import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { allCommands } from './commands';
import { hasIcon, Icon } from './Icon';
import { NAV_SECTIONS, PRIMARY } from './navigation';

describe('icons', () => {
  it('draws every icon the navigation, the commands and the theme switch name', () => {
    const names = new Set<string>([
      ...NAV_SECTIONS.flatMap((s) => s.items.map((d) => d.icon)),
      ...PRIMARY.map((d) => d.icon),
      ...allCommands({
        navigate: () => {},
        openShortcuts: () => {},
        toggleLanguage: () => {},
        reader: {
          fontSizeStep: () => {},
          toggleReadAloud: () => {},
          readAloudSupported: true,
          wordCursorSupported: true,
          stepReadingWord: () => {},
          lookUpReadingWord: () => {},
          translateReadingWord: () => {},
          highlightReadingWord: () => {},
        },
      }).map((c) => c.icon),
      'monitor',
      'sun',
      'moon',
    ]);
    expect([...names].filter((name) => !hasIcon(name))).toEqual([]);
  });

  it('hides the drawing from assistive technology', () => {
    const { container } = render(<Icon name="bookOpen" />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.querySelector('path')?.getAttribute('d')).toBeTruthy();
  });
});
