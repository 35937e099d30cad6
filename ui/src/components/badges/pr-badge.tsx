// The pull-request badge of an artifact: where its file stands between the working copy,
// the user's pull requests, other people's and main.
import { AlertTriangle } from "lucide-react";
import { artifactKey, artifactRelativePath, type ArtifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { useDirtyStore } from "../../stores/dirty";
import { useAdvancedModeStore } from "../../stores/preference-stores";
import { usePrRuntimeStore, usePublishableStore, type PublishableEntry, type PrFileState } from "../../stores/pr-runtime";
import type { PrSummaryDto } from "../../bindings";
import { Tooltip } from "../ui/tooltip";
import "./badges.css";

export type BadgeState =
  | { kind: "conflict" }
  | { kind: "merged-pending-pull"; number: number }
  | { kind: "in-your-pr-pending-update"; number: number; title: string }
  | { kind: "in-your-pr"; number: number; title: string }
  | { kind: "in-your-pr-unverified"; number: number }
  | { kind: "in-others-pr" }
  | { kind: "dirty"; change: "renamed" | "new" | "modified" }
  | { kind: "clean" };

export interface BadgeInputs {
  key: ArtifactKey;
  fileState: PrFileState | undefined;
  myPrs: PrSummaryDto[] | null;
  inOthersPr: boolean;
  dirty: boolean;
  publishable: PublishableEntry | undefined;
}

// First match wins.
export function badgeState({ key, fileState, myPrs, inOthersPr, dirty, publishable }: BadgeInputs): BadgeState {
  if (fileState?.conflict) return { kind: "conflict" };
  const number = fileState?.pendingPr ?? null;
  if (number !== null) {
    if (myPrs === null) return { kind: "in-your-pr-unverified", number };
    const pr = myPrs.find((entry) => entry.number === number);
    if (pr) {
      if (pr.state === "merged_pending_pull") return { kind: "merged-pending-pull", number };
      // A file of a pull request differs from main: only a change since its last push is pending.
      const pending = pr.files.some((file) => file.has_pending_update && artifactKey(file.artifact_id) === key);
      if (dirty || pending) return { kind: "in-your-pr-pending-update", number, title: pr.title };
      return { kind: "in-your-pr", number, title: pr.title };
    }
  }
  if (inOthersPr) return { kind: "in-others-pr" };
  if (dirty || publishable !== undefined) {
    const change = publishable?.renamed ? "renamed" : publishable?.operation === "create" ? "new" : "modified";
    return { kind: "dirty", change };
  }
  return { kind: "clean" };
}

export function useBadgeStateFor(id: ArtifactIdDto): BadgeState {
  const key: ArtifactKey = artifactKey(id);
  const fileState = usePrRuntimeStore((state) => state.fileStates[key]);
  const myPrs = usePrRuntimeStore((state) => state.myPrs);
  const inOthersPr = usePrRuntimeStore((state) => state.filesInOthersPrs.has(artifactRelativePath(id)));
  const dirty = useDirtyStore((state) => state.dirty.has(key));
  const publishable = usePublishableStore((state) => state.publishable[key]);
  return badgeState({ key, fileState, myPrs, inOthersPr, dirty, publishable });
}

interface Look {
  dot: string;
  label: TextKey;
  tooltip: TextKey;
}

function lookOf(state: BadgeState): Look | null {
  switch (state.kind) {
    case "dirty":
      if (state.change === "new") return { dot: "warning", label: "pr.label.new", tooltip: "pr.badgeNew" };
      if (state.change === "renamed") return { dot: "warning", label: "pr.label.renamed", tooltip: "pr.badgeRenamed" };
      return { dot: "warning", label: "pr.label.dirty", tooltip: "pr.badgeDirty" };
    case "in-your-pr":
      return { dot: "primary", label: "pr.label.inYourPr", tooltip: "pr.badgeInPr" };
    case "in-your-pr-pending-update":
      return { dot: "pending", label: "pr.label.pendingUpdate", tooltip: "pr.badgeInPrPending" };
    case "in-your-pr-unverified":
      return { dot: "unverified", label: "pr.label.unverified", tooltip: "pr.badgeUnverified" };
    case "in-others-pr":
      return { dot: "others", label: "pr.label.inOthersPr", tooltip: "pr.badgeInOthersPr" };
    case "conflict":
      return { dot: "conflict", label: "pr.label.conflict", tooltip: "pr.badgeConflict" };
    case "merged-pending-pull":
      return { dot: "merged", label: "pr.label.mergedPendingPull", tooltip: "pr.badgeMergedPending" };
    case "clean":
      return null;
  }
}

export function PrBadge({ id }: { id: ArtifactIdDto }) {
  const t = useTranslator();
  const state = useBadgeStateFor(id);
  const advanced = useAdvancedModeStore((entry) => entry.value);
  const look = lookOf(state);
  if (look === null) return <span className="vlx-pr-badge" data-state="clean" aria-hidden="true" />;
  const values = { number: "number" in state ? state.number : "", title: "title" in state ? state.title : "" };
  return (
    <Tooltip content={t(look.tooltip, values)}>
      <span className="vlx-pr-badge" data-state={state.kind} data-dot={look.dot}>
        {look.dot === "conflict" ? <AlertTriangle aria-hidden="true" /> : <span className="vlx-pr-dot" aria-hidden="true" />}
        {!advanced && <span>{t(look.label, values)}</span>}
      </span>
    </Tooltip>
  );
}
