// A page for the browser tests only: the blocks editor over one prompt of the mounted
// clone, through the real transport. `#prompt=<slug>` names the prompt, `&context=<slug>`
// the context whose values its placeholders resolve against. The host applies the list
// operations itself, as the prompt editor does, and saves with `save`.
import { useMemo, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider, useQuery } from "@tanstack/react-query";
import { artifactKey } from "../src/artifacts/artifact-key";
import { commands } from "../src/bindings";
import type { BodyBlock } from "../src/blocks/body-block";
import { contextValuesOf } from "../src/blocks/context-values";
import * as ops from "../src/blocks/list-operations";
import { readPromptBody } from "../src/blocks/prompt-body";
import { writePromptFile } from "../src/blocks/prompt-file";
import { TooltipProvider } from "../src/components/ui/tooltip";
import { openEditorDocument, type EditorDocument } from "../src/frontmatter/front-matter";
import { installGate } from "../src/ipc/gate";
import { pickSeam } from "../src/ipc/pick-seam";
import { unwrapResult } from "../src/ipc/results";
import { installSeam } from "../src/ipc/seam";
import { artifactQuery } from "../src/query/artifact";
import { artifactsQuery } from "../src/query/artifacts";
import { createQueryClient } from "../src/query/client";
import { useLanguageStore } from "../src/catalogue/language-store";
import { BlocksList } from "../src/views/canvas/blocks/blocks-list";
import { newBlock } from "../src/views/canvas/structured/block-operations";
import "../src/styles/globals.css";

// The address carries the bridge token in its query and the page's own settings after "#".
const params = new URLSearchParams(window.location.hash.slice(1));
const PROMPT = params.get("prompt") ?? "";
const CONTEXT = params.get("context");

function Host() {
  const id = useMemo(() => ({ kind: "prompt" as const, slug: PROMPT }), []);
  const loaded = useQuery({ ...artifactQuery(artifactKey(id)), staleTime: Infinity });
  const summaries = useQuery(artifactsQuery()).data;
  const contents = useMemo(() => summaries?.filter((summary) => summary.kind === "content"), [summaries]);
  const prompts = useMemo(() => summaries?.filter((summary) => summary.kind === "prompt"), [summaries]);
  const context = useQuery({
    queryKey: ["harness-context", CONTEXT],
    queryFn: async () => contextValuesOf((await unwrapResult(commands.load({ kind: "context", slug: CONTEXT ?? "" }))).text),
    enabled: CONTEXT !== null,
  });
  const counter = useRef(1);
  const nextId = () => counter.current++;
  const [state, setState] = useState<{ document: EditorDocument; blocks: BodyBlock[]; mtime: number } | null>(null);
  const [justAdded, setJustAdded] = useState<number | null>(null);
  const [status, setStatus] = useState("");
  if (state === null && loaded.data) {
    const document = openEditorDocument(loaded.data.text);
    setState({ document, blocks: readPromptBody(document.body, nextId), mtime: loaded.data.mtimeMs });
  }
  if (state === null) return <p>{loaded.isError ? String(loaded.error) : "Loading…"}</p>;
  const change = (next: BodyBlock[]) => setState({ ...state, blocks: next });
  const blocks = state.blocks;
  const save = async () => {
    setStatus("saving");
    const outcome = await unwrapResult(commands.save(id, writePromptFile(state.document, blocks), state.mtime, null)).catch((error: unknown) => {
      setStatus(`failed: ${error instanceof Error ? error.message : JSON.stringify(error)}`);
      return null;
    });
    if (outcome === null) return;
    if (outcome.status === "saved") setState({ ...state, mtime: outcome.mtime_ms });
    setStatus(outcome.status === "parse_error" || outcome.status === "repo_missing" ? `${outcome.status}: ${outcome.message}` : outcome.status);
  };
  return (
    <main style={{ maxWidth: 760, margin: "0 auto", padding: 16 }}>
      <header style={{ display: "flex", gap: 12, alignItems: "center" }}>
        <button type="button" className="vlx-button" onClick={save}>Save</button>
        <output data-testid="save-status">{status}</output>
      </header>
      <BlocksList
        blocks={blocks}
        contentSummaries={contents}
        promptSummaries={prompts}
        contextFilter={null}
        brokenIndexes={new Set()}
        justAddedId={justAdded}
        contextValues={context.data}
        namespaces={["input", "context"]}
        onReorder={(from, gap) => change(ops.drop(blocks, from, gap))}
        onInsert={(kind, position) => {
          const block = newBlock(nextId(), kind, position, blocks);
          setJustAdded(block.id);
          change(ops.insert(blocks, position, block));
        }}
        onMoveByOne={(index, direction) => change(ops.moveByOne(blocks, index, direction))}
        onDelete={(index) => change(ops.deleteBlock(blocks, index))}
        onToggleLink={(index) => change(ops.toggleLink(blocks, index))}
        onUnchain={(index) => change(ops.unchain(blocks, index))}
        onEditText={(index, content) => change(blocks.map((block, at) => (at === index ? { ...block, content } : block)))}
        onInlineContext={(index, text) => change(blocks.map((block, at) => (at === index ? { ...block, content: text } : block)))}
        onSetTarget={(index, slug) => change(ops.setTarget(blocks, index, slug))}
        onSetInput={(index, name) => change(ops.setInput(blocks, index, name))}
        onDetach={(index, text) => change(ops.detach(blocks, index, text))}
        onExpandList={(index, slugs) => change(ops.expandList(blocks, index, slugs, nextId))}
        onActivate={() => undefined}
      />
    </main>
  );
}

const chosen = pickSeam();
installSeam(chosen);
installGate(chosen);
useLanguageStore.setState({ language: "en" });
createRoot(document.getElementById("root")!).render(
  <QueryClientProvider client={createQueryClient()}>
    <TooltipProvider>
      <Host />
    </TooltipProvider>
  </QueryClientProvider>,
);
