// Ids a page gives the imports it starts, so that it can follow their
// progress and cancel them by name.

let counter = 0;

/** An id for one import, unique within this page. */
export function newImportId(): string {
  counter += 1;
  const random =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : Math.random().toString(36).slice(2);
  return `import-${counter}-${random}`;
}
