// The pending sync conflicts: the banner above an editor, the titlebar pill and the
// dialog that lists them with the provider copies an override file eclipses. Nothing
// here resolves a conflict: the fix is to edit the artifact in the data folder.
import { useMemo, useState } from "react";
import { AlertTriangle } from "lucide-react";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, SyncConflictDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { Tooltip } from "../../components/ui/tooltip";
import { conflictsForArtifact, conflictsForContext, eclipsedKey, conflictKey, useSyncConflictStore } from "../../stores/sync-conflicts";
import "./sync.css";

const byKey = <T,>(entries: [string, T][]) => entries.sort(([a], [b]) => a.localeCompare(b)).map(([, value]) => value);

export function SyncConflictListDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const t = useTranslator();
  const bundles = useSyncConflictStore((state) => state.bundles);
  const eclipsed = useSyncConflictStore((state) => state.eclipsed);
  const sortedBundles = useMemo(() => byKey(Object.entries(bundles)), [bundles]);
  const sortedEclipsed = useMemo(() => byKey(Object.entries(eclipsed)), [eclipsed]);
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={
        <span className="vlx-conflict-title">
          <AlertTriangle aria-hidden="true" />
          {t("sync.conflictList.title")}
        </span>
      }
      description={t("sync.conflictList.description")}
    >
      <div className="vlx-conflict-list">
        {sortedBundles.map((bundle) => (
          <div key={conflictKey(bundle.context, bundle.relative_path)} className="vlx-conflict-item">
            <code>{`${bundle.context}/${bundle.relative_path}`}</code>
            <p>{t("sync.protected.sourceOnly")}</p>
          </div>
        ))}
        {sortedEclipsed.length > 0 && (
          <section className="vlx-eclipsed">
            <h3>{t("sync.provider.eclipsedSection", { count: sortedEclipsed.length })}</h3>
            {sortedEclipsed.map((copy) => (
              <div key={eclipsedKey(copy)} className="vlx-eclipsed-item">
                <code>{copy.deployed_relative_path}</code>
                <p>{t("sync.provider.eclipsedBy", { override: copy.override_relative_path })}</p>
              </div>
            ))}
          </section>
        )}
      </div>
    </Dialog>
  );
}

function bundleName(bundle: SyncConflictDto): string {
  return bundle.artifact_id.kind === "memory" ? "AGENTS.md" : bundle.artifact_id.slug;
}

export function SyncConflictBanner(props: { artifact: ArtifactIdDto } | { context: string }) {
  const t = useTranslator();
  const all = useSyncConflictStore((state) => state.bundles);
  const [open, setOpen] = useState(false);
  const key = "artifact" in props ? artifactKey(props.artifact) : null;
  const context = "context" in props ? props.context : null;
  const bundles = useMemo(
    () => (key !== null ? conflictsForArtifact(all, key) : conflictsForContext(all, context ?? "")),
    [all, key, context],
  );
  if (bundles.length === 0) return null;
  return (
    <>
      {bundles.map((bundle) => (
        <div key={conflictKey(bundle.context, bundle.relative_path)} className="vlx-conflict-banner" role="alert">
          <AlertTriangle aria-hidden="true" />
          <span>{t("sync.conflictAcross", { artifact: bundleName(bundle), targets: t.plural("count.targets", bundle.targets.length) })}</span>
          <span aria-hidden="true"> · </span>
          <code className="vlx-conflict-path">{bundle.relative_path}</code>
          <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => setOpen(true)}>
            {t("sync.provider.review")}
          </button>
        </div>
      ))}
      <SyncConflictListDialog open={open} onClose={() => setOpen(false)} />
    </>
  );
}

export function SyncConflictPill() {
  const t = useTranslator();
  const count = useSyncConflictStore((state) => Object.keys(state.bundles).length);
  const [open, setOpen] = useState(false);
  if (count === 0 && !open) return null;
  const label = t.plural("sync.conflictPill.label", count);
  return (
    <>
      <Tooltip content={label} delay={300}>
        <button type="button" className="vlx-button vlx-pill vlx-conflict-pill" data-variant="ghost" data-size="sm" aria-label={label} onClick={() => setOpen(true)}>
          <AlertTriangle aria-hidden="true" />
          <span className="tabular-nums">{count}</span>
        </button>
      </Tooltip>
      <SyncConflictListDialog open={open} onClose={() => setOpen(false)} />
    </>
  );
}
