import { Download } from "lucide-react";
import { actionLabel, shownText } from "../labels";
import type { ListsModel } from "../console/useLists";
import { InlineAddForm } from "./InlineAddForm";
import { recordKey } from "./recordKey";
import { RuleCard } from "./RuleCard";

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
          <RuleCard
            key={recordKey(rule.id, index)}
            Icon={Download}
            title={shownText(rule.extension)}
            detail={actionLabel(rule.action)}
            ownerRole={rule.priority_owner_role}
          />
        ))}
      </div>
    </section>
  );
}
