// The route "/editor/$artifactKey": finds the artifact, shows its external change, guards
// its load and mounts the editor of its kind.
import { startTransition, useEffect, useMemo, useState, type ReactNode } from "react";
import { Navigate, useParams } from "@tanstack/react-router";
import { useQuery } from "@tanstack/react-query";
import { artifactKey, parseArtifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, ArtifactSummary, LoadedArtifact } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { RepositoryAccessError } from "../../ipc/gate";
import { errorText } from "../../ipc/results";
import { artifactQuery } from "../../query/artifact";
import { useArtifactSummaries } from "../../query/artifacts";
import { useActiveEditorStore } from "../../stores/active-editor";
import { useCanvasConflictStore } from "../../stores/canvas-conflict";
import { useSearchPaletteStore } from "../../stores/preference-stores";
import { CanvasReadOnlyContext } from "./editor-handle";
import { AgentCommandEditor } from "./agent-command-editor";
import { ContentEditor } from "./content-editor";
import { ContextEditor } from "./context/context-editor";
import { ExternalChangeBanner } from "./external-change-banner";
import { MemoryEditor } from "./memory-editor";
import { PromptEditor } from "./prompt/prompt-editor";
import { FlowEditor } from "./flow/flow-editor";
import { SkillEditorGuard } from "./skill/skill-editor";
import { EditLockBanner, PrBanners } from "./pr-banners";
import { SyncConflictBanner } from "../sync/conflicts";
import { usePrEditLock } from "../../stores/pr-save-steps";
import "./canvas.css";

interface EditorProps {
  id: ArtifactIdDto;
  summary: ArtifactSummary;
  loaded: LoadedArtifact;
}

// Each kind's editor.
export const KIND_EDITORS: Record<ArtifactIdDto["kind"], (props: EditorProps) => ReactNode> = {
  content: ({ id, ...rest }) => (id.kind === "content" ? <ContentEditor id={id} {...rest} /> : null),
  command: (props) => <AgentCommandEditor kind="command" {...props} />,
  agent: (props) => <AgentCommandEditor kind="agent" {...props} />,
  memory: ({ id, ...rest }) => (id.kind === "memory" ? <MemoryEditor id={id} {...rest} /> : null),
  skill: ({ id, ...rest }) => (id.kind === "skill" ? <SkillEditorGuard id={id} {...rest} /> : null),
  context: ({ id, ...rest }) => (id.kind === "context" ? <ContextEditor id={id} {...rest} /> : null),
  prompt: ({ id, ...rest }) => (id.kind === "prompt" ? <PromptEditor id={id} {...rest} /> : null),
  flow: ({ id, ...rest }) => (id.kind === "flow" ? <FlowEditor id={id} {...rest} /> : null),
};

// The editors whose own first render is most of an open's work, compiling much of their
// code the first time: they draw every control in it. The text editors make monaco in
// tasks of their own after they mount, so theirs is short.
const MOUNTED_IN_SLICES: ReadonlySet<ArtifactIdDto["kind"]> = new Set(["prompt", "flow", "context"]);

export function LoadGuard({ id, summary }: { id: ArtifactIdDto; summary: ArtifactSummary }) {
  const t = useTranslator();
  const query = useQuery(artifactQuery(artifactKey(id)));
  const Editor = KIND_EDITORS[id.kind];
  // As one sync render such a first render was one long task; mounted in a transition,
  // React renders it in short slices that input passes between. Later renders are sync.
  const [mounted, setMounted] = useState(() => !MOUNTED_IN_SLICES.has(id.kind));
  const arrived = query.data !== undefined;
  useEffect(() => {
    if (arrived && !mounted) startTransition(() => setMounted(true));
  }, [arrived, mounted]);
  if (query.isError && query.data === undefined) {
    return <div className="vlx-alert" data-tone="destructive" role="alert">{t("canvas.artifactLoadFailed", { error: errorText(query.error) ?? "" })}</div>;
  }
  if (query.data === undefined || !mounted) return null;
  const showFailure = query.isError && summary.parse_error !== null && !(query.error instanceof RepositoryAccessError);
  return (
    <>
      {showFailure && (
        <div className="vlx-alert" data-tone="destructive" role="alert">{t("canvas.artifactLoadFailed", { error: errorText(query.error) ?? "" })}</div>
      )}
      <Editor id={id} summary={summary} loaded={query.data} />
    </>
  );
}

export function CanvasRoute() {
  const { artifactKey: key } = useParams({ strict: false }) as { artifactKey: ArtifactKey };
  const summaries = useArtifactSummaries();
  const conflict = useCanvasConflictStore((state) => state.conflict);
  const nonce = useCanvasConflictStore((state) => state.nonceFor(key));
  const id = useMemo(() => {
    try {
      return parseArtifactKey(key);
    } catch {
      return null;
    }
  }, [key]);
  const lock = usePrEditLock(key);
  const locked = lock.locked;

  useEffect(() => useSearchPaletteStore.getState().recordOpen(key), [key]);
  useEffect(() => {
    useActiveEditorStore.getState().lend({ readOnly: locked });
    return () => useActiveEditorStore.getState().lend({ readOnly: false });
  }, [locked]);

  if (summaries === undefined) return null;
  const summary = summaries.get(key) ?? (conflict?.key === key && conflict.kind === "deleted" ? conflict.summary : undefined);
  if (summary === undefined || id === null) return <Navigate to="/" />;
  return (
    <CanvasReadOnlyContext.Provider value={locked}>
      <main className="vlx-canvas">
        {conflict?.key === key && <ExternalChangeBanner conflict={conflict} />}
        {summary.id.kind === "context" ? <SyncConflictBanner context={summary.id.slug} /> : <SyncConflictBanner artifact={summary.id} />}
        <PrBanners summary={summary} lock={lock} />
        <EditLockBanner summary={summary} lock={lock} />
        <LoadGuard key={`${key}#${nonce}`} id={summary.id} summary={summary} />
      </main>
    </CanvasReadOnlyContext.Provider>
  );
}
