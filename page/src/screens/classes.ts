/** A base class followed by a server value used as a second class; a missing or non-text value adds nothing. */
export function withValueClass(base: string, value: unknown): string {
  return typeof value === "string" && value !== "" ? `${base} ${value}` : base;
}
