import { Download } from "lucide-react";
import { actionLabel, roleLabel, shownText } from "../labels";
import type { ListsModel } from "../console/useLists";
import { withValueClass } from "./classes";
import { InlineAddForm } from "./InlineAddForm";
import { recordKey } from "./recordKey";

type FilesLists = Pick<ListsModel, "extensionRules" | "newExtension" | "setNewExtension" | "addExtensionRule">;

export function FilesView({ lists }: { lists: FilesLists }) {
  return (
    <section className="panel wide">
      <div className="section-heading">
        <h2>Контроль файлов</h2>
        <Download size={19} />
      </div>
      <InlineAddForm
        value={lists.newExtension}
        placeholder=".exe"
        label="Расширение файла"
        onChange={lists.setNewExtension}
        onSubmit={(event) => void lists.addExtensionRule(event)}
      />
      <div className="rule-list three">
        {lists.extensionRules.map((rule, index) => (
          <article className="item-card" key={recordKey(rule.id, index)}>
            <Download size={18} />
            <div>
              <h3>{shownText(rule.extension)}</h3>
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
