// Starts the test bridge for a journey: a temporary HOME with its XDG folders, the
// hosting stand-in with the bridge's hosting requests bound to it (its model of
// acme/veldata showing the main of the selected clone's bare repository, which the git
// first on the bridge's PATH fetches from), the pull-request poller, the built
// interface served with --ui, and pages of a headless Chromium opened with the bridge's
// token, signed in to the mounted clone's origin first. Everything but the browser goes
// away with `stop`.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { randomUUID } from "node:crypto";
import { request as httpRequest } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page, type Request } from "playwright-core";
import { en } from "../src/catalogue/en";
import { browserClosed, browserLost, bridgeStopped, requestSent, watchPage, witness } from "./evidence";
import { FIXTURE_ORIGIN } from "./fixture-clone";

const BRIDGE = process.env.VELTRIX_TEST_BRIDGE ?? "../build/tests/veltrix-test-bridge";
const STAND_IN = process.env.VELTRIX_HOSTING_STANDIN ?? "../build/tests/veltrix-hosting-standin";
// The token every journey signs in with; the stand-in takes any token.
export const JOURNEY_TOKEN = "ghp_journeyToken0123456789";
// A fresh profile's interface preferences in English, for journeys that read its texts.
export const ENGLISH = JSON.stringify({
  prefs: { sidebar: { metricsOpen: false }, divider: {}, lastNavigated: null, openLog: [], language: "en", autoSyncNewTargetsVersion: 1 },
});
export const SCREENSHOTS = process.env.VELTRIX_SCREENSHOTS ?? "../build/ui-screenshots";
const DIST = process.env.VELTRIX_UI_DIST ?? "../build/ui-dist";
// The pages built only for the browser tests.
export const HARNESS = process.env.VELTRIX_UI_HARNESS ?? "../build/ui-harness";
const GIT_CONFIG = resolve(process.env.GIT_CONFIG_SYSTEM ?? "../tests/support/offline.gitconfig");
// The benchmarks' corpus of skills, commands and agents (N of each, and a memory).
export const CORPUS_GENERATOR = resolve(process.env.VELTRIX_CORPUS_GENERATOR ?? "../bench/gen_corpus.py");
const CHROMIUM = "/usr/bin/chromium";
const SYSTEM_PATH = process.env.PATH ?? "/usr/bin:/bin";

// The closed network refuses Chromium's own connections, so it makes none.
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

// One headless Chromium per journey file, with a fresh profile of its own; each bridge
// opens its pages in a new context of it.
let browser: Promise<Browser> | null = null;

function sharedBrowser(): Promise<Browser> {
  if (browser) return browser;
  const launching = chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS }).then((launched) => {
    // `closeBrowser` lets go of it before closing it: gone while still shared, it crashed or was killed.
    launched.on("disconnected", () => {
      if (browser === launching) browserLost();
    });
    return launched;
  });
  browser = launching;
  return launching;
}

export async function closeBrowser(): Promise<void> {
  const running = browser;
  browser = null;
  try {
    await (await running)?.close();
  } finally {
    browserClosed();
  }
}

export interface BridgeOptions {
  // The text of ui-prefs.json in the profile folder before the bridge starts.
  uiPrefs?: string;
  // Arguments after the bridge's own (`--pause-before-commit F`); the pull-request
  // poller runs unless `prPoller` is false.
  args?: string[];
  prPoller?: boolean;
  // False: pages open without signing in first.
  signedIn?: boolean;
  // Leaves the ownership notice unanswered; otherwise the profile has accepted it, so
  // the journeys that do not test it see no notice.
  ownershipNoticePending?: boolean;
  // The folder of pages the bridge serves, the built interface by default (the test
  // harness: HARNESS).
  ui?: string;
  // Gives the bridge the stand-in's update feed and key, and an install path holding
  // the marker script (`Bridge.updates`); otherwise it is a development build.
  updates?: boolean;
  // Variables added to the bridge's environment (`TERMINAL`).
  env?: Record<string, string>;
}

// What the stand-in's feed offers from now on (tests/hosting_standin/update_feed.hpp).
export interface UpdateOffer {
  version: string;
  // The package's text; the marker script by default.
  package?: string;
  chunks?: number;
  pauseMs?: number;
  badSignature?: boolean;
  // Every feed request waits until `release`.
  held?: boolean;
}

