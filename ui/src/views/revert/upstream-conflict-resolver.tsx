// "Take theirs" for a file main changed while the user edited it: main's text against the
// working tree, and a revert of this artifact alone, even when it is half of a rename.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { toast } from "sonner";
import { artifactKey, parseArtifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { commands } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { unwrapRepositoryContent, unwrapResult } from "../../ipc/results";
import { useArtifactList } from "../../query/artifacts";
import { queryKeys } from "../../query/keys";
import { usePrRuntimeStore, usePublishableStore } from "../../stores/pr-runtime";
import { connectAccount } from "../../stores/repository-session";
import { DiffFrame } from "../canvas/diff-frame";
import { DiffView } from "../canvas/diff-view";
import { RepositoryContentErrorBlock } from "../pr-diff/diff-parts";
import { STICKY } from "../pull/pull-outcome";
import { useLegacyMemoriesQuery } from "./legacy-memories";
import { ListReadFailure, queryFailure } from "./list-read-failure";
import "./revert.css";

function Resolver({ artifact, onClose }: { artifact: ArtifactKey; onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const id = parseArtifactKey(artifact);
  const summary = useArtifactList()?.find((entry) => artifactKey(entry.id) === artifact);
  const label = summary ? `${summary.kind}: ${summary.slug}` : artifact;
  const legacyQuery = useLegacyMemoriesQuery();
  const legacy = legacyQuery.data?.has(artifact) ?? false;
  // Main's version may be under the old name: no take-theirs until the list is read.
  const legacyKnown = legacyQuery.data !== undefined && !legacyQuery.isError;
  const upstream = useQuery({
    queryKey: ["pr", "upstream", artifact],
    queryFn: () => unwrapRepositoryContent(commands.loadUpstreamArtifact(id)),
    staleTime: 60_000,
    retry: false,
  });
  const working = useQuery({
    queryKey: ["pr", "working-tree", artifact],
    queryFn: async () => (await unwrapResult(commands.load(id))).text,
    staleTime: 5_000,
    retry: false,
  });
  const [running, setRunning] = useState(false);
  const failed = upstream.error ?? working.error;
  const ready = upstream.data !== undefined && working.data !== undefined;

  const takeTheirs = async () => {
    setRunning(true);
    try {
      await unwrapResult(commands.revertToMain(id));
      toast.success(t("pr.revertedToMainToast"));
      usePublishableStore.getState().markUnpublishable(artifact);
      void client.invalidateQueries({ queryKey: queryKeys.artifact(artifact) });
      void client.invalidateQueries({ queryKey: ["pr", "working-tree", artifact] });
      void client.invalidateQueries({ queryKey: queryKeys.artifacts() });
      onClose();
    } catch {
      toast.error(t("pr.revertToMainFailed"), { description: t("common.operationFailed"), ...STICKY });
    } finally {
      setRunning(false);
    }
  };

  let body;
  if (failed) {
    const connect = () => {
      onClose();
      connectAccount();
    };
    const retry = () => {
      void upstream.refetch();
      void working.refetch();
    };
    body = <RepositoryContentErrorBlock error={failed} onRetry={retry} onConnect={connect} />;
  } else if (!ready) body = <p className="vlx-diff-note">{t("pr.loadingDiff")}</p>;
  else body = <DiffView original={upstream.data} modified={working.data} />;

  const notes = (
    <>
      <p className="vlx-revert-note">{legacy ? t("pr.revertLegacyMemory") : t("pr.manualMergeNotice")}</p>
      <ListReadFailure label={t("pr.revertLegacyUnread")} read={queryFailure(legacyQuery)} />
    </>
  );
  const footer = (
    <>
      <button type="button" className="vlx-button" data-variant="outline" disabled={!ready || running} onClick={onClose}>
        {t("pr.keepMine")}
      </button>
      {!legacy && (
        <button type="button" className="vlx-button" data-variant="destructive" disabled={!ready || running || !legacyKnown} onClick={() => void takeTheirs()}>
          {running && <Loader2 className="animate-spin" aria-hidden="true" />}
          {running ? t("pr.reverting") : t("pr.takeTheirsRevert")}
        </button>
      )}
    </>
  );
  return (
    <DiffFrame
      onClose={() => !running && onClose()}
      className="vlx-upstream-resolver"
      title={t("pr.resolveUpstreamConflict")}
      description={`${label} ${t("pr.upstreamConflictDesc")}`}
      notes={notes}
      footer={footer}
    >
      {body}
    </DiffFrame>
  );
}

export function UpstreamConflictResolver() {
  const key = usePrRuntimeStore((state) => state.resolverArtifactKey);
  const close = usePrRuntimeStore((state) => state.closeResolver);
  return key === null ? null : <Resolver key={key} artifact={key} onClose={close} />;
}
