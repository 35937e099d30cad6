// Services the canvas asks of views that have not landed yet, each in its smallest honest
// form: no pull request locks a file, no sync conflict is known, nothing is publishable
// beyond what the pull-request stores already hold.
import type { ArtifactIdDto } from "../../bindings";

export interface EditLock {
  locked: boolean;
  merged: boolean;
  number: number | null;
}

export function prEditLock(_id: ArtifactIdDto): EditLock {
  return { locked: false, merged: false, number: null };
}

export function syncConflictBlocksSave(_id: ArtifactIdDto): boolean {
  return false;
}
