import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { expect } from "vitest";
import { type Bridge, ENGLISH, startBridge } from "./bridge";
import { FIXTURE_FILES, fixtureClone, giveIdentity } from "./fixture-clone";

// Three pull requests of acme/veldata made through the product, one per state the list
// sorts: an open one, one the service reports in conflict and one it reports merged (the
// bare repository's main left as it is, so there is nothing to pull). Each carries one
// prompt edited ahead of main. The stand-in dates them an hour back, past the review
// lock, and a poll runs before any page opens. The pages read English.

export interface SeededPull {
  number: number;
  title: string;
  branch: string;
  slug: string;
  // The prompt's data-relative path.
  path: string;
}

export interface SeededPulls {
  open: SeededPull;
  conflict: SeededPull;
  merged: SeededPull;
}

export interface Seeded {
  bridge: Bridge;
  clone: string;
  pulls: SeededPulls;
}

const prompt = (slug: string, title: string) =>
  `---\nslug: ${slug}\ntitle: ${title}\ndescription: For the pull-request journeys\n---\n\n<!-- block: rich_text -->\nThe ${slug} text.\n<!-- /block -->\n`;

// The prompts each pull request carries, in the order they are created.
const SEEDS = [
  { role: "open", slug: "review", title: "Fix the review prompt" },
  { role: "conflict", slug: "tangled", title: "Reword the tangled prompt" },
  { role: "merged", slug: "shipped", title: "Ship the shipped prompt" },
] as const;

export const SEED_FILES: Record<string, string> = {
  ...FIXTURE_FILES,
  "prompts/tangled.md": prompt("tangled", "Tangled"),
  "prompts/shipped.md": prompt("shipped", "Shipped"),
};

export const hourAgo = (minutes = 60) => new Date(Date.now() - minutes * 60_000).toISOString();

function editAhead(clone: string, path: string): void {
  const file = join(clone, path);
  writeFileSync(file, readFileSync(file, "utf8").replace("<!-- /block -->", "Edited ahead of main.\n<!-- /block -->"));
}

type Created = { kind: string; prs?: { number: number; branch: string; title: string }[] };

// Opens the three pull requests in one create. The session settles after the sign-in
// on its own time, so a create asking for fresh attribution polls and asks again.
async function createPulls(bridge: Bridge): Promise<NonNullable<Created["prs"]>> {
  const spec = {
    buckets: SEEDS.map((seed) => ({
      title: seed.title,
      description: `Why: ${seed.slug}`,
      file_changes: [{ artifact_id: { kind: "prompt", slug: seed.slug }, operation: "update" }],
    })),
    hold_for_review: false,
  };
  const deadline = Date.now() + 30_000;
  for (;;) {
    expect((await bridge.command("pr_refresh_now")).status).toBe(200);
    const created = await bridge.command("pr_create", { spec });
    expect(created.status, created.body).toBe(200);
    const answer = JSON.parse(created.body) as Created;
    if (answer.kind === "attribution_refresh_required" && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      continue;
    }
    expect(answer.kind, created.body).toBe("created");
    return answer.prs ?? [];
  }
}

// Starts a bridge on a signed-in clone holding the three pull requests, polled once.
export async function seedPulls(): Promise<Seeded> {
  const bridge = await startBridge({ uiPrefs: ENGLISH });
  const clone = fixtureClone(bridge.home, SEED_FILES);
  giveIdentity(clone);
  for (const seed of SEEDS) editAhead(clone, `prompts/${seed.slug}.md`);
  await bridge.select(clone);
  expect(await bridge.signIn()).toBe(true);
  const prs = await createPulls(bridge);
  expect(prs.map((pr) => pr.title)).toEqual(SEEDS.map((seed) => seed.title));

  const pulls = {} as Record<(typeof SEEDS)[number]["role"], SeededPull>;
  for (const [index, seed] of SEEDS.entries()) {
    const pr = prs[index];
    // Distinct ages keep the order within a state plain; all are past the review lock.
    await bridge.standIn.changePull(pr.number, { created_at: hourAgo(60 + index) });
    pulls[seed.role] = { number: pr.number, title: pr.title, branch: pr.branch, slug: seed.slug, path: `prompts/${seed.slug}.md` };
  }
  await bridge.standIn.changePull(pulls.conflict.number, { mergeable_state: "dirty" });
  await bridge.standIn.changePull(pulls.merged.number, { merged_at: hourAgo(5) });
  await refreshUntil(bridge, {
    [pulls.open.number]: "open",
    [pulls.conflict.number]: "conflict",
    [pulls.merged.number]: "merged_pending_pull",
  });
  return { bridge, clone, pulls };
}

// Polls until `pr_list_mine` answers these states. A poll asked for while another runs
// (the one after a write) does nothing, so one is asked for again.
export async function refreshUntil(bridge: Bridge, states: Record<number, string>, limitMs = 20_000): Promise<void> {
  const deadline = Date.now() + limitMs;
  for (;;) {
    expect((await bridge.command("pr_refresh_now")).status).toBe(200);
    const listed = await listedStates(bridge);
    if (JSON.stringify(listed) === JSON.stringify(states)) return;
    if (Date.now() > deadline) expect(listed, "the states after the polls").toEqual(states);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// The states `pr_list_mine` answers now, by pull-request number.
export async function listedStates(bridge: Bridge): Promise<Record<number, string>> {
  const listed = JSON.parse((await bridge.command("pr_list_mine")).body) as { number: number; state: string }[];
  return Object.fromEntries(listed.map((pr) => [pr.number, pr.state]));
}
