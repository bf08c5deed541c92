import { Ban, Download, Laptop, Lock, Plus, RefreshCcw, ShieldCheck, Terminal, type LucideIcon } from "lucide-react";
import type { CommandType } from "../api";
import type { DeviceActionsModel } from "../console/useDeviceActions";
import type { ListsModel } from "../console/useLists";
import type { UpdateModel } from "../console/useUpdates";
import { NO_CHILD_LABEL, NO_DEVICE_LABEL, deviceName, shownText, statusLabel } from "../labels";
import { withValueClass } from "./classes";
import { Panel } from "./Panel";
import { recordKey } from "./recordKey";

const COMMANDS: ReadonlyArray<{ type: CommandType; label: string; Icon: LucideIcon }> = [
  { type: "sync_rules", label: "Синхр.", Icon: RefreshCcw },
  { type: "lock_games_now", label: "Закрыть", Icon: Lock },
  { type: "install_approved_game", label: "Установить", Icon: Download },
  { type: "install_agent_update", label: "Агент", Icon: RefreshCcw },
  { type: "show_message", label: "Сообщение", Icon: Terminal },
];

type HomeLists = Pick<ListsModel, "devices" | "gameRules" | "extensionRules" | "onlineCount" | "organizerCount">;
type HomeDeviceActions = Pick<DeviceActionsModel, "pairingCode" | "target" | "devices" | "choose" | "pair" | "sendCommand">;

export function HomeView(props: { lists: HomeLists; deviceActions: HomeDeviceActions; update: UpdateModel }) {
  const { lists, deviceActions, update } = props;
  const { devices } = lists;
  const { target } = deviceActions;
  return (
    <div className="content-grid">
      <section className="metric-band">
        <div className="metric">
          <Laptop size={20} />
          <strong>{`${lists.onlineCount}/${devices.length}`}</strong>
          <span>Онлайн</span>
        </div>
        <div className="metric">
          <Ban size={20} />
          <strong>{lists.gameRules.length}</strong>
          <span>Правила игр</span>
        </div>
        <div className="metric">
          <Download size={20} />
          <strong>{lists.extensionRules.length}</strong>
          <span>Расширения</span>
        </div>
        <div className="metric">
          <ShieldCheck size={20} />
          <strong>{lists.organizerCount}</strong>
          <span>Организатор</span>
        </div>
      </section>

      <Panel
        title="Устройства"
        aside={
          <button type="button" className="primary compact" onClick={() => void deviceActions.pair()}>
            <Plus size={16} /> Привязать
          </button>
        }
      >
        {deviceActions.pairingCode !== null && <div className="pairing-code">{deviceActions.pairingCode}</div>}
        <div className="device-list">
          {devices.map((device, index) => (
            <article className={device === target ? "item-card chosen" : "item-card"} key={recordKey(device.id, index)}>
              <div className={withValueClass("status-dot", device.status)} />
              <div>
                <h3>
                  {deviceActions.devices.includes(device) ? (
                    // The button stretches over the whole card (see .device-choice), so the card is what is clicked.
                    <button
                      type="button"
                      className="device-choice"
                      aria-pressed={device === target}
                      onClick={() => deviceActions.choose(device)}
                    >
                      {deviceName(device)}
                    </button>
                  ) : (
                    deviceName(device)
                  )}
                </h3>
                <p>{`${shownText(device.child_name) ?? NO_CHILD_LABEL} · ${shownText(device.os) ?? ""}`}</p>
              </div>
              <span className="badge">{statusLabel(device.status)}</span>
            </article>
          ))}
        </div>
      </Panel>

      <Panel
        title="Удалённые действия"
        aside={<span className="muted">{target === null ? NO_DEVICE_LABEL : deviceName(target)}</span>}
      >
        <div className="command-grid">
          {COMMANDS.map(({ type, label, Icon }) => (
            <button key={type} type="button" onClick={() => void deviceActions.sendCommand(type)}>
              <Icon size={18} /> {label}
            </button>
          ))}
        </div>
      </Panel>

      <Panel title="Обновления" aside={<RefreshCcw size={19} />}>
        <div className="update-box">
          <p role="status">{update.updateText}</p>
          <div
            className="progress-track"
            role="progressbar"
            aria-label="Прогресс обновления"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={update.updateProgress}
          >
            <span style={{ width: `${update.updateProgress}%` }} />
          </div>
          <button
            type="button"
            className="ghost full"
            disabled={update.updateBusy}
            onClick={() => void update.checkForUpdates()}
          >
            <RefreshCcw size={17} /> Проверить
          </button>
        </div>
      </Panel>
    </div>
  );
}
