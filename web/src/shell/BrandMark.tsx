// The word mark's symbol, the same drawing as the application icon.

export function BrandMark({ size = 28 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" className="brand-mark">
      <rect width="32" height="32" rx="7" fill="#1d2a5e" />
      <path
        d="M9 22.5V10l7 8 7-8v12.5"
        fill="none"
        stroke="#fcf9f2"
        strokeWidth="2.6"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
