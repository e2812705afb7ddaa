// A book's cover: the stored image, else its remote cover address, else a
// placeholder gradient with the title and author written on it.

import { useEffect, useState } from 'react';

import { loadCover, type ShelfItem } from './api';

// Stored covers are read once per page; the library lists them again on every change.
const coverUrls = new Map<string, Promise<string | null>>();

function storedCover(hash: string): Promise<string | null> {
  let pending = coverUrls.get(hash);
  if (!pending) {
    pending = loadCover(hash).then(
      (bytes) =>
        bytes instanceof Uint8Array && bytes.length > 0 && typeof URL.createObjectURL === 'function'
          ? URL.createObjectURL(new Blob([bytes as BlobPart]))
          : null,
      () => null,
    );
    coverUrls.set(hash, pending);
  }
  return pending;
}

/** Forgets every cached cover (tests; a removed book's cover). */
export function forgetCovers(): void {
  coverUrls.clear();
}

export function BookCover({
  item,
  fit = 'crop',
  size = 'normal',
}: {
  item: ShelfItem;
  fit?: 'crop' | 'fit';
  size?: 'normal' | 'small';
}) {
  const { book, gradient } = item;
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let current = true;
    setFailed(false);
    void storedCover(book.hash).then((stored) => {
      if (current) setUrl(stored ?? (typeof book.coverImageUrl === 'string' ? book.coverImageUrl : null));
    });
    return () => {
      current = false;
    };
  }, [book.hash, book.coverImageUrl]);

  const className = `book-cover book-cover--${size} book-cover--${fit}`;
  if (url && !failed) {
    return <img className={className} src={url} alt="" loading="lazy" onError={() => setFailed(true)} />;
  }
  return (
    <div
      className={`${className} book-cover--placeholder`}
      aria-hidden="true"
      style={{ background: `linear-gradient(150deg, ${gradient.from}, ${gradient.to})` }}
    >
      {size === 'normal' && (
        <>
          <span className="book-cover-title">{book.title}</span>
          {book.author && <span className="book-cover-author">{book.author}</span>}
        </>
      )}
    </div>
  );
}
