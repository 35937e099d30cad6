// Query keys: the first element names the data, the rest select it.
import type { ArtifactKey } from "../artifacts/artifact-key";

export const queryKeys = {
  artifacts: () => ["artifacts"] as const,
  artifact: (key: ArtifactKey) => ["artifact", key] as const,
  uiPreferencesFile: (attempt: number) => ["ui-preferences-file", attempt] as const,
  navigationPreferences: (attempt: number) => ["navigation-preferences", attempt] as const,
};
