// The journeys' runner: a failed case leaves its evidence before its own clean-up (the
// afterEach hooks that stop its bridges and close its pages) runs.
import type { Task, Test } from "vitest";
import { VitestTestRunner } from "vitest/runners";
import { caseStarted, leaveEvidence } from "./evidence";

export default class EvidenceRunner extends VitestTestRunner {
  onBeforeTryTask(test: Task): void {
    caseStarted();
    super.onBeforeTryTask(test);
  }

  async onTaskFinished(test: Test): Promise<void> {
    if (test.result?.state !== "fail") return;
    const names = [test.name];
    for (let suite = test.suite; suite && suite !== test.file; suite = suite.suite) names.unshift(suite.name);
    const folder = await leaveEvidence(test.file.filepath, names.join(" - "));
    console.error(`The evidence of this failed case is in ${folder}`);
  }
}
