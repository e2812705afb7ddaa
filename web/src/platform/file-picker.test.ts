import { afterEach, describe, expect, it, vi } from 'vitest';

import { HostCommandError } from '../host/ipc';
import { fakeDesktopChannel } from '../host/test-channel';
import { OPEN_FILES_COMMAND, pickFiles } from './file-picker';

afterEach(() => {
  delete window.__MIREL_IPC__;
  document.body.innerHTML = '';
});

describe('pickFiles in the desktop window', () => {
  function withHost(answer: (args: Record<string, unknown>) => unknown) {
    const calls: [string, Record<string, unknown>][] = [];
    window.__MIREL_IPC__ = fakeDesktopChannel((command, args) => {
      calls.push([command, args]);
      return answer(args);
    });
    return calls;
  }

  it('asks the host for paths with the filters and returns them', async () => {
    const paths = ['/home/u/a.epub', '/home/u/b b.fb2'];
    const calls = withHost(() => ({ ok: true, value: { paths } }));
    const picked = await pickFiles({ accept: ['.epub', '.fb2'], multiple: true, title: 'Open' });
    expect(picked).toEqual({ kind: 'paths', paths });
    expect(calls).toEqual([[OPEN_FILES_COMMAND, { accept: ['.epub', '.fb2'], multiple: true, title: 'Open' }]]);
    expect(document.querySelector('input')).toBeNull();
  });

  it('leaves the title out when none is given', async () => {
    const calls = withHost(() => ({ ok: true, value: { paths: ['/x.txt'] } }));
    await pickFiles({ accept: [], multiple: false });
    expect(calls[0]![1]).toEqual({ accept: [], multiple: false });
  });

  const cancelled: [string, unknown][] = [
    ['null', null],
    ['no paths', { paths: [] }],
    ['a malformed reply', { paths: 'nope' }],
  ];
  it.each(cancelled)('reads %s as cancelled', async (_name, value) => {
    withHost(() => ({ ok: true, value }));
    expect(await pickFiles({ accept: ['.epub'], multiple: false })).toBeNull();
  });

  it('passes a refusal on as an error', async () => {
    withHost(() => ({ ok: false, code: 'forbidden', message: 'Command not allowed by ACL' }));
    const result = pickFiles({ accept: [], multiple: false });
    await expect(result).rejects.toBeInstanceOf(HostCommandError);
    await expect(result).rejects.toMatchObject({ code: 'forbidden' });
  });
});

describe('pickFiles in a browser', () => {
  // Starts a pick and returns the hidden input it created once it was clicked.
  function start(options: Parameters<typeof pickFiles>[0]) {
    const clicked = vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(() => {});
    const result = pickFiles(options);
    const input = document.querySelector<HTMLInputElement>('input[type=file]');
    expect(input).not.toBeNull();
    expect(clicked).toHaveBeenCalledTimes(1);
    clicked.mockRestore();
    return { result, input: input! };
  }

  function choose(input: HTMLInputElement, files: File[]) {
    Object.defineProperty(input, 'files', { configurable: true, value: files });
    input.dispatchEvent(new Event('change'));
  }

  it('opens a hidden input with the filters and returns the chosen files', async () => {
    const { result, input } = start({ accept: ['.epub', '.cbz'], multiple: true });
    expect(input.accept).toBe('.epub,.cbz');
    expect(input.multiple).toBe(true);
    expect(input.style.display).toBe('none');
    const files = [new File(['a'], 'a.epub'), new File(['b'], 'b.cbz')];
    choose(input, files);
    expect(await result).toEqual({ kind: 'files', files });
    expect(document.querySelector('input')).toBeNull();
  });

  it('sets no accept filter for any file, and single selection', () => {
    const { input } = start({ accept: [], multiple: false });
    expect(input.hasAttribute('accept')).toBe(false);
    expect(input.multiple).toBe(false);
  });

  it('returns null on cancel and removes the input', async () => {
    const { result, input } = start({ accept: ['.epub'], multiple: false });
    input.dispatchEvent(new Event('cancel'));
    expect(await result).toBeNull();
    expect(document.querySelector('input')).toBeNull();
  });

  it('returns null when the change carries no files', async () => {
    const { result, input } = start({ accept: ['.epub'], multiple: false });
    choose(input, []);
    expect(await result).toBeNull();
  });
});
