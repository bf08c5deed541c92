import { CalendarClock, CircleCheck, Gamepad2 } from "lucide-react";
import { modeLabel, shownText, targetTypeLabel, weekdayLabel } from "../labels";
import type { ListsModel } from "../console/useLists";
import { InlineAddForm } from "./InlineAddForm";
import { recordKey } from "./recordKey";
import { RuleCard } from "./RuleCard";

/** Hours and minutes of a time of day; a schedule that lacks the time shows a placeholder instead. */
export function shortTime(value: unknown): string {
  const time = shownText(value);
  return time ? time.slice(0, 5) : "--:--";
}

type GamesLists = Pick<ListsModel, "gameRules" | "schedules" | "newGameProcess" | "setNewGameProcess" | "addGameRule">;

export function GamesView({ lists, status }: { lists: GamesLists; status: string }) {
  return (
    <div className="content-grid">
      <section className="panel wide">
        <div className="section-heading">
          <h2>Блокировка игр</h2>
          <span className="muted" role="status">
            {status}
          </span>
        </div>
        <InlineAddForm
          value={lists.newGameProcess}
          placeholder="Процесс игры"
          label="Процесс игры"
          onChange={lists.setNewGameProcess}
          onSubmit={(event) => void lists.addGameRule(event)}
        />
        <div className="rule-list">
          {lists.gameRules.map((rule, index) => (
            <RuleCard
              key={recordKey(rule.id, index)}
              Icon={Gamepad2}
              title={shownText(rule.target_value)}
              detail={targetTypeLabel(rule.target_type)}
              ownerRole={rule.priority_owner_role}
            />
          ))}
        </div>
      </section>

      <section className="panel">
        <div className="section-heading">
          <h2>Расписание</h2>
          <CalendarClock size={19} />
        </div>
        <div className="rule-list">
          {lists.schedules.map((schedule, index) => (
            <article className="item-card" key={recordKey(schedule.id, index)}>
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
