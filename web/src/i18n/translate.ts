// Message formatting: a catalogue entry with "{name}" placeholders and plural
// blocks such as "{n, plural, =0 {no books} one {# book} other {# books}}".

export type Catalogue = Readonly<Record<string, string>>;
export type Catalogues = Readonly<Record<string, Catalogue | undefined>>;
export type MessageValues = Readonly<Record<string, unknown>>;

const PLURAL_HEAD = /\{\s*([A-Za-z0-9_]+)\s*,\s*plural\s*,/y;
const SELECTOR = /\s*(=\s*-?\d+(?:\.\d+)?|[A-Za-z]+)\s*\{/y;
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const PLACEHOLDER_AT = /\{([A-Za-z0-9_]+)\}/y;

interface PluralBlock {
  name: string;
  branches: Map<string, string>;
  end: number; // index just past the block's closing brace
}

// Index of the brace that closes the one opened just before `from`, or -1.
function closingBrace(text: string, from: number): number {
  let depth = 1;
  for (let i = from; i < text.length; i++) {
    if (text[i] === '{') depth++;
    else if (text[i] === '}' && --depth === 0) return i;
  }
  return -1;
}

function parsePluralBlock(text: string, start: number): PluralBlock | null {
  PLURAL_HEAD.lastIndex = start;
  const head = PLURAL_HEAD.exec(text);
  if (!head) return null;
  const branches = new Map<string, string>();
  let i = PLURAL_HEAD.lastIndex;
  for (;;) {
    while (i < text.length && /\s/.test(text[i]!)) i++;
    if (i >= text.length) return null;
    if (text[i] === '}') return branches.size > 0 ? { name: head[1]!, branches, end: i + 1 } : null;
    SELECTOR.lastIndex = i;
    const selector = SELECTOR.exec(text);
    if (!selector) return null;
    const close = closingBrace(text, SELECTOR.lastIndex);
    if (close < 0) return null;
    branches.set(selector[1]!.replace(/\s+/g, ''), text.slice(SELECTOR.lastIndex, close));
    i = close + 1;
  }
}

/** The variables a message uses: its placeholders and its plural blocks with their branch names. */
export interface MessageShape {
  placeholders: Set<string>;
  plurals: Map<string, Set<string>>;
}

/** What `text` asks of its values; placeholders inside plural branches count too. */
export function messageShape(
  text: string,
  into: MessageShape = { placeholders: new Set(), plurals: new Map() },
): MessageShape {
  let i = 0;
  while (i < text.length) {
    if (text[i] !== '{') {
      i++;
      continue;
    }
    const block = parsePluralBlock(text, i);
    if (block) {
      const branches = into.plurals.get(block.name) ?? new Set<string>();
      for (const [selector, branch] of block.branches) {
        branches.add(selector);
        messageShape(branch, into);
      }
      into.plurals.set(block.name, branches);
      i = block.end;
      continue;
    }
    PLACEHOLDER_AT.lastIndex = i;
    const placeholder = PLACEHOLDER_AT.exec(text);
    if (placeholder) {
      into.placeholders.add(placeholder[1]!);
      i = PLACEHOLDER_AT.lastIndex;
    } else {
      i++;
    }
  }
  return into;
}

function asNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

function pluralCategory(locale: string, n: number): string {
  try {
    return new Intl.PluralRules(locale).select(n);
  } catch {
    return 'other';
  }
}

function chooseBranch(block: PluralBlock, locale: string, n: number): string {
  return (
    block.branches.get('=' + String(n)) ??
    block.branches.get(pluralCategory(locale, n)) ??
    block.branches.get('other') ??
    ''
  );
}

function formatPlurals(text: string, locale: string, values: MessageValues): string {
  let out = '';
  let i = 0;
  while (i < text.length) {
    const block = text[i] === '{' ? parsePluralBlock(text, i) : null;
    if (!block) {
      out += text[i];
      i++;
      continue;
    }
    const n = asNumber(values[block.name]);
    out += Number.isFinite(n) ? chooseBranch(block, locale, n).replaceAll('#', String(n)) : text.slice(i, block.end);
    i = block.end;
  }
  return out;
}

/**
 * The message `id` in `locale`, else in `fallbackLocale`, else the id itself,
 * with plural blocks chosen and placeholders filled from `values`. A plural
 * block whose value is not a finite number, and a placeholder without a
 * value, stay as written.
 */
export function translate(
  catalogues: Catalogues,
  locale: string,
  fallbackLocale: string,
  id: string,
  values?: MessageValues,
): string {
  const text = catalogues[locale]?.[id] ?? catalogues[fallbackLocale]?.[id] ?? id;
  if (!values) return text;
  const chosen = formatPlurals(text, locale, values);
  return chosen.replace(PLACEHOLDER, (whole, name: string) => {
    const value = values[name];
    return value === undefined || value === null ? whole : String(value);
  });
}
