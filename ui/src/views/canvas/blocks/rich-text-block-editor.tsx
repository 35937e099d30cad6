// The body of a text block: a text area over a mirror that colours its placeholders, the
// placeholder suggestions under the caret, the insert buttons and the context inlining.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { toast } from "sonner";
import { Braces, ChevronDown, Plus, TextCursorInput } from "lucide-react";
import type { ContextValues } from "../../../blocks/body-block";
import { inlineContext } from "../../../blocks/list-operations";
import {
  autocompleteTrigger, insertPlaceholder, matchingSuggestions, placeholderAt, placeholderSpans, placeholderTone,
  type Namespace, type Suggestion, type TokenInsertion, type Trigger,
} from "../../../blocks/placeholder-text";
import { useTranslator } from "../../../catalogue/use-translator";
import { ownsBlockKey, undoWithFeedback } from "../../../stores/undo";
import { Tooltip } from "../../../components/ui/tooltip";
import type { InputRow } from "../../../flow-inputs/input-row";
import { caretLine, lineInView, suggestionsPlacement, SUGGESTIONS_MAX_HEIGHT, SUGGESTIONS_WIDTH } from "./caret-position";
import { PlaceholderPicker } from "./placeholder-picker";

// The text areas sized in one commit, sized together: one at a time, each would make the
// browser lay the page out again, and a body of hundreds of blocks opened in seconds.
const unsized = new Set<HTMLTextAreaElement>();
// The text each area was last sized for.
const sizedFor = new WeakMap<HTMLTextAreaElement, string>();

// Where the engine sizes a text area to its text (`field-sizing` in blocks.css), nothing
// here measures: measuring each slice of a long body as it is drawn laid the page out
// every time. Other engines get the measured height below.
export function sizedByEngine(): boolean {
  return typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("field-sizing", "content");
}

function fitToText(element: HTMLTextAreaElement): void {
  if (sizedByEngine()) return;
  if (unsized.size === 0) queueMicrotask(sizeAll);
  unsized.add(element);
}

// Whether `after` is `before` with text inserted and none removed: such a text takes no
// fewer lines, so its area only ever grows.
function onlyInserted(before: string, after: string): boolean {
  if (after.length < before.length) return false;
  let head = 0;
  while (head < before.length && before[head] === after[head]) head += 1;
  let tail = 0;
  while (tail < before.length - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail += 1;
  return head + tail === before.length;
}

function sizeAll(): void {
  const areas = [...unsized].filter((element) => element.isConnected);
  unsized.clear();
  const growing = areas.filter((element) => {
    const before = sizedFor.get(element);
    return before !== undefined && onlyInserted(before, element.value);
  });
  // A keystroke that adds text: its height is read as it stands, one layout of the page
  // where folding the area first would take three.
  const grown = growing.map((element) => {
    const scroller = element.closest<HTMLElement>("[data-zone-scroll]");
    const borders = element.offsetHeight - element.clientHeight;
    return { element, scroller, kept: scroller?.scrollTop, height: element.scrollHeight > element.clientHeight ? `${element.scrollHeight + borders}px` : null };
  });
  for (const { element, height } of grown) if (height !== null) element.style.height = height;
  for (const { element, scroller, kept, height } of grown) {
    sizedFor.set(element, element.value);
    if (height !== null) keepCaretInView(element, scroller, kept);
  }
  const folding = areas.filter((element) => !growing.includes(element));
  if (folding.length === 0) return;
  // Every read, then every write, then every read, then every write.
  const before = folding.map((element) => {
    const scroller = element.closest<HTMLElement>("[data-zone-scroll]");
    return { scroller, kept: scroller?.scrollTop, borders: element.offsetHeight - element.clientHeight, height: element.style.height };
  });
  for (const element of folding) element.style.height = "auto";
  const heights = folding.map((element, index) => `${element.scrollHeight + before[index].borders}px`);
  folding.forEach((element, index) => (element.style.height = heights[index]));
  folding.forEach((element, index) => {
    const { scroller, kept, height } = before[index];
    sizedFor.set(element, element.value);
    if (element.style.height !== height) keepCaretInView(element, scroller, kept);
  });
}

// The zone keeps its place, moved just enough to keep the caret's line in view.
function keepCaretInView(element: HTMLTextAreaElement, scroller: HTMLElement | null, kept: number | undefined): void {
  if (!scroller || kept === undefined || document.activeElement !== element) return;
  scroller.scrollTop = kept;
  const line = caretLine(element, element.selectionEnd);
  const box = scroller.getBoundingClientRect();
  if (line.bottom > box.bottom) scroller.scrollTop += line.bottom - box.bottom;
  else if (line.top < box.top) scroller.scrollTop -= box.top - line.top;
}

export interface RichTextBlockEditorProps {
  // Set where the host keeps the page's undo history.
  blockId?: number;
  content: string;
  inputs: readonly InputRow[];
  contextValues?: ContextValues;
  namespaces: readonly Namespace[];
  noBindingMessage?: string;
  readOnly: boolean;
  autoFocus: boolean;
  onEditText(content: string): void;
  onInsertToken?(insertion: TokenInsertion): void;
  onInlineContext?(text: string): void;
}

interface Open {
  trigger: Trigger;
  placement: ReturnType<typeof suggestionsPlacement>;
}

function Mirror({ text, tone }: { text: string; tone(namespace: Namespace, name: string): string }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const span of placeholderSpans(text)) {
    if (span.start > at) parts.push(text.slice(at, span.start));
    parts.push(
      <span key={span.start} className="vlx-ph" data-tone={tone(span.namespace, span.name)}>
        {text.slice(span.start, span.end)}
      </span>,
    );
    at = span.end;
  }
  // An empty text or a final line break still takes a line, as in the text area.
  const rest = text.slice(at);
  parts.push(text === "" || text.endsWith("\n") ? `${rest} ` : rest);
  return <>{parts}</>;
}

