// The texts of the render's diagnostics; a missing field reads as empty, a missing limit as 0.
import type { DiagnosticDto } from "../../../bindings";
import type { TextKey } from "../../../catalogue/en";
import type { Translator } from "../../../catalogue/translate";

const KEYS: Record<DiagnosticDto["kind"], TextKey> = {
  broken_content_ref: "diag.brokenContentRef",
  broken_prompt_ref: "diag.brokenPromptRef",
  broken_input_ref: "diag.brokenInputRef",
  unresolved_input: "diag.unresolvedInput",
  unresolved_context_key: "diag.unresolvedContextKey",
  context_key_wrong_kind: "diag.contextKeyWrongKind",
  embedding_cycle: "diag.embeddingCycle",
  depth_exceeded: "diag.depthExceeded",
  embedded_content_empty: "diag.embeddedContentEmpty",
};

export function diagnosticText(diagnostic: Partial<DiagnosticDto> & Pick<DiagnosticDto, "kind">, t: Translator): string {
  return t(KEYS[diagnostic.kind], {
    slug: diagnostic.slug ?? "",
    input: diagnostic.input ?? "",
    key: diagnostic.key ?? "",
    found: diagnostic.found ?? "",
    path: (diagnostic.cycle_path ?? []).join(" → "),
    limit: diagnostic.limit ?? 0,
  });
}
