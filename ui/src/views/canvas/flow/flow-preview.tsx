// The flow's preview: the declared inputs with an editor for a test value of each, and
// what the flow renders to with those values.
import { memo, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { TriangleAlert, X } from "lucide-react";
import type { ArtifactSummary, InputValueDto, RenderOutputDto } from "../../../bindings";
import type { ContextValues } from "../../../blocks/body-block";
import { useTranslator } from "../../../catalogue/use-translator";
import { Switch } from "../../../components/ui/switch";
import { useFoldState } from "../../../folding/use-fold-state";
import type { InputRow } from "../../../flow-inputs/input-row";
import { xmlSourceSlug } from "../../../flow-inputs/source-status";
import { contextList, resolvedDefault, selectOptions } from "../../../flow-inputs/test-values";
import { MarkdownPreview } from "../../../preview/markdown-preview";
import { simpleContentBodyQuery, xmlFilterSourceQuery, xmlFilterValueQuery } from "../../../query/flow-sources";
import type { TestValues } from "../../../query/flow-render";
import { useFlowPreviewSplitStore } from "../../../stores/preference-stores";
import { FoldAllToggle, useAdvancedMode } from "../document-editor";
import { useQuiet } from "../quiet-text";
import { RawOutputView, useRawFoldState } from "../render/raw-output-view";
import { EditorZone } from "../structured/editor-zone";
import { ZoneSplit } from "../structured/zone-split";
import { useInputTypeLabel } from "./input-types";
import type { PathsChange } from "./xml-tag-tree";
import { XmlTagTree } from "./xml-tag-tree";

export const PREVIEW_SPLIT_BOUNDS = [0.15, 0.8] as const;

export interface FlowPreviewProps {
  rows: readonly InputRow[];
  values: TestValues;
  hidden: ReadonlySet<string>;
  missing: readonly string[];
  contextValues: ContextValues | undefined;
  contents: readonly ArtifactSummary[] | undefined;
  xmlPaths: Readonly<Record<string, readonly string[]>>;
  result: RenderOutputDto | undefined;
  loading: boolean;
  onChangeValue(name: string, value: InputValueDto | undefined): void;
  onChangeXmlPaths(name: string, paths: string[], change: PathsChange): void;
  onEmitValue(name: string, value: InputValueDto): void;
  onLocateBlock(index: number): void;
}

interface EditorProps {
  row: InputRow;
  value: InputValueDto | undefined;
  preview: FlowPreviewProps;
}

const textOf = (value: InputValueDto | undefined) => (value && typeof value.value === "string" ? value.value : "");

function Stale({ value, options }: { value: string; options: readonly string[] }) {
  const t = useTranslator();
  if (value === "" || options.includes(value)) return null;
  return <option value={value} disabled>{t("canvas.pvStaleOption", { value })}</option>;
}

function StaleHint({ value, options }: { value: string; options: readonly string[] }) {
  const t = useTranslator();
  if (value === "" || options.includes(value)) return null;
  return <p className="vlx-field-error" data-tone="destructive">{t("canvas.pvStaleHint")}</p>;
}

function SelectValue({ row, value, preview }: EditorProps) {
  const t = useTranslator();
  const options = selectOptions(row, preview.contextValues);
  const current = textOf(value);
  const config = row.config.type === "select" ? row.config : null;
  const resolved = config ? resolvedDefault(config.default, preview.contextValues, "empty") : "";
  const preferred = options.includes(resolved) ? resolved : options[0];
  const { onEmitValue } = preview;
  useEffect(() => {
    if (row.required && current === "" && preferred !== undefined) onEmitValue(row.name, { kind: "text", value: preferred });
  }, [row.required, row.name, current, preferred, onEmitValue]);
  const stale = current !== "" && !options.includes(current);
  return (
    <>
      <select className="vlx-input" data-invalid={stale || undefined} value={current} aria-label={row.name} onChange={(event) => preview.onChangeValue(row.name, { kind: "text", value: event.target.value })}>
        {!row.required && <option value="">{t("canvas.pvPick")}</option>}
        <Stale value={current} options={options} />
        {options.map((option) => (
          <option key={option} value={option}>{option}</option>
        ))}
      </select>
      <StaleHint value={current} options={options} />
    </>
  );
}

function FileValue({ row, value, preview }: EditorProps) {
  const t = useTranslator();
  const picker = useRef<HTMLInputElement>(null);
  const [name, setName] = useState<string | null>(null);
  const text = value?.kind === "file" ? value.value : null;
  return (
    <span className="vlx-pv-file">
      <input
        ref={picker}
        type="file"
        accept=".md,.txt"
        hidden
        onChange={async (event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (!file) return;
          setName(file.name);
          preview.onChangeValue(row.name, { kind: "file", value: await file.text() });
        }}
      />
      <button type="button" className="vlx-button" data-variant="outline" data-size="xs" onClick={() => picker.current?.click()}>
        {t("canvas.pvPickFile")}
      </button>
      {text === null ? (
        <span className="vlx-muted">{t("canvas.pvNoFile")}</span>
      ) : (
        <>
          <span className="vlx-muted">{t.plural("canvas.pvFileMeta", [...text].length, { name: name ?? row.name })}</span>
          <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("canvas.clearFile")} title={t("canvas.clearFile")} onClick={() => (setName(null), preview.onChangeValue(row.name, undefined))}>
            <X aria-hidden="true" />
          </button>
        </>
      )}
    </span>
  );
}

