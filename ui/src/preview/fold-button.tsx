// The chevron that folds a section of a preview, named by what a press does.
import { ChevronRight } from "lucide-react";
import { useTranslator } from "../catalogue/use-translator";

export function FoldButton({ collapsed, onToggle }: { collapsed: boolean; onToggle(): void }) {
  const t = useTranslator();
  return (
    <button
      type="button"
      className="vlx-fold-chevron"
      aria-label={t(collapsed ? "blocks.expand" : "blocks.collapse")}
      aria-expanded={!collapsed}
      aria-pressed={!collapsed}
      onClick={onToggle}
    >
      <ChevronRight aria-hidden="true" />
    </button>
  );
}
