import type { ReactNode } from "react";

/** A panel of a view: its heading with what stands beside it, then its content. */
export function Panel({
  title,
  aside,
  wide = false,
  children,
}: {
  title: string;
  /** An icon, a status or a button beside the heading. */
  aside: ReactNode;
  /** Spans the whole width of the view's grid. */
  wide?: boolean;
  children: ReactNode;
}) {
  return (
    <section className={wide ? "panel wide" : "panel"}>
      <div className="section-heading">
        <h2>{title}</h2>
        {aside}
      </div>
      {children}
    </section>
  );
}
