// What a view shows instead of a file that is not text: its size, and a badge the caller
// may add (a pull request's operation).
import type { ReactNode } from "react";
import { FileIcon } from "lucide-react";
import { useTranslator } from "../catalogue/use-translator";
import "./binary-placeholder.css";

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function BinaryPlaceholder({ sizeBytes, badge }: { sizeBytes: number; badge?: ReactNode }) {
  const t = useTranslator();
  return (
    <div className="vlx-binary-placeholder">
      <FileIcon aria-hidden="true" />
      <span>{t("pr.binaryFileNotShown")}</span>
      {badge}
      <span>· {formatSize(sizeBytes)}</span>
    </div>
  );
}