function XmlValue({ row, value, preview }: EditorProps) {
  const t = useTranslator();
  const config = row.config.type === "xml_filter" ? row.config : null;
  const slug = config ? xmlSourceSlug(config.from, preview.contextValues) : null;
  const source = useQuery({ ...xmlFilterSourceQuery(slug ?? ""), enabled: slug !== null });
  const scope = config?.scope ?? [];
  const tree = useMemo(() => (source.data?.tree ?? []).filter((node) => scope.length === 0 || scope.includes(node.name)), [source.data, scope]);
  const paths = preview.xmlPaths[row.name] ?? config?.default ?? [];
  const quietPaths = useQuiet(paths);
  const limited = useMemo(() => (scope.length === 0 ? quietPaths : quietPaths.filter((path) => scope.includes(path.split(".")[0]))), [quietPaths, scope]);
  const body = source.data?.body;
  const filtered = useQuery({ ...xmlFilterValueQuery(slug ?? "", body ?? "", limited), enabled: slug !== null && body !== undefined });
  const answer = filtered.data?.text;
  const current = value?.kind === "xml" ? value.value : undefined;
  const { onEmitValue } = preview;
  useEffect(() => {
    if (answer === undefined || answer === current || (answer === "" && current === undefined)) return;
    onEmitValue(row.name, { kind: "xml", value: answer });
  }, [answer, current, row.name, onEmitValue]);
  if (slug === null) return <p className="vlx-muted">{t("canvas.pvNoXmlSource")}</p>;
  if (source.isPending) return <p className="vlx-muted">{t("blocks.xmlLoading")}</p>;
  if (source.isError || tree.length === 0) return <p className="vlx-field-error" data-tone="destructive">{t("canvas.pvNoXmlTags")}</p>;
  return (
    <div className="vlx-pv-xml" data-empty={current === undefined || current === "" || undefined}>
      <p className="vlx-muted">{t("canvas.pvSource", { slug })}</p>
      <XmlTagTree tree={tree} value={paths} onChange={(next, change) => preview.onChangeXmlPaths(row.name, next, change)} />
    </div>
  );
}

function SimpleContentValue({ row, value, preview }: EditorProps) {
  const t = useTranslator();
  const config = row.config.type === "simple_content" ? row.config : null;
  const candidates = !config
    ? []
    : config.source.kind === "inline"
      ? config.source.slugs
      : config.source.kind === "context"
        ? (contextList(config.source.from, preview.contextValues, ["list-of-slug-ref"]) ?? [])
        : [];
  const resolved = config ? resolvedDefault(config.default, preview.contextValues, "empty") : "";
  const chosen = (): string => (candidates.includes(resolved) ? resolved : row.required ? (candidates[0] ?? "") : "");
  const [selected, setSelected] = useState(chosen);
  // Whether the editor picked the slug itself, so its body is no change of the user's.
  const automatic = useRef(true);
  useEffect(() => {
    if (row.required && selected === "" && candidates.length > 0) {
      automatic.current = true;
      setSelected(chosen());
    }
  });
  const body = useQuery({ ...simpleContentBodyQuery(selected), enabled: selected !== "" });
  const current = value?.kind === "content" ? value.value : "";
  const { onChangeValue, onEmitValue } = preview;
  useEffect(() => {
    if (selected === "" && current !== "") onChangeValue(row.name, { kind: "content", value: "" });
    else if (selected !== "" && body.data !== undefined && body.data !== "" && body.data !== current) {
      (automatic.current ? onEmitValue : onChangeValue)(row.name, { kind: "content", value: body.data });
    }
  }, [selected, body.data, current, row.name, onChangeValue, onEmitValue]);
  if (candidates.length === 0) return <p className="vlx-muted">{t("canvas.pvNoCandidates")}</p>;
  const titles = new Map((preview.contents ?? []).map((content) => [content.slug, content.title]));
  return (
    <>
      <select
        className="vlx-input"
        value={selected}
        aria-label={row.name}
        onChange={(event) => {
          automatic.current = false;
          setSelected(event.target.value);
        }}
      >
        {!row.required && <option value="">{t("canvas.pvPick")}</option>}
        <Stale value={selected} options={candidates} />
        {candidates.map((slug) => (
          <option key={slug} value={slug}>{titles.get(slug) ? `${titles.get(slug)} (${slug})` : slug}</option>
        ))}
      </select>
      <StaleHint value={selected} options={candidates} />
      {selected !== "" && body.isPending && <p className="vlx-muted">{t("canvas.pvLoadingBody")}</p>}
      {body.isError && <p className="vlx-field-error" data-tone="destructive">{t("canvas.pvLoadFailed")}</p>}
    </>
  );
}