export interface UpdateControl {
  offer(offer: UpdateOffer): Promise<void>;
  release(): Promise<void>;
  // The script that writes its process id ($$) to `marker`, as installed and as offered.
  markerScript: string;
  marker: string;
}

// The control of the hosting stand-in.
export interface StandIn {
  // From now on `method` `target` (the raw request-target) gets this answer.
  route(method: string, target: string, status: number, body?: string, headers?: Record<string, string>): Promise<void>;
  // Every answer is a closed connection until `restore`; with "after", acme/veldata
  // applies a write before its connection closes. With `from`, answers go on until that
  // request, which alone takes `when`; every later one is dropped before it is applied.
  drop(when?: "before" | "after", from?: { method: string; target: string }): Promise<void>;
  restore(): Promise<void>;
  // acme/veldata's main from now on: the main of the bare repository `bare`.
  origin(bare: string): Promise<void>;
  // Sets fields of acme/veldata's pull request `number`; a `merged_at` closes it, a
  // `state` "closed" closes it unmerged.
  changePull(number: number, fields: PullFields): Promise<void>;
  requests(): Promise<{ method: string; target: string; scripted: boolean }[]>;
  // The messages of the commits made on acme/veldata's `branch`, its tip first.
  branchCommits(branch: string): Promise<string[]>;
  // "https://ado.example.test:<port>": an Azure DevOps Server origin is this, then
  // "/tfs/coll/proj/_git/repo".
  devopsBase: string;
}

export interface PullFields {
  created_at?: string;
  mergeable_state?: string | null;
  merged_at?: string | null;
  body?: string;
  state?: "open" | "closed";
}

interface StandInReady {
  github_base: string;
  devops_base: string;
  ca_file: string;
  resolve: string[];
  control_port: number;
  control_token: string;
  git_bin: string;
  update_feed: string;
  update_pubkey: string;
}

export interface Bridge {
  home: string;
  profileFolder: string;
  standIn: StandIn;
  // Signs in to the mounted clone's origin unless the session is confirmed; the page
  // follows through the event. False when no clone is mounted or its origin has failed.
  signIn(): Promise<boolean>;
  // Makes git's credential helper in the bridge's home print `lines` for "get", after
  // the shell commands `before` (a "sleep 3" makes it slow).
  storeGitCredential(lines: string, before?: string): void;
  // Waits until the pull-request poller has reconciled the signed-in session's
  // attribution (its first tick after the sign-in), before which a publication is
  // refused as needing a refresh; a loaded machine makes that tick late.
  attributionReconciled(limitMs?: number): Promise<void>;
  // Calls a command with the bridge's token and the mounted repository's context.
  command(name: string, args?: Record<string, unknown>): Promise<{ status: number; body: string }>;
  // The repository-context token of the mounted repository.
  contextToken(): Promise<string>;
  // Hands `payload` to the application's event sink on `channel`, in an envelope of the
  // current token. An event sent before the page's stream is open is lost, as in the
  // window, so a journey repeats it until its effect shows.
  emit(channel: string, payload: unknown): Promise<void>;
  // Drops the page's event stream as the bridge drops a listener that fell behind, and
  // refuses a new one for `holdMs`: events sent meanwhile reach no page.
  dropEvents(holdMs: number): Promise<void>;
  // Queues the folder picker's next answer: a folder, or null for a cancel.
  queuePick(answer: string | null): Promise<void>;
  // Selects `folder` as the data folder and mounts it by restarting the bridge.
  select(folder: string, options?: { mount: boolean }): Promise<void>;
  // Starts the bridge again on the same profile, with other arguments when given.
  restart(args?: string[]): Promise<void>;
  // Kills the bridge as a crash would.
  crash(): Promise<void>;
  // The running bridge's process id.
  pid(): number | undefined;
  updates: UpdateControl;
  open(route?: string, beforeGoto?: (page: Page) => Promise<void>): Promise<Page>;
  logText(): string;
  stop(): Promise<void>;
}

