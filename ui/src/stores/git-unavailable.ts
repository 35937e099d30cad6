// `withGitRetry` and the state of the git-unavailable dialog: a write that needs git
// waits behind the dialog until git can be run again, or until its caller has gone.
import { create } from "zustand";
import { errorText } from "../ipc/results";

interface GitUnavailableState {
  // The dialog is open while a failure text is set.
  failure: string | null;
  retrying: boolean;
  // Names the waiting operation; a later one takes the dialog over.
  owner: number;
  // The waiting operation is a save, which has not written the file yet.
  saving: boolean;
  retry: (() => Promise<void>) | null;
}

export const useGitUnavailableStore = create<GitUnavailableState>()(() => ({
  failure: null,
  retrying: false,
  owner: 0,
  saving: false,
  retry: null,
}));

let owners = 0;

function closeIfOwner(owner: number): void {
  if (useGitUnavailableStore.getState().owner === owner) {
    useGitUnavailableStore.setState({ failure: null, retrying: false, retry: null, saving: false });
  }
}

const failureText = (error: unknown) => errorText(error) ?? "";

// What waits behind the dialog: a save (the file is not written yet) or another question.
export type GitPurpose = "save" | "check";

// Runs `operation`; while it fails the dialog shows the failure and the caller waits for
// a Retry that succeeds. Resolves with no value when `live` turns false.
export async function withGitRetry<T>(
  operation: () => Promise<T>,
  live: () => boolean = () => true,
  purpose: GitPurpose = "check",
): Promise<T | undefined> {
  if (!live()) return undefined;
  try {
    return await operation();
  } catch (error) {
    if (!live()) return undefined;
    return waitForRetry(operation, live, failureText(error), purpose === "save");
  }
}

function waitForRetry<T>(operation: () => Promise<T>, live: () => boolean, failure: string, saving: boolean): Promise<T | undefined> {
  const owner = ++owners;
  let attempts = 0;
  return new Promise((resolve) => {
    const give = (value: T | undefined) => {
      closeIfOwner(owner);
      resolve(value);
    };
    const retry = async () => {
      if (!live()) return give(undefined);
      const attempt = ++attempts;
      useGitUnavailableStore.setState((state) => (state.owner === owner ? { retrying: true } : state));
      try {
        const value = await operation();
        give(live() ? value : undefined);
      } catch (error) {
        if (!live()) return give(undefined);
        if (attempt !== attempts) return;
        useGitUnavailableStore.setState((state) =>
          state.owner === owner ? { failure: failureText(error), retrying: false } : state,
        );
      }
    };
    useGitUnavailableStore.setState({ failure, retrying: false, owner, retry, saving });
  });
}
