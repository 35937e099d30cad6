// The referrers of the artifact a wizard changes, one row per reference site; only the
// rows in view are drawn.
import type { ReferrerDto } from "../../bindings";
import { VisibleRows } from "../canvas/metadata/visible-rows";
import { referrerArtifactText, referrerSiteText } from "./referrer-text";

export function ReferrerList({ referrers }: { referrers: readonly ReferrerDto[] }) {
  return (
    <VisibleRows
      items={referrers}
      maxRows={6}
      className="vlx-wizard-referrers"
      renderRow={(referrer) => (
        <span className="vlx-wizard-referrer" role="listitem">
          <code>{referrerArtifactText(referrer.artifact)}</code> <span className="vlx-muted">{referrerSiteText(referrer)}</span>
        </span>
      )}
    />
  );
}
