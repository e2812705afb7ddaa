// Book import for screens: a picker button, drag and drop, and the queue.
export { bookAccept, displayTitle, importBookBytes, type ImportResult } from './api';
export { ImportButton } from './ImportButton';
export { ImportDropZone, openPathFor } from './ImportDropZone';
export { ImportProgressList } from './ImportProgressList';
export { importErrorText, useImportFiles, type ImportJob } from './useImportFiles';
