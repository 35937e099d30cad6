import { Titlebar } from "../../components/chrome/titlebar";
import { useDataFolderStatusStore } from "../../stores/data-folder-status";
import "../pending/pending.css";

// The data folder is not usable yet: until its set-up and recovery screens land this
// shows the recovery reason, or "unselected" for the first-use wizard (technical values).
export function DataFolderGate() {
  const recovery = useDataFolderStatusStore((state) => state.recovery);
  return (
    <div className="vlx-frame">
      <Titlebar />
      <main className="vlx-pending vlx-data-folder-gate" data-recovery={recovery ?? "unselected"}>
        <code>{recovery ?? "unselected"}</code>
      </main>
    </div>
  );
}
