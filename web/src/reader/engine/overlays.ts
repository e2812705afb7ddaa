// Annotations, search hits and the locate mark drawn as custom text
// highlights of the section documents: the book's markup is never touched,
// and the marks follow the text through every relayout by themselves.

export type AnnotationStyle = 'highlight' | 'underline' | 'squiggly' | 'strikethrough' | 'outline';

export interface OverlayMark {
  key: string;
  style: AnnotationStyle;
  color: string;
  /** Search hits and the locate mark are not annotations: a click never reports them. */
  clickable: boolean;
}

interface HighlightRegistry {
  set(name: string, value: unknown): void;
  delete(name: string): boolean;
}

type FrameWindow = Window & {
  Highlight?: new (...ranges: Range[]) => unknown;
  CSS?: { highlights?: HighlightRegistry };
  CSSStyleSheet: typeof CSSStyleSheet;
};

const safeColor = (c: string) => (/^[#a-zA-Z0-9(),.%\s-]{1,40}$/.test(c) ? c : 'yellow');

function rule(name: string, mark: OverlayMark): string {
  const color = safeColor(mark.color);
  switch (mark.style) {
    case 'underline':
      return `::highlight(${name}) { text-decoration: underline 2px ${color}; }`;
    case 'squiggly':
      return `::highlight(${name}) { text-decoration: underline wavy ${color}; }`;
    case 'strikethrough':
      return `::highlight(${name}) { text-decoration: line-through 2px ${color}; }`;
    case 'outline':
      return `::highlight(${name}) { background-color: color-mix(in srgb, ${color} 25%, transparent); text-decoration: underline 1px ${color}; }`;
    default:
      return `::highlight(${name}) { background-color: color-mix(in srgb, ${color} 45%, transparent); }`;
  }
}

/** The marks of one section document. */
export class SectionOverlays {
  private readonly doc: Document;
  private readonly names = new Map<string, { name: string; mark: OverlayMark; range: Range }>();
  private sheet: CSSStyleSheet | null = null;
  private counter = 0;
  private readonly prefix: string;

  constructor(doc: Document, prefix: string) {
    this.doc = doc;
    this.prefix = prefix;
  }

  private get win(): FrameWindow | null {
    return this.doc.defaultView;
  }

  get supported(): boolean {
    const win = this.win;
    return !!(win?.Highlight && win.CSS?.highlights);
  }

  add(mark: OverlayMark, range: Range): void {
    this.remove(mark.key);
    const win = this.win;
    if (!win?.Highlight || !win.CSS?.highlights) {
      this.names.set(mark.key, { name: '', mark, range });
      return;
    }
    const name = `${this.prefix}-${++this.counter}`;
    win.CSS.highlights.set(name, new win.Highlight(range));
    this.names.set(mark.key, { name, mark, range });
    this.writeRules();
  }

  remove(key: string): void {
    const held = this.names.get(key);
    if (!held) return;
    this.names.delete(key);
    if (held.name) this.win?.CSS?.highlights?.delete(held.name);
    this.writeRules();
  }

  has(key: string): boolean {
    return this.names.has(key);
  }

  private writeRules() {
    const win = this.win;
    if (!win) return;
    if (!this.sheet) {
      this.sheet = new win.CSSStyleSheet();
      this.doc.adoptedStyleSheets = [...this.doc.adoptedStyleSheets, this.sheet];
    }
    this.sheet.replaceSync(
      [...this.names.values()]
        .filter((h) => h.name)
        .map((h) => rule(h.name, h.mark))
        .join('\n'),
    );
  }

  /** The clickable mark under a point of the frame's viewport, if any. */
  hit(x: number, y: number): OverlayMark | null {
    for (const { mark, range } of this.names.values()) {
      if (!mark.clickable) continue;
      for (const r of Array.from(range.getClientRects())) {
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return mark;
      }
    }
    return null;
  }

  range(key: string): Range | null {
    return this.names.get(key)?.range ?? null;
  }

  clear(): void {
    for (const key of [...this.names.keys()]) this.remove(key);
  }
}
