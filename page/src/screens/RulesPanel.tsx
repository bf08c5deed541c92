import type { FormEvent, ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { InlineAddForm } from "./InlineAddForm";
import { Panel } from "./Panel";
import { recordKey } from "./recordKey";
import { RuleCard } from "./RuleCard";

/** What every rule of the family's lists carries, whatever it acts on. */
interface Rule {
  id: unknown;
  priority_owner_role: unknown;
}

/** A wide panel of rules of one kind: its heading, the one-field form that adds a rule, and a card for each rule. */
export function RulesPanel<T extends Rule>({
  title,
  aside,
  form,
  field,
  list,
  card,
}: {
  title: string;
  /** What stands beside the heading. */
  aside: ReactNode;
  form: { value: string; onChange: (value: string) => void; onAdd: (event: FormEvent<HTMLFormElement>) => Promise<void> };
  /** The field's placeholder and its name for assistive technology. */
  field: { placeholder: string; label: string };
  list: { className: string; Icon: LucideIcon; rules: T[] };
  /** What a rule's card says: what the rule acts on, and how. */
  card: (rule: T) => { title: string | undefined; detail: string };
}) {
  return (
    <Panel title={title} wide aside={aside}>
      <InlineAddForm
        value={form.value}
        placeholder={field.placeholder}
        label={field.label}
        onChange={form.onChange}
        onSubmit={(event) => void form.onAdd(event)}
      />
      <div className={list.className}>
        {list.rules.map((rule, index) => (
          <RuleCard
            key={recordKey(rule.id, index)}
            Icon={list.Icon}
            {...card(rule)}
            ownerRole={rule.priority_owner_role}
          />
        ))}
      </div>
    </Panel>
  );
}
