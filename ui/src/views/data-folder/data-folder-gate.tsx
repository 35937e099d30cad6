import { Titlebar } from "../../components/chrome/titlebar";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import { FolderWizard } from "./folder-wizard";
import { RecoveryScreen } from "./recovery-screen";

// The data folder is not usable: the first-run wizard when nothing is selected, else the
// recovery screen for its reason.
export function DataFolderGate() {
  const recovery = useDataFolderStatusStore((state) => state.recovery);
  return (
    <div className="vlx-frame vlx-data-folder-gate" data-recovery={recovery ?? "unselected"}>
      <Titlebar />
      {recovery === null ? <FolderWizard /> : <RecoveryScreen key={recovery} reason={recovery} />}
    </div>
  );
}
