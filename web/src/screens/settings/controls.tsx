// The rows settings screens are made of: groups, entries that lead to
// another screen, switches and choices.

import { useId, type ReactNode } from 'react';
import { Link } from 'react-router';

export function SettingsGroup({ title, children }: { title?: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="settings-group" aria-labelledby={title ? id : undefined}>
      {title && (
        <h2 id={id} className="settings-group-title">
          {title}
        </h2>
      )}
      <ul className="settings-rows">{children}</ul>
    </section>
  );
}

export function SettingsLink({ to, label, detail }: { to: string; label: string; detail?: ReactNode }) {
  return (
    <li className="settings-row">
      <Link to={to} className="settings-link">
        <span className="settings-label">{label}</span>
        {detail != null && <span className="settings-detail">{detail}</span>}
        <span aria-hidden="true">›</span>
      </Link>
    </li>
  );
}

export function SettingsSwitch({
  label,
  description,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  description?: string;
  /** Undefined while the value is not known yet: shown off and disabled. */
  checked: boolean | undefined;
  disabled?: boolean;
  onChange: (on: boolean) => void;
}) {
  const hintId = useId();
  return (
    <li className="settings-row">
      <label className="settings-switch">
        <span className="settings-text">
          <span className="settings-label">{label}</span>
          {description && (
            <span id={hintId} className="settings-hint">
              {description}
            </span>
          )}
        </span>
        <input
          type="checkbox"
          role="switch"
          checked={checked ?? false}
          aria-describedby={description ? hintId : undefined}
          disabled={disabled || checked === undefined}
          onChange={(e) => onChange(e.currentTarget.checked)}
        />
      </label>
    </li>
  );
}

export interface Choice {
  value: string;
  label: string;
}

export function SettingsSelect({
  label,
  value,
  choices,
  disabled,
  onChange,
}: {
  label: string;
  value: string | undefined;
  choices: readonly Choice[];
  disabled?: boolean;
  onChange: (value: string) => void;
}) {
  const id = useId();
  return (
    <li className="settings-row">
      <div className="settings-choice">
        <label htmlFor={id} className="settings-label">
          {label}
        </label>
        <select
          id={id}
          value={value ?? ''}
          disabled={disabled || value === undefined}
          onChange={(e) => onChange(e.currentTarget.value)}
        >
          {choices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </div>
    </li>
  );
}

/** The choices, plus the current value when it is not one of them, in ascending order. */
export function withCurrent(options: readonly number[], current: number | undefined): number[] {
  const all = current === undefined || options.includes(current) ? [...options] : [...options, current];
  return all.sort((a, b) => a - b);
}
