// The button that opens a pull request on its hosting service, and the checked link it
// opens: only a web address of a known pull-request shape, never one carrying a login.
import { ExternalLink } from "lucide-react";
import type { RepoOriginDto } from "../../bindings";
import { useTranslator } from "../../catalogue/use-translator";
import { Tooltip } from "../../components/ui/tooltip";
import { useRepositorySessionStore } from "../../stores/repository-session";
import { GITHUB_WEB_HOST } from "../hosting/texts";
import { openExternalUrl } from "../hosting/open-url";

export type WebProvider = "GitHub" | "Azure DevOps";

export interface WebLink {
  provider: WebProvider;
  url: string;
  conflictsUrl: string;
}

const GITHUB_HOST = new URL(GITHUB_WEB_HOST).host;

function builtUrl(number: number, origin: RepoOriginDto | null): string | null {
  if (origin === null) return null;
  if (typeof origin.azure_url === "string" && origin.azure_url !== "") {
    return `${origin.azure_url.replace(/\/$/, "")}/pullrequest/${number}`;
  }
  return `${GITHUB_WEB_HOST}/${encodeURIComponent(origin.owner)}/${encodeURIComponent(origin.repo)}/pull/${number}`;
}

export function prWebLink(number: number, htmlUrl: string, origin: RepoOriginDto | null): WebLink | null {
  if (!Number.isSafeInteger(number) || number <= 0) return null;
  const url = htmlUrl !== "" ? htmlUrl : builtUrl(number, origin);
  if (url === null) return null;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== "https:" && parsed.protocol !== "http:") return null;
  if (parsed.username !== "" || parsed.password !== "") return null;
  const github = new RegExp(`^/[^/]+/[^/]+/pull/${number}/?$`);
  if (parsed.host === GITHUB_HOST && github.test(parsed.pathname)) {
    return { provider: "GitHub", url, conflictsUrl: `${parsed.origin}${parsed.pathname.replace(/\/$/, "")}/conflicts` };
  }
  const azure = new RegExp(`/_git/[^/]+/pullrequest/${number}/?$`);
  if (azure.test(parsed.pathname)) return { provider: "Azure DevOps", url, conflictsUrl: url };
  return null;
}

export function usePrWebLink(number: number, htmlUrl: string): WebLink | null {
  const origin = useRepositorySessionStore((state) => state.origin);
  return prWebLink(number, htmlUrl, origin);
}

export type WebLinkAction = "open" | "merge" | "resolve";

const ACTION_TEXT = { open: "pr.web.open", merge: "pr.web.merge", resolve: "pr.web.resolve" } as const;

interface PrWebLinkProps {
  pr: { number: number; html_url: string };
  action: WebLinkAction;
  iconOnly?: boolean;
}

export function PrWebLink({ pr, action, iconOnly = false }: PrWebLinkProps) {
  const t = useTranslator();
  const link = usePrWebLink(pr.number, pr.html_url);
  if (link === null) {
    const text = t("pr.web.unavailable");
    return (
      <button type="button" className="vlx-button" data-variant="outline" data-size={iconOnly ? "icon-xs" : "xs"} disabled aria-label={iconOnly ? text : undefined}>
        {iconOnly ? <ExternalLink aria-hidden="true" /> : text}
      </button>
    );
  }
  const text = t(ACTION_TEXT[action], { provider: link.provider });
  const name = action === "open" ? t("pr.web.openLabel", { number: pr.number, provider: link.provider }) : text;
  const target = action === "resolve" ? link.conflictsUrl : link.url;
  const button = (
    <button
      type="button"
      className="vlx-button"
      data-variant={action === "resolve" ? "destructive" : "outline"}
      data-size={iconOnly ? "icon-xs" : "xs"}
      aria-label={name}
      onClick={(event) => {
        // A card's corner link opens the page, never the card.
        event.stopPropagation();
        void openExternalUrl(target);
      }}
    >
      <ExternalLink aria-hidden="true" />
      {!iconOnly && text}
    </button>
  );
  return iconOnly ? <Tooltip content={text}>{button}</Tooltip> : button;
}
