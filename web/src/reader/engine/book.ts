// The book as the engine sees it: the book object that the core makes of a
// stored file (`books.open`), with each section reachable at a URL of the
// app's own origin. The engine never fetches the book itself; it only loads
// section URLs into frames.

import { parseCfi, sectionIndexOfCfi, sectionStep } from './cfi';

export interface TocItem {
  label: string;
  href: string;
  subitems?: TocItem[];
}

export interface Landmark {
  label?: string;
  href: string;
  type: string[];
}

export interface BookSection {
  id: string;
  /** Path inside the book ("OEBPS/ch1.xhtml"). */
  href: string;
  /** Where the section document is served. */
  url: string;
  mediaType: string;
  size: number;
  linear: boolean;
  /** The section's spine step, "/6/N". */
  cfi: string;
  /** Spine and manifest properties ("page-spread-left"…). */
  properties: string[];
}

export interface EngineBook {
  format: string;
  metadata: Record<string, unknown>;
  sections: BookSection[];
  toc: TocItem[];
  pageList: TocItem[];
  landmarks: Landmark[];
  rendition: { layout?: string; spread?: string; orientation?: string };
  dir: 'ltr' | 'rtl';
  fixedLayout: boolean;
  /** Language of the book, when it names one. */
  language?: string;
}

/** A path inside the book as a URL path: each segment percent-encoded. */
export function encodeBookPath(path: string): string {
  return path.split('/').map(encodeURIComponent).join('/');
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

function tocFrom(value: unknown): TocItem[] {
  if (!Array.isArray(value)) return [];
  return value.map((item: Record<string, unknown>) => {
    const sub = tocFrom(item?.subitems);
    const out: TocItem = { label: text(item?.label), href: text(item?.href) };
    if (sub.length) out.subitems = sub;
    return out;
  });
}

/** The engine's book from the core's book object JSON and its section base URL. */
export function bookFromJson(json: Record<string, unknown>, baseUrl: string): EngineBook {
  const base = baseUrl.endsWith('/') ? baseUrl : `${baseUrl}/`;
  const sections: BookSection[] = (
    Array.isArray(json.sections) ? (json.sections as Record<string, unknown>[]) : []
  ).map((s, index) => ({
    id: text(s.id),
    href: text(s.href),
    url: base + encodeBookPath(text(s.href)),
    mediaType: text(s.mediaType),
    size: typeof s.size === 'number' && s.size > 0 ? s.size : 0,
    linear: s.linear !== 'no' && s.linear !== false,
    cfi: text(s.cfi) || sectionStep(index),
    properties: Array.isArray(s.properties) ? (s.properties as unknown[]).map(text).filter(Boolean) : [],
  }));
  const metadata = (json.metadata ?? {}) as Record<string, unknown>;
  const rendition = (json.rendition ?? {}) as EngineBook['rendition'];
  const languages = metadata.language;
  const language = Array.isArray(languages) ? text(languages[0]) : text(languages);
  const book: EngineBook = {
    format: text(json.format),
    metadata,
    sections,
    toc: tocFrom(json.toc),
    pageList: tocFrom(json.pageList),
    landmarks: (Array.isArray(json.landmarks) ? (json.landmarks as Record<string, unknown>[]) : []).map((l) => ({
      label: text(l.label),
      href: text(l.href),
      type: Array.isArray(l.type) ? (l.type as unknown[]).map(text) : text(l.type).split(/\s+/),
    })),
    rendition,
    dir: json.dir === 'rtl' ? 'rtl' : 'ltr',
    fixedLayout: json.fixedLayout === true || rendition.layout === 'pre-paginated',
  };
  if (language) book.language = language;
  return book;
}

/** The section and fragment an in-book href names (paths are book-absolute), or null. */
export function resolveBookHref(book: EngineBook, href: string): { index: number; fragment: string } | null {
  const hash = href.indexOf('#');
  const path = hash === -1 ? href : href.slice(0, hash);
  const fragment = hash === -1 ? '' : decodeURIComponent(href.slice(hash + 1));
  let decoded = path;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    // keep it as written
  }
  const index = book.sections.findIndex((s) => s.href === decoded || s.href === path);
  return index === -1 ? null : { index, fragment };
}

/** The start of the text: the first "bodymatter" or "text" landmark, else the first linear section. */
export function textStart(book: EngineBook): { index: number; fragment: string } {
  for (const l of book.landmarks) {
    if (l.type.some((t) => t === 'bodymatter' || t === 'text')) {
      const hit = resolveBookHref(book, l.href);
      if (hit) return hit;
    }
  }
  const first = book.sections.findIndex((s) => s.linear);
  return { index: Math.max(0, first), fragment: '' };
}

/** The section a CFI points into, matching the spine step as the book names it; null when it names none. */
export function sectionOfCfi(book: EngineBook, cfi: string): number | null {
  const parsed = parseCfi(cfi);
  if (!parsed) return null;
  const first = parsed.parent[0];
  if (first && parsed.parent.length > 1) {
    // With or without an id assertion.
    const step = `/${first.map((s) => s.index).join('/')}`;
    const exact = book.sections.findIndex((s) => s.cfi.replace(/\[[^\]]*\]/g, '') === step);
    if (exact !== -1) return exact;
  }
  return sectionIndexOfCfi(parsed);
}
