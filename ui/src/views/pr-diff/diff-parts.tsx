// The small parts of the pull-request file views: the diff language, the operation badge
// and the content-error block.
import type { PrFileOp } from "../../bindings";
import type { TextKey } from "../../catalogue/en";
import { useTranslator } from "../../catalogue/use-translator";
import { useErrorReport } from "../../ipc/error-report";
import { errorText, upstreamFailureAction, upstreamFailureText } from "../../ipc/results";
import { page } from "../../ipc/shell";
import "./pr-diff.css";

const LANGUAGES: Record<string, string> = {
  md: "markdown",
  yaml: "yaml",
  yml: "yaml",
  json: "json",
  ts: "typescript",
  tsx: "typescript",
  js: "javascript",
  jsx: "javascript",
  rs: "rust",
};

export function diffLanguage(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "plaintext" : (LANGUAGES[name.slice(dot + 1).toLowerCase()] ?? "plaintext");
}

export type BadgeOp = PrFileOp | "rename";

const BADGE_TEXTS: Record<BadgeOp, TextKey> = {
  create: "pr.diffNew",
  update: "pr.diffModified",
  delete: "pr.diffDeleted",
  rename: "pr.diffRenamed",
};

export function OperationBadge({ op }: { op: BadgeOp }) {
  const t = useTranslator();
  return (
    <span className="vlx-op-badge" data-op={op}>
      {t(BADGE_TEXTS[op])}
    </span>
  );
}

// A failed content load: its text, and the one action its failure calls for.
export function RepositoryContentErrorBlock({ error, onRetry, onConnect }: { error: unknown; onRetry(): void; onConnect?(): void }) {
  const t = useTranslator();
  const text = t(upstreamFailureText(error));
  useErrorReport(text, errorText(error));
  const action = upstreamFailureAction(error);
  return (
    <div className="vlx-content-error" role="alert">
      <p>{text}</p>
      {action === "connect" && onConnect !== undefined && (
        <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={onConnect}>
          {t("upstream.connect")}
        </button>
      )}
      {action === "reload" && (
        <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={() => page.reload()}>
          {t("session.reload")}
        </button>
      )}
      {action === "retry" && (
        <button type="button" className="vlx-button" data-variant="outline" data-size="sm" onClick={onRetry}>
          {t("pr.retry")}
        </button>
      )}
    </div>
  );
}
