// What main holds against what is being published, for one path or one rename.
import { useQuery, type UseQueryResult } from "@tanstack/react-query";
import { FileIcon } from "lucide-react";
import type { PrFileOp, UpstreamFileDto, WorkingFileDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { branchByPathQuery, upstreamByPathQuery, workingByPathQuery } from "../../query/pr";
import { connectAccount } from "../../stores/repository-session";
import { BinaryPlaceholder } from "../../components/binary-placeholder";
import { DiffView } from "../canvas/diff-view";
import type { DiffAutoHeight } from "../canvas/editor-handle";
import { diffLanguage, OperationBadge, RepositoryContentErrorBlock } from "./diff-parts";

type Side = UpstreamFileDto | WorkingFileDto;

// Without `fill` the diff grows with its content between 140 px and half the window;
// with it, it fills its container.
const INLINE_HEIGHT: DiffAutoHeight = { minPx: 140, maxShare: 0.5 };
const heightOf = (fill: boolean) => (fill ? undefined : INLINE_HEIGHT);

// The loading, failure and binary rules both diffs share; null when the texts can show.
function SidesGate({ queries, op }: { queries: UseQueryResult<Side>[]; op?: PrFileOp | "rename" }) {
  const t = useTranslator();
  const failed = queries.find((query) => query.isError);
  if (failed) return <RepositoryContentErrorBlock error={failed.error} onRetry={() => void failed.refetch()} onConnect={connectAccount} />;
  if (queries.some((query) => query.isPending)) return <p className="vlx-diff-centre">{t("pr.loadingDiff")}</p>;
  const sides = queries.map((query) => query.data!);
  if (sides.some((side) => side.is_binary)) {
    return <BinaryPlaceholder sizeBytes={Math.max(...sides.map((side) => side.size_bytes))} badge={op !== undefined && <OperationBadge op={op} />} />;
  }
  return null;
}

interface PrFileDiffProps {
  path: string;
  op?: PrFileOp;
  fallbackBranch?: string;
  fill?: boolean;
}

export function PrFileDiff({ path, op, fallbackBranch, fill = false }: PrFileDiffProps) {
  const t = useTranslator();
  const main = useQuery(upstreamByPathQuery(path));
  const working = useQuery(workingByPathQuery(path));
  const useBranch = working.data?.exists === false && fallbackBranch !== undefined;
  const branch = useQuery({ ...branchByPathQuery(fallbackBranch ?? "", path), enabled: useBranch });
  const needed: UseQueryResult<Side>[] = useBranch ? [main, working, branch] : [main, working];
  const gate = SidesGate({ queries: needed, op });
  if (gate !== null) return gate;
  const mainText = main.data!.text ?? "";
  const language = diffLanguage(path);
  if (useBranch) {
    const branchText = branch.data!.text ?? "";
    if (branchText === "" && mainText === "") {
      return (
        <p className="vlx-diff-centre">
          <FileIcon aria-hidden="true" />
          {t("pr.deletedLocallyNoContent")}
        </p>
      );
    }
    return (
      <div className="vlx-pr-diff">
        <p className="vlx-diff-notice">{t("pr.deletedLocallyShowingPr")}</p>
        <DiffView original={mainText} modified={branchText} language={language} autoHeight={heightOf(fill)} />
      </div>
    );
  }
  const workingText = working.data!.text ?? "";
  return <DiffView original={mainText} modified={workingText} language={language} autoHeight={heightOf(fill)} />;
}

export function PrRenameDiff({ oldPath, newPath, fill = false }: { oldPath: string; newPath: string; fill?: boolean }) {
  const main = useQuery(upstreamByPathQuery(oldPath));
  const working = useQuery(workingByPathQuery(newPath));
  const gate = SidesGate({ queries: [main, working], op: "rename" });
  if (gate !== null) return gate;
  const left = main.data!.text ?? "";
  const right = working.data!.text ?? "";
  return <DiffView original={left} modified={right} language={diffLanguage(newPath)} autoHeight={heightOf(fill)} />;
}
