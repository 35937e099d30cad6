// "/context/global": the built-in context in the context editor, showing only its targets.
import { useQuery } from "@tanstack/react-query";
import { artifactKey } from "../../../artifacts/artifact-key";
import type { ArtifactSummary } from "../../../bindings";
import { useTranslator } from "../../../catalogue/use-translator";
import { artifactQuery } from "../../../query/artifact";
import { SyncConflictBanner } from "../../sync/conflicts";
import { ContextEditor } from "./context-editor";
import "../canvas.css";

const GLOBAL_ID = { kind: "context", slug: "global" } as const;

export function GlobalContextPage() {
  const t = useTranslator();
  const loaded = useQuery(artifactQuery(artifactKey(GLOBAL_ID)));
  const summary: ArtifactSummary = {
    id: GLOBAL_ID,
    kind: "context",
    slug: "global",
    title: t("canvas.globalContext"),
    description: "",
    context_tag: null,
    tags: [],
    featured: false,
    draft: false,
    category: null,
    deletable: false,
    value_count: 0,
    target_count: 0,
    errors: 0,
    warnings: 0,
    parse_error: null,
    pr_state: null,
  };
  // A global context without its file still shows its targets.
  const file = loaded.data ?? (loaded.isError ? { text: "", mtimeMs: 0 } : undefined);
  return (
    <main className="vlx-canvas">
      <SyncConflictBanner context="global" />
      {file && <ContextEditor id={GLOBAL_ID} summary={summary} loaded={file} global />}
    </main>
  );
}
