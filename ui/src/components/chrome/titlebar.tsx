import type { ReactNode } from "react";
import { Search } from "lucide-react";
import { displayName } from "../../artifacts/artifact-key";
import { useTranslator } from "../../catalogue/use-translator";
import { useOpenArtifactKey } from "../../frame/navigation";
import { seam } from "../../ipc/seam";
import { useArtifactSummary } from "../../query/artifacts";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { useDrawnDirty } from "../../stores/dirty";
import { useSearchPaletteStore } from "../../stores/preference-stores";
import { Tooltip } from "../ui/tooltip";
import { NewTargetsPill } from "../../views/discovery/new-targets";
import { SyncConflictPill } from "../../views/sync/conflicts";
import { GlobalPauseButton } from "../../views/sync/global-sync";
import { DiagnoseButton } from "../../views/diagnose/diagnose-dialog";
import { InstallUpdatePill } from "../../views/updates/update-views";
import { BehindMainPill } from "../../views/pull/behind-main-pill";
import { RevertAllPill } from "../../views/revert/revert-all-pill";
import { CreatePrPill } from "../../views/composer/create-pr-pill";
import { SettingsPanel } from "./settings-panel";
import "./chrome.css";

function OpenArtifactName() {
  const t = useTranslator();
  const key = useOpenArtifactKey();
  const summary = useArtifactSummary(key);
  const drawn = useDrawnDirty();
  const dirty = key !== null && drawn.has(key);
  if (!summary) return null;
  return (
    <>
      <span aria-hidden="true">·</span>
      <span className="vlx-titlebar-artifact">{displayName(summary)}</span>
      {dirty && (
        <Tooltip content={t("chrome.unsavedChanges")}>
          <span className="vlx-unsaved-dot" role="img" aria-label={t("chrome.unsavedChanges")} />
        </Tooltip>
      )}
    </>
  );
}

// The pills that need a mounted data folder, in their order.
function Pills() {
  const t = useTranslator();
  const toggleSearch = useSearchPaletteStore((state) => state.toggle);
  return (
    <div className="vlx-titlebar-pills">
      <RevertAllPill />
      <NewTargetsPill />
      <SyncConflictPill />
      <BehindMainPill />
      <CreatePrPill />
      <InstallUpdatePill />
      <GlobalPauseButton />
      <Tooltip content={t("chrome.searchButtonTitle")} delay={300}>
        <button
          type="button"
          className="vlx-button vlx-pill"
          data-variant="ghost"
          data-size="icon-sm"
          aria-label={t("chrome.searchButtonLabel")}
          onClick={toggleSearch}
        >
          <Search aria-hidden="true" />
        </button>
      </Tooltip>
      <SettingsPanel />
    </div>
  );
}

// The brand, which is the window's drag region, the pills while a data folder is
// mounted, and the three window buttons, which exist only inside the window (an
// ordinary browser has none to drive). The drag region and the window buttons stay on
// their own layer above any modal overlay.
export function Titlebar({ children }: { children?: ReactNode }) {
  const t = useTranslator();
  const valid = useDataFolderStatusStore((state) => state.valid);
  const controls = seam().window;
  const run = (action: () => Promise<void>) => () => void action().catch(() => {});
  return (
    <header className="vlx-titlebar">
      <div className="vlx-titlebar-brand" data-veltrix-drag-region="" data-vlx-titlebar-layer="">
        <img src="/veltrix-icon.png" alt="" width={20} height={20} draggable={false} />
        <span>Veltrix</span>
        {valid && <OpenArtifactName />}
      </div>
      {children}
      <DiagnoseButton />
      {valid && <Pills />}
      {controls && (
        <div className="vlx-titlebar-controls" data-vlx-titlebar-layer="">
          <button type="button" aria-label={t("chrome.windowMinimize")} onClick={run(controls.minimize)}>
            <span aria-hidden="true">&#x2013;</span>
          </button>
          <button type="button" aria-label={t("chrome.windowMaximize")} onClick={run(controls.toggleMaximize)}>
            <span aria-hidden="true">&#x25a1;</span>
          </button>
          <button type="button" className="vlx-close" aria-label={t("common.close")} onClick={run(controls.close)}>
            <span aria-hidden="true">&#x2715;</span>
          </button>
        </div>
      )}
    </header>
  );
}
