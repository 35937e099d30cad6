// The editor of the conflict markers a pull left in a file: a reference diff of main's
// side against mine, a choice per conflict, and the result, saved against the text it
// was loaded with.
import { useMemo, useState } from "react";
import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { toast } from "sonner";
import { artifactRelativePath, parseArtifactKey, type ArtifactKey } from "../../artifacts/artifact-key";
import { commands, type ArtifactIdDto } from "../../bindings";
import type { Translator } from "../../catalogue/translate";
import { useTranslator } from "../../catalogue/use-translator";
import { Dialog } from "../../components/ui/dialog";
import { unwrapResult } from "../../ipc/results";
import { useArtifactList } from "../../query/artifacts";
import { queryKeys } from "../../query/keys";
import { revalidateForcedResolution } from "../../stores/forced-resolution";
import { usePrRuntimeStore } from "../../stores/pr-runtime";
import { allMainText, allMineText, conflictCount, readMergeText, resolveRegion, type RegionChoice } from "../../text/conflict-markers";
import { CodeEditor } from "../canvas/code-editor";
import { DiffView } from "../canvas/diff-view";
import { pathIndexOf } from "./path-index";
import { STICKY } from "./pull-outcome";

// A file of a skill's folder other than its SKILL.md is one of its assets.
export function skillAssetOf(path: string, id: ArtifactIdDto): string | null {
  if (id.kind !== "skill") return null;
  const own = artifactRelativePath(id);
  if (path === own) return null;
  const folder = own.slice(0, own.length - "SKILL.md".length);
  return path.startsWith(folder) ? path.slice(folder.length) : null;
}

const DIFF_LANGUAGES: Record<string, string> = { md: "markdown", yaml: "yaml", yml: "yaml", json: "json" };

// The reference diff's language by the file's extension; markdown for any other.
export function conflictDiffLanguage(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return (dot < 0 ? undefined : DIFF_LANGUAGES[name.slice(dot + 1).toLowerCase()]) ?? "markdown";
}

interface Loaded {
  text: string;
  mtimeMs: number | null;
}

type Result = "saved" | "validation_failed" | "conflict" | "parse_error" | "repo_missing";

async function loadConflict(id: ArtifactIdDto, asset: string | null): Promise<Loaded> {
  if (asset !== null) return { text: await unwrapResult(commands.readSkillAsset(id, asset)), mtimeMs: null };
  const loaded = await unwrapResult(commands.load(id));
  return { text: loaded.text, mtimeMs: loaded.mtimeMs };
}

// Saves the result against the loaded text; answers the branch to follow and, for a
// text that does not parse, its message.
export async function saveResolution(id: ArtifactIdDto, asset: string | null, loaded: Loaded, text: string): Promise<{ result: Result; message?: string }> {
  if (asset !== null) {
    // The asset commands check no modification time: a re-read stands in for it.
    const current = await unwrapResult(commands.readSkillAsset(id, asset));
    if (current !== loaded.text) return { result: "conflict" };
    await unwrapResult(commands.saveSkillAsset(id, asset, text));
    return { result: "saved" };
  }
  // Saved whenever it parses: the kind's own rules come back as a report.
  const outcome = await unwrapResult(commands.prSaveResolution(id, text, loaded.mtimeMs, loaded.text));
  return outcome.status === "parse_error" ? { result: "parse_error", message: outcome.message } : { result: outcome.status };
}

// What each answer does; answers whether the dialog closes.
export function followSave(answer: { result: Result; message?: string }, path: string, key: ArtifactKey, asset: boolean, t: Translator, client: QueryClient): boolean {
  switch (answer.result) {
    case "saved":
      toast.success(t("pr.resolvedPath", { path }));
      void client.invalidateQueries({ queryKey: queryKeys.artifacts() });
      void client.invalidateQueries({ queryKey: queryKeys.artifact(key) });
      void client.invalidateQueries({ queryKey: ["pr", "working-tree", key] });
      if (asset) void client.invalidateQueries({ queryKey: queryKeys.skillAssets(key) });
      revalidateForcedResolution();
      return true;
    case "validation_failed":
      toast.error(t("pr.markersClearedStillInvalid"), STICKY);
      revalidateForcedResolution();
      return true;
    case "conflict":
      toast.error(t("pr.fileChangedReopen"), STICKY);
      return true;
    case "parse_error":
      toast.error(t("pr.resolvedDoesNotParse", { message: answer.message ?? "" }), STICKY);
      return false;
    case "repo_missing":
      toast.error(t("session.repository.unavailable"), STICKY);
      return true;
  }
}

