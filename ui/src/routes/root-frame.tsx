import { useEffect, useRef } from "react";
import { Outlet, useRouter } from "@tanstack/react-router";
import { useQueryClient } from "@tanstack/react-query";
import { BootSplash, BootSplashCover } from "../components/chrome/boot-splash";
import { CloseQuestion, LeaveArtifactQuestion } from "../components/chrome/frame-dialogs";
import { GitUnavailableDialog } from "../components/chrome/git-unavailable-dialog";
import { SearchPalette } from "../components/chrome/search-palette";
import { Rail } from "../components/chrome/rail";
import { StatusBar } from "../components/chrome/status-bar";
import { Titlebar } from "../components/chrome/titlebar";
import { Toasts } from "../components/chrome/toasts";
import { PreferencesBanner } from "../components/preferences-banner";
import { useBulkChangeNotice } from "../events/bulk-change-notice";
import { usePrEvents, useStreamGaps, useSyncEvents, useWatcherEvents } from "../events/use-event-subscriptions";
import { listenForCloseRequests } from "../frame/close-request";
import { frameHooks } from "../frame/hooks";
import { navigationHandlers, reopenLastPlace } from "../frame/navigation";
import { startPresenceChecks } from "../frame/presence";
import { installShortcutBlocker, installShortcuts } from "../frame/shortcuts";
import { queryKeys } from "../query/keys";
import { CategoriesManager } from "../views/categories/categories-manager";
import { DiagnoseDialog } from "../views/diagnose/diagnose-dialog";
import { DataFolderGate } from "../views/data-folder/data-folder-gate";
import { RepositoryChangeDialog } from "../views/data-folder/repository-change-dialog";
import { VersionDriftBanner } from "../views/data-folder/version-drift-banner";
import { PublicationReviewBanner } from "../views/composer/publication-review-banner";
import { useComposerOpener } from "../views/composer/composer-opener";
import { AccountSettingsDialog } from "../views/hosting/account-settings-dialog";
import { AccountSetupWizard } from "../views/hosting/account-setup-wizard";
import { ArtifactWizards } from "../views/wizards/artifact-wizards";
import { SignInGate } from "../views/hosting/sign-in-gate";
import { ForcedResolutionPanel } from "../views/pull/forced-resolution-panel";
import { LocalCommitsDialog } from "../views/pull/local-commits-dialog";
import { MergeConflictEditor } from "../views/pull/merge-conflict-editor";
import { PullPreviewModal } from "../views/pull/pull-preview-modal";
import { RevertAllDialog } from "../views/revert/revert-all-dialog";
import { RevertTargetDialog } from "../views/revert/revert-target-dialog";
import { UpstreamConflictResolver } from "../views/revert/upstream-conflict-resolver";
import { SyncDeletePrompt } from "../views/sync/global-sync";
import { OwnershipNotice } from "../views/sync/ownership-notice";
import { NewTargetsModal } from "../views/discovery/new-targets";
import { WorkflowDenylistDialog } from "../views/side-files/denylist";
import { SaveBeforeUpdateQuestion, UpdateProgressDialog } from "../views/updates/update-views";
import { readDataFolderStatus, useDataFolderStatusStore } from "../stores/data-folder-status";
import { useNavigationGuardStore } from "../stores/navigation-guard";
import { loadAtBoot } from "../stores/preferences";
import { usePreferencesStatus } from "../stores/preferences-status";
import { useRepositorySessionStore } from "../stores/repository-session";
import { updateInProgress, useUpdateStore } from "../stores/update";
import { bootUpdateCheck, startAvailabilityChecks } from "../updates/update-check";
import "./frame.css";

// Runs `start` once per mount of the root (a page reload in practice).
function useOnce(start: () => void | (() => void)): void {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    return start() ?? undefined;
  }, []);
}

// Loads the preferences once when the root mounts.
function useUiPrefs(): void {
  const client = useQueryClient();
  useOnce(() => {
    loadAtBoot(client).catch((error: unknown) => {
      console.error("useUiPrefs: loadAtBoot rejected unexpectedly", error);
      usePreferencesStatus.getState().setReady(true);
    });
  });
}

function useFirstDataFolderReading(): void {
  useOnce(() => {
    void readDataFolderStatus().then((status) => useDataFolderStatusStore.getState().setStatus(status));
  });
}

function useBootUpdateCheck(): void {
  const client = useQueryClient();
  useOnce(() => void bootUpdateCheck(client));
}

