import { Component, type ErrorInfo, type ReactNode } from "react";
import { VIEW_FAILED } from "../console/texts";

interface Props {
  /** A change of any of these (another view, new lists) gives the view another try. */
  resetKeys: readonly unknown[];
  children: ReactNode;
}

interface State {
  failed: boolean;
}

/**
 * Catches a view that fails to render, so that the shell around it (navigation, synchronise, "Выйти") stays
 * usable: without it React unmounts the whole page, and a restored session would bring the blank page back
 * at every start.
 */
export class ViewBoundary extends Component<Props, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("A console view failed to render:", error, info.componentStack);
  }

  componentDidUpdate(previous: Props): void {
    if (!this.state.failed) return;
    const changed =
      previous.resetKeys.length !== this.props.resetKeys.length ||
      previous.resetKeys.some((key, index) => !Object.is(key, this.props.resetKeys[index]));
    if (changed) this.setState({ failed: false });
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <section className="panel wide">
        <p className="status-line">{VIEW_FAILED}</p>
      </section>
    );
  }
}
