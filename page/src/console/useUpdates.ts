import { useState } from "react";
import { check, isInHost, restart, type DownloadEvent } from "../bridge";
import { forgetHandOver, handedOverVersion, rememberHandOver } from "./handover";
import { progressPercent } from "./progress";
import * as text from "./texts";

/** Who started a check: the start-up (`automatic`) or the parent's press of "Проверить". */
export interface CheckStart {
  automatic?: boolean;
}

/** The update line, the download progress and the update flow (check, then download and install at once). */
export function useUpdates() {
  const [updateText, setUpdateText] = useState(text.UPDATE_INITIAL);
  const [updateProgress, setUpdateProgress] = useState(0);
  const [updateBusy, setUpdateBusy] = useState(false);

  async function checkForUpdates({ automatic = false }: CheckStart = {}): Promise<void> {
    if (!isInHost()) {
      setUpdateText(text.UPDATE_OUTSIDE_HOST);
      return;
    }
    setUpdateBusy(true);
    setUpdateText(text.UPDATE_CHECKING);
    setUpdateProgress(0);
    let installing = false;
    try {
      const update = await check();
      if (!update) {
        forgetHandOver();
        setUpdateText(text.UPDATE_LATEST);
        return;
      }
      // Handed over before and still on offer: that installation did not take.
      if (automatic && handedOverVersion() === update.version) {
        setUpdateText(text.updateNotInstalled(update.version));
        return;
      }
      let downloaded = 0;
      let total = 0;
      setUpdateText(text.updateDownloading(update.version));
      // Remembered before the host is asked: a hand-over ends the program at once, before the page could
      // write anything more.
      rememberHandOver(update.version);
      installing = true;
      await update.downloadAndInstall((event: DownloadEvent) => {
        switch (event.event) {
          case "Started":
            total = event.data?.contentLength ?? 0;
            downloaded = 0;
            break;
          case "Progress": {
            downloaded += event.data.chunkLength;
            const percent = progressPercent(downloaded, total);
            if (percent !== null) setUpdateProgress(percent);
            break;
          }
          case "Finished":
            setUpdateProgress(100);
            break;
        }
      });
      setUpdateText(text.UPDATE_INSTALLED);
      await restart();
    } catch (error) {
      // A download or installation that answered with a failure handed nothing over (a hand-over ends the
      // program first); a failed check says nothing about the last hand-over.
      if (installing) forgetHandOver();
      setUpdateText(text.failureText(error, text.UPDATE_FAILED));
    } finally {
      setUpdateBusy(false);
    }
  }

  return { updateText, updateProgress, updateBusy, checkForUpdates };
}

export type UpdateModel = ReturnType<typeof useUpdates>;
