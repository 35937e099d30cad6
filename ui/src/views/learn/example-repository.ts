// The sample repository that the integration topic and its diagram talk about. The host
// is one kept for documentation: the guide shows the address as text, never as a link.
export const EXAMPLE_CONTEXT = "Brennick";
export const EXAMPLE_ORIGIN = "https://git.example.com/acme/handbook";
export const EXAMPLE_CLONE = "~/repos/handbook";
export const EXAMPLE_WORKTREE = "~/repos/handbook-hotfix";
