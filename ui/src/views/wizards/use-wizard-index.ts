import { useMemo } from "react";
import { artifactKey } from "../../artifacts/artifact-key";
import { useArtifactList } from "../../query/artifacts";
import { buildWizardIndex, type WizardIndex } from "./wizard-index";

// Built again only when the artifact list changes.
export function useWizardIndex(): WizardIndex {
  const list = useArtifactList();
  return useMemo(() => buildWizardIndex(list ?? [], artifactKey), [list]);
}
