// The flow's declared inputs, one card each: its name with the placeholder it makes, its
// type, the editor of its configuration, and where the body uses it.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { closestCenter, DndContext, DragOverlay, pointerWithin, useDraggable, useDroppable, type CollisionDetection, type DragEndEvent } from "@dnd-kit/core";
import { useQuery } from "@tanstack/react-query";
import { GripVertical, Plus, Trash2, X } from "lucide-react";
import type { ContextValues } from "../../../blocks/body-block";
import { useTranslator } from "../../../catalogue/use-translator";
import { Switch } from "../../../components/ui/switch";
import { useDragSensors } from "../../../components/ui/use-drag-sensors";
import type { InputConfig, InputRow, InputType } from "../../../flow-inputs/input-row";
import type { SourceMode } from "../../../flow-inputs/input-plans";
import { cleanInputName } from "../../../flow-inputs/input-plans";
import { xmlSourceSlug } from "../../../flow-inputs/source-status";
import { toggleScope } from "../../../flow-inputs/tag-tree";
import { xmlFilterSourceQuery } from "../../../query/flow-sources";
import type { FieldError, FlowFieldErrors } from "../../../validation/flow-validator";
import { KIND_COLOURS, KIND_ICONS } from "../blocks/block-kinds";
import { useSlide } from "../blocks/blocks-list";
import { PlaceholderPicker } from "../blocks/placeholder-picker";
import { INPUT_TYPE_ICONS, InputTypePicker, useInputTypeLabel } from "./input-types";
import { ContextValuePicker, SourcePicker } from "./source-pickers";
import { XmlTagTree } from "./xml-tag-tree";

export interface InputsListProps {
  rows: readonly InputRow[];
  fieldErrors: ReadonlyMap<number, FlowFieldErrors>;
  usageCounts: ReadonlyMap<number, number>;
  contextValues: ContextValues | undefined;
  contentSlugs: readonly string[];
  justAddedId: number | null;
  readOnly: boolean;
  onReorder(from: number, to: number): void;
  onChangeName(index: number, name: string): void;
  onChangeType(index: number, type: InputType): void;
  onChangeConfig(index: number, config: InputConfig): void;
  onChangeRequired(index: number, required: boolean): void;
  onSwitchMode(index: number, mode: SourceMode): void;
  onDelete(index: number): void;
  onLocateUsages(index: number): void;
}

function FieldMessage({ error }: { error: FieldError | undefined }) {
  if (!error) return null;
  return (
    <p className="vlx-field-error" data-tone={error.severity === "error" ? "destructive" : "warning"}>
      {error.message}
    </p>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return <p className="vlx-input-cfg-heading">{children}</p>;
}

// The default stays while it is still listed; else the first item, or none.
function keptDefault(items: readonly string[], current: string): string {
  return current !== "" && items.includes(current) ? current : (items[0] ?? "");
}

interface ChipsProps {
  items: readonly string[];
  current: string;
  broken?: (item: string) => boolean;
  disabled: boolean;
  onChange(items: string[], current: string): void;
}

function Chips({ items, current, broken, disabled, onChange }: ChipsProps) {
  const t = useTranslator();
  return (
    <span className="vlx-input-chips">
      {items.map((item) => (
        <span key={item} className="vlx-input-chip" data-default={item === current || undefined} data-broken={broken?.(item) || undefined}>
          <button type="button" className="vlx-input-chip-text" title={t("blocks.setAsDefault")} disabled={disabled} onClick={() => onChange([...items], item)}>
            {item}
          </button>
          {!disabled && (
            <button
              type="button"
              className="vlx-input-chip-remove"
              aria-label={t("blocks.remove", { item })}
              onClick={() => {
                const next = items.filter((each) => each !== item);
                onChange(next, keptDefault(next, current));
              }}
            >
              <X aria-hidden="true" />
            </button>
          )}
        </span>
      ))}
    </span>
  );
}

function ModeToggle({ mode, disabled, onSwitch }: { mode: SourceMode; disabled: boolean; onSwitch(mode: SourceMode): void }) {
  const t = useTranslator();
  const button = (value: SourceMode, label: string) => (
    <button type="button" className="vlx-button" data-variant={mode === value ? "secondary" : "ghost"} data-size="xs" aria-pressed={mode === value} disabled={disabled} onClick={() => mode !== value && onSwitch(value)}>
      {label}
    </button>
  );
  return (
    <span className="vlx-mode-toggle">
      {button("inline", t("blocks.modeInline"))}
      {button("context", t("blocks.modeFromContext"))}
    </span>
  );
}

interface EditorProps {
  row: InputRow;
  index: number;
  list: InputsListProps;
}

function AddOption({ options, disabled, onAdd }: { options: readonly string[]; disabled: boolean; onAdd(option: string): void }) {
  const t = useTranslator();
  const [text, setText] = useState("");
  const add = () => {
    const option = text.trim();
    if (option !== "" && !options.includes(option)) onAdd(option);
    setText("");
  };
  return (
    <span className="vlx-input-add">
      <input className="vlx-input" value={text} placeholder={t("blocks.addOption")} disabled={disabled} onChange={(event) => setText(event.target.value)} onKeyDown={(event) => event.key === "Enter" && (event.preventDefault(), add())} />
      <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("blocks.addOption")} disabled={disabled} onClick={add}>
        <Plus aria-hidden="true" />
      </button>
    </span>
  );
}

