import { Activity, ClipboardList } from "lucide-react";
import type { AuditEvent } from "../api";
import { shownText } from "../labels";
import { recordKey } from "./recordKey";
import { Panel } from "./Panel";

export function HistoryView({ auditEvents }: { auditEvents: readonly AuditEvent[] }) {
  return (
    <Panel title="История" wide aside={<ClipboardList size={19} />}>
      <div className="timeline">
        {auditEvents.map((event, index) => (
          <article className="audit-row" key={recordKey(event.id, index)}>
            <div className="audit-icon">
              <Activity size={17} />
            </div>
            <div>
              <h3>{shownText(event.message)}</h3>
              <p>{`${shownText(event.device_name) || shownText(event.actor_name) || shownText(event.event_type) || ""} · ${shownText(event.created_at) ?? ""}`}</p>
            </div>
          </article>
        ))}
      </div>
    </Panel>
  );
}
