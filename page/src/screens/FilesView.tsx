import { Download } from "lucide-react";
import { actionLabel, shownText } from "../labels";
import type { ListsModel } from "../console/useLists";
import { RulesPanel } from "./RulesPanel";

type FilesLists = Pick<ListsModel, "extensionRules" | "newExtension" | "setNewExtension" | "addExtensionRule">;

export function FilesView({ lists }: { lists: FilesLists }) {
  return (
    <RulesPanel
      title="Контроль файлов"
      aside={<Download size={19} />}
      form={{ value: lists.newExtension, onChange: lists.setNewExtension, onAdd: lists.addExtensionRule }}
      field={{ placeholder: ".exe", label: "Расширение файла" }}
      list={{ className: "rule-list three", Icon: Download, rules: lists.extensionRules }}
      card={(rule) => ({ title: shownText(rule.extension), detail: actionLabel(rule.action) })}
    />
  );
}