// The first time the data folder is valid the hosting session starts; a token that turns
// valid brings a fresh publication review.
function useHostingSessionStart(): void {
  const client = useQueryClient();
  useEffect(() => {
    let started = false;
    const startOnce = (valid: boolean) => {
      if (started || !valid) return;
      started = true;
      frameHooks.startHostingSession();
    };
    startOnce(useDataFolderStatusStore.getState().valid);
    const unsubscribeFolder = useDataFolderStatusStore.subscribe((state) => startOnce(state.valid));
    const unsubscribeSession = useRepositorySessionStore.subscribe((state, previous) => {
      if (state.patValid && !previous.patValid) void client.invalidateQueries({ queryKey: queryKeys.publicationReview() });
    });
    return () => {
      unsubscribeFolder();
      unsubscribeSession();
    };
  }, [client]);
}

function usePullRequestRefreshOnFocus(): void {
  useEffect(() => {
    const refresh = () => frameHooks.refreshPullRequestsOnFocus();
    window.addEventListener("focus", refresh);
    return () => window.removeEventListener("focus", refresh);
  }, []);
}

function useLaterBackgroundTasks(): void {
  const client = useQueryClient();
  useEffect(() => {
    const stops = frameHooks.backgroundTasks.map((task) => task.start(client));
    return () => stops.forEach((stop) => stop());
  }, [client]);
}

// The root's close listener ends with the root, so under the crash screen a close
// request closes the window at once.
function useCloseRequests(): void {
  useEffect(() => {
    let stop: (() => void) | null = null;
    let mounted = true;
    listenForCloseRequests().then(
      (unsubscribe) => {
        if (mounted) stop = unsubscribe;
        else unsubscribe();
      },
      () => {},
    );
    return () => {
      mounted = false;
      stop?.();
    };
  }, []);
}

// Once the preferences are ready, and once per page, the last place opens again.
function useReturnToLastPlace(): void {
  const router = useRouter();
  const ready = usePreferencesStatus((state) => state.ready);
  const done = useRef(false);
  useEffect(() => {
    if (!ready || done.current) return;
    done.current = true;
    reopenLastPlace(router, useNavigationGuardStore.getState().lastNavigated);
  }, [ready, router]);
}

function Workspace() {
  useBulkChangeNotice();
  useComposerOpener();
  return (
    <div className="vlx-frame">
      <Titlebar />
      <VersionDriftBanner />
      <PreferencesBanner />
      <PublicationReviewBanner />
      <div className="vlx-workspace">
        <Rail />
        <div className="vlx-route">
          <Outlet />
        </div>
        <ForcedResolutionPanel />
      </div>
      <StatusBar />
      <LeaveArtifactQuestion />
      <SearchPalette />
      <ArtifactWizards />
      <SyncDeletePrompt />
      <OwnershipNotice />
      <NewTargetsModal />
      <WorkflowDenylistDialog />
      <CategoriesManager />
      <RepositoryChangeDialog />
      <GitUnavailableDialog />
      <SignInGate />
      <AccountSetupWizard />
      <AccountSettingsDialog />
      <PullPreviewModal />
      <LocalCommitsDialog />
      <MergeConflictEditor />
      <RevertTargetDialog />
      <RevertAllDialog />
      <UpstreamConflictResolver />
    </div>
  );
}

type Gate = "splash" | "update" | "data-folder" | "workspace";

// The view of the root route: which of the four states the window is in, and the
// background work of the page, started in its order.
export function RootFrame() {
  const router = useRouter();
  useEffect(() => useNavigationGuardStore.getState().setHandlers(navigationHandlers(router)), [router]);
  useEffect(() => installShortcutBlocker(), []);
  useBootUpdateCheck();
  useEffect(() => startAvailabilityChecks(), []);
  useEffect(() => installShortcuts(router), [router]);
  useWatcherEvents(router);
  useStreamGaps(router);
  useSyncEvents();
  useUiPrefs();
  useFirstDataFolderReading();
  useEffect(() => startPresenceChecks(), []);
  useHostingSessionStart();
  usePrEvents();
  usePullRequestRefreshOnFocus();
  useLaterBackgroundTasks();
  useCloseRequests();
  useReturnToLastPlace();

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
          <UpdateProgressDialog />
        </div>
      )}
      {gate === "data-folder" && <DataFolderGate />}
      {gate === "workspace" && <Workspace />}
      {gate !== "splash" && <Toasts />}
      <CloseQuestion />
      <SaveBeforeUpdateQuestion />
      {gate !== "splash" && <DiagnoseDialog />}
      {leftSplash.current && <BootSplashCover />}
    </>
  );
}
