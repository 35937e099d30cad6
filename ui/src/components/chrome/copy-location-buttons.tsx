// Copying where an artifact lives on disk: its own file, and with it the files it brings
// along (a skill's assets, the artifacts a composition references). Nothing shows until
// the data folder's path is known.
import { useQuery } from "@tanstack/react-query";
import { FolderTree, MapPin } from "lucide-react";
import { absoluteLocation, artifactKey } from "../../artifacts/artifact-key";
import { commands, type ArtifactIdDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { unwrapResult } from "../../ipc/results";
import { queryKeys } from "../../query/keys";
import { syncTargetsQuery } from "../../query/sync-targets";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { CopyButton } from "./copy";

const SKILL_FILE = "/SKILL.md";

function hasClosure(id: ArtifactIdDto): boolean {
  return id.kind === "content" || id.kind === "prompt" || id.kind === "flow" || id.kind === "context";
}

function isGlobalContext(id: ArtifactIdDto): boolean {
  return id.kind === "context" && id.slug === "global";
}

// The locations of the files that go with `id`: [] while unknown, failed or none.
function useRelatedLocations(id: ArtifactIdDto, dataFolder: string | null): string[] {
  const key = artifactKey(id);
  const assets = useQuery({
    queryKey: queryKeys.skillAssets(key),
    queryFn: () => unwrapResult(commands.listSkillAssets(id)),
    enabled: dataFolder !== null && id.kind === "skill",
  });
  const closure = useQuery({
    queryKey: queryKeys.dependencyClosure(key),
    queryFn: () => unwrapResult(commands.dependencyClosure(id)),
    enabled: dataFolder !== null && hasClosure(id),
  });
  if (dataFolder === null) return [];
  if (id.kind === "skill") {
    const folder = absoluteLocation(dataFolder, id).slice(0, -SKILL_FILE.length);
    return (assets.data ?? []).map((asset) => `${folder}/${asset}`);
  }
  if (hasClosure(id)) return (closure.data ?? []).map((related) => absoluteLocation(dataFolder, related));
  return [];
}

// The global context lives in its sync target: its buttons copy the .claude folder and
// the files synced there. Without a target nothing shows.
function GlobalContextButtons({ variant }: { variant: "outline" | "ghost" }) {
  const t = useTranslator();
  const targets = useQuery(syncTargetsQuery("global")).data ?? [];
  const synced = useQuery({
    queryKey: queryKeys.syncedFiles("global"),
    queryFn: () => unwrapResult(commands.listSyncedFiles("global")),
  }).data ?? [];
  if (targets.length === 0) return null;
  return (
    <span className="vlx-copy-locations">
      <CopyButton
        text={targets[0].path}
        label={t("common.copyClaudeFolder")}
        icon={<MapPin aria-hidden="true" />}
        variant={variant}
        copy={{ message: t("common.locationCopied"), description: targets[0].path }}
      />
      {synced.length > 0 && (
        <CopyButton
          text={synced.join("\n")}
          label={t("common.copySyncedFiles")}
          icon={<FolderTree aria-hidden="true" />}
          variant={variant}
          copy={{ message: t.plural("count.locationsCopied", synced.length) }}
        />
      )}
    </span>
  );
}

export function CopyLocationButtons({ id, variant = "inline" }: { id: ArtifactIdDto; variant?: "toolbar" | "inline" }) {
  const t = useTranslator();
  const dataFolder = useDataFolderStatusStore((state) => state.path);
  const related = useRelatedLocations(id, dataFolder);
  const buttonVariant = variant === "toolbar" ? "outline" : "ghost";
  if (dataFolder === null) return null;
  if (isGlobalContext(id)) return <GlobalContextButtons variant={buttonVariant} />;
  const location = absoluteLocation(dataFolder, id);
  const all = [location, ...related];
  return (
    <span className="vlx-copy-locations">
      <CopyButton
        text={location}
        label={t("common.copyLocation")}
        icon={<MapPin aria-hidden="true" />}
        variant={buttonVariant}
        copy={{ message: t("common.locationCopied"), description: location }}
      />
      {related.length > 0 && (
        <CopyButton
          text={all.join("\n")}
          label={t("common.copyRelated")}
          icon={<FolderTree aria-hidden="true" />}
          variant={buttonVariant}
          copy={{ message: t.plural("count.locationsCopied", all.length) }}
        />
      )}
    </span>
  );
}
