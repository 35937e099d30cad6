import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { en } from "./en";
import { es } from "./es";

const dictionaries = { en: en as Record<string, string>, es: es as Record<string, string> };
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const placeholders = (text: string) => [...text.matchAll(PLACEHOLDER)].map((match) => match[1]).sort();

// Every fault of the two dictionaries, so one failure names them all.
export function catalogueFaults(): string[] {
  const faults: string[] = [];
  for (const key of Object.keys(en)) if (!(key in es)) faults.push(`${key}: missing in es`);
  for (const key of Object.keys(es)) if (!(key in en)) faults.push(`${key}: missing in en`);
  for (const [language, dictionary] of Object.entries(dictionaries)) {
    for (const [key, text] of Object.entries(dictionary)) {
      if (!/^[a-z][A-Za-z]*(\.[A-Za-z_][A-Za-z0-9_]*)+$/.test(key)) faults.push(`${key}: not a text key`);
      if (text.includes("...")) faults.push(`${language} ${key}: three dots instead of "…"`);
      if (/[\n\r]/.test(text)) faults.push(`${language} ${key}: a line break`);
      if (text.trim() === "") faults.push(`${language} ${key}: empty`);
      if (key.endsWith("_one") && !(key.replace(/_one$/, "_other") in dictionary)) faults.push(`${key}: no _other`);
      if (key.endsWith("_other") && !(key.replace(/_other$/, "_one") in dictionary)) faults.push(`${key}: no _one`);
    }
  }
  for (const key of Object.keys(en)) {
    if (key in es && placeholders(dictionaries.en[key]).join() !== placeholders(dictionaries.es[key]).join()) {
      faults.push(`${key}: placeholders differ`);
    }
  }
  return faults;
}

// The Spanish texts speak to the user in voseo. Forms of tú that are nothing else, and
// imperatives of tú that are also a third person ("Veltrix usa…"): those count only where
// a sentence begins, as an order does, and not in the texts that describe what a control
// does ("Copia los comandos…") or begin with a noun ("Copia conservada…").
const TU_FORMS = new Set(
  ("quieres puedes escribes tienes eres sabes debes necesitas prefieres vienes dices haces sientes pierdes " +
    "recupéralo recupérala elígelo revísalo ábrelo guárdalo pruébalo cámbialo asegúrate acuérdate fíjate " +
    "inténtalo vuélvelo hazlo dime haz pon sal ten").split(" "),
);
const TU_ORDERS = new Set(
  ("elige completa usa escribe revisa abre pulsa presiona selecciona vuelve intenta prueba añade agrega guarda " +
    "cierra comprueba verifica espera crea borra elimina cambia mira sigue copia pega reinicia actualiza " +
    "configura conecta inicia confirma descarta recarga ingresa corrige introduce indica quita edita renombra").split(" "),
);

const THIRD_PERSON = new Set([
  "blocks.xmlTreeHint",
  "pr.copyResolveTooltip",
  "pr.revertRenameBodyMid",
  "settings.autoSyncNewTargetsTooltip",
  "sync.event.providerCopyAccepted",
  "sync.event.providerCopyAdopted",
]);

// The words of `text` that address the user as tú.
export function tuForms(text: string, key = ""): string[] {
  const found: string[] = [];
  for (const sentence of text.split(/[.:;!?¿¡]/u)) {
    const words = sentence.toLowerCase().match(/[\p{L}]+/gu) ?? [];
    words.forEach((word, index) => {
      if (TU_FORMS.has(word) || (index === 0 && TU_ORDERS.has(word) && !THIRD_PERSON.has(key))) found.push(word);
    });
  }
  return found;
}