function Resolver({ path, keyOf, loaded, onClose }: { path: string; keyOf: ArtifactKey; loaded: Loaded; onClose(): void }) {
  const t = useTranslator();
  const client = useQueryClient();
  const id = useMemo(() => parseArtifactKey(keyOf), [keyOf]);
  const asset = skillAssetOf(path, id);
  const [result, setResult] = useState(loaded.text);
  const [saving, setSaving] = useState(false);
  const pieces = useMemo(() => readMergeText(result), [result]);
  const reference = useMemo(() => {
    const base = readMergeText(loaded.text);
    return { main: allMainText(base), mine: allMineText(base) };
  }, [loaded.text]);
  const left = conflictCount(pieces);
  const choose = (index: number, choice: RegionChoice) => setResult(resolveRegion(pieces, index, choice));
  const save = async () => {
    setSaving(true);
    try {
      const answer = await saveResolution(id, asset, loaded, result);
      if (followSave(answer, path, keyOf, asset !== null, t, client)) onClose();
    } catch {
      toast.error(t("pr.saveFailed"), { description: t("common.operationFailed"), ...STICKY });
    } finally {
      setSaving(false);
    }
  };
  return (
    <>
      <div className="vlx-conflict-reference">
        <h3>{t("pr.referenceDiffLabel")}</h3>
        <DiffView original={reference.main} modified={reference.mine} language={conflictDiffLanguage(path)} />
      </div>
      {left > 0 && (
        <div className="vlx-conflict-choices">
          <p>{t("pr.conflictsLeft", { conflicts: t.plural("count.conflicts", left) })}</p>
          {Array.from({ length: left }, (_, index) => (
            <div key={index} className="vlx-conflict-choice">
              <span>{t("pr.conflictN", { n: index + 1 })}</span>
              <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={saving} onClick={() => choose(index, "main")}>
                {t("pr.useMain")}
              </button>
              <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={saving} onClick={() => choose(index, "mine")}>
                {t("pr.useMine")}
              </button>
              <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={saving} onClick={() => choose(index, "both")}>
                {t("pr.both")}
              </button>
            </div>
          ))}
        </div>
      )}
      <div className="vlx-conflict-result">
        <h3>{t("pr.resultEditable")}</h3>
        <CodeEditor value={result} onChange={setResult} path={path} readOnly={saving} />
      </div>
      <div className="vlx-dialog-footer">
        <span className="vlx-conflict-status">{left > 0 ? t("pr.resolveEveryConflict") : t("pr.allConflictsResolved")}</span>
        <button type="button" className="vlx-button" data-variant="outline" disabled={saving} onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="vlx-button" disabled={saving || left > 0} onClick={() => void save()}>
          {saving && <Loader2 className="animate-spin" aria-hidden="true" />}
          {saving ? t("common.saving") : t("pr.saveAndContinue")}
        </button>
      </div>
    </>
  );
}

function Editor({ path, onClose }: { path: string; onClose(): void }) {
  const t = useTranslator();
  const list = useArtifactList();
  const key = list ? pathIndexOf(list).keyFor(path) : null;
  const query = useQuery({
    queryKey: ["pr", "three-way", path],
    queryFn: () => {
      const id = parseArtifactKey(key!);
      return loadConflict(id, skillAssetOf(path, id));
    },
    enabled: key !== null,
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
  if (list !== undefined && key === null) {
    return (
      <Dialog open onOpenChange={(open) => !open && onClose()} title={t("pr.resolveConflictTitle")} description={path}>
        <p>{t("pr.pathNotMapped")}</p>
        <div className="vlx-dialog-footer">
          <button type="button" className="vlx-button" data-variant="outline" onClick={onClose}>
            {t("common.close")}
          </button>
        </div>
      </Dialog>
    );
  }
  const description = query.data ? (
    <>
      {path}
      <br />
      <br />
      {t("pr.resolveMergeConflictDescPre")} <strong>main</strong>
      {t("pr.resolveMergeConflictDescPost")}
    </>
  ) : (
    path
  );
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()} className="vlx-conflict-editor" title={t("pr.resolveMergeConflict")} description={description}>
      {query.data && key !== null ? (
        <Resolver path={path} keyOf={key} loaded={query.data} onClose={onClose} />
      ) : query.isError ? (
        <p className="vlx-text-destructive" role="alert">{t("common.operationFailed")}</p>
      ) : (
        <Loader2 className="animate-spin" aria-label={t("common.loading")} />
      )}
    </Dialog>
  );
}

export function MergeConflictEditor() {
  const path = usePrRuntimeStore((state) => state.threeWayPath);
  const close = usePrRuntimeStore((state) => state.closeThreeWay);
  return path === null ? null : <Editor key={path} path={path} onClose={close} />;
}
