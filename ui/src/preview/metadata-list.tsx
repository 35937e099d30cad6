// The fields an agent or command preview shows above its body.
import type { ReactNode } from "react";
import { swatchColor } from "../views/canvas/metadata/field-text";

export interface MetadataRow {
  label: string;
  value: string;
  monospace?: boolean;
  colour?: boolean;
}

export function MetadataList({ rows }: { rows: readonly MetadataRow[] }) {
  const shown = rows.filter((row) => row.value.trim() !== "");
  if (shown.length === 0) return null;
  return (
    <dl className="vlx-metadata-list">
      {shown.map((row) => {
        let value: ReactNode = row.value;
        if (row.monospace) value = <code>{row.value}</code>;
        if (row.colour) value = (
          <>
            <span className="vlx-swatch-dot" style={{ background: swatchColor(row.value) }} aria-hidden="true" />
            {row.value}
          </>
        );
        return (
          <div key={row.label} className="vlx-metadata-row">
            <dt>{row.label}</dt>
            <dd>{value}</dd>
          </div>
        );
      })}
    </dl>
  );
}
