// The seven diagrams of the guide topics, drawn from the current language's texts.
import type { ReactNode } from "react";
import {
  ArrowDownToLine, Blocks, CornerDownLeft, FilePlus, FolderGit2, GitMerge, GitPullRequestArrow, MessagesSquare, Pencil, Plug, RefreshCw, Save, type LucideIcon,
} from "lucide-react";
import type { ArtifactKindDto } from "../../bindings";
import { KIND_ICONS } from "../../artifacts/kind-icons";
import { useTranslator } from "../../catalogue/use-translator";
import { Arrow, Box, Chip, Note, Steps, TypeBox } from "./diagram-parts";
import { EXAMPLE_CLONE, EXAMPLE_CONTEXT, EXAMPLE_ORIGIN, EXAMPLE_WORKTREE } from "./example-repository";
import { DEPLOYABLE_KINDS, MEMORY_BODY_FILE, targetPaths, type DeployableKind } from "./target-paths";
import type { DiagramId } from "./topic-record";

function Panel({ icon: Icon, title, kinds }: { icon: LucideIcon; title: string; kinds: readonly ArtifactKindDto[] }) {
  return (
    <div className="vlx-diagram-panel">
      <h4>
        <Icon aria-hidden="true" />
        {title}
      </h4>
      {kinds.map((kind) => (
        <TypeBox key={kind} kind={kind} />
      ))}
    </div>
  );
}

function TypeMap() {
  const t = useTranslator();
  return (
    <div className="vlx-diagram-panels">
      <Panel icon={Blocks} title={t("learn.group.compose")} kinds={["content", "prompt", "flow", "context"]} />
      <Panel icon={Plug} title={t("learn.group.integrate")} kinds={DEPLOYABLE_KINDS} />
    </div>
  );
}

function FirstSteps() {
  const t = useTranslator();
  return (
    <Steps
      numbered
      steps={[
        { icon: FilePlus, label: t("learn.diagram.fsCreate"), note: t("learn.diagram.fsCreateNote") },
        { icon: Pencil, label: t("learn.diagram.fsEdit"), note: t("learn.diagram.fsEditNote") },
        { icon: Save, label: t("learn.diagram.fsSave"), note: t("learn.diagram.fsSaveNote") },
        { icon: GitPullRequestArrow, label: t("learn.diagram.fsPublish"), note: t("learn.diagram.fsPublishNote") },
      ]}
    />
  );
}

function ReferenceGraph() {
  const t = useTranslator();
  const rows: [ArtifactKindDto, string, string, ReactNode][] = [
    ["prompt", "content_ref", t("learn.diagram.refPromptContent"), <TypeBox kind="content" tone="muted" />],
    ["prompt", "{{context.X}}", t("learn.diagram.refPromptContext"), <TypeBox kind="context" tone="muted" />],
    ["flow", "context_ref", t("learn.diagram.refFlowContext"), <TypeBox kind="context" tone="muted" />],
    ["flow", "content_ref", t("learn.diagram.refFlowContent"), <TypeBox kind="content" tone="muted" />],
    ["flow", "{{input.X}}", t("learn.diagram.refFlowInput"), <Box icon={CornerDownLeft} label={t("learn.diagram.refOwnInput")} tone="muted" />],
    ["context", "slug-ref", t("learn.diagram.refContextSlug"), <TypeBox kind="content" tone="muted" />],
  ];
  return (
    <div className="vlx-diagram-rows" data-columns="5">
      {rows.map(([source, token, note, destination]) => (
        <div key={`${source} ${token}`} className="vlx-diagram-row">
          <TypeBox kind={source} />
          <Chip>{token}</Chip>
          <Arrow />
          <Note>{note}</Note>
          {destination}
        </div>
      ))}
    </div>
  );
}

