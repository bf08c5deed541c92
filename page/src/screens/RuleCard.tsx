import type { LucideIcon } from "lucide-react";
import { roleLabel } from "../labels";
import { withValueClass } from "./classes";

/** One rule of a list: what it acts on, how, and whose rule takes priority. */
export function RuleCard({
  Icon,
  title,
  detail,
  ownerRole,
}: {
  Icon: LucideIcon;
  title: string | undefined;
  detail: string;
  ownerRole: unknown;
}) {
  return (
    <article className="item-card">
      <Icon size={18} />
      <div>
        <h3>{title}</h3>
        <p>{detail}</p>
      </div>
      <span className={withValueClass("badge", ownerRole)}>{roleLabel(ownerRole)}</span>
    </article>
  );
}
