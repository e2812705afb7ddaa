// The library home and "/library/books": the shelf lives with the rest of the library screens.
export { LibraryScreen } from '../library/LibraryScreen';
