/** Whole percentage of a download, halves rounded up and capped at 100; null while the size is unknown. */
export function progressPercent(downloaded: number, total: number): number | null {
  if (!(total > 0)) return null;
  // Multiplying before dividing keeps exact halves exact (1 of 200 is 0.5, which must round up to 1).
  return Math.min(100, Math.round((downloaded * 100) / total));
}
