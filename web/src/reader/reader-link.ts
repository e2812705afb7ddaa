// Where a book opens. Every screen that links into a book builds its address
// here, so the reader reads one form: "/reader?book=<hash>[&loc=<cfi>]", or
// "/listen?hash=<hash>" for an audiobook.

export function readerHref(hash: string, location?: string | null): string {
  const base = `/reader?book=${encodeURIComponent(hash)}`;
  return location ? `${base}&loc=${encodeURIComponent(location)}` : base;
}

export function openBookHref(hash: string, audio: boolean): string {
  return audio ? `/listen?hash=${encodeURIComponent(hash)}` : readerHref(hash);
}