function XmlFilterEditor({ row, index, list, config }: EditorProps & { config: Extract<InputConfig, { type: "xml_filter" }> }) {
  const t = useTranslator();
  const slug = xmlSourceSlug(config.from, list.contextValues);
  const source = useQuery({ ...xmlFilterSourceQuery(slug ?? ""), enabled: slug !== null });
  const set = (change: Partial<typeof config>) => list.onChangeConfig(index, { ...config, ...change });
  const names = source.data?.tree.map((node) => node.name) ?? [];
  const exposed = source.data?.tree.filter((node) => config.scope.length === 0 || config.scope.includes(node.name)) ?? [];
  return (
    <>
      <Heading>{t("blocks.cfgFrom")}</Heading>
      <SourcePicker
        value={config.from}
        values={list.contextValues}
        types={["scalar", "slug-ref"]}
        noMatch={t("blocks.xmlNoScalarValues")}
        contentSlugs={list.contentSlugs}
        contentSet={new Set(list.contentSlugs)}
        disabled={list.readOnly}
        onChange={(from) => set({ from })}
      />
      {config.from.trim() === "" ? (
        <p className="vlx-muted">{t("blocks.xmlNoSource")}</p>
      ) : (
        <>
          <span className="vlx-status-chip" data-tone={source.isError || slug === null ? "destructive" : undefined}>
            {slug !== null && source.isPending ? t("blocks.xmlLoading") : source.isError || slug === null ? t("blocks.xmlNoTags") : t.plural("blocks.xmlTagsDetected", names.length)}
          </span>
          {names.length > 0 && (
            <>
              <Heading>{t("blocks.xmlScopeGroups")}</Heading>
              <span className="vlx-input-chips">
                {names.map((name) => (
                  <button key={name} type="button" className="vlx-tag-chip" aria-pressed={config.scope.length === 0 || config.scope.includes(name)} disabled={list.readOnly} onClick={() => set({ scope: toggleScope(names, config.scope, name) })}>
                    {`<${name}>`}
                  </button>
                ))}
              </span>
              <p className="vlx-muted">{t("blocks.xmlScopeHint")}</p>
            </>
          )}
          {source.data && (
            <>
              <Heading>{t("blocks.xmlPickTags")}</Heading>
              {exposed.length === 0 ? "—" : <XmlTagTree tree={exposed} value={config.default} disabled={list.readOnly} onChange={(paths) => set({ default: paths })} />}
            </>
          )}
        </>
      )}
    </>
  );
}

function SimpleContentEditor({ index, list, config }: EditorProps & { config: Extract<InputConfig, { type: "simple_content" }> }) {
  const t = useTranslator();
  const [adding, setAdding] = useState(false);
  const { source } = config;
  const slugs = source.kind === "inline" ? source.slugs : [];
  const known = new Set(list.contentSlugs);
  const setSlugs = (next: string[], current: string) => list.onChangeConfig(index, { ...config, source: { kind: "inline", slugs: next }, default: current });
  return (
    <>
      <Heading>
        {t("blocks.cfgFrom")} <ModeToggle mode={source.kind === "context" ? "context" : "inline"} disabled={list.readOnly} onSwitch={(mode) => list.onSwitchMode(index, mode)} />
      </Heading>
      {source.kind === "context" ? (
        <ContextValuePicker value={source.from} values={list.contextValues} types={["list-of-slug-ref"]} noMatch={t("blocks.noListOfSlugRefValues")} disabled={list.readOnly} onChange={(from) => list.onChangeConfig(index, { ...config, source: { kind: "context", from } })} />
      ) : (
        <>
          <Chips items={slugs} current={config.default} broken={(slug) => !known.has(slug)} disabled={list.readOnly} onChange={setSlugs} />
          <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" disabled={list.readOnly} onClick={() => setAdding(true)}>
            <Plus aria-hidden="true" /> {t("blocks.addContentSlug")}
          </button>
          {adding && (
            <PlaceholderPicker
              title={t("blocks.addContentSlugTitle")}
              sections={["content"]}
              contentSlugs={list.contentSlugs.filter((slug) => !slugs.includes(slug))}
              emptyMessages={{ content: t(list.contentSlugs.length === 0 ? "blocks.noContentArtifacts" : "blocks.allSlugsInList") }}
              onClose={() => setAdding(false)}
              onPick={(item) => {
                setAdding(false);
                const next = [...slugs, item.name];
                setSlugs(next, keptDefault(next, config.default));
              }}
            />
          )}
        </>
      )}
    </>
  );
}

