// The tabs bar above the skill's editor: the files panel's toggle, "New file", one tab per
// open file, the metadata button and the focus toggle.
import type { ReactNode } from "react";
import { AlertTriangle, FilePlus, Info, PanelLeftOpen, X } from "lucide-react";
import { useTranslator } from "../../../catalogue/use-translator";
import { BadgeButton } from "../toolbar-toggles";
import { baseName, shortNames, SKILL_MD, type AssetTree } from "./asset-paths";
import { startAssetDrag } from "./files-panel";
import { FilePopover } from "./file-popover";

interface TabsBarProps {
  tabs: readonly string[];
  active: string;
  dirty: ReadonlySet<string>;
  changed: ReadonlySet<string>;
  errorCount: number;
  readOnly: boolean;
  panelHidden: boolean;
  tree: AssetTree;
  onShowPanel(): void;
  onCreate(path: string): void;
  onActivate(path: string): void;
  onClose(path: string): void;
  onMetadata(): void;
  focusToggle: ReactNode;
}

export function SkillTabsBar(props: TabsBarProps) {
  const t = useTranslator();
  // Two long names that would shorten alike keep more of their ends.
  const labels = shortNames(props.tabs.map(baseName));
  return (
    <header className="vlx-pane-header vlx-skill-tabs-bar">
      {props.panelHidden && (
        <button type="button" className="vlx-icon-button" aria-label={t("canvas.showFilesPanel")} title={t("canvas.showFilesPanel")} onClick={props.onShowPanel}>
          <PanelLeftOpen aria-hidden="true" />
        </button>
      )}
      {!props.readOnly && (
        <FilePopover
          mode={{ kind: "create" }}
          paths={props.tree.paths}
          folders={props.tree.folders}
          onSubmit={props.onCreate}
          trigger={
            <button type="button" className="vlx-icon-button" aria-label={t("canvas.newFile")} title={t("canvas.newFile")}>
              <FilePlus aria-hidden="true" />
            </button>
          }
        />
      )}
      <div className="vlx-skill-tabs" role="tablist">
        {props.tabs.map((path) => {
          const name = baseName(path);
          const isActive = path === props.active;
          const main = path === SKILL_MD;
          return (
            <div
              key={path}
              className="vlx-skill-tab"
              data-active={isActive || undefined}
              draggable={!main && !props.readOnly}
              onDragStart={(event) => startAssetDrag(event, path, name)}
            >
              <button type="button" role="tab" aria-selected={isActive} title={path} onClick={() => props.onActivate(path)}>
                {labels.get(name)}
              </button>
              {main && props.errorCount > 0 && <span className="vlx-dot" data-tone="destructive" role="img" aria-label={t("canvas.hasErrors")} />}
              {props.changed.has(path) ? (
                <AlertTriangle className="vlx-tab-changed" role="img" aria-label={t("canvas.assetChangedBadge")} />
              ) : (
                props.dirty.has(path) && <span className="vlx-dot" data-tone="warning" role="img" aria-label={t("chrome.unsavedChanges")} />
              )}
              {!main && (
                <button type="button" className="vlx-tab-close" aria-label={t("canvas.closeTab", { name })} title={t("canvas.closeTab", { name })} onClick={() => props.onClose(path)}>
                  <X aria-hidden="true" />
                </button>
              )}
            </div>
          );
        })}
      </div>
      <span className="vlx-pane-tools">
        <BadgeButton label={t("canvas.metadata")} count={props.errorCount} icon={<Info aria-hidden="true" />} onClick={props.onMetadata} />
        {props.focusToggle}
      </span>
    </header>
  );
}
