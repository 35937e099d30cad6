import { createContext, useContext } from "react";

// What an editor keeps of its text editor to move the cursor.
export interface EditorHandle {
  revealLine(line: number): void;
  focus(): void;
}

export interface CodeEditorProps {
  value: string;
  onChange(value: string): void;
  // The language follows the path's extension; markdown without one.
  path?: string;
  onMount?(handle: EditorHandle): void;
  readOnly?: boolean;
}

// A diff view as high as its taller side's content (and the label row), kept between
// `minPx` and `maxShare` of the window's height.
export interface DiffAutoHeight {
  minPx: number;
  maxShare: number;
}

export interface DiffViewProps {
  original: string;
  modified: string;
  language?: string;
  originalLabel?: string;
  modifiedLabel?: string;
  autoHeight?: DiffAutoHeight;
}

// What the two sides report to the view that holds them: the taller side's content
// height in pixels, on every change.
export interface DiffSidesProps {
  original: string;
  modified: string;
  language?: string;
  ratio: number;
  onContentHeight?(px: number): void;
}

// The canvas's read-only flag (a pull request's edit lock), for every view inside it.
export const CanvasReadOnlyContext = createContext(false);

export function useCanvasReadOnly(): boolean {
  return useContext(CanvasReadOnlyContext);
}
