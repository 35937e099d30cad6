// An open asset's external change: the banner above its editor, the dialog for a file
// deleted under unsaved edits, and the three-way merge of the disk's version with the user's.
import { useEffect, useMemo, useState } from "react";
import { AlertTriangle, Loader2 } from "lucide-react";
import { commands } from "../../../bindings";
import { useTranslator } from "../../../catalogue/use-translator";
import { Dialog } from "../../../components/ui/dialog";
import { useErrorReport } from "../../../ipc/error-report";
import { errorText, unwrapResult } from "../../../ipc/results";
import { allMainText, allMineText, conflictCount, readMergeText, resolveRegion, type RegionChoice } from "../../../text/conflict-markers";
import { CodeEditor } from "../code-editor";
import { DiffView } from "../diff-view";
import { assetLanguage } from "./asset-paths";
import type { AssetConflict } from "./asset-state";

export function AssetChangeBanner({ conflict, onResolve }: { conflict: AssetConflict; onResolve(): void }) {
  const t = useTranslator();
  return (
    <div className="vlx-asset-banner" role="status" data-tone="warning">
      <AlertTriangle aria-hidden="true" />
      <span>{t(conflict.kind === "modified" ? "canvas.assetChangedBanner" : "canvas.assetDeletedBanner")}</span>
      <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={onResolve}>
        {t("canvas.resolveExternalChange")}
      </button>
    </div>
  );
}

interface DeletedProps {
  path: string;
  onClose(): void;
  onRecreate(): void;
  onDiscard(): void;
}

export function AssetDeletedDialog({ path, onClose, onRecreate, onDiscard }: DeletedProps) {
  const t = useTranslator();
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()} title={t("canvas.assetDeletedTitle", { file: path })} description={t("canvas.assetDeletedBody")}>
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" onClick={onDiscard}>
          {t("canvas.assetDiscardClose")}
        </button>
        <button type="button" className="vlx-button" onClick={onRecreate}>
          {t("canvas.assetRecreate")}
        </button>
      </div>
    </Dialog>
  );
}

type Prepared = { merged: string } | { error: string } | null;

// `merge_three_way` of the three texts; an answer for texts no longer shown is dropped.
function useMerged(base: string, disk: string, mine: string): Prepared {
  const [state, setState] = useState<{ texts: string[]; prepared: Prepared }>({ texts: [], prepared: null });
  useEffect(() => {
    let live = true;
    const texts = [base, disk, mine];
    setState({ texts, prepared: null });
    unwrapResult(commands.mergeThreeWay(base, disk, mine)).then(
      (merged) => live && setState({ texts, prepared: { merged } }),
      (error: unknown) => live && setState({ texts, prepared: { error: errorText(error) ?? String(error) } }),
    );
    return () => {
      live = false;
    };
  }, [base, disk, mine]);
  return state.prepared;
}

interface MergeProps {
  path: string;
  base: string;
  disk: string;
  mine: string;
  saving: boolean;
  onClose(): void;
  onResolved(text: string): void;
}

function RegionButtons({ disabled, onPick }: { disabled: boolean; onPick(choice: RegionChoice): void }) {
  const t = useTranslator();
  const button = (choice: RegionChoice, label: string) => (
    <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={disabled} onClick={() => onPick(choice)}>
      {label}
    </button>
  );
  return (
    <span className="vlx-merge-choices">
      {button("main", t("canvas.assetUseDisk"))}
      {button("mine", t("canvas.assetUseMine"))}
      {button("both", t("canvas.assetUseBoth"))}
    </span>
  );
}

function MergeBody({ path, merged, saving, onClose, onResolved }: Omit<MergeProps, "base" | "disk" | "mine"> & { merged: string }) {
  const t = useTranslator();
  const [result, setResult] = useState(merged);
  const reference = useMemo(() => readMergeText(merged), [merged]);
  const pieces = useMemo(() => readMergeText(result), [result]);
  const count = conflictCount(pieces);
  const language = assetLanguage(path);
  const pick = (index: number, choice: RegionChoice) => setResult(resolveRegion(pieces, index, choice));
  return (
    <>
      <section className="vlx-merge-reference">
        <h3>{t("canvas.assetReferenceDiff")}</h3>
        <DiffView original={allMainText(reference)} modified={allMineText(reference)} language={language} />
      </section>
      {count === 1 && (
        <p className="vlx-merge-count">
          {t.plural("canvas.assetConflictsLeft", count)} <RegionButtons disabled={saving} onPick={(choice) => pick(0, choice)} />
        </p>
      )}
      {count > 1 && (
        <>
          <p className="vlx-merge-count">{t.plural("canvas.assetConflictsLeft", count)}</p>
          <ul className="vlx-merge-regions">
            {Array.from({ length: count }, (_, index) => (
              <li key={index}>
                {t("canvas.assetConflictN", { n: index + 1 })} <RegionButtons disabled={saving} onPick={(choice) => pick(index, choice)} />
              </li>
            ))}
          </ul>
        </>
      )}
      <section className="vlx-merge-result">
        <h3>{t("canvas.assetResultEditable")}</h3>
        <CodeEditor value={result} onChange={setResult} path={path} readOnly={saving} />
      </section>
      <div className="vlx-dialog-footer">
        <span className="vlx-modal-status" data-tone={count > 0 ? "warning" : "ok"}>
          {t(count > 0 ? "canvas.assetResolveEvery" : "canvas.assetAllResolved")}
        </span>
        <button type="button" className="vlx-button" data-variant="outline" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" disabled={count > 0 || saving} onClick={() => onResolved(result)}>
          {saving && <Loader2 className="vlx-spin" aria-hidden="true" />}
          {t(saving ? "common.saving" : "canvas.assetSaveResolve")}
        </button>
      </div>
    </>
  );
}

function MergeFailure({ error, onClose }: { error: string; onClose(): void }) {
  const t = useTranslator();
  const text = t("canvas.assetMergeFailed", { error });
  useErrorReport(text);
  return (
    <>
      <p className="vlx-field-error" role="alert">{text}</p>
      <div className="vlx-dialog-footer">
        <button type="button" className="vlx-button" data-variant="outline" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </>
  );
}

export function MergeDialog({ path, base, disk, mine, saving, onClose, onResolved }: MergeProps) {
  const t = useTranslator();
  const prepared = useMerged(base, disk, mine);
  let body;
  if (prepared === null) body = <Loader2 className="vlx-spin" role="progressbar" aria-label={t("common.loading")} />;
  else if ("error" in prepared) body = <MergeFailure error={prepared.error} onClose={onClose} />;
  else body = <MergeBody key={prepared.merged} path={path} merged={prepared.merged} saving={saving} onClose={onClose} onResolved={onResolved} />;
  return (
    <Dialog
      open
      className="vlx-merge-dialog"
      onOpenChange={(open) => !open && onClose()}
      title={t("canvas.assetResolverTitle")}
      description={prepared !== null && "merged" in prepared ? t("canvas.assetResolverDesc", { file: path }) : undefined}
    >
      <code className="vlx-merge-path">{path}</code>
      {body}
    </Dialog>
  );
}
