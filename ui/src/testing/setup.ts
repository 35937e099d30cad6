// Every suite's set-up: the component tests' waits last as long as a loaded machine
// needs (the native suites and the browser journeys run beside them). Vitest's own
// `vi.waitFor` would give up after one second, well before the queries it waits on.
import { configure } from "@testing-library/dom";
import { toast } from "sonner";
import { afterEach, vi } from "vitest";

const asyncWaitTimeout = 30_000;

configure({ asyncUtilTimeout: asyncWaitTimeout });

const vitestWaitFor = vi.waitFor;
vi.waitFor = ((callback, options) =>
  vitestWaitFor(callback, typeof options === "number" ? options : { timeout: asyncWaitTimeout, ...options })) as typeof vi.waitFor;

// The toasts live in one store for the whole file, so a later test's Toaster would show
// an earlier test's toasts beside its own until they time out: each test starts with none.
afterEach(() => {
  toast.dismiss();
});
