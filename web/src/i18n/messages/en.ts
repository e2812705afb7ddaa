// The English catalogue: the reference every other language follows. Each
// feature keeps its messages in catalogues/<area>/<locale>.json; English is
// every area's en.json merged.

import type { Catalogue } from '../translate';

const areas = import.meta.glob<Catalogue>('../catalogues/*/en.json', {
  eager: true,
  import: 'default',
});

const en: Catalogue = Object.assign({}, ...Object.values(areas)) as Catalogue;

export default en;