function ConfigEditor({ row, index, list }: EditorProps) {
  const t = useTranslator();
  const { config } = row;
  const disabled = list.readOnly;
  switch (config.type) {
    case "text":
    case "long_text":
      return (
        <>
          <Heading>
            {t("blocks.cfgDefault")} · <span className="vlx-muted">{t("blocks.cfgOptional")}</span>
          </Heading>
          <textarea
            className="vlx-input vlx-mono vlx-autogrow"
            rows={Math.max(1, config.default.split("\n").length)}
            placeholder="—"
            value={config.default}
            disabled={disabled}
            aria-label={t("blocks.cfgDefault")}
            onChange={(event) => list.onChangeConfig(index, { type: config.type, default: event.target.value })}
          />
        </>
      );
    case "select": {
      const { source } = config;
      const options = source.kind === "inline" ? source.options : [];
      const setOptions = (next: string[], current: string) => list.onChangeConfig(index, { ...config, source: { kind: "inline", options: next }, default: current });
      return (
        <>
          <Heading>
            {t("blocks.cfgSource")} <ModeToggle mode={source.kind === "context" ? "context" : "inline"} disabled={disabled} onSwitch={(mode) => list.onSwitchMode(index, mode)} />
          </Heading>
          {source.kind === "context" ? (
            <ContextValuePicker value={source.from} values={list.contextValues} types={["list", "list-of-slug-ref"]} noMatch={t("blocks.noListValues")} disabled={disabled} onChange={(from) => list.onChangeConfig(index, { ...config, source: { kind: "context", from } })} />
          ) : (
            <>
              <Chips items={options} current={config.default} disabled={disabled} onChange={setOptions} />
              <AddOption options={options} disabled={disabled} onAdd={(option) => setOptions([...options, option], keptDefault([...options, option], config.default))} />
            </>
          )}
        </>
      );
    }
    case "file":
      return <p className="vlx-muted">{config.accept.length === 0 ? t("blocks.fileAnyType") : t("blocks.fileAccepts", { types: config.accept.join(", ") })}</p>;
    case "xml_filter":
      return <XmlFilterEditor row={row} index={index} list={list} config={config} />;
    case "simple_content":
      return <SimpleContentEditor row={row} index={index} list={list} config={config} />;
    case "boolean":
      return (
        <>
          <Heading>{t("blocks.cfgDefault")}</Heading>
          <span className="vlx-switch-row">
            <Switch checked={config.default} label={t("blocks.cfgDefault")} disabled={disabled} onCheckedChange={(on) => list.onChangeConfig(index, { type: "boolean", default: on })} />
            {t(config.default ? "canvas.pvOn" : "canvas.pvOff")}
          </span>
        </>
      );
  }
}

