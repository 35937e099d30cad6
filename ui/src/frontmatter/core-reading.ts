// The core's reading of an artifact text's front matter, asked once typing pauses: the
// page shows the core's refusal, with the file line and key it names, before a save.
import { useMemo, useRef } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { commands, type ArtifactIdDto, type FrontMatterReadingDto } from "../bindings";
import { artifactKey } from "../artifacts/artifact-key";
import type { Translator } from "../catalogue/translate";
import { unwrapResult } from "../ipc/results";
import type { Problem } from "../validation/problems";

export interface CoreReading {
  text: string;
  reading: FrontMatterReadingDto;
}

// One reading per text, shared by the page's view of it and the save that waits for it.
export function coreReadingQuery(id: ArtifactIdDto, text: string) {
  return {
    queryKey: ["front-matter-reading", artifactKey(id), text],
    queryFn: async (): Promise<CoreReading> => ({ text, reading: await unwrapResult(commands.readFrontMatter(id, text)) }),
    staleTime: Infinity,
    // A pure reading: asking again gives the same answer.
    retry: false,
    gcTime: 60_000,
  } as const;
}

// Null until the first answer; a later text keeps the last answer until its own comes,
// and callers compare its `text` with theirs.
export function useCoreReading(id: ArtifactIdDto, text: string): CoreReading | null {
  const query = useQuery({ ...coreReadingQuery(id, text), placeholderData: (previous: CoreReading | undefined) => previous });
  return query.data ?? null;
}

// The core's word on a text as a save needs it: whether its reading, once there, refuses
// the text, and a wait for that reading (one that fails leaves the verdict to the save).
export function useCoreVerdict(id: ArtifactIdDto) {
  const client = useQueryClient();
  const idRef = useRef(id);
  idRef.current = id;
  return useMemo(
    () => ({
      refuses(text: string): boolean {
        const read = client.getQueryData<CoreReading>(coreReadingQuery(idRef.current, text).queryKey);
        return read !== undefined && coreRefuses(read.reading);
      },
      settle: (text: string): Promise<void> => client.fetchQuery(coreReadingQuery(idRef.current, text)).then(
        () => undefined,
        () => undefined,
      ),
    }),
    [client],
  );
}

// Whether a save of the text would fail: a required key left out is no refusal here, each
// field saying so itself.
export function coreRefuses(reading: FrontMatterReadingDto): boolean {
  return reading.refusal !== null && !reading.refusal.message.includes("missing field `");
}

// Whether the core's last reading refuses the text it read. The page shows that reading
// until the one of a later text comes, so a pause in typing never hides a refusal; a save
// waits for the reading of the very text it saves.
export function readingRefuses(read: CoreReading | null): boolean {
  return read !== null && coreRefuses(read.reading);
}

const YAML_PREFIX = "YAML error: ";

// The core's refusal as the page words it: null when the core reads the text, or when
// only a required key is missing (each field says so itself).
export function coreRefusalText(reading: FrontMatterReadingDto, t: Translator): string | null {
  const refusal = reading.refusal;
  if (!refusal || !coreRefuses(reading)) return null;
  const error = refusal.message.startsWith(YAML_PREFIX) ? refusal.message.slice(YAML_PREFIX.length) : refusal.message;
  if (refusal.line === null) return error;
  if (refusal.key === null) return t("validation.frontmatterAtLine", { error, line: refusal.line });
  return t("validation.frontmatterAtKey", { error, key: refusal.key, line: refusal.line });
}

const refusedProblem = (key: string, detail: string | null): Problem[] =>
  detail === null ? [] : [{ key, sev: "error", code: "frontmatterRefused", target: { kind: "meta" }, data: { detail } }];

// The core's refusal as the problems list shows it, or none.
export function coreProblems(read: CoreReading | null, t: Translator): Problem[] {
  return refusedProblem("frontmatterRefused", read === null ? null : coreRefusalText(read.reading, t));
}

// The core's refusal to write an edit, in its words, or none.
export const writeProblems = (refusal: string | null): Problem[] => refusedProblem("frontmatterWriteRefused", refusal);
