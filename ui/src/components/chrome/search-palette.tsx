// The search palette (Ctrl+.): every artifact, ranked by the fuzzy match once the user
// pauses typing, the recent list while the input is empty, ">kind" to keep one kind.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { useQuery } from "@tanstack/react-query";
import { useRouter } from "@tanstack/react-router";
import { contextKeyOf, displayName, NO_CONTEXT } from "../../artifacts/artifact-key";
import { KIND_ICONS } from "../../artifacts/kind-icons";
import { useTranslator } from "../../catalogue/use-translator";
import { requestNavigation } from "../../frame/navigation";
import { useArtifactList } from "../../query/artifacts";
import { searchIndexQuery } from "../../query/search";
import { useAfterPause } from "../../search/after-pause";
import { paletteRows, type PaletteRow } from "../../search/palette";
import { useSearchPaletteStore } from "../../stores/preference-stores";
import { OUTSIDE_EXEMPT } from "../ui/dialog";
import { WindowedList } from "../ui/windowed-list";
import "./search-palette.css";

const EMPTY_TEXTS = new Map<string, string>();
const NO_ROWS: PaletteRow[] = [];
const ROW_HEIGHT = 32;
const rowKey = (row: PaletteRow) => row.key;
const rowHeight = () => ROW_HEIGHT;

function Highlighted({ text, positions }: { text: string; positions: number[] }) {
  if (positions.length === 0) return <>{text}</>;
  const marked = new Set(positions);
  return (
    <>
      {text.split("").map((char, index) => (marked.has(index) ? <mark key={index}>{char}</mark> : char))}
    </>
  );
}

function Row({ row, selected, position, size, onHover, onOpen }: {
  row: PaletteRow;
  selected: boolean;
  position: number;
  size: number;
  onHover(): void;
  onOpen(): void;
}) {
  const Icon = KIND_ICONS[row.summary.kind];
  const context = contextKeyOf(row.summary);
  const title = displayName(row.summary);
  return (
    <div
      role="option"
      aria-selected={selected}
      aria-posinset={position + 1}
      aria-setsize={size}
      className="vlx-palette-row"
      onMouseMove={onHover}
      onClick={onOpen}
    >
      <Icon aria-hidden="true" />
      <span className="vlx-palette-title">
        <Highlighted text={title} positions={row.summary.title === "" ? [] : row.titlePositions} />
      </span>
      {context !== NO_CONTEXT && <span className="vlx-palette-context">· {context}</span>}
    </div>
  );
}

export function SearchPalette() {
  const t = useTranslator();
  const router = useRouter();
  const isOpen = useSearchPaletteStore((state) => state.isOpen);
  const close = useSearchPaletteStore((state) => state.close);
  const openLog = useSearchPaletteStore((state) => state.openLog);
  const list = useArtifactList();
  const index = useQuery({ ...searchIndexQuery(), enabled: isOpen });
  const [input, setInput] = useState("");
  const [selected, setSelected] = useState(0);
  const field = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    setInput("");
    setSelected(0);
    void index.refetch();
  }, [isOpen]);

  const searched = useAfterPause(input);
  const rowsFor = (text: string) => paletteRows(text, list ?? [], index.data ?? EMPTY_TEXTS, openLog);
  // Closed, it draws no rows: none is ranked for each opening of an artifact.
  const rows = useMemo(() => (isOpen ? rowsFor(searched) : NO_ROWS), [isOpen, searched, list, index.data, openLog]);
  const current = selected < rows.length ? selected : 0;

  const openRow = (row: PaletteRow | undefined) => {
    if (!row) return;
    close();
    void requestNavigation(router, row.key);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setSelected(Math.min(current + 1, Math.max(rows.length - 1, 0)));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setSelected(Math.max(current - 1, 0));
    } else if (event.key === "Enter") {
      event.preventDefault();
      // Enter before the search caught up with the typing opens the input's first hit.
      openRow(searched === input ? rows[current] : rowsFor(input)[0]);
    }
  };
  const keepOpen = (event: { target: EventTarget | null; preventDefault(): void }) => {
    if (event.target instanceof Element && event.target.closest(OUTSIDE_EXEMPT)) event.preventDefault();
  };

  return (
    <DialogPrimitive.Root open={isOpen} onOpenChange={(open) => !open && close()}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="vlx-dialog-overlay" />
        <DialogPrimitive.Content
          className="vlx-palette"
          aria-describedby={undefined}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            field.current?.focus();
          }}
          onPointerDownOutside={keepOpen}
          onInteractOutside={keepOpen}
        >
          <DialogPrimitive.Title className="vlx-sr-only">{t("chrome.searchTitle")}</DialogPrimitive.Title>
          <input
            ref={field}
            className="vlx-palette-input"
            role="combobox"
            aria-expanded="true"
            aria-controls="vlx-palette-list"
            value={input}
            placeholder={t("chrome.searchPlaceholder")}
            onChange={(event) => {
              setInput(event.target.value);
              setSelected(0);
            }}
            onKeyDown={onKeyDown}
          />
          {rows.length === 0 ? (
            <p className="vlx-palette-empty">{searched === "" ? t("chrome.searchEmptyRecent") : t("chrome.searchNoMatches")}</p>
          ) : (
            <WindowedList
              id="vlx-palette-list"
              role="listbox"
              className="vlx-palette-list"
              items={rows}
              itemKey={rowKey}
              estimateSize={rowHeight}
              activeIndex={current}
              overscan={6}
              renderItem={(row, position) => (
                <Row
                  row={row}
                  selected={position === current}
                  position={position}
                  size={rows.length}
                  onHover={() => setSelected(position)}
                  onOpen={() => openRow(row)}
                />
              )}
            />
          )}
          <footer className="vlx-palette-footer">
            <kbd>Ctrl</kbd>
            <kbd>.</kbd>
            <span>{t("chrome.searchHotkeyHint")}</span>
          </footer>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
