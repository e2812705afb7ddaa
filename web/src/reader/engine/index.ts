// The reader engine: our own renderers for reflowable and fixed-layout books. Everything the
// reader screen and the later layers use is exported here.

export * from './book';
export * from './book-handle';
export * from './book-view';
export * from './cfi';
export * from './fixed-pages';
export { viewportOf } from './fixed-page-loaders';
export * from './layers';
export * from './layout';
export * from './locations';
export type { AnnotationStyle } from './overlays';
export type { PageState, PaginatorSection, SectionTarget } from './paginator';
export { Paginator, LAYOUT_ATTRIBUTES } from './paginator';
export * from './search';
export * from './section-hook';
export * from './text-walk';
