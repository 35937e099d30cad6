// The Targets zone of a context, shown on its own until the context editor, which hosts
// it, lands: the title with the count, Add target (never for the global context, whose
// target is automatic) and the panel.
import { useParams } from "@tanstack/react-router";
import { Plus } from "lucide-react";
import { parseArtifactKey } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import { useContextTargets } from "../../query/sync-targets";
import { RoutePath } from "../pending/route-path";
import { SyncConflictBanner } from "./conflicts";
import { SyncTargetsPanel } from "./targets-panel";
import { useAddSyncTarget } from "./use-add-target";

function AddTargetButton({ context }: { context: string }) {
  const t = useTranslator();
  const { add, busy } = useAddSyncTarget(context);
  return (
    <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={busy} onClick={() => void add()}>
      <Plus aria-hidden="true" />
      {t("canvas.addTarget")}
    </button>
  );
}

export function TargetsZone({ context }: { context: string }) {
  const t = useTranslator();
  const { targets } = useContextTargets(context);
  return (
    <section className="vlx-targets-zone" aria-label={t("canvas.zDestinos")}>
      <header className="vlx-targets-zone-header">
        <h2>
          {t("canvas.zDestinos")} <span className="vlx-zone-count">{targets.length}</span>
        </h2>
        {context !== "global" && <AddTargetButton context={context} />}
      </header>
      <SyncTargetsPanel context={context} />
    </section>
  );
}

export function GlobalContextPage() {
  return (
    <main className="vlx-context-targets-page">
      <SyncConflictBanner context="global" />
      <TargetsZone context="global" />
    </main>
  );
}

function contextOfKey(key: string): string | null {
  try {
    const id = parseArtifactKey(key);
    return id.kind === "context" ? id.slug : null;
  } catch {
    return null;
  }
}

// A context's editor route shows its Targets zone; other kinds keep their pending view.
export function EditorRoute() {
  const { artifactKey } = useParams({ strict: false }) as { artifactKey?: string };
  const context = artifactKey === undefined ? null : contextOfKey(artifactKey);
  if (context === null) return <RoutePath />;
  return (
    <main className="vlx-context-targets-page">
      <SyncConflictBanner context={context} />
      <TargetsZone context={context} />
    </main>
  );
}
