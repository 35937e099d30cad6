// Every origin URL the page shows goes through here, so no embedded password is drawn.
const MASK = "***";

// `keepUser` keeps a user name and masks only a password; otherwise both are masked.
export function maskOriginUrl(url: string, keepUser: boolean): string {
  const scheme = url.indexOf("://");
  if (scheme < 0) return url;
  const start = scheme + 3;
  const slash = url.indexOf("/", start);
  const end = slash < 0 ? url.length : slash;
  const at = url.lastIndexOf("@", end - 1);
  if (at < start) return url;
  const userInfo = url.slice(start, at);
  const colon = userInfo.indexOf(":");
  let masked: string;
  if (!keepUser) masked = MASK;
  else masked = colon < 0 ? userInfo : `${userInfo.slice(0, colon)}:${MASK}`;
  return url.slice(0, start) + masked + url.slice(at);
}
