import type { FormEvent } from "react";
import { Plus } from "lucide-react";

// The one-field add form of the rule panels (Games and Files).
export function InlineAddForm(props: {
  value: string;
  placeholder: string;
  /** The field's name for assistive technology: a placeholder is no name. */
  label: string;
  onChange: (value: string) => void;
  onSubmit: (event: FormEvent<HTMLFormElement>) => void;
}) {
  return (
    <form className="inline-form" onSubmit={props.onSubmit}>
      <input
        value={props.value}
        placeholder={props.placeholder}
        aria-label={props.label}
        onChange={(event) => props.onChange(event.target.value)}
      />
      <button type="submit" className="primary compact">
        <Plus size={16} /> Добавить
      </button>
    </form>
  );
}
