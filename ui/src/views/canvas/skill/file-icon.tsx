// The icon of an asset file by its extension family.
import { Braces, Database, FileCode, FileCog, FileImage, FileText, Terminal } from "lucide-react";
import { fileFamily, type FileFamily } from "./asset-paths";

const ICONS: Record<FileFamily, typeof FileText> = {
  json: Braces,
  sql: Database,
  script: Terminal,
  config: FileCog,
  image: FileImage,
  code: FileCode,
  document: FileText,
};

export function AssetIcon({ path }: { path: string }) {
  const Icon = ICONS[fileFamily(path)];
  return <Icon className="vlx-asset-icon" aria-hidden="true" data-family={fileFamily(path)} />;
}

// Files and tabs carry this type while dragged; drop targets accept nothing else.
export const ASSET_DRAG_TYPE = "application/x-skill-asset";
