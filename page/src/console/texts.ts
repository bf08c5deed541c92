// The one-line outcomes that the flows put on the status line and the update line.
export const STATUS_READY = "Готово";
export const STATUS_DEMO = "Локальный демо-режим";
export const STATUS_SYNCED = "Синхронизировано";
export const STATUS_SYNC_FAILED = "Синхронизация не удалась";
export const STATUS_SYNC_INCOMPLETE = "Синхронизация не удалась: в ответе сервера нет списка";
export const STATUS_SIGNED_IN = "Вход выполнен";
export const STATUS_SIGN_IN_FAILED = "Не удалось войти";
export const STATUS_NO_SESSION_IN_ANSWER = "Не удалось войти: сервер не прислал сессию";
export const STATUS_SIGNED_OUT = "Вы вышли";
export const STATUS_EXTENSION_NEEDS_DOT = "Расширение должно начинаться с точки";
export const STATUS_COMMAND_LOCAL = "Команда добавлена локально";
export const STATUS_COMMAND_SENT = "Команда отправлена";

export const UPDATE_INITIAL = "Проверка после установки приложения";
export const UPDATE_OUTSIDE_HOST = "Автообновления доступны в установленном приложении";
export const UPDATE_CHECKING = "Проверяем обновления...";
export const UPDATE_LATEST = "Установлена последняя версия";
export const UPDATE_INSTALLED = "Обновление установлено, перезапускаем...";
export const UPDATE_FAILED = "Не удалось проверить обновления";
export const updateDownloading = (version: string) => `Скачиваем версию ${version}...`;
export const updateNotInstalled = (version: string) =>
  `Версия ${version} не установилась. Нажмите «Проверить», чтобы попробовать снова`;

/**
 * The line under the top bar: why the lists may be out of date. Null while they come from a synchronisation of
 * this run that completed last. `failure` is the text of a failed last synchronisation; `keptTime` the time of
 * the kept synchronisation whose lists are shown.
 */
export function noticeText(failure: string | null, keptTime: string | null): string | null {
  // An empty server message would leave an empty line that says nothing.
  const failed = failure === null ? null : failure.trim() === "" ? STATUS_SYNC_FAILED : failure;
  if (keptTime === null) return failed;
  const kept = `Данные на ${keptTime}`;
  if (failed === null) return kept;
  return /[.!?…]$/.test(failed) ? `${failed} ${kept}` : `${failed}. ${kept}`;
}

/** An error object speaks for itself; anything else (the host rejects with plain text) gets the flow's text. */
export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error ? error.message : fallback;
}

/** Shown in place of a view that failed to render; the shell around it stays usable. */
export const VIEW_FAILED = "Не удалось показать раздел";
