// The document-creation scripts a Windows host added, as the stand-in runtime wrote them,
// run in order in fresh script contexts that stand for documents of several origins, top
// or frame. Prints one line per document:
//   <origin> <top|frame> <the globals the scripts defined, sorted, or "-">
// node document_scripts.mjs <script file>... -- <origin>...
import { readFileSync } from "node:fs";
import { webcrypto } from "node:crypto";
import vm from "node:vm";

const cut = process.argv.indexOf("--");
const files = process.argv.slice(2, cut);
const origins = process.argv.slice(cut + 1);
const scripts = files.map((file) => readFileSync(file, "utf8"));

function documentOf(origin, top) {
  const listeners = () => ({ addEventListener() {}, removeEventListener() {} });
  const context = {
    console,
    crypto: webcrypto,
    location: { origin, href: origin + "/index.html" },
    document: listeners(),
    chrome: { webview: { postMessage() {}, ...listeners() } },
    addEventListener() {},
    removeEventListener() {},
  };
  context.window = context;
  context.top = top ? context : {};
  vm.createContext(context);
  return context;
}

for (const origin of origins) {
  for (const top of [true, false]) {
    const context = documentOf(origin, top);
    const before = new Set(Object.getOwnPropertyNames(context));
    let failure = "";
    for (const script of scripts) {
      try {
        vm.runInContext(script, context);
      } catch (error) {
        failure = ` (failed: ${error})`;
      }
    }
    const defined = Object.getOwnPropertyNames(context).filter((name) => !before.has(name)).sort();
    console.log(`${origin} ${top ? "top" : "frame"} ${defined.join(",") || "-"}${failure}`);
  }
}