export function RichTextBlockEditor({ blockId, content, inputs, contextValues, namespaces, noBindingMessage, readOnly, autoFocus, onEditText, onInsertToken, onInlineContext }: RichTextBlockEditorProps) {
  const t = useTranslator();
  const area = useRef<HTMLTextAreaElement | null>(null);
  const mirror = useRef<HTMLDivElement | null>(null);
  const composing = useRef(false);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [open, setOpen] = useState<Open | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [picker, setPicker] = useState<Namespace | null>(null);
  const [inlineOpen, setInlineOpen] = useState(false);

  const named = useMemo(() => inputs.filter((input) => input.name !== ""), [inputs]);
  const inputNames = useMemo(() => new Set(named.map((input) => input.name)), [named]);
  const tone = (namespace: Namespace, name: string) => placeholderTone({ namespace, name }, { namespaces, inputNames, values: contextValues });
  const suggestions = useMemo<Suggestion[]>(() => [
    ...(namespaces.includes("input") ? named.map((input) => ({ namespace: "input" as const, name: input.name, type: input.type })) : []),
    ...(namespaces.includes("context") && contextValues ? [...contextValues].map(([name, value]) => ({ namespace: "context" as const, name, type: value.type })) : []),
  ], [namespaces, named, contextValues]);
  const matches = useMemo(() => (open ? matchingSuggestions(suggestions, open.trigger.query) : []), [open, suggestions]);
  const inlined = useMemo(() => inlineContext(content, contextValues), [content, contextValues]);
  const hasContextPlaceholder = useMemo(() => placeholderSpans(content).some((span) => span.namespace === "context"), [content]);

  const query = open?.trigger.query;
  useEffect(() => setHighlight(0), [query]);

  useLayoutEffect(() => {
    const element = area.current;
    if (element) fitToText(element);
  }, [content]);

  useEffect(() => {
    if (autoFocus) area.current?.focus();
  }, [autoFocus]);

  const recompute = () => {
    const element = area.current;
    if (!element || composing.current || readOnly || document.activeElement !== element) {
      setOpen(null);
      return;
    }
    const trigger = element.selectionStart === element.selectionEnd ? autocompleteTrigger(element.value, element.selectionStart) : null;
    if (!trigger) {
      setOpen(null);
      return;
    }
    const line = caretLine(element, element.selectionStart);
    if (!lineInView(element, line)) {
      setOpen(null);
      return;
    }
    setOpen({ trigger, placement: suggestionsPlacement(line, window.innerWidth, window.innerHeight) });
  };

  useEffect(() => {
    if (!open) return;
    const follow = () => recompute();
    window.addEventListener("scroll", follow, true);
    window.addEventListener("resize", follow);
    return () => {
      window.removeEventListener("scroll", follow, true);
      window.removeEventListener("resize", follow);
    };
  });

  const focusAt = (position: number) => {
    setTimeout(() => {
      const element = area.current;
      if (!element) return;
      element.focus();
      element.setSelectionRange(position, position);
    });
  };

  const insertToken = (token: string, start: number, end: number) => {
    const insertion = insertPlaceholder(content, start, end, token);
    if (onInsertToken) onInsertToken(insertion);
    else onEditText(insertion.after);
    focusAt(insertion.pos + token.length);
  };

  const pickSuggestion = (suggestion: Suggestion) => {
    const element = area.current;
    if (!open || !element) return;
    const caret = element.selectionStart;
    const token = `{{${suggestion.namespace}.${suggestion.name}}}`;
    const after = content.slice(0, open.trigger.start) + token + content.slice(caret);
    onEditText(after);
    setOpen(null);
    focusAt(open.trigger.start + token.length);
  };

  // A token just inserted here is undone through the page's history; once typed over, the
  // keys are the text area's own again.
  const historyKey = (event: KeyboardEvent<HTMLTextAreaElement>): boolean => {
    if (blockId === undefined || readOnly || !(event.ctrlKey || event.metaKey) || event.altKey) return false;
    const key = event.key.toLowerCase();
    if (key !== "z" && key !== "y") return false;
    const redo = key === "y" || event.shiftKey;
    if (!ownsBlockKey(blockId, content, redo ? "redo" : "undo")) return false;
    event.preventDefault();
    event.stopPropagation();
    undoWithFeedback(redo);
    return true;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (historyKey(event) || !open) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      event.stopPropagation();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setHighlight((index) => Math.min(Math.max(index + step, 0), Math.max(matches.length - 1, 0)));
    } else if ((event.key === "Enter" || event.key === "Tab") && matches.length > 0 && !event.ctrlKey) {
      event.preventDefault();
      event.stopPropagation();
      pickSuggestion(matches[Math.min(highlight, matches.length - 1)]);
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      setOpen(null);
    }
  };

  const inputReason = named.length === 0 ? t("blocks.noInputsToInsert") : null;
  const contextReason = !contextValues
    ? (noBindingMessage ?? t("blocks.noContextToInsert"))
    : contextValues.size === 0
      ? t("blocks.pickerNoContextValues")
      : null;

  const insertButton = (namespace: Namespace, reason: string | null) => {
    const button = (
      <button type="button" className="vlx-button vlx-insert-ph" data-variant="outline" data-size="xs" disabled={reason !== null} onClick={() => setPicker(namespace)}>
        <Plus aria-hidden="true" />
        {namespace}
        <ChevronDown aria-hidden="true" />
      </button>
    );
    // A disabled button takes no pointer: its wrapper carries the tooltip.
    return reason === null ? <span key={namespace}>{button}</span> : (
      <Tooltip key={namespace} content={reason} delay={200}>
        <span tabIndex={0}>{button}</span>
      </Tooltip>
    );
  };

  return (
    <div className="vlx-rich-text">
      <div className="vlx-rich-text-stack">
        <div ref={mirror} className="vlx-rich-text-mirror" aria-hidden="true">
          <Mirror text={content} tone={tone} />
        </div>
        <textarea
          ref={area}
          className="vlx-rich-text-area"
          value={content}
          readOnly={readOnly}
          spellCheck={false}
          rows={1}
          placeholder={t("blocks.writeMarkdownPlaceholder")}
          onChange={(event) => {
            onEditText(event.target.value);
            setTimeout(recompute);
          }}
          onScroll={(event) => {
            if (mirror.current) mirror.current.scrollTop = event.currentTarget.scrollTop;
          }}
          onKeyDown={onKeyDown}
          onKeyUp={(event) => {
            if (!["ArrowDown", "ArrowUp", "Enter", "Tab", "Escape"].includes(event.key) || !open) recompute();
          }}
          onClick={(event) => {
            const element = event.currentTarget;
            if (element.selectionStart === element.selectionEnd) {
              const span = placeholderAt(element.value, element.selectionStart);
              if (span) element.setSelectionRange(span.start, span.end);
            }
            recompute();
          }}
          onFocus={() => blurTimer.current && clearTimeout(blurTimer.current)}
          onBlur={() => {
            blurTimer.current = setTimeout(() => setOpen(null), 120);
          }}
          onCompositionStart={() => {
            composing.current = true;
            setOpen(null);
          }}
          onCompositionEnd={() => {
            composing.current = false;
          }}
        />
      </div>
      {open && createPortal(
        <div
          className="vlx-suggestions"
          role="listbox"
          style={{ position: "fixed", width: SUGGESTIONS_WIDTH, maxHeight: SUGGESTIONS_MAX_HEIGHT, ...open.placement }}
        >
          {matches.length === 0 ? (
            <p className="vlx-picker-empty">{t("blocks.noMatches")}</p>
          ) : (
            matches.map((suggestion, index) => (
              <div
                key={`${suggestion.namespace}.${suggestion.name}`}
                role="option"
                aria-selected={index === highlight}
                className="vlx-picker-row"
                onMouseEnter={() => setHighlight(index)}
                onMouseDown={(event) => {
                  event.preventDefault();
                  pickSuggestion(suggestion);
                }}
              >
                {suggestion.namespace === "input" ? <TextCursorInput aria-hidden="true" /> : <Braces aria-hidden="true" />}
                <span className="vlx-picker-row-title">{suggestion.name}</span>
                <span className="vlx-picker-row-sub">{suggestion.namespace}</span>
              </div>
            ))
          )}
        </div>,
        document.body,
      )}
      {!readOnly && (
        <div className="vlx-rich-text-tools">
          {namespaces.includes("input") && insertButton("input", inputReason)}
          {namespaces.includes("context") && insertButton("context", contextReason)}
        </div>
      )}
      {hasContextPlaceholder && (
        <div className="vlx-inline-panel">
          <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" onClick={() => setInlineOpen((value) => !value)}>
            {t(inlineOpen ? "blocks.collapse" : "blocks.expand")}
          </button>
          {!readOnly && onInlineContext && (
            <Tooltip content={t(inlined.changed ? "blocks.inlineIndependizarTooltip" : "blocks.inlineNothingResolvable")} delay={200}>
              <span tabIndex={inlined.changed ? -1 : 0}>
                <button type="button" className="vlx-button" data-variant="ghost" data-size="xs" disabled={!inlined.changed} onClick={() => onInlineContext(inlined.text)}>
                  {t("blocks.detach")}
                </button>
              </span>
            </Tooltip>
          )}
          {inlineOpen && <pre className="vlx-inline-text">{inlined.text}</pre>}
        </div>
      )}
      {picker && (
        <PlaceholderPicker
          title={t(picker === "input" ? "blocks.insertInputTitle" : "blocks.insertContextTitle")}
          sections={[picker]}
          inputs={inputs}
          contextValues={contextValues}
          onClose={() => setPicker(null)}
          onPick={(item) => {
            setPicker(null);
            const element = area.current;
            const start = element?.selectionStart ?? content.length;
            const end = element?.selectionEnd ?? content.length;
            insertToken(`{{${item.kind}.${item.name}}}`, start, end);
            if (item.atypical) toast.info(t(item.kind === "input" ? "blocks.atypicalFileToast" : "blocks.atypicalListToast"));
          }}
        />
      )}
    </div>
  );
}
