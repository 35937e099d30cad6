// Every suite's set-up: the component tests' waits last as long as a loaded machine
// needs (the native suites and the browser journeys run beside them). Vitest's own
// `vi.waitFor` would give up after one second, well before the queries it waits on.
import { configure } from "@testing-library/dom";
import { vi } from "vitest";

const asyncWaitTimeout = 30_000;

configure({ asyncUtilTimeout: asyncWaitTimeout });

const vitestWaitFor = vi.waitFor;
vi.waitFor = ((callback, options) =>
  vitestWaitFor(callback, typeof options === "number" ? options : { timeout: asyncWaitTimeout, ...options })) as typeof vi.waitFor;
