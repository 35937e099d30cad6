// The skill's one save: every edited asset file in the order the buffers were opened,
// then SKILL.md. It never stops at the first failure and answers whether nothing failed.
import { toast } from "sonner";
import { commands } from "../../../bindings";
import { currentLanguage } from "../../../catalogue/language-store";
import { translatorFor } from "../../../catalogue/translate";
import { errorText, unwrapResult } from "../../../ipc/results";
import { findConflict, useSyncConflictStore } from "../../../stores/sync-conflicts";
import { LONG_TOAST_MS, settleOutcome, type SaveEffects, type SaveRequest } from "../save-artifact";
import { afterAssetsChanged, type SkillContext } from "./asset-operations";
import { isDirtyBuffer } from "./asset-state";

// The skill's scope and slug, as a target's path names them.
export function syncConflictPath(id: SkillContext["id"], rel: string): { context: string; path: string } | null {
  if (id.kind !== "skill") return null;
  return { context: id.context.kind === "global" ? "global" : id.context.slug, path: `skills/${id.slug}/${rel}` };
}

function hasSyncConflict(ctx: SkillContext, rel: string): boolean {
  const place = syncConflictPath(ctx.id, rel);
  return place !== null && findConflict(useSyncConflictStore.getState().bundles, place.context, place.path) !== undefined;
}

// The SKILL.md step: a page-side error refuses it without a message of its own (the save
// reports it), every other refusal is told here.
export function skillMdProcedure(ctx: SkillContext) {
  return async (request: SaveRequest, effects: SaveEffects): Promise<boolean> => {
    const t = translatorFor(currentLanguage());
    if (hasSyncConflict(ctx, "SKILL.md")) {
      toast.warning(t("canvas.resolveConflictSkillMd"));
      return false;
    }
    if (request.errorCount > 0) return false;
    let outcome;
    try {
      outcome = await effects.mutate({ id: request.id, text: request.text, expectedMtimeMs: request.loadedMtimeMs, expectedDiskText: request.baseline });
    } catch (error) {
      toast.error(t("canvas.couldNotSaveSkillMd", { error: errorText(error) ?? "" }));
      return false;
    }
    return settleOutcome(outcome, request, effects, { parseError: "canvas.skillMdParseError", validationFailed: "validation.skillMdFailed" });
  };
}

export interface SkillMdPart {
  isDirty(): boolean;
  errorCount(): number;
  save(force: boolean): Promise<boolean>;
  discardEdits(): void;
}

export interface SkillSave {
  readOnly: boolean;
  force: boolean;
  skillMd: SkillMdPart;
  setSaving(saving: boolean): void;
}

export async function saveSkill(ctx: SkillContext, save: SkillSave): Promise<boolean> {
  if (save.readOnly) return false;
  const t = translatorFor(currentLanguage());
  const edited = [...ctx.store.getState().buffers].filter(([, buffer]) => isDirtyBuffer(buffer));
  const skillMdDirty = save.skillMd.isDirty();
  if (!save.force && edited.length === 0 && !skillMdDirty) return true;
  save.setSaving(true);
  let failed = false;
  let saved = 0;
  try {
    for (const [rel, buffer] of edited) {
      if (ctx.store.getState().conflicts.has(rel)) {
        toast.warning(t("canvas.resolveAssetBeforeSave", { file: rel }));
        failed = true;
      } else if (hasSyncConflict(ctx, rel)) {
        toast.warning(t("canvas.resolveConflictFile", { file: rel }));
        failed = true;
      } else {
        try {
          await unwrapResult(commands.saveSkillAsset(ctx.id, rel, buffer.text));
          ctx.store.getState().takeBaseline(rel, buffer.text);
          saved += 1;
        } catch (error) {
          toast.error(t("canvas.couldNotSaveFile", { file: rel, error: errorText(error) ?? "" }));
          failed = true;
        }
      }
    }
    const skillMdSaved = (skillMdDirty || save.force) && (await save.skillMd.save(save.force));
    if ((skillMdDirty || save.force) && !skillMdSaved) failed = true;
    // A saved SKILL.md has refreshed the publication state for the whole skill.
    if (saved > 0) afterAssetsChanged(ctx, !skillMdSaved);
  } finally {
    save.setSaving(false);
  }
  if (!failed) toast.success(t("canvas.saved"));
  else if (skillMdDirty && save.skillMd.errorCount() > 0) {
    const blocked = t.plural("validation.skillSaveBlocked", save.skillMd.errorCount());
    toast.error(saved > 0 ? `${t("validation.skillAssetsSaved")} ${blocked}` : blocked, {
      duration: LONG_TOAST_MS,
      action: { label: t("validation.discardEdits"), onClick: () => save.skillMd.discardEdits() },
    });
  }
  return !failed;
}