function InputCard({ row, index, list, dragged }: EditorProps & { dragged: boolean }) {
  const t = useTranslator();
  const drag = useDraggable({ id: `input-${row.id}`, data: { index }, disabled: list.readOnly });
  const drop = useDroppable({ id: `input-${row.id}`, data: { index }, disabled: list.readOnly });
  const typeLabel = useInputTypeLabel();
  const [choosing, setChoosing] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  const errors = list.fieldErrors.get(row.id) ?? {};
  const usages = list.usageCounts.get(row.id) ?? 0;
  const justAdded = list.justAddedId === row.id;
  const Icon = INPUT_TYPE_ICONS[row.type];
  useEffect(() => {
    if (justAdded) nameRef.current?.focus({ preventScroll: true });
  }, [justAdded]);
  return (
    <div ref={drop.setNodeRef} className="vlx-input-row" data-input-row-id={row.id} data-just-added={justAdded || undefined} data-drop-over={(drop.isOver && !dragged) || undefined} style={{ opacity: dragged ? 0.4 : undefined }}>
      <div className="vlx-input-row-header">
        {!list.readOnly && (
          <button
            type="button"
            ref={(node) => {
              drag.setNodeRef(node);
              drag.setActivatorNodeRef(node);
            }}
            className="vlx-block-handle"
            aria-label={t("blocks.dragToReorder")}
            title={t("blocks.dragToReorder")}
            {...drag.attributes}
            {...drag.listeners}
          >
            <GripVertical aria-hidden="true" />
          </button>
        )}
        <label className="vlx-input-name">
          <span className="vlx-input-label">{t("blocks.lblName")}</span>
          <input
            ref={nameRef}
            className="vlx-input vlx-mono"
            data-invalid={errors.name?.severity === "error" || undefined}
            value={row.name}
            placeholder={t("blocks.inputNamePlaceholder")}
            disabled={list.readOnly}
            onChange={(event) => list.onChangeName(index, cleanInputName(event.target.value))}
          />
          {errors.name ? <FieldMessage error={errors.name} /> : row.name !== "" && <code className="vlx-input-var" title={t("blocks.inputVarHint")}>{`{{input.${row.name}}}`}</code>}
        </label>
        <span className="vlx-input-type">
          <span className="vlx-input-label">{t("blocks.lblType")}</span>
          <button type="button" className="vlx-button" data-variant="outline" data-size="xs" disabled={list.readOnly} onClick={() => setChoosing(true)}>
            <Icon aria-hidden="true" /> {typeLabel(row.type)}
          </button>
        </span>
      </div>
      <div className="vlx-input-config">
        <ConfigEditor row={row} index={index} list={list} />
        <FieldMessage error={errors.options} />
        <FieldMessage error={errors.from} />
      </div>
      <div className="vlx-input-row-footer">
        <label className="vlx-check">
          <input id={`input-required-${row.id}`} type="checkbox" checked={row.required} disabled={list.readOnly} onChange={(event) => list.onChangeRequired(index, event.target.checked)} />
          {t("blocks.required")}
        </label>
        <span className="vlx-input-row-end">
          {usages === 0 ? (
            <span className="vlx-zone-badge" data-tone="warning">{t("blocks.unused")}</span>
          ) : (
            <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" title={t("blocks.locateUsage")} onClick={() => list.onLocateUsages(index)}>
              {t.plural("blocks.usedInBlocks", usages)}
            </button>
          )}
          {!list.readOnly && (
            <button type="button" className="vlx-button" data-variant="ghost" data-size="icon-xs" aria-label={t("blocks.deleteInput")} title={t("blocks.deleteInput")} onClick={() => list.onDelete(index)}>
              <Trash2 aria-hidden="true" />
            </button>
          )}
        </span>
      </div>
      {choosing && (
        <InputTypePicker
          current={row.type}
          onClose={() => setChoosing(false)}
          onPick={(type) => {
            setChoosing(false);
            if (type !== (row.type === "text" ? "long_text" : row.type)) list.onChangeType(index, type);
          }}
        />
      )}
    </div>
  );
}

const InputIcon = KIND_ICONS.input_ref;

// The row under the pointer; the keyboard, which has no pointer, takes the nearest.
const overRow: CollisionDetection = (args) => (args.pointerCoordinates ? pointerWithin(args) : closestCenter(args));

export function InputsList(props: InputsListProps) {
  const t = useTranslator();
  const [dragged, setDragged] = useState<number | null>(null);
  const container = useRef<HTMLDivElement>(null);
  const never = useRef(false);
  useSlide(container, props.rows.map((row) => row.id).join(","), never, "inputRowId");
  const sensors = useDragSensors();
  if (props.rows.length === 0) return <p className="vlx-muted vlx-inputs-empty">{t("blocks.noInputsDeclared")}</p>;
  const onDragEnd = (event: DragEndEvent) => {
    const from = event.active.data.current?.index as number | undefined;
    const to = event.over?.data.current?.index as number | undefined;
    setDragged(null);
    if (from !== undefined && to !== undefined && from !== to) props.onReorder(from, to);
  };
  const moving = dragged === null ? undefined : props.rows[dragged];
  return (
    <div className="vlx-inputs-list" ref={container}>
      <DndContext
        sensors={props.readOnly ? [] : sensors}
        collisionDetection={overRow}
        onDragStart={(event) => setDragged((event.active.data.current?.index as number | undefined) ?? null)}
        onDragEnd={onDragEnd}
        onDragCancel={() => setDragged(null)}
      >
        {props.rows.map((row, index) => (
          <InputCard key={row.id} row={row} index={index} list={props} dragged={dragged === index} />
        ))}
        <DragOverlay dropAnimation={null}>
          {moving && (
            <span className="vlx-drag-chip">
              <InputIcon aria-hidden="true" style={{ color: KIND_COLOURS.input_ref }} />
              {moving.name === "" ? t("blocks.inputNamePlaceholder") : moving.name}
            </span>
          )}
        </DragOverlay>
      </DndContext>
    </div>
  );
}
