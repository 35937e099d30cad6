// The core's word, before an edit, that editing one entry of a key's list writes the whole
// list anew rather than that entry alone (a list in `[…]` or `{…}` goes to block style).
import type { CoreReading } from "../../../frontmatter/core-reading";
import { useTranslator } from "../../../catalogue/use-translator";

export function KeyRewriteNote({ reading, name }: { reading: CoreReading | null; name: string }) {
  const t = useTranslator();
  const rewrite = reading?.reading.keys.find((key) => key.key === name)?.rewrite ?? null;
  if (rewrite === null) return null;
  return (
    <div className="vlx-alert" data-tone="warning" role="status" data-key-rewrite={name}>
      {t("canvas.keyRewrite_flow")}
    </div>
  );
}