// A flow's input is an "entrada" in Spanish; "input" stays only as code: inside backticks
// or a placeholder, and joined to a name ("input_ref", "input.{name}").
export function englishInput(text: string): boolean {
  const prose = text.replace(/`[^`]*`|\{\{[^}]*\}\}|\{[^}]*\}/g, " ");
  return /(?<![\w.])inputs?(?![\w.])/iu.test(prose);
}

// A count before a plural noun ("{count} lines", "{broken} of {total} source slugs") that is
// no plural pair says "1 lines". A placeholder is a count by its name; a verb may follow
// one ("PR {n} has…"), and some counts are never one (a fixed bound, a threshold).
const COUNTED_PLURAL = /\{(count|n|m|total|broken|applied|written|refused|cycles|limit|max)\} (?:[a-z]+ )?[a-z]+s\b/;
const VERB_AFTER_COUNT = new Set(["blocks.pmKbHint", "pr.bucketDuplicate", "pr.bucketEmptyTitle", "pr.bucketNoFiles", "wizard.diff.titleSection"]);
const NEVER_ONE = new Set(["canvas.tagsCount", "diag.depthExceeded", "sync.event.globalTargetChurning"]);

// Every namespace laid whole in the catalogue, with its names.
const WHOLE: Record<string, string> = {
  common:
    "back, cancel, close, confirm, copiedChars_one, copiedChars_other, copyClaudeFolder, copyLocation, copyRelated, copySyncedFiles, couldNotCopy, create, creating, delete, deleting, discard, loading, locationCopied, maximize, next, operationFailed, redo, rename, resolving, save, saving, undo",
  count:
    "changes_one, changes_other, commits_one, commits_other, conflicts_one, conflicts_other, errors_one, errors_other, files_one, files_other, locationsCopied_one, locationsCopied_other, prs_one, prs_other, targets_one, targets_other, values_one, values_other, warnings_one, warnings_other",
  dashboard:
    "clear, collapseAll, draftBadge, draftTooltip, emptyType, expandAll, featuredTooltip, filterTags, noContext, noMatch, revealHint, searchContexts, searchPlaceholder, sectionUncategorized, updatedOnMain, updatedOnMainTitle, updatedOnMainUnknown, updatedOnMainUnknownTitle",
  diag: "brokenContentRef, brokenInputRef, brokenPromptRef, contextKeyWrongKind, depthExceeded, embeddedContentEmpty, embeddingCycle, noPreviewYet, unresolvedContextKey, unresolvedInput",
  diagnose:
    "button, claudeMissing, inboxHint, inboxLabel, intro, launchFailed, open, opened, opening, promptFile, reportIncluded, sessionFailed, sessionFolder",
  empty: "learnNudge, tagline",
  gitIdentity: "body, busy, cancel, changed, effective, email, failed, invalid, name, save, saved, saving, title",
  folderRecovery:
    "activationFailed, activationRequired, cloneChanged, cloneUnavailable, incompatible, invalid, invalidFolder, missingSelection, pendingUnavailable, preserved, selectionChanged, title, unavailable, unreadable",
  learn:
    "breadcrumbRoot, diagram.codexNoCommands, diagram.codexNoReturn, diagram.codexPushNote, diagram.fsCreate, diagram.fsCreateNote, diagram.fsEdit, diagram.fsEditNote, diagram.fsPublish, diagram.fsPublishNote, diagram.fsSave, diagram.fsSaveNote, diagram.intClaudeLink, diagram.intClone, diagram.intContextSub, diagram.intDetects, diagram.intNotCopied, diagram.intOriginSub, diagram.intRegisters, diagram.intWorktree, diagram.loop, diagram.prCreate, diagram.prCreateNote, diagram.prEdit, diagram.prEditNote, diagram.prMerge, diagram.prMergeNote, diagram.prPull, diagram.prPullNote, diagram.prReview, diagram.prReviewNote, diagram.refContextSlug, diagram.refFlowContent, diagram.refFlowContext, diagram.refFlowInput, diagram.refOwnInput, diagram.refPromptContent, diagram.refPromptContext, diagram.syncPushNote, group.compose, group.integrate, group.start, group.workflows, hubIntro, hubTitle, itsParts, next, notFound, prev, related, syncsTo, whenToUse",
  preferences: "load, retry, retrying, save",
  problems:
    "contextListMissing, contextListUnresolved, ctxContextMismatch, ctxEmptyUsed_one, ctxEmptyUsed_other, ctxKeyDup, ctxKeyInvalid, ctxListRefBroken_one, ctxListRefBroken_other, ctxRefBroken, ctxRefRequired, ctxSlugRefBroken, ctxTagBroken, ctxValueUnreadable, defaultContentNotFound, descRequired, emptyBody, errors_one, errors_other, fixClearRef, fixDeclare, fixRemoveBroken, flowEntryUnreadable, frontmatterParse, goTo, inputDeclared, inputNameDup, inputNameInvalid, inputNameRequired, inputNeedsFrom, inputNeedsOptions, inputRefMissing, inputRefNoTarget, inputUnused, locBlock, locBody, locInput, locMeta, locValue, malformedXml, memoryImportsItself, missingValues_one, missingValues_other, noProblems, openMeta, placeholderMissing, refMissing, refNoTarget, simpleContentContextInvalid, slugInvalid, slugsNotFound_one, slugsNotFound_other, tip, title, titleRequired, visibleWhenInvalid, warnings_one, warnings_other, xmlSourceBroken",
  repositoryChange:
    "body, busy, changed, changedDirty, check, choose, confirm, current, destination, dirty, discard, invalid, recovery, save, saveFailed, storage, targets_one, targets_other, title, unavailable, unchanged, unknown",
  session: "checkingAccess, checkingAccessBody, connectionIncomplete, reload, repository.busy, repository.recovery, repository.stale, repository.unavailable",
  settings:
    "advancedMode, advancedModeTooltip, appearance, autoSyncNewTargets, autoSyncNewTargetsTooltip, corvane, corvaneFailed, corvaneTooltip, language, showDrafts, showDraftsTooltip, showMetricsTooltip, sync",
  statusbar: "window",
  toolbar: "showMetrics",
  undo:
    "redone, undone, label.blockAdded, label.blockDeleted, label.blockLinked, label.blockMoved, label.blockOptionalToggled, label.blockUnlinked, label.blockVisibilityChanged, label.detached, label.expandedListRef, label.groupUnlinked, label.inlinedContext, label.inputAdded, label.inputDeleted, label.inputTypeChanged, label.targetChanged, label.testValue, label.tokenInserted, label.valueAdded, label.valueMoved, label.valueRemoved, label.valueTypeChanged",
  upstream:
    "connect, failure.certificate, failure.connection_refused, failure.connection_reset, failure.forbidden, failure.gcm_missing, failure.git, failure.host_not_found, failure.invalid_response, failure.missing_credential, failure.network, failure.not_found, failure.rate_limited, failure.rejected, failure.repository_changed, failure.server_error, failure.signed_out, failure.storage, failure.timed_out, failure.unavailable",
  validation:
    "assetPathBackslash, assetPathBadSegment, assetPathDuplicate, assetPathEmpty, assetPathLeadingSlash, assetPathSkillMd, categoryInvalid, categoryTooLong, categoryTooShort, colorInvalid, contextListMissing, contextListUnresolved, contextNotFound, contextRefRequiredBody, defaultContentNotFound, descriptionRequired, discardEdits, duplicateKey, failed, frontmatterAtKey, frontmatterAtLine, frontmatterUnparseable, inputNameDuplicate, inputNameInvalid, inputNameRequired, keySnakeCase, memoryImportsItself, nameRequired, reservedSlug, resolveBeforeSaving_one, resolveBeforeSaving_other, saveFailed, selectNoOptions, simpleContentContextInvalid, simpleContentNoSlugs, simpleContentNoSource, skillAssetsSaved, skillMdFailed, skillSaveBlocked_one, skillSaveBlocked_other, slugKebab, slugKebabShort, slugRequired, slugsNotFound_one, slugsNotFound_other, tagDuplicate, tagInvalid, tagsTooMany, tagTooLong, tagTooShort, titleRequired, xmlFilterNoSource, xmlFilterSourceBroken, code.brokenContentRef, code.brokenContextRef, code.brokenContextSoftTag, code.brokenContextValueRef, code.brokenInputRef, code.brokenPromptRef, code.embeddingCycle, code.embeddingDepthExceeded, code.emptyBody, code.missingRequiredField, code.selectContextListBroken, code.simpleContentContextListBroken, code.undeclaredInputPlaceholder, code.unusedInput, code.xmlFilterDefaultPartial, code.xmlFilterScopeInvalid, code.xmlFilterSourceBroken",
  watcher: "bulkChange_one, bulkChange_other, dismiss, gitPullHint, kindCreated, kindDeleted, kindModified, refDeleted, refUpdated, viewChanges",
  workflowDenylist:
    "addButton, blockAria, brokenBody, dashboardButton, empty, errorDuplicate, errorEmpty, errorInvalid, errorLeadingDash, errorReserved, existingEmpty, existingHeader, freeSlugHint, inputPlaceholder, manualHeader, removeAria, saveConflict, saveError, subtitle, title",
};

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) && name !== "bindings.ts" ? [path] : [];
  });
}

const SOURCE = fileURLToPath(new URL("..", import.meta.url));

describe("the text catalogue", () => {
  it("holds the same keys and placeholders in both languages, complete plurals and no three dots", () => {
    expect(catalogueFaults()).toEqual([]);
  });

  it("speaks Spanish in voseo, never with the forms of tú", () => {
    const faults = Object.entries(es).flatMap(([key, text]) => tuForms(text, key).map((word) => `${key}: ${word}`));
    expect(faults).toEqual([]);
  });

  it.each([
    ["Elige el tipo de artefacto que quieres crear.", ["elige", "quieres"]],
    ["Se completa mientras escribes; puedes editarlo.", ["escribes", "puedes"]],
    ["Veltrix no puede deshacerlo. Recupéralo con git.", ["recupéralo"]],
    ["Usa barras normales (/), no barras invertidas.", ["usa"]],
    ["Cambió en el disco. Recarga para verlo; corrige el `name`. Ingresa otro slug.", ["recarga", "corrige", "ingresa"]],
    ["Veltrix usa el token guardado. Se completa solo.", []],
    ["Elegí el tipo que querés crear; podés editarlo. Usá barras normales.", []],
  ])("finds the tú forms of %j", (text, words) => {
    expect(tuForms(text)).toEqual(words);
  });

  it("calls a flow's input an entrada in Spanish", () => {
    expect(Object.entries(es).filter(([, text]) => englishInput(text)).map(([key]) => key)).toEqual([]);
  });

  it.each([
    ["Ningún bloque usa el input \"{name}\".", true],
    ["INPUTS", true],
    ["Un input_ref apunta a una entrada no declarada.", false],
    ["input.{name} no está declarado.", false],
    ["Escribí `input: x` o {{input.X}}.", false],
  ])("reads %j as English %s", (text, english) => {
    expect(englishInput(text)).toBe(english);
  });

  it("gives every count before a plural noun its singular form too", () => {
    const faults = Object.entries(en).filter(
      ([key, text]) => COUNTED_PLURAL.test(text) && !/_(one|other)$/.test(key) && !VERB_AFTER_COUNT.has(key) && !NEVER_ONE.has(key),
    );
    expect(faults.map(([key]) => key)).toEqual([]);
  });

  it.each(Object.entries(WHOLE))("namespace %s is whole", (namespace, names) => {
    const held = Object.keys(en)
      .filter((key) => key.startsWith(`${namespace}.`))
      .map((key) => key.slice(namespace.length + 1));
    expect(held).toEqual(names.split(", "));
  });

  it("has every key that the source names as a literal", () => {
    const missing: string[] = [];
    for (const file of sourceFiles(SOURCE)) {
      const text = readFileSync(file, "utf8");
      for (const match of text.matchAll(/\bt(?:\.plural)?\(\s*"([^"]+)"/g)) {
        const key = match[1];
        const known = match[0].includes("plural") ? `${key}_one` in en && `${key}_other` in en : key in en;
        if (!known) missing.push(`${file}: ${key}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it.each([
    ["session.repository.", ["busy", "recovery", "stale", "unavailable"]],
    ["preferences.", ["load", "save"]],
    ["learn.group.", ["start", "compose", "integrate", "workflows"]],
  ])("has every member that %s is composed with", (prefix, members) => {
    expect(members.filter((member) => !(`${prefix}${member}` in en))).toEqual([]);
  });

  it("the page's splash says the Spanish boot status", () => {
    const page = readFileSync(join(SOURCE, "..", "index.html"), "utf8");
    const status = /<p class="vlx-splash-status">([^<]*)<\/p>/.exec(page);
    expect(status?.[1]).toBe(es["chrome.bootStatus"]);
  });
});
