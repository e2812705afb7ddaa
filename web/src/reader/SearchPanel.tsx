// Results of the in-book search, grouped by chapter as they stream in.

import { useI18n } from '../i18n/I18nProvider';
import type { SearchHit } from './engine/search';

export interface SearchResultGroup {
  label: string;
  hits: SearchHit[];
}

interface Props {
  searching: boolean;
  groups: SearchResultGroup[];
  onChoose: (cfi: string) => void;
}

export function SearchPanel({ searching, groups, onChoose }: Props) {
  const { t } = useI18n();
  const count = groups.reduce((n, g) => n + g.hits.length, 0);
  return (
    <div className="reader-search-results">
      <p className="reader-search-status" role="status">
        {searching ? t('reader.searching') : count > 0 ? t('reader.results', { n: count }) : t('reader.noMatches')}
      </p>
      {groups.map((group, gi) => (
        <section key={gi} className="reader-search-group">
          <h3>{group.label}</h3>
          <ul>
            {group.hits.map((hit) => (
              <li key={hit.cfi}>
                <button type="button" className="reader-search-hit" onClick={() => onChoose(hit.cfi)}>
                  {hit.excerpt.pre}
                  <mark>{hit.excerpt.match}</mark>
                  {hit.excerpt.post}
                </button>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