function writeScript(path: string, body: string): void {
  writeFileSync(path, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
}

// A request to a loopback server on a connection of its own. The test servers close a
// connection left idle for 5 s, and a synchronous git call of a journey can hold this
// process past that: a pooled connection would then be written after the server closed
// it, and the request fail ("fetch failed: other side closed").
function loopback(url: string, method: string, headers: Record<string, string>, body?: string): Promise<{ status: number; body: string }> {
  const answered = requestSent(`${method} ${url.replace(/\?.*$/, "")}`);
  return new Promise<{ status: number; body: string }>((resolve, reject) => {
    const sent = httpRequest(url, { method, headers, agent: false }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk: string) => (text += chunk));
      response.on("end", () => resolve({ status: response.statusCode ?? 0, body: text }));
      response.on("error", reject);
    });
    sent.on("error", reject);
    sent.end(body);
  }).finally(answered);
}

async function waitFor<T>(what: string, probe: () => T | undefined, limitMs = 20_000): Promise<T> {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const found = probe();
    if (found !== undefined) return found;
    if (Date.now() > deadline) throw new Error(`${what} within ${limitMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export async function startBridge(options: BridgeOptions = {}): Promise<Bridge> {
  const home = mkdtempSync(join(tmpdir(), "veltrix-journey-"));
  const profileFolder = join(home, "config", "com.veltrix.app");
  mkdirSync(profileFolder, { recursive: true });
  if (options.uiPrefs !== undefined) writeFileSync(join(profileFolder, "ui-prefs.json"), options.uiPrefs);
  if (!options.ownershipNoticePending) {
    writeFileSync(join(profileFolder, "integration-flags.json"), JSON.stringify({ ownership_notice_seen: true }));
  }
  const readyFile = join(home, "ready.json");
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_STATE_HOME: join(home, "state"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    // Git may use the file transport only: nothing reaches the network.
    GIT_CONFIG_SYSTEM: GIT_CONFIG,
    // A Git Credential Manager that only tells its version.
    PATH: `${join(home, "bin")}:${SYSTEM_PATH}`,
    ...options.env,
  };
  mkdirSync(join(home, "bin"));
  writeScript(join(home, "bin", "git-credential-manager"), "echo 2.6.0");

  let extraArgs = options.args ?? [];
  let child: ChildProcess | null = null;
  const standInReadyFile = join(home, "stand-in.json");
  const standInProcess = spawn(STAND_IN, ["--ready-file", standInReadyFile], { env, stdio: ["ignore", "ignore", "pipe"] });
  let standInExited = "";
  standInProcess.on("exit", (code) => (standInExited = `the hosting stand-in exited with ${code}`));
  const standInReady = await waitFor("the hosting stand-in was not ready", () => {
    if (standInExited) throw new Error(standInExited);
    if (!existsSync(standInReadyFile)) return undefined;
    return JSON.parse(readFileSync(standInReadyFile, "utf8")) as StandInReady;
  });
  const hostingArgs = [
    "--credential-service",
    // The workers share the test session's keyring: each bridge's entries are its own.
    `veltrix-journey-${randomUUID()}`,
    "--github-api-base",
    standInReady.github_base,
    ...standInReady.resolve.flatMap((entry) => ["--test-resolve", entry]),
    "--test-ca",
    standInReady.ca_file,
    ...(options.prPoller === false ? [] : ["--pr-poller"]),
  ];
  // The bridge's git fetches acme/veldata from the stand-in's origin.
  const bridgeEnv = { ...env, PATH: `${join(home, "bin")}:${standInReady.git_bin}:${SYSTEM_PATH}` };
  const marker = join(home, "update-marker");
  const markerScript = `#!/bin/sh\necho $$ > '${marker}'\n`;
  const installPath = join(home, "install", "veltrix");
  if (options.updates) {
    mkdirSync(dirname(installPath));
    writeFileSync(installPath, markerScript, { mode: 0o755 });
  }
  const updateArgs = options.updates
    ? ["--update-feed", standInReady.update_feed, "--update-pubkey", standInReady.update_pubkey, "--update-install-path", installPath]
    : [];
  async function control(method: string, path: string, body?: unknown): Promise<string> {
    const response = await loopback(
      `http://127.0.0.1:${standInReady.control_port}${path}`,
      method,
      { "x-veltrix-standin-token": standInReady.control_token },
      body === undefined ? undefined : JSON.stringify(body),
    );
    if (response.status < 200 || response.status > 299) throw new Error(`the stand-in's ${path} answered ${response.status}`);
    return response.body;
  }
  const standIn: StandIn = {
    route: async (method, target, status, body = "", headers = {}) => void (await control("POST", "/route", { method, target, status, body, headers })),
    drop: async (when = "before", from) => void (await control("POST", "/drop", { when, ...from })),
    restore: async () => void (await control("POST", "/restore")),
    origin: async (bare) => void (await control("POST", "/origin", { bare })),
    changePull: async (number, fields) => void (await control("POST", "/pull", { number, ...fields })),
    requests: async () => JSON.parse(await control("GET", "/requests")),
    branchCommits: async (branch) => JSON.parse(await control("POST", "/branch-commits", { branch })),
    devopsBase: standInReady.devops_base,
  };
  // A fixture clone of acme/veldata, or of proj/repo on Azure DevOps Server (whose main
  // the stand-in reads from the same bare repository), has its bare repository beside it.
  async function followOrigin(folder: string | null): Promise<void> {
    const bare = `${folder}.git`;
    if (folder === null || !existsSync(bare) || !statSync(bare).isDirectory()) return;
    const origin = execFileSync("git", ["-C", folder, "remote", "get-url", "origin"], { encoding: "utf8" }).trim();
    if (origin === FIXTURE_ORIGIN || origin === `${standInReady.devops_base}/tfs/coll/proj/_git/repo`) {
      await standIn.origin(bare);
    }
  }
  let port = 0;
  let token = "";
  let pages: BrowserContext | null = null;
  // Every start's standard error, for a failed case's evidence.
  let stderrText = "";
  const evidence = witness();

  async function start(): Promise<void> {
    rmSync(readyFile, { force: true });
    let exited = "";
    child = spawn(BRIDGE, ["--port", "0", "--ready-file", readyFile, "--ui", options.ui ?? DIST, ...hostingArgs, ...updateArgs, ...extraArgs], {
      env: bridgeEnv,
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    child.stderr?.on("data", (chunk) => {
      stderr += String(chunk);
      stderrText += String(chunk);
    });
    child.on("exit", (code) => (exited = `the bridge exited with ${code}: ${stderr}`));
    const ready = await waitFor("the bridge was not ready", () => {
      if (exited) throw new Error(exited);
      if (!existsSync(readyFile)) return undefined;
      try {
        return JSON.parse(readFileSync(readyFile, "utf8")) as { port: number; token: string };
      } catch {
        return undefined;
      }
    });
    port = ready.port;
    token = ready.token;
  }

  async function stopBridge(signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
    const running = child;
    child = null;
    if (!running || running.exitCode !== null) return;
    await new Promise<void>((resolve) => {
      running.once("exit", () => resolve());
      running.kill(signal);
    });
  }

  async function post(name: string, args: Record<string, unknown>, headers: Record<string, string> = {}) {
    return loopback(
      `http://127.0.0.1:${port}/ipc/${encodeURIComponent(name)}`,
      "POST",
      { "content-type": "application/json", "x-veltrix-bridge-token": token, ...headers },
      JSON.stringify(args),
    );
  }

  try {
    await start();
  } catch (error) {
    standInProcess.kill("SIGTERM");
    throw error;
  }

  // A control request of the bridge itself, answered 204.
  async function bridgeControl(path: string, body: string): Promise<void> {
    const response = await loopback(`http://127.0.0.1:${port}/bridge/${path}`, "POST", { "content-type": "application/json", "x-veltrix-bridge-token": token }, body);
    if (response.status !== 204) throw new Error(`/bridge/${path} answered ${response.status}`);
  }

  evidence.logs = () => ({ file: bridge.logText(), stderr: stderrText });
  const bridge: Bridge = {
    home,
    profileFolder,
    standIn,
    storeGitCredential(lines, before = "") {
      const answer = join(home, "credential-answer");
      writeFileSync(answer, lines);
      const helper = join(home, "bin", "credential-helper");
      writeScript(helper, `[ "$1" = get ] || exit 0\n${before}\ncat '${answer}'`);
      writeFileSync(join(home, ".gitconfig"), `[credential]\n\thelper = "!${helper}"\n`);
    },
    async signIn() {
      if ((await bridge.command("detect_origin")).status !== 200) return false;
      const probe = await bridge.command("peek_pat_status");
      if (probe.status === 200 && (JSON.parse(probe.body) as { status: string }).status === "confirmed") return true;
      const signed = await bridge.command("setup_pat", { pat: JOURNEY_TOKEN });
      if (signed.status !== 200) throw new Error(`setup_pat answered ${signed.status}: ${signed.body}`);
      return true;
    },
    async attributionReconciled(limitMs = 30_000) {
      const deadline = Date.now() + limitMs;
      for (;;) {
        const snapshot = await bridge.command("pr_attribution_choices");
        if (snapshot.status === 200 && (JSON.parse(snapshot.body) as { reconciled: boolean }).reconciled) return;
        if (Date.now() > deadline) throw new Error(`the attribution was not reconciled within ${limitMs} ms: ${snapshot.body}`);
        await bridge.command("pr_refresh_now");
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    },
    async command(name, args = {}) {
      return post(name, args, { "x-veltrix-repository-context": await bridge.contextToken() });
    },
    async contextToken() {
      return JSON.parse((await post("repository_context", {})).body) as string;
    },
    async emit(channel, payload) {
      const envelope = { context: await bridge.contextToken(), payload };
      await bridgeControl(`emit/${channel}`, JSON.stringify(envelope));
    },
    async dropEvents(holdMs) {
      await bridgeControl("drop-events", JSON.stringify({ hold_ms: holdMs }));
    },
    async queuePick(answer) {
      await followOrigin(answer);
      await bridgeControl("pick-folder", JSON.stringify(answer));
    },
    async select(folder, { mount } = { mount: true }) {
      await followOrigin(folder);
      const selected = await bridge.command("set_data_folder_path", { path: folder });
      if (selected.status !== 200) throw new Error(`set_data_folder_path answered ${selected.status}: ${selected.body}`);
      if (mount) await bridge.restart();
    },
    async restart(args) {
      if (args) extraArgs = args;
      await stopBridge();
      await start();
    },
    async crash() {
      await stopBridge("SIGKILL");
    },
    pid: () => child?.pid,
    updates: {
      async offer(offer) {
        await control("POST", "/update/offer", {
          version: offer.version,
          package: offer.package ?? markerScript,
          chunks: offer.chunks ?? 1,
          pause_ms: offer.pauseMs ?? 0,
          bad_signature: offer.badSignature ?? false,
          held: offer.held ?? false,
        });
      },
      release: async () => void (await control("POST", "/update/release")),
      markerScript,
      marker,
    },
    async open(route = "/", beforeGoto) {
      pages ??= await (await sharedBrowser()).newContext();
      const page = await pages.newPage();
      watchPage(evidence, page);
      if (options.signedIn !== false) await bridge.signIn();
      if (beforeGoto) await beforeGoto(page);
      await page.goto(`http://127.0.0.1:${port}/?token=${encodeURIComponent(token)}#${route}`, { waitUntil: "commit" });
      return page;
    },
    logText() {
      const log = join(home, "state", "com.veltrix.app", "logs", "veltrix.log");
      return existsSync(log) ? readFileSync(log, "utf8") : "";
    },
    async stop() {
      bridgeStopped(evidence);
      await pages?.close();
      pages = null;
      await stopBridge();
      await new Promise<void>((resolve) => {
        if (standInProcess.exitCode !== null) return resolve();
        standInProcess.once("exit", () => resolve());
        standInProcess.kill("SIGTERM");
      });
      rmSync(home, { recursive: true, force: true });
    },
  };
  return bridge;
}

// Waits for the workspace with its hosting account confirmed: the rail, and no gate.
// With `bridge` (a clone the page mounted itself), the bridge signs in once the page's
// own probe has answered, and the page follows through the event.
export async function inWorkspace(page: Page, bridge?: Bridge, timeout = 30_000): Promise<void> {
  await page.locator(".vlx-rail").waitFor({ timeout });
  if (bridge) {
    await page.locator(".vlx-gate-checking").waitFor({ state: "detached", timeout });
    await bridge.signIn();
  }
  await page.locator(".vlx-sign-in-gate").waitFor({ state: "detached", timeout });
}

// What the core answers a sync asked for while the pull-request side reads in the
// background (the poller's tick, a fetch): its notice asks the user to retry in a moment.
export const SYNC_BUSY = "a git pull is in flight";

// Asks again, as a busy notice tells a user to: runs `ask` (given its attempt, from 1)
// until `busy` says its answer is something else, at most five times; gives the last answer.
export async function askedAgainWhileBusy<T>(
  ask: (attempt: number) => Promise<T>,
  busy: (answer: T) => boolean | Promise<boolean>,
): Promise<T> {
  for (let attempt = 1; ; attempt += 1) {
    const answer = await ask(attempt);
    if (attempt === 5 || !(await busy(answer))) return answer;
  }
}

// The companion-tool switch of the open settings panel is disabled, and shows "off", until
// the page has read the integration flags and while a change of them runs: its state is
// read only once it is enabled. A click made before would land after the read and turn a
// switch that was on off.
const corvaneSwitch = (page: Page, on?: boolean) =>
  page
    .getByRole("switch", { name: en["settings.corvane"] })
    .and(page.locator(on === undefined ? ":enabled" : `:enabled[aria-checked="${on}"]`));

// Whether the companion-tool integration is on, as the open settings panel shows it once
// it has read the flags.
export async function corvaneShown(page: Page): Promise<boolean> {
  await corvaneSwitch(page).waitFor();
  return (await corvaneSwitch(page).getAttribute("aria-checked")) === "true";
}

// Turns the companion-tool integration `on` or off from the open settings panel, and
// waits until the page has read the flags the change wrote.
export async function setCorvane(page: Page, on: boolean): Promise<void> {
  if ((await corvaneShown(page)) !== on) await corvaneSwitch(page).click();
  await corvaneSwitch(page, on).waitFor();
}

// The application's watcher leaves out its own writes of a path for 2 seconds: an outside
// change to a path it has just written waits that long first.
export const pastOwnWrites = (page: Page) => page.waitForTimeout(2_500);

// Waits until the page has drawn twice: what an answer it had already received changes
// is on the screen.
export const framesDrawn = (page: Page) =>
  page.evaluate(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));

// The page's calls of one command from now on. `settled` waits until at least `count` of
// them have been answered and none is still waiting, then until the page has drawn twice:
// what their answers change is on the screen, and what they did not change will not come.
export interface CommandCalls {
  settled(count?: number, limitMs?: number): Promise<void>;
  // How many calls the page has made.
  made(): number;
}

export function commandCalls(page: Page, command: string): CommandCalls {
  const path = `/ipc/${encodeURIComponent(command)}`;
  const waiting = new Set<Request>();
  let answered = 0;
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === path) waiting.add(request);
  });
  const ended = (request: Request) => {
    if (waiting.delete(request)) answered += 1;
  };
  page.on("requestfinished", ended);
  page.on("requestfailed", ended);
  return {
    async settled(count = 1, limitMs = 30_000) {
      const deadline = Date.now() + limitMs;
      while (answered < count || waiting.size > 0) {
        if (Date.now() > deadline) throw new Error(`${command}: ${answered} of ${count} calls answered, ${waiting.size} waiting, within ${limitMs} ms`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await framesDrawn(page);
    },
    made: () => answered + waiting.size,
  };
}

// Waits out the life of a notice that goes by itself: one shown now (a development
// build's answer to the settings' "Check for updates") has come and gone. A notice still
// shown after it waits to be dismissed. The pointer moves off, as a hovered notice stays.
export async function passingNoticeLived(page: Page): Promise<void> {
  const settings = page.getByRole("button", { name: en["pr.settings"], exact: true });
  const check = page.getByRole("button", { name: en["wizard.update.checkForUpdates"] });
  await settings.click();
  await check.click();
  const passing = page.locator("[data-sonner-toast]", { hasText: en["wizard.update.notConfigured"] });
  await passing.waitFor({ timeout: 30_000 });
  await settings.click();
  await check.waitFor({ state: "detached" });
  await page.mouse.move(5, 450);
  await passing.waitFor({ state: "detached", timeout: 30_000 });
}

// Clears every notice shown, if any. The pill goes by itself when the last notice times
// out, which on a loaded machine can fall between the look and the click.
export async function clearNotices(page: Page): Promise<void> {
  const clear = page.getByRole("button", { name: en["chrome.clearAllNotifications"] });
  if ((await clear.count()) === 0) return;
  try {
    await clear.click({ timeout: 5_000 });
  } catch (error) {
    if ((await clear.count()) > 0) throw error;
  }
}

// Opens a context's Activity section. The target rows above it may still move it as they
// settle, so it is pressed as an element rather than at a point, and it is open on return.
export async function openActivity(page: Page): Promise<void> {
  const toggle = page.getByRole("button", { name: new RegExp(`^${en["sync.activity"]} \\(`) });
  if ((await toggle.getAttribute("aria-expanded")) === "false") await toggle.dispatchEvent("click");
  await toggle.and(page.locator('[aria-expanded="true"]')).waitFor();
}

// Every notice text the page draws from now on. A notice goes after a few seconds, so a
// check that may come late (a click on a loaded machine) reads this instead of the screen.
export async function recordNotices(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen = new Set<string>();
    (window as unknown as { seenNotices: Set<string> }).seenNotices = seen;
    const look = () => {
      for (const notice of document.querySelectorAll("[data-sonner-toast]")) {
        const text = notice.textContent?.trim();
        if (text) seen.add(text);
      }
    };
    look();
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => [...(window as unknown as { seenNotices: Set<string> }).seenNotices]).catch(() => []);
}

// Waits until no notice is shown. A notice lies over what is below it until it goes, and
// a hovered one stays, so the pointer moves off first.
export async function noticesGone(page: Page): Promise<void> {
  await page.mouse.move(5, 450);
  await page.locator("[data-sonner-toast]").first().waitFor({ state: "detached", timeout: 15_000 });
}

// Waits until at least `count` notices are shown and, their moves over, neither they nor
// the clear-all pill lie over a button shown in `scope` (a selector); fails naming the
// notices and the buttons under them. The notices are hovered so that none times out
// meanwhile. A button's box is the part its scrolling ancestors leave in view.
export async function noticesClearOf(page: Page, scope: string, count = 1): Promise<void> {
  await page.locator("[data-sonner-toast][data-visible='true']").nth(count - 1).waitFor();
  await page.locator("[data-sonner-toast][data-visible='true']").first().hover();
  // Answers whether all is clear when waiting, else what it saw.
  const look = ({ scope, count, waiting }: { scope: string; count: number; waiting: boolean }) => {
    type Box = { left: number; top: number; right: number; bottom: number };
    const inView = (element: Element): Box | null => {
      let { left, top, right, bottom } = element.getBoundingClientRect();
      for (let parent = element.parentElement; parent; parent = parent.parentElement) {
        const style = getComputedStyle(parent);
        if (style.overflowX === "visible" && style.overflowY === "visible") continue;
        const clip = parent.getBoundingClientRect();
        [left, top, right, bottom] = [Math.max(left, clip.left), Math.max(top, clip.top), Math.min(right, clip.right), Math.min(bottom, clip.bottom)];
      }
      return right > left && bottom > top ? { left, top, right, bottom } : null;
    };
    const toasts = [...document.querySelectorAll("[data-sonner-toast][data-visible='true']")];
    const moving = document.getAnimations().some((animation) => {
      const target = (animation.effect as KeyframeEffect | null)?.target;
      return animation.playState === "running" && target instanceof Element && target.closest("[data-sonner-toaster], .vlx-clear-toasts") !== null;
    });
    const notices = [...toasts, ...document.querySelectorAll(".vlx-clear-toasts")].filter((notice) => getComputedStyle(notice).visibility !== "hidden");
    const buttons = [...document.querySelectorAll(scope)].flatMap((root) => [...root.querySelectorAll('button, [role="button"]')]);
    const under: string[] = [];
    for (const notice of notices) {
      const box = notice.getBoundingClientRect();
      for (const button of buttons) {
        const seen = inView(button);
        if (seen && seen.left < box.right && box.left < seen.right && seen.top < box.bottom && box.top < seen.bottom) {
          under.push(`"${notice.textContent?.trim()}" over "${button.getAttribute("aria-label") ?? button.textContent?.trim()}"`);
        }
      }
    }
    const clear = toasts.length >= count && !moving && buttons.length > 0 && under.length === 0;
    return waiting ? clear : { shown: toasts.length, moving, buttons: buttons.length, under };
  };
  try {
    await page.waitForFunction(look, { scope, count, waiting: true }, { timeout: 10_000 });
  } catch {
    throw new Error(`notices over buttons of ${scope}: ${JSON.stringify(await page.evaluate(look, { scope, count, waiting: false }))}`);
  }
}

// The page's markup without its style sheets, for checking that a secret is shown nowhere:
// the code editor's icon sheet names icons such as "gist-secret".
export async function shownMarkup(page: Page): Promise<string> {
  return page.evaluate(() => {
    const copy = document.documentElement.cloneNode(true) as HTMLElement;
    for (const sheet of copy.querySelectorAll("style")) sheet.remove();
    return copy.outerHTML;
  });
}
