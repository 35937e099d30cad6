// The shared pull-request queries, with the time each answer is reused.
import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { artifactKey, parseArtifactKey, type ArtifactKey } from "../artifacts/artifact-key";
import { commands, type ArtifactIdDto, type PrPublicationReview, type PrSummaryDto } from "../bindings";
import { unwrapRepositoryContent, unwrapResult } from "../ipc/results";
import { queryKeys } from "./keys";

const FIVE_SECONDS = 5_000;
const MINUTE = 60_000;

export function myPrsQuery() {
  return queryOptions({ queryKey: queryKeys.myPrs(), queryFn: () => unwrapResult(commands.prListMine()), staleTime: FIVE_SECONDS });
}

// One poll now, its list stored as the pages' own: what a refresh asks for.
export async function refreshMyPrs(client: QueryClient): Promise<PrSummaryDto[]> {
  const prs = await unwrapResult(commands.prRefreshNow());
  client.setQueryData(queryKeys.myPrs(), prs);
  return prs;
}

// Reads through a fresh ["pr", "my-prs"]: a page of details asks `pr_list_mine` once.
export function prDetailQuery(client: QueryClient, number: number) {
  return queryOptions({
    queryKey: queryKeys.prDetail(number),
    queryFn: async (): Promise<PrSummaryDto | null> =>
      (await client.fetchQuery(myPrsQuery())).find((pr) => pr.number === number) ?? null,
    staleTime: FIVE_SECONDS,
  });
}

export function behindMainQuery() {
  return queryOptions({ queryKey: queryKeys.behindMain(), queryFn: () => unwrapResult(commands.prBehindMain()), staleTime: FIVE_SECONDS });
}

export function attributionChoicesQuery() {
  return queryOptions({
    queryKey: queryKeys.attributionChoices(),
    queryFn: () => unwrapResult(commands.prAttributionChoices()),
    staleTime: FIVE_SECONDS,
  });
}

// The last review the server gave (a check, or a publication's own answer). The local
// status of a record the server has not settled is always "uncertain": while it names the
// same attempt, the server's finer answer ("partial", say) stays what the banner says.
let serverReview: PrPublicationReview | null = null;

const sameAttempt = (a: PrPublicationReview, b: PrPublicationReview) =>
  a.operation === b.operation && a.branch === b.branch && (a.pr_number === null || b.pr_number === null || a.pr_number === b.pr_number);

export function rememberServerReview(review: PrPublicationReview | null): void {
  serverReview = review;
}

export function withServerReview(local: PrPublicationReview): PrPublicationReview {
  if (local.status !== "uncertain" || serverReview === null || !sameAttempt(local, serverReview)) {
    serverReview = null;
    return local;
  }
  return serverReview.status === "applied" || serverReview.status === "no_effects" ? local : serverReview;
}

export function publicationReviewQuery() {
  return queryOptions({
    queryKey: queryKeys.publicationReview(),
    queryFn: async () => withServerReview(await commands.prPublicationStatus()),
    retry: false,
  });
}

export function renamesQuery() {
  return queryOptions({
    queryKey: queryKeys.renames(),
    queryFn: async () => (await unwrapResult(commands.prListRenames())).map((pair) => ({ oldId: pair.old_id, newId: pair.new_id })),
    staleTime: 15_000,
  });
}

// The classification of the candidates, keyed by their sorted keys; the rows shown stay
// while a changed set is classified.
export function classifyDirtyOpsQuery(sortedKeys: readonly ArtifactKey[]) {
  return queryOptions({
    queryKey: queryKeys.classifyDirtyOps(sortedKeys.join("|")),
    queryFn: async () => {
      const answer = await unwrapResult(commands.classifyDirtyOps(sortedKeys.map(parseArtifactKey)));
      return new Map(answer.map((entry) => [artifactKey(entry.artifact_id), { operation: entry.operation, noOp: entry.no_op }]));
    },
    staleTime: 15_000,
    enabled: sortedKeys.length > 0,
    placeholderData: (previous) => previous,
  });
}

export function filesInOthersPrsQuery() {
  return queryOptions({
    queryKey: queryKeys.filesInOthersPrs(),
    queryFn: () => unwrapResult(commands.prFilesInOthersPrs()),
    staleTime: FIVE_SECONDS,
  });
}

// The memories main still names CLAUDE.md, by artifact key; none can be reverted yet.
export function legacyMemoriesQuery() {
  return queryOptions({
    queryKey: queryKeys.legacyMemoriesOnMain(),
    queryFn: async (): Promise<ArtifactKey[]> => (await unwrapResult(commands.prLegacyMemoriesOnMain())).map((id) => artifactKey(id)),
    staleTime: 15_000,
  });
}

export function upstreamByPathQuery(path: string) {
  return queryOptions({
    queryKey: queryKeys.upstreamByPath(path),
    queryFn: () => unwrapRepositoryContent(commands.loadUpstreamFileByPath(path)),
    staleTime: MINUTE,
  });
}

export function workingByPathQuery(path: string) {
  return queryOptions({
    queryKey: queryKeys.workingByPath(path),
    queryFn: () => unwrapResult(commands.readWorkingFileByPath(path)),
    staleTime: FIVE_SECONDS,
  });
}

export function branchByPathQuery(branch: string, path: string) {
  return queryOptions({
    queryKey: queryKeys.branchByPath(branch, path),
    queryFn: () => unwrapRepositoryContent(commands.loadBranchFileByPath(branch, path)),
    staleTime: MINUTE,
  });
}

export function skillFilesQuery(id: ArtifactIdDto) {
  const key: ArtifactKey = artifactKey(id);
  return queryOptions({
    queryKey: queryKeys.skillFiles(key),
    queryFn: () => unwrapResult(commands.skillPrFiles(id)),
    staleTime: FIVE_SECONDS,
  });
}
