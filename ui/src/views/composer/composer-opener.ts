// Lends the artifact menu its Create PR item: the composer opens scoped to the artifact.
import { useEffect } from "react";
import { useRouter } from "@tanstack/react-router";
import { artifactKey } from "../../artifacts/artifact-key";
import { requestNewPullRequest } from "../../frame/navigation";
import { useComposerScopeStore } from "../../stores/composer-scope";
import { artifactActionOpeners } from "../dashboard/artifact-actions-menu";

export function useComposerOpener(): void {
  const router = useRouter();
  useEffect(() => {
    artifactActionOpeners.createPr = (id) => {
      useComposerScopeStore.getState().setScope(artifactKey(id));
      void requestNewPullRequest(router);
    };
    return () => {
      artifactActionOpeners.createPr = null;
    };
  }, [router]);
}
