// What a host gives the blocks editor: the blocks, what they may refer to, and a callback
// per edit. The host applies the list operations and keeps the history.
import type { ArtifactSummary } from "../../../bindings";
import type { BlockType, BodyBlock, ContextValues, VisibleWhen } from "../../../blocks/body-block";
import type { Namespace, TokenInsertion } from "../../../blocks/placeholder-text";
import type { InputRow } from "../../../flow-inputs/input-row";

export interface BlocksListProps {
  blocks: readonly BodyBlock[];
  // Undefined while the artifact list is loading.
  contentSummaries: readonly ArtifactSummary[] | undefined;
  promptSummaries: readonly ArtifactSummary[] | undefined;
  // The target pickers' context filter.
  contextFilter: string | null;
  brokenIndexes: ReadonlySet<number>;
  justAddedId: number | null;
  kinds?: readonly BlockType[];
  inputs?: readonly InputRow[];
  contextValues?: ContextValues;
  namespaces: readonly Namespace[];
  noBindingMessage?: string;
  readOnly?: boolean;
  onReorder(from: number, gap: number): void;
  onInsert(kind: BlockType, position: number): void;
  onMoveByOne(index: number, direction: 1 | -1): void;
  onDelete(index: number): void;
  onToggleLink(index: number): void;
  onUnchain(index: number): void;
  onEditText(index: number, content: string): void;
  onInsertToken?(index: number, insertion: TokenInsertion): void;
  onInlineContext(index: number, text: string): void;
  onSetTarget(index: number, slug: string): void;
  onSetInput(index: number, name: string): void;
  onDetach(index: number, text: string): void;
  onExpandList(index: number, slugs: string[]): void;
  onActivate(index: number): void;
  // Without it the block options are not offered.
  onToggleOptional?(index: number): void;
  onSetVisibleWhen?(index: number, rule: VisibleWhen | null): void;
}
