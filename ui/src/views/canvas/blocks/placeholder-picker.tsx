// The list picker of placeholders: the declared inputs, the context values and the
// content slugs, each in its own section, keyed "<kind>.<name>".
import { Braces, FileText, TextCursorInput } from "lucide-react";
import type { ContextValues, ContextValueType } from "../../../blocks/body-block";
import { ListPicker, type ListPickerItem, type ListPickerSection } from "../../../components/pickers/list-picker";
import { useTranslator } from "../../../catalogue/use-translator";
import type { InputRow } from "../../../flow-inputs/input-row";

export type PlaceholderSectionKind = "input" | "context" | "content";

export interface PlaceholderPickerProps {
  title: string;
  sections: readonly PlaceholderSectionKind[];
  inputs?: readonly InputRow[];
  contextValues?: ContextValues;
  // Only the context values of these types, when given.
  contextTypes?: readonly ContextValueType[];
  contentSlugs?: readonly string[];
  emptyMessages?: Partial<Record<PlaceholderSectionKind | "noContextRef" | "noMatchingKind" | "noContextValues", string>>;
  onPick(item: { kind: PlaceholderSectionKind; name: string; atypical: boolean }): void;
  onClose(): void;
}

export function PlaceholderPicker({ title, sections, inputs = [], contextValues, contextTypes, contentSlugs = [], emptyMessages = {}, onPick, onClose }: PlaceholderPickerProps) {
  const t = useTranslator();
  const atypical = new Set<string>();
  const built: ListPickerSection[] = sections.map((kind) => {
    if (kind === "input") {
      const items: ListPickerItem[] = inputs.filter((input) => input.name !== "").map((input) => {
        if (input.type === "file") atypical.add(`input.${input.name}`);
        return { key: `input.${input.name}`, title: input.name, badge: input.type, icon: <TextCursorInput aria-hidden="true" /> };
      });
      return { label: t("blocks.sectionInputs"), items, emptyMessage: emptyMessages.input ?? t("blocks.pickerNoInputs") };
    }
    if (kind === "context") {
      const all = [...(contextValues ?? new Map()).entries()];
      const kept = contextTypes ? all.filter(([, value]) => contextTypes.includes(value.type)) : all;
      const items: ListPickerItem[] = kept.map(([key, value]) => {
        if (value.type !== "scalar" && value.type !== "list") atypical.add(`context.${key}`);
        return { key: `context.${key}`, title: key, badge: value.type, icon: <Braces aria-hidden="true" /> };
      });
      const emptyMessage = !contextValues
        ? (emptyMessages.noContextRef ?? t("blocks.pickerNoContextRef"))
        : all.length === 0
          ? (emptyMessages.noContextValues ?? t("blocks.pickerNoContextValues"))
          : (emptyMessages.noMatchingKind ?? t("blocks.pickerNoMatchingKind"));
      return { label: t("blocks.sectionContext"), items, emptyMessage };
    }
    const items: ListPickerItem[] = contentSlugs.map((slug) => ({ key: `content.${slug}`, title: slug, badge: t("blocks.kindContent"), icon: <FileText aria-hidden="true" /> }));
    return { label: t("blocks.sectionContentSlugs"), items, emptyMessage: emptyMessages.content ?? t("blocks.pickerNoContentSlugs") };
  });
  return (
    <ListPicker
      title={title}
      sections={built}
      current={null}
      onClose={onClose}
      onPick={(key) => {
        const dot = key.indexOf(".");
        onPick({ kind: key.slice(0, dot) as PlaceholderSectionKind, name: key.slice(dot + 1), atypical: atypical.has(key) });
      }}
    />
  );
}