function ValueEditor({ row, value, preview }: EditorProps) {
  const t = useTranslator();
  switch (row.config.type) {
    case "text":
    case "long_text":
      return (
        <textarea
          className="vlx-input vlx-mono vlx-autogrow"
          aria-label={row.name}
          rows={Math.max(1, textOf(value).split("\n").length)}
          placeholder={row.config.default}
          value={textOf(value)}
          onChange={(event) => preview.onChangeValue(row.name, { kind: "text", value: event.target.value })}
        />
      );
    case "select":
      return <SelectValue row={row} value={value} preview={preview} />;
    case "file":
      return <FileValue row={row} value={value} preview={preview} />;
    case "boolean": {
      const on = value?.kind === "bool" ? value.value : row.config.default;
      return (
        <span className="vlx-switch-row">
          <Switch checked={on} label={row.name} onCheckedChange={(next) => preview.onChangeValue(row.name, { kind: "bool", value: next })} />
          {t(on ? "canvas.pvOn" : "canvas.pvOff")}
        </span>
      );
    }
    case "xml_filter":
      return <XmlValue row={row} value={value} preview={preview} />;
    case "simple_content":
      return <SimpleContentValue row={row} value={value} preview={preview} />;
  }
}

function InputsZoneBody({ preview }: { preview: FlowPreviewProps }) {
  const t = useTranslator();
  const typeLabel = useInputTypeLabel();
  if (preview.rows.length === 0) return <p className="vlx-muted">{t("canvas.pvNoInputs")}</p>;
  const shown = preview.rows.filter((row) => row.name !== "" && !preview.hidden.has(row.name));
  return (
    <div className="vlx-pv-inputs">
      {shown.map((row) => (
        <div key={row.id} className="vlx-pv-input" data-xname={row.name}>
          <p className="vlx-pv-input-header">
            <code>{row.name}</code> <span className="vlx-muted">[{typeLabel(row.type)}]</span>
            {row.required && <span data-tone="destructive"> *</span>}
            {preview.missing.includes(row.name) && (
              <span className="vlx-pv-no-value" data-tone="warning">
                <TriangleAlert aria-hidden="true" /> {t("canvas.pvNoValue")}
              </span>
            )}
          </p>
          <ValueEditor row={row} value={preview.values[row.name]} preview={preview} />
        </div>
      ))}
    </div>
  );
}

// Drawn again only when what it shows changes: typing into the body changes none of it
// until the render answers.
export const FlowPreview = memo(function FlowPreview(props: FlowPreviewProps) {
  const t = useTranslator();
  const [inputsOpen, setInputsOpen] = useState(true);
  const [outputOpen, setOutputOpen] = useState(true);
  const ratio = useFlowPreviewSplitStore((state) => state.ratio);
  const container = useRef<HTMLDivElement>(null);
  const advanced = useAdvancedMode();
  const text = props.result?.text ?? "";
  const markdown = !advanced && text !== "";
  const markdownFold = useFoldState(text);
  const rawFold = useRawFoldState(text);
  const shownCount = props.rows.filter((row) => row.name !== "" && !props.hidden.has(row.name)).length;
  const both = inputsOpen && outputOpen;
  let output: ReactNode;
  if (markdown) output = <MarkdownPreview markdown={text} foldState={markdownFold} enriched />;
  else output = <RawOutputView result={props.result} loading={props.loading} error={null} onLocateBlock={props.onLocateBlock} fold={rawFold} />;
  return (
    <div className="vlx-structured-editor" ref={container}>
      <EditorZone title={t("canvas.pvInputs")} count={shownCount} errors={0} warnings={0} open={inputsOpen} onToggle={() => setInputsOpen((open) => !open)} grow={both ? ratio : 1}>
        <InputsZoneBody preview={props} />
      </EditorZone>
      {both && <ZoneSplit container={container} ratio={ratio} bounds={PREVIEW_SPLIT_BOUNDS} onRatio={(next) => useFlowPreviewSplitStore.getState().setRatio(next)} />}
      <EditorZone
        title={t("canvas.pvOutput")}
        count={t.plural("canvas.pvChars", [...text].length)}
        errors={0}
        warnings={0}
        open={outputOpen}
        onToggle={() => setOutputOpen((open) => !open)}
        grow={both ? 1 - ratio : 1}
        actions={<FoldAllToggle fold={markdown ? markdownFold : rawFold} />}
      >
        {output}
      </EditorZone>
    </div>
  );
});
