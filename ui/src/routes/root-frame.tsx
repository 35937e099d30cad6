import { useEffect, useRef } from "react";
import { Outlet } from "@tanstack/react-router";
import { useQueryClient } from "@tanstack/react-query";
import { BootSplash, BootSplashCover } from "../components/chrome/boot-splash";
import { Titlebar } from "../components/chrome/titlebar";
import { PreferencesBanner } from "../components/preferences-banner";
import { DataFolderGate } from "../views/data-folder/data-folder-gate";
import { readDataFolderStatus, useDataFolderStatusStore } from "../stores/data-folder-status";
import { loadAtBoot } from "../stores/preferences";
import { usePreferencesStatus } from "../stores/preferences-status";
import { updateInProgress, useUpdateStore } from "../stores/update";
import "./frame.css";

// Loads the preferences once when the root mounts.
function useUiPrefs(): void {
  const client = useQueryClient();
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    loadAtBoot(client).catch((error: unknown) => {
      console.error("useUiPrefs: loadAtBoot rejected unexpectedly", error);
      usePreferencesStatus.getState().setReady(true);
    });
  }, [client]);
}

function useFirstDataFolderReading(): void {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void readDataFolderStatus().then((status) => useDataFolderStatusStore.getState().setStatus(status));
  }, []);
}

function Workspace() {
  return (
    <div className="vlx-frame">
      <Titlebar />
      <PreferencesBanner />
      <div className="vlx-route">
        <Outlet />
      </div>
    </div>
  );
}

type Gate = "splash" | "update" | "data-folder" | "workspace";

// The view of the root route: which of the four states the window is in.
export function RootFrame() {
  useUiPrefs();
  useFirstDataFolderReading();
  const preferencesReady = usePreferencesStatus((state) => state.ready);
  const folderReady = useDataFolderStatusStore((state) => state.ready);
  const folderValid = useDataFolderStatusStore((state) => state.valid);
  const installing = useUpdateStore((state) => updateInProgress(state.phase));

  let gate: Gate;
  if (!preferencesReady || (!installing && !folderReady)) gate = "splash";
  else if (installing) gate = "update";
  else if (!folderValid) gate = "data-folder";
  else gate = "workspace";

  // Set for good the first time another screen than the splash shows.
  const leftSplash = useRef(false);
  if (gate !== "splash") leftSplash.current = true;

  return (
    <>
      {gate === "splash" && <BootSplash />}
      {gate === "update" && (
        <div className="vlx-frame">
          <Titlebar />
        </div>
      )}
      {gate === "data-folder" && <DataFolderGate />}
      {gate === "workspace" && <Workspace />}
      {leftSplash.current && <BootSplashCover />}
    </>
  );
}
