// A page-side problem, as the problems list shows it and the save gate counts it.
import type { DiagnosticDto } from "../bindings";
import type { BlockType, BodyBlock } from "../blocks/body-block";

export type ProblemTarget =
  | { kind: "meta"; field?: string }
  | { kind: "input"; id: number }
  | { kind: "block"; id: number; index: number; blockType: BlockType }
  | { kind: "body" };

export interface Problem {
  key: string;
  sev: "error" | "warning";
  code: string;
  target: ProblemTarget;
  data?: Record<string, string | number>;
  fix?: { kind: "declareInput"; name: string };
}

export function blockTarget(block: BodyBlock, index: number): ProblemTarget {
  return { kind: "block", id: block.id, index, blockType: block.type };
}

const RENDER_CODES: Partial<Record<DiagnosticDto["kind"], string>> = {
  embedding_cycle: "renderCycle",
  depth_exceeded: "renderDepth",
};

// The live preview's cycle and depth diagnostics as errors; the caller makes the detail
// text of each.
export function renderDiagnosticProblems(
  diagnostics: readonly DiagnosticDto[],
  blocks: readonly BodyBlock[],
  detailOf: (diagnostic: DiagnosticDto) => string,
): Problem[] {
  return diagnostics.flatMap((diagnostic, position) => {
    const code = RENDER_CODES[diagnostic.kind];
    if (!code) return [];
    const index = diagnostic.block_index;
    const block = index === null ? undefined : blocks[index];
    return [{
      key: `render-${diagnostic.kind}-${position}`,
      sev: "error" as const,
      code,
      target: block && index !== null ? blockTarget(block, index) : { kind: "body" as const },
      data: { detail: detailOf(diagnostic) },
    }];
  });
}
