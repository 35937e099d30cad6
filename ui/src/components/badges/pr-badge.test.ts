import { describe, expect, it } from "vitest";
import { artifactKey } from "../../artifacts/artifact-key";
import type { ArtifactIdDto, PrSummaryDto } from "../../bindings";
import { badgeState, type BadgeInputs } from "./pr-badge";

const review: ArtifactIdDto = { kind: "prompt", slug: "review" };
const other: ArtifactIdDto = { kind: "prompt", slug: "other" };

function pull(state: PrSummaryDto["state"], pending: { id: ArtifactIdDto; pending: boolean }[]): PrSummaryDto {
  return {
    number: 7,
    title: "Review",
    state,
    files: pending.map(({ id, pending }) => ({
      artifact_id: id,
      relative_path: `prompts/${"slug" in id ? id.slug : ""}.md`,
      last_pushed_sha: "s",
      has_pending_update: pending,
    })),
  } as PrSummaryDto;
}

function inputs(overrides: Partial<BadgeInputs>): BadgeInputs {
  return {
    key: artifactKey(review),
    fileState: { pendingPr: 7, lastPushedSha: "s", conflict: false },
    myPrs: [pull("open", [{ id: review, pending: false }])],
    inOthersPr: false,
    dirty: false,
    // A file of an open pull request still differs from main, so it stays publishable.
    publishable: { operation: "update", renamed: false },
    ...overrides,
  };
}

describe("badgeState of a file in one of the user's pull requests", () => {
  it.each<[string, Partial<BadgeInputs>, string]>([
    ["pushed as it is, though it differs from main", {}, "in-your-pr"],
    ["changed since its push", { myPrs: [pull("open", [{ id: review, pending: true }])] }, "in-your-pr-pending-update"],
    ["with unsaved edits", { dirty: true }, "in-your-pr-pending-update"],
    ["beside another file's pending change", { myPrs: [pull("open", [{ id: review, pending: false }, { id: other, pending: true }])] }, "in-your-pr"],
    ["merged, waiting for the pull", { myPrs: [pull("merged_pending_pull", [{ id: review, pending: true }])] }, "merged-pending-pull"],
    ["before the pull requests load", { myPrs: null }, "in-your-pr-unverified"],
    ["of a pull request no longer listed", { myPrs: [] }, "dirty"],
  ])("%s", (_, overrides, kind) => {
    expect(badgeState(inputs(overrides)).kind).toBe(kind);
  });
});
