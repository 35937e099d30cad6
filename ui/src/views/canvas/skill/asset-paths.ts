// The rules of a skill's asset paths and the names typed in its files panel, the short
// names of tabs and rows, and the files tree, built once per listing.
import type { TextKey } from "../../../catalogue/en";

export const SKILL_MD = "SKILL.md";
export const NAME_MAX_LENGTH = 24;
const NAME = /^[A-Za-z0-9._-]+$/;

export type AssetPathProblem = Extract<TextKey, `validation.assetPath${string}`>;

// The paths a new one must not take; a view over a listing's set, never a copy of it.
export interface PathSet {
  has(path: string): boolean;
}

// The listing's paths without `left` (the file being renamed or moved).
export const pathsWithout = (paths: ReadonlySet<string>, left: string): PathSet => ({ has: (path) => path !== left && paths.has(path) });

// The first rule the path breaks, in the order the user is told about them; `others` are
// the other assets' paths (names are case-sensitive).
export function assetPathProblem(path: string, others: PathSet): AssetPathProblem | null {
  if (path === "") return "validation.assetPathEmpty";
  if (path.includes("\\")) return "validation.assetPathBackslash";
  if (path.startsWith("/")) return "validation.assetPathLeadingSlash";
  if (path === SKILL_MD) return "validation.assetPathSkillMd";
  if (path.split("/").some((segment) => segment === "" || segment === "." || segment === "..")) return "validation.assetPathBadSegment";
  if (others.has(path)) return "validation.assetPathDuplicate";
  return null;
}

// Why a typed name is refused: its length first, then its characters; null when it passes.
export function nameProblem(name: string): "canvas.nameLengthError" | "canvas.nameCharsError" | null {
  if (name.length > NAME_MAX_LENGTH) return "canvas.nameLengthError";
  return NAME.test(name) ? null : "canvas.nameCharsError";
}

export function isValidName(name: string): boolean {
  return nameProblem(name) === null;
}

export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);
export const parentFolder = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf("/")));
export const joinPath = (folder: string, name: string) => (folder === "" ? name : `${folder}/${name}`);