function RepositoryCard({ folder, sub }: { folder: string; sub: string }) {
  const t = useTranslator();
  return (
    <div className="vlx-diagram-card">
      <Box icon={FolderGit2} label={folder} sub={sub} mono />
      <ul>
        {DEPLOYABLE_KINDS.map((kind) => {
          const Icon = KIND_ICONS[kind];
          return (
            <li key={kind}>
              <Icon aria-hidden="true" />
              {kind === "memory" ? (
                <span>
                  <code>{MEMORY_BODY_FILE}</code> {t("learn.diagram.intClaudeLink")}
                </span>
              ) : (
                <code>{targetPaths(kind).claudeRepository}</code>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function Integration() {
  const t = useTranslator();
  return (
    <div className="vlx-diagram-stack">
      <div className="vlx-diagram-row">
        <Box icon={KIND_ICONS.context} label={EXAMPLE_CONTEXT} sub={t("learn.diagram.intContextSub")} tone="accent" />
        <Arrow label={t("learn.diagram.intRegisters")} />
        <Box label={EXAMPLE_ORIGIN} sub={t("learn.diagram.intOriginSub")} mono tone="muted" />
      </div>
      <Arrow down label={t("learn.diagram.intDetects")} />
      <div className="vlx-diagram-cards">
        <RepositoryCard folder={EXAMPLE_CLONE} sub={t("learn.diagram.intClone")} />
        <RepositoryCard folder={EXAMPLE_WORKTREE} sub={t("learn.diagram.intWorktree")} />
      </div>
      <Note>{t("learn.diagram.intNotCopied")}</Note>
    </div>
  );
}

function PushRow({ source, icon, note, destination }: { source: string; icon?: LucideIcon; note: string; destination: string }) {
  return (
    <div className="vlx-diagram-row">
      <Box icon={icon} label={source} mono />
      <Chip>push</Chip>
      <Arrow />
      <Note>{note}</Note>
      <Box label={destination} mono tone="muted" />
    </div>
  );
}

function SyncFlow() {
  const t = useTranslator();
  return <PushRow source="VelData" icon={FolderGit2} note={t("learn.diagram.syncPushNote")} destination="<target>/.claude/" />;
}

const CODEX_ORDER: readonly DeployableKind[] = ["memory", "skill", "agent", "command"];

function CodexFlow() {
  const t = useTranslator();
  return (
    <div className="vlx-diagram-stack">
      <PushRow source="data/" note={t("learn.diagram.codexPushNote")} destination="<target>/" />
      <div className="vlx-diagram-rows" data-columns="3">
        {CODEX_ORDER.map((kind) => {
          const path = targetPaths(kind).codexRepository;
          return (
            <div key={kind} className="vlx-diagram-row">
              <TypeBox kind={kind} />
              <Arrow />
              {path === null ? <Note>{t("learn.diagram.codexNoCommands")}</Note> : <Chip>{path}</Chip>}
            </div>
          );
        })}
      </div>
      <Note>{t("learn.diagram.codexNoReturn")}</Note>
    </div>
  );
}

function PrCycle() {
  const t = useTranslator();
  return (
    <div className="vlx-diagram-stack">
      <Steps
        steps={[
          { icon: Pencil, label: t("learn.diagram.prEdit"), note: t("learn.diagram.prEditNote") },
          { icon: GitPullRequestArrow, label: t("learn.diagram.prCreate"), note: t("learn.diagram.prCreateNote") },
          { icon: MessagesSquare, label: t("learn.diagram.prReview"), note: t("learn.diagram.prReviewNote") },
          { icon: GitMerge, label: t("learn.diagram.prMerge"), note: t("learn.diagram.prMergeNote") },
          { icon: ArrowDownToLine, label: t("learn.diagram.prPull"), note: t("learn.diagram.prPullNote") },
        ]}
      />
      <div className="vlx-diagram-loop">
        <RefreshCw aria-hidden="true" />
        {t("learn.diagram.loop")}
      </div>
    </div>
  );
}

const DIAGRAMS: Record<DiagramId, () => ReactNode> = {
  "type-map": TypeMap,
  "first-steps": FirstSteps,
  "reference-graph": ReferenceGraph,
  integration: Integration,
  "sync-flow": SyncFlow,
  "codex-flow": CodexFlow,
  "pr-cycle": PrCycle,
};

export function Diagram({ id }: { id: DiagramId }) {
  const Drawing = DIAGRAMS[id];
  return (
    <div className="vlx-diagram" data-diagram={id}>
      <Drawing />
    </div>
  );
}
