// Query keys: the first element names the data, the rest select it.
import type { ArtifactKey } from "../artifacts/artifact-key";

export const queryKeys = {
  artifacts: () => ["artifacts"] as const,
  artifact: (key: ArtifactKey) => ["artifact", key] as const,
  dependencyClosure: (key: ArtifactKey) => ["dependency-closure", key] as const,
  skillAssets: (key: ArtifactKey) => ["skill-assets", key] as const,
  integrationFlags: () => ["integration-flags"] as const,
  uiPreferencesFile: (attempt: number) => ["ui-preferences-file", attempt] as const,
  navigationPreferences: (attempt: number) => ["navigation-preferences", attempt] as const,
  appUpdateProcessContext: () => ["app-update-process-context"] as const,
  appVersion: () => ["app-version"] as const,
  pendingRepositoryChange: () => ["pending-repository-change"] as const,
  versionDrift: (path: string) => ["version-drift", path] as const,
  categories: () => ["categories"] as const,
  lastModifiedOnMain: () => ["last-modified-main"] as const,
  searchIndex: () => ["search-index"] as const,
  syncTargetsAll: () => ["sync-targets"] as const,
  syncTargets: (context: string) => ["sync-targets", context] as const,
  syncedFilesAll: () => ["synced-files"] as const,
  syncedFiles: (context: string) => ["synced-files", context] as const,
  unconfiguredTargets: () => ["unconfigured-targets"] as const,
  ownershipNotice: () => ["ownership-notice"] as const,
};
