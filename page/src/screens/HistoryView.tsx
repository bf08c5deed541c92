import { Activity, ClipboardList } from "lucide-react";
import type { ConsoleModel } from "../console/useConsole";

export function HistoryView({ model }: { model: ConsoleModel }) {
  return (
    <section className="panel wide">
      <div className="section-heading">
        <h2>История</h2>
        <ClipboardList size={19} />
      </div>
      <div className="timeline">
        {model.auditEvents.map((event) => (
          <article className="audit-row" key={event.id}>
            <div className="audit-icon">
              <Activity size={17} />
            </div>
            <div>
              <h3>{event.message}</h3>
              <p>{`${event.device_name || event.actor_name || event.event_type || ""} · ${event.created_at ?? ""}`}</p>
            </div>
          </article>
        ))}
      </div>
    </section>
  );
}
