// Times as the cards and activity lines show them.

// A time span: whole seconds below a minute, then whole minutes, hours and days, with
// "s", "m", "h" or "d". A negative span (a clock behind the source) reads as none.
export function shortElapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.floor(hours / 24)}d`;
}

const two = (value: number) => String(value).padStart(2, "0");

// The local hours, minutes and seconds of an instant, two digits each.
export function localClock(ms: number): string {
  const date = new Date(ms);
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}
