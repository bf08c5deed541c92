import { useState } from "react";
import { check, isInHost, restart, type DownloadEvent } from "../bridge";
import { progressPercent } from "./progress";
import * as text from "./texts";

/** The update line, the download progress and the update flow (check, then download and install at once). */
export function useUpdates() {
  const [updateText, setUpdateText] = useState(text.UPDATE_INITIAL);
  const [updateProgress, setUpdateProgress] = useState(0);
  const [updateBusy, setUpdateBusy] = useState(false);

  async function checkForUpdates(): Promise<void> {
    if (!isInHost()) {
      setUpdateText(text.UPDATE_OUTSIDE_HOST);
      return;
    }
    setUpdateBusy(true);
    setUpdateText(text.UPDATE_CHECKING);
    setUpdateProgress(0);
    try {
      const update = await check();
      if (!update) {
        setUpdateText(text.UPDATE_LATEST);
        return;
      }
      let downloaded = 0;
      let total = 0;
      setUpdateText(text.updateDownloading(update.version));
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
      setUpdateText(text.failureText(error, text.UPDATE_FAILED));
    } finally {
      setUpdateBusy(false);
    }
  }

  return { updateText, updateProgress, updateBusy, checkForUpdates };
}

export type UpdateModel = ReturnType<typeof useUpdates>;
