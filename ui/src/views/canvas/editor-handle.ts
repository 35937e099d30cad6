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

export interface DiffViewProps {
  original: string;
  modified: string;
  language?: string;
  originalLabel?: string;
  modifiedLabel?: string;
}

// The canvas's read-only flag (a pull request's edit lock), for every view inside it.
export const CanvasReadOnlyContext = createContext(false);

export function useCanvasReadOnly(): boolean {
  return useContext(CanvasReadOnlyContext);
}
