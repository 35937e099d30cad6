// The titlebar's count of what main has that the last pull did not bring; it opens the
// pull preview.
import { useQuery } from "@tanstack/react-query";
import { Download } from "lucide-react";
import type { PrBehindMainDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { Tooltip } from "../../components/ui/tooltip";
import { behindMainQuery } from "../../query/pr";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { useRepositorySessionStore } from "../../stores/repository-session";

export function behindMainLabel(behind: PrBehindMainDto, t: Translator): string {
  if (behind.file_count > 0) return t("pr.filesChangedOnMain", { files: t.plural("count.files", behind.file_count) });
  return t("pr.commitsBehindMain", { commits: t.plural("count.commits", behind.commit_count) });
}

export function BehindMainPill() {
  const t = useTranslator();
  const valid = useDataFolderStatusStore((state) => state.valid);
  const confirmed = useRepositorySessionStore((state) => state.authProbeComplete && state.patValid);
  const behind = useQuery({ ...behindMainQuery(), enabled: valid && confirmed }).data;
  const open = usePrRuntimeStore((state) => state.openPullPreview);
  if (!behind || (behind.file_count === 0 && behind.commit_count === 0)) return null;
  const label = behindMainLabel(behind, t);
  return (
    <Tooltip content={t("pr.reviewAndPullTooltip", { label })} delay={300}>
      <button type="button" className="vlx-button vlx-pill" data-variant="ghost" data-size="sm" aria-label={t("pr.reviewAndPull", { label })} onClick={open}>
        <Download aria-hidden="true" />
        <span className="tabular-nums">{behind.file_count > 0 ? behind.file_count : behind.commit_count}</span>
      </button>
    </Tooltip>
  );
}