// The extension from the last "." unless that "." starts the name, in lower case.
export function extensionOf(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export const NAME_SHOWN_LENGTH = 26;

// A long name keeps its start, "…", the last 5 characters before the extension (5 +
// `more`) and the extension; the whole name once that would show all of it.
export function shortenName(name: string, limit = NAME_SHOWN_LENGTH, more = 0): string {
  if (name.length <= limit) return name;
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : "";
  const head = Math.max(4, limit - (stem.slice(-5).length + extension.length) - 1);
  if (more > 0 && head + 5 + more >= stem.length) return name;
  return `${name.slice(0, head)}…${stem.slice(-(5 + more))}${extension}`;
}

// The labels of names shown side by side: each shortened, and names whose labels would
// read alike keep more of their ends until they differ.
export function shortNames(names: Iterable<string>, limit = NAME_SHOWN_LENGTH): Map<string, string> {
  const labels = new Map<string, string>();
  let pending = new Set(names);
  for (let more = 0; pending.size > 0; more += 1) {
    const byLabel = new Map<string, string[]>();
    for (const name of pending) {
      const label = shortenName(name, limit, more);
      labels.set(name, label);
      byLabel.set(label, [...(byLabel.get(label) ?? []), name]);
    }
    pending = new Set([...byLabel.values()].filter((alike) => alike.length > 1).flat().filter((name) => labels.get(name) !== name));
  }
  return labels;
}

// The data-relative path of an asset: the skill's SKILL.md path with the file name replaced.
export function dataRelativePath(skillMdPath: string, relativePath: string): string {
  return skillMdPath.slice(0, skillMdPath.length - SKILL_MD.length) + relativePath;
}

const collator = new Intl.Collator();
const byName = (a: string, b: string) => collator.compare(a, b);

interface FolderNode {
  path: string;
  folders: Map<string, FolderNode>;
  files: string[];
}

export interface AssetTree {
  root: FolderNode;
  // Every folder prefix of the asset paths, sorted.
  folders: string[];
  paths: ReadonlySet<string>;
  // Asset count under each folder, sub-folders included.
  counts: ReadonlyMap<string, number>;
}

export function buildAssetTree(paths: readonly string[]): AssetTree {
  const root: FolderNode = { path: "", folders: new Map(), files: [] };
  const counts = new Map<string, number>();
  for (const path of paths) {
    let node = root;
    const segments = path.split("/");
    for (let index = 0; index < segments.length - 1; index += 1) {
      const folder = segments.slice(0, index + 1).join("/");
      counts.set(folder, (counts.get(folder) ?? 0) + 1);
      let next = node.folders.get(segments[index]);
      if (!next) {
        next = { path: folder, folders: new Map(), files: [] };
        node.folders.set(segments[index], next);
      }
      node = next;
    }
    node.files.push(path);
  }
  const sortNode = (node: FolderNode) => {
    node.files.sort((a, b) => byName(baseName(a), baseName(b)));
    node.folders = new Map([...node.folders].sort(([a], [b]) => byName(a, b)));
    for (const child of node.folders.values()) sortNode(child);
  };
  sortNode(root);
  return { root, folders: [...counts.keys()].sort(byName), paths: new Set(paths), counts };
}

export interface TreeRow {
  kind: "folder" | "file";
  path: string;
  name: string;
  depth: number;
}

// Root entries sit one level under the skill's own row.
export const rowIndent = (depth: number) => depth * 12 + 8;

// The rows shown: each folder followed by its sub-folders and files unless it is folded.
export function treeRows(tree: AssetTree, folded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (node: FolderNode, depth: number) => {
    for (const [name, child] of node.folders) {
      rows.push({ kind: "folder", path: child.path, name, depth });
      if (!folded.has(child.path)) walk(child, depth + 1);
    }
    for (const path of node.files) rows.push({ kind: "file", path, name: baseName(path), depth });
  };
  walk(tree.root, 1);
  return rows;
}

// The assets under a folder, in list order.
export const assetsUnder = (paths: readonly string[], folder: string) => paths.filter((path) => path.startsWith(`${folder}/`));

export type FileFamily = "json" | "sql" | "script" | "config" | "image" | "code" | "document";

const FAMILIES: [FileFamily, string[]][] = [
  ["json", ["json"]],
  ["sql", ["sql"]],
  ["script", ["ps1", "psm1", "cmd", "bat", "sh", "bash", "zsh"]],
  ["config", ["yaml", "yml", "toml", "ini", "env", "cfg", "conf"]],
  ["image", ["png", "jpg", "jpeg", "gif", "svg", "webp", "ico", "bmp", "avif"]],
  [
    "code",
    ["py", "js", "ts", "mjs", "cjs", "tsx", "jsx", "rs", "go", "rb", "php", "java", "c", "cpp", "cc", "h", "hpp", "cs", "lua", "swift", "kt", "kts", "html", "htm", "css", "scss", "less", "xml", "vue", "svelte"],
  ],
];
const FAMILY_BY_EXTENSION = new Map(FAMILIES.flatMap(([family, extensions]) => extensions.map((extension) => [extension, family] as const)));

export function fileFamily(path: string): FileFamily {
  const name = baseName(path);
  // ".env" is a name without an extension, and still configuration.
  const extension = extensionOf(path) || (name.startsWith(".") ? name.slice(1).toLowerCase() : "");
  return FAMILY_BY_EXTENSION.get(extension) ?? "document";
}

const LANGUAGES: Record<string, string> = {
  md: "markdown",
  yaml: "yaml",
  yml: "yaml",
  json: "json",
  js: "javascript",
  cjs: "javascript",
  mjs: "javascript",
  ts: "typescript",
  sh: "shell",
  bash: "shell",
  py: "python",
};

// The merge dialog's language of a file.
export function assetLanguage(path: string): string {
  return LANGUAGES[extensionOf(path)] ?? "plaintext";
}

export const isMarkdownAsset = (path: string) => /\.(md|markdown)$/i.test(path);

export interface FileFormInput {
  name: string;
  // The chosen folder ("" for the root); ignored while a new folder is chosen.
  folder: string;
  // The new folder's name at the root, or null when an existing folder is chosen.
  newFolder: string | null;
  // The other assets' paths.
  others: PathSet;
}

export interface FileFormCheck {
  path: string;
  error: TextKey | null;
  canSubmit: boolean;
}

// The file popover's resulting path, its error line and whether it may be submitted.
export function checkFileForm({ name, folder, newFolder, others }: FileFormInput): FileFormCheck {
  const trimmed = name.trim();
  const folderName = newFolder?.trim() ?? null;
  const destination = folderName ?? folder;
  const path = joinPath(destination, trimmed);
  const nameRefusal = trimmed === "" ? null : nameProblem(trimmed);
  const folderRefusal = folderName === null || folderName === "" ? null : nameProblem(folderName);
  const refusal = nameRefusal ?? folderRefusal;
  if (refusal) return { path, error: refusal, canSubmit: false };
  const problem = trimmed === "" ? null : assetPathProblem(path, others);
  return { path, error: problem, canSubmit: trimmed !== "" && folderName !== "" && problem === null };
}

// An inline folder rename's value: 1 to 24 allowed characters, the current name or one
// no sibling folder has.
export function isValidFolderRename(value: string, current: string, siblings: ReadonlySet<string>): boolean {
  const trimmed = value.trim();
  return trimmed !== "" && (trimmed === current || (isValidName(trimmed) && !siblings.has(trimmed)));
}

// The folders directly inside `parent`.
export function childFolderNames(tree: AssetTree, parent: string): Set<string> {
  let node = tree.root;
  for (const segment of parent === "" ? [] : parent.split("/")) {
    const next = node.folders.get(segment);
    if (!next) return new Set();
    node = next;
  }
  return new Set(node.folders.keys());
}
