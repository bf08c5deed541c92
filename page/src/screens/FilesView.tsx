import { Download } from "lucide-react";
import { actionLabel, roleLabel } from "../labels";
import type { ConsoleModel } from "../console/useConsole";
import { withValueClass } from "./classes";
import { InlineAddForm } from "./InlineAddForm";

export function FilesView({ model }: { model: ConsoleModel }) {
  return (
    <section className="panel wide">
      <div className="section-heading">
        <h2>Контроль файлов</h2>
        <Download size={19} />
      </div>
      <InlineAddForm
        value={model.newExtension}
        placeholder=".exe"
        onChange={model.setNewExtension}
        onSubmit={(event) => void model.addExtensionRule(event)}
      />
      <div className="rule-list three">
        {model.extensionRules.map((rule) => (
          <article className="item-card" key={rule.id}>
            <Download size={18} />
            <div>
              <h3>{rule.extension}</h3>
              <p>{actionLabel(rule.action)}</p>
            </div>
            <span className={withValueClass("badge", rule.priority_owner_role)}>
              {roleLabel(rule.priority_owner_role)}
            </span>
          </article>
        ))}
      </div>
    </section>
  );
}
