import { Ban, Download, Laptop, Lock, Plus, RefreshCcw, ShieldCheck, Terminal, type LucideIcon } from "lucide-react";
import { NO_CHILD_LABEL, NO_DEVICE_LABEL, statusLabel } from "../labels";
import type { CommandType, ConsoleModel } from "../console/useConsole";
import { withValueClass } from "./classes";

const COMMANDS: ReadonlyArray<{ type: CommandType; label: string; Icon: LucideIcon }> = [
  { type: "sync_rules", label: "Синхр.", Icon: RefreshCcw },
  { type: "lock_games_now", label: "Закрыть", Icon: Lock },
  { type: "install_approved_game", label: "Установить", Icon: Download },
  { type: "install_agent_update", label: "Агент", Icon: RefreshCcw },
  { type: "show_message", label: "Сообщение", Icon: Terminal },
];

export function HomeView({ model }: { model: ConsoleModel }) {
  const { devices } = model;
  return (
    <div className="content-grid">
      <section className="metric-band">
        <div className="metric">
          <Laptop size={20} />
          <strong>{`${model.onlineCount}/${devices.length}`}</strong>
          <span>Онлайн</span>
        </div>
        <div className="metric">
          <Ban size={20} />
          <strong>{model.gameRules.length}</strong>
          <span>Правила игр</span>
        </div>
        <div className="metric">
          <Download size={20} />
          <strong>{model.extensionRules.length}</strong>
          <span>Расширения</span>
        </div>
        <div className="metric">
          <ShieldCheck size={20} />
          <strong>{model.organizerCount}</strong>
          <span>Организатор</span>
        </div>
      </section>

      <section className="panel">
        <div className="section-heading">
          <h2>Устройства</h2>
          <button type="button" className="primary compact" onClick={() => void model.pair()}>
            <Plus size={16} /> Привязать
          </button>
        </div>
        {model.pairingCode !== null && <div className="pairing-code">{model.pairingCode}</div>}
        <div className="device-list">
          {devices.map((device) => (
            <article className="item-card" key={device.id}>
              <div className={withValueClass("status-dot", device.status)} />
              <div>
                <h3>{device.name}</h3>
                <p>{`${device.child_name ?? NO_CHILD_LABEL} · ${device.os ?? ""}`}</p>
              </div>
              <span className="badge">{statusLabel(device.status)}</span>
            </article>
          ))}
        </div>
      </section>

      <section className="panel">
        <div className="section-heading">
          <h2>Удалённые действия</h2>
          <span className="muted">{model.firstDevice?.name ?? NO_DEVICE_LABEL}</span>
        </div>
        <div className="command-grid">
          {COMMANDS.map(({ type, label, Icon }) => (
            <button key={type} type="button" onClick={() => void model.sendCommand(type)}>
              <Icon size={18} /> {label}
            </button>
          ))}
        </div>
      </section>

      <section className="panel">
        <div className="section-heading">
          <h2>Обновления</h2>
          <RefreshCcw size={19} />
        </div>
        <div className="update-box">
          <p>{model.updateText}</p>
          <div className="progress-track" aria-label="Прогресс обновления">
            <span style={{ width: `${model.updateProgress}%` }} />
          </div>
          <button
            type="button"
            className="ghost full"
            disabled={model.updateBusy}
            onClick={() => void model.checkForUpdates()}
          >
            <RefreshCcw size={17} /> Проверить
          </button>
        </div>
      </section>
    </div>
  );
}
