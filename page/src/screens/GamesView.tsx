import { CalendarClock, CircleCheck, Gamepad2 } from "lucide-react";
import { modeLabel, shownText, targetTypeLabel, weekdayLabel } from "../labels";
import type { ListsModel } from "../console/useLists";
import { recordKey } from "./recordKey";
import { Panel } from "./Panel";
import { RulesPanel } from "./RulesPanel";

/** Hours and minutes of a time of day; a schedule that lacks the time shows a placeholder instead. */
export function shortTime(value: unknown): string {
  const time = shownText(value);
  return time ? time.slice(0, 5) : "--:--";
}

type GamesLists = Pick<ListsModel, "gameRules" | "schedules" | "newGameProcess" | "setNewGameProcess" | "addGameRule">;

export function GamesView({ lists, status }: { lists: GamesLists; status: string }) {
  return (
    <div className="content-grid">
      <RulesPanel
        title="Блокировка игр"
        aside={
          <span className="muted" role="status">
            {status}
          </span>
        }
        form={{ value: lists.newGameProcess, onChange: lists.setNewGameProcess, onAdd: lists.addGameRule }}
        field={{ placeholder: "Процесс игры", label: "Процесс игры" }}
        list={{ className: "rule-list", Icon: Gamepad2, rules: lists.gameRules }}
        card={(rule) => ({ title: shownText(rule.target_value), detail: targetTypeLabel(rule.target_type) })}
      />

      <Panel title="Расписание" aside={<CalendarClock size={19} />}>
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
      </Panel>
    </div>
  );
}
