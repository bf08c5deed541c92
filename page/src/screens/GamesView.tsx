import { CalendarClock, CircleCheck, Gamepad2 } from "lucide-react";
import { modeLabel, roleLabel, targetTypeLabel, weekdayLabel } from "../labels";
import type { ConsoleModel } from "../console/useConsole";
import { withValueClass } from "./classes";
import { InlineAddForm } from "./InlineAddForm";

/** Hours and minutes of a time of day; a schedule that lacks the time shows a placeholder instead. */
export function shortTime(value: unknown): string {
  return typeof value === "string" && value !== "" ? value.slice(0, 5) : "--:--";
}

export function GamesView({ model }: { model: ConsoleModel }) {
  return (
    <div className="content-grid">
      <section className="panel wide">
        <div className="section-heading">
          <h2>Блокировка игр</h2>
          <span className="muted">{model.status}</span>
        </div>
        <InlineAddForm
          value={model.newGameProcess}
          placeholder="Процесс игры"
          onChange={model.setNewGameProcess}
          onSubmit={(event) => void model.addGameRule(event)}
        />
        <div className="rule-list">
          {model.gameRules.map((rule) => (
            <article className="item-card" key={rule.id}>
              <Gamepad2 size={18} />
              <div>
                <h3>{rule.target_value}</h3>
                <p>{targetTypeLabel(rule.target_type)}</p>
              </div>
              <span className={withValueClass("badge", rule.priority_owner_role)}>
                {roleLabel(rule.priority_owner_role)}
              </span>
            </article>
          ))}
        </div>
      </section>

      <section className="panel">
        <div className="section-heading">
          <h2>Расписание</h2>
          <CalendarClock size={19} />
        </div>
        <div className="rule-list">
          {model.schedules.map((schedule) => (
            <article className="item-card" key={schedule.id}>
              <CircleCheck size={18} />
              <div>
                <h3>{weekdayLabel(schedule.weekday)}</h3>
                <p>{`${shortTime(schedule.start_time)} - ${shortTime(schedule.end_time)}`}</p>
              </div>
              <span className="badge">{modeLabel(schedule.mode)}</span>
            </article>
          ))}
        </div>
      </section>
    </div>
  );
}
