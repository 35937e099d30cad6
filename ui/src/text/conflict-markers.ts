// Texts with conflict markers, as a three-way merge leaves them: read into ordinary pieces
// and regions, written back with the markers "main" and "mine", and resolved per region.
export interface ConflictRegion {
  main: string;
  mine: string;
}

export type MergePiece = string | ConflictRegion;

// Lines keep their "\n"; the last may lack it.
function lines(text: string): string[] {
  const out: string[] = [];
  let start = 0;
  for (let end = text.indexOf("\n"); end !== -1; end = text.indexOf("\n", start)) {
    out.push(text.slice(start, end + 1));
    start = end + 1;
  }
  if (start < text.length) out.push(text.slice(start));
  return out;
}

// A region left open at the end keeps what it collected.
export function readMergeText(text: string): MergePiece[] {
  const pieces: MergePiece[] = [];
  let plain = "";
  let region: ConflictRegion | null = null;
  let side: "main" | "mine" = "main";
  for (const line of lines(text)) {
    if (region === null) {
      if (line.startsWith("<<<<<<<")) {
        if (plain !== "") pieces.push(plain);
        plain = "";
        region = { main: "", mine: "" };
        side = "main";
      } else plain += line;
    } else if (side === "main") {
      if (line.startsWith("=======")) side = "mine";
      else region.main += line;
    } else if (line.startsWith(">>>>>>>")) {
      pieces.push(region);
      region = null;
    } else region.mine += line;
  }
  if (region !== null) pieces.push(region);
  else if (plain !== "") pieces.push(plain);
  return pieces;
}

const writeRegion = (region: ConflictRegion) => `<<<<<<< main\n${region.main}=======\n${region.mine}>>>>>>> mine\n`;

export function writeMergeText(pieces: readonly MergePiece[]): string {
  return pieces.map((piece) => (typeof piece === "string" ? piece : writeRegion(piece))).join("");
}

export const conflictCount = (pieces: readonly MergePiece[]) => pieces.filter((piece) => typeof piece !== "string").length;

const sideText = (pieces: readonly MergePiece[], side: keyof ConflictRegion) =>
  pieces.map((piece) => (typeof piece === "string" ? piece : piece[side])).join("");

export const allMainText = (pieces: readonly MergePiece[]) => sideText(pieces, "main");
export const allMineText = (pieces: readonly MergePiece[]) => sideText(pieces, "mine");

export type RegionChoice = "main" | "mine" | "both";

// Region `index` (from 0, in text order) replaced by the chosen side; the others written
// back with their markers.
export function resolveRegion(pieces: readonly MergePiece[], index: number, choice: RegionChoice): string {
  let seen = -1;
  return pieces
    .map((piece) => {
      if (typeof piece === "string") return piece;
      seen += 1;
      if (seen !== index) return writeRegion(piece);
      return choice === "main" ? piece.main : choice === "mine" ? piece.mine : piece.main + piece.mine;
    })
    .join("");
}
