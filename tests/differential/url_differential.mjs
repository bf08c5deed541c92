// Differential test of the program's URL parser against Node's URL class: generated inputs
// (seeded, so a run is repeatable), each parsed by both, every part compared.
//
//   node url_differential.mjs <url_probe executable> [seed] [count]
//
// Node 20's URL follows the same standard, a few revisions older, so the inputs stay out of
// where the two differ:
// - "^" in a path, which the standard now escapes ("%5E") and Node 20 keeps;
// - the newer rules for schemes browsers do not know (spaces in opaque paths, dot segments
//   that leave an empty path): those URLs get only paths where both rule sets agree;
// - a path segment that starts with "." without being a dot segment (".b"), which Node 20
//   does not let a later ".." remove ("http://h/a/.b/../c" stays as it is);
// - "xn--" labels in an ASCII host name: the browsers' data this program passes lower-cases
//   an ASCII name as it is, Node 20 checks their Punycode ("https://xn--/" it refuses);
// - a file URL whose first path segment starts with a letter and ":" without being a
//   drive letter ("file:///u:p/../x"), where Node keeps the segment that ".." removes;
// - labels that mix left-to-right and right-to-left letters or start with a digit before
//   right-to-left ones ("z\u0644", "0\u05d0"), which the bidirectional rule (RFC 5893)
//   refuses and Node 20 lets through;
// - the IDNA mapping of Unicode 15.1 (the program's libidn2 has Unicode 14's): the
//   non-ASCII host characters used here map alike in both.
// The generated inputs that still fall into one of these are left out (and counted).
import { spawnSync } from "node:child_process";

const [probe, seedText = "1", countText = "20000"] = process.argv.slice(2);
if (!probe) {
  console.error("usage: node url_differential.mjs <url_probe> [seed] [count]");
  process.exit(2);
}

// mulberry32: small, seeded, the same sequence on every machine.
let state = Number(seedText) >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const chance = (p) => random() < p;

const specialSchemes = ["http", "https", "HTTPS", "ws", "wss", "ftp", "file", "FILE"];
const otherSchemes = ["foo", "sc", "socks5h", "data", "mailto", "a+b.c-d"];
const afterScheme = [":", "://", ":/", ":///", ":////", ":\\\\", ":/\\", ":\\", "://\\"];
const userinfo = ["", "", "", "u@", "u:p@", ":p@", "@", "u:@", "u%20v:p q@", "a@b@", "é:ü@", "u:p:q@"];
// A file URL has no user name: what would be one is its first path segment.
const fileUserinfo = ["", "", "u@", ":p@", "@", "u%20v:p q@", "a@b@", "é:ü@"];
const hosts = [
  "example.com", "EXAMPLE.COM", "a.b.c", "h", "localhost", "LOCALHOST", "127.0.0.1", "127.1",
  "0x7f.1", "0X7F.0.0.1", "017.0.0.1", "08.0.0.1", "2130706433", "0x", "1.2.3.4.", "1.2.3.4.5",
  "256.0.0.1", "1.256", "4294967295", "4294967296", "0xffffffff", "1..2", "x.1", "1.x",
  "[::1]", "[::]", "[1:2:3:4:5:6:7:8]", "[1::8]", "[::ffff:1.2.3.4]", "[::FFFF:C0A8:1]",
  "[1:0:0:2::3:0]", "[0:0::1:0:0:0]", "[::1.2.3]", "[::1.2.3.4.5]", "[1:2:3:4:5:6:7:8:9]",
  "[::1", "::1]", "[fe80::1%25eth0]", "[v1.x]", "xn--bcher-kva.de", "XN--bcher-kva.de",
  "b\u00fccher.de", "B\u00dcCHER.de", "fa\u00df.de", "\u03b2\u03cc\u03bb\u03bf\u03c2.com",
  "\u0441\u043e\u043c.\u0440\u0444", "\u4f8b\u3048.\u30c6\u30b9\u30c8",
  "\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25\uff0ecom", "a\u3002b", "a\uff61b",
  "a\u00adb", "\u05d0\u05d1.com", "\u0627\u0644.\u0645\u062b\u0627\u0644",
  "a%41b", "a%2eb", "%zz", "a%", "a%00b", "a%20b", "a%c3%bcb", "a b", "a<b", "a|b",
  "a_b", "a~b", "a!b", "a$b", "a&b", "a'b", "a(b)", "a*b", "a+b", "a,b", "a;b", "a=b", "a{b}",
  "-x", "x-", "ab--c", "", "%", "[", "]", "x:y",
];
const ports = ["", "", "", ":", ":80", ":443", ":21", ":0", ":8080", ":65535", ":65536",
  ":0080", ":8a", ":-1", ": 80", ":99999999999"];
const segments = ["a", "b", ".", "..", "%2e", "%2E", ".%2e", "%2e%2E", "...", "", "b c", "\u00e9",
  "%zz", "%41", "C:", "c|", "D|", "{x}", "a`b", "a\"b", "a<b>", "a'b", "a#b", "a?b",
  "\u{1f600}", "\t", "\n", "\u0001", "\u007f", "a\\b", "\u00a0"];
const queries = ["", "?", "?a=b", "?a b", "?'\"<>`", "?\u00e9", "?%zz", "?a#", "??", "?\u0001{}"];
const fragments = ["", "#", "#f", "#f g", "#'\"<>`", "#\u00e9", "##", "#%zz", "#\u0000"];
const bases = [
  null, null, null, "http://example.com/a/b?c#d", "https://u:p@h:8080/d/e/f", "file:///C:/x/y",
  "file://host/a/b", "ws://w/", "ftp://f/g/",
];
const references = ["", "/", "//", "///", "\\", "\\\\", "?", "#", ".", "..", "../..", "x", "/x",
  "//x", "\\\\x\\y", "?q", "#f", "C:/z", "/C|/z", "file:z", "http:z", "http:/z", "https:z",
  "HTTP:\\\\z", "foo:z", "..\\..\\z", "%2e%2e/z", "a/./b/../c"];
const noise = [" ", "\t", "\n", "\r", "\u0000", "\u001f", "\u007f", "/", "\\", "?", "#", "@",
  ":", "[", "]", "%", ".", "\u00e9", "\u00a0", "\u3000", "\ufeff", "A", "z", "0", "9"];

function path() {
  let out = "";
  const n = Math.floor(random() * 4);
  for (let i = 0; i < n; i++) out += (chance(0.15) ? "\\" : "/") + pick(segments);
  return out;
}

// Small edits anywhere: a character put in, taken out or changed.
function mutate(text) {
  const chars = [...text];
  const edits = chance(0.5) ? 0 : 1 + Math.floor(random() * 2);
  for (let i = 0; i < edits; i++) {
    const at = Math.floor(random() * (chars.length + 1));
    const kind = random();
    if (kind < 0.5) chars.splice(at, 0, pick(noise));
    else if (kind < 0.75) chars.splice(at, 1);
    else chars.splice(at, 1, pick(noise));
  }
  return chars.join("");
}

// An absolute URL of a special scheme (every part generated), or of another scheme with an
// authority and a path that does not start with "//" and holds no space.
function absolute() {
  if (chance(0.8)) {
    const scheme = pick(specialSchemes);
    const login = pick(scheme.toLowerCase() === "file" ? fileUserinfo : userinfo);
    return mutate(scheme + pick(afterScheme) + login + pick(hosts) + pick(ports) +
      path() + pick(queries) + pick(fragments));
  }
  const scheme = pick(otherSchemes);
  const safePath = ["", "/a", "/a/b", "/a/../b", "/%2e/b", "/\u00e9"];
  return scheme + "://" + pick(["", "u@", "u:p@"]) + pick(["h", "H", "h.x", "[::1]", "a%41", ""]) +
    pick(["", ":1", ":80"]) + pick(safePath) + pick(["", "?q", "?'"]) + pick(["", "#f", "#"]);
}

function caseFor() {
  const base = pick(bases);
  if (base === null || chance(0.3)) return { input: absolute(), base };
  return { input: mutate(pick(references) + (chance(0.5) ? path() : "") + pick(queries) +
    pick(fragments)), base };
}

function nodeParts(c) {
  try {
    const u = c.base === null ? new URL(c.input) : new URL(c.input, c.base);
    const { href, protocol, username, password, host, hostname, port, pathname, search, hash } = u;
    return { href, protocol, username, password, host, hostname, port, pathname, search, hash };
  } catch {
    return { failure: true };
  }
}

// The inputs where Node 20 is behind the standard (see above), found by their shape.
function nodeIsBehind(c) {
  const text = c.input.replace(/[\t\n\r]/g, "");
  if (text.includes("^")) return true;
  if (/[0-9A-Za-z\u00c0-\u04ff][\u0590-\u08ff]|[\u0590-\u08ff][A-Za-z\u00c0-\u04ff]/u.test(text)) return true;
  const scheme = /^[\u0000-\u0020]*([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(text);
  const special = scheme && ["http", "https", "ws", "wss", "ftp", "file"].includes(scheme[1].toLowerCase());
  if (/xn--/i.test(text)) return true;
  if (/(^|[/\\])\.(?!\.?([/\\?#]|$))/.test(text)) return true;
  const file = scheme ? scheme[1].toLowerCase() === "file" : c.base?.startsWith("file:");
  if (file && text.split(/[/\\]/).some((segment) => /^[a-zA-Z][:|][^?#]/.test(segment))) return true;
  if (scheme && !special && /[ \u0000-\u001f]/.test(text.trim())) return true;
  if (scheme && !special && /(^|[/\\])(\.|%2e)/i.test(text.slice(scheme[0].length))) return true;
  return false;
}

const count = Number(countText);
let behind = 0;
const cases = [];
const seen = new Set();
while (cases.length < count) {
  const c = caseFor();
  const key = JSON.stringify(c);
  if (seen.has(key)) {
    if (seen.size > count * 50) break;
    continue;
  }
  seen.add(key);
  if (nodeIsBehind(c)) {
    behind++;
    continue;
  }
  cases.push(c);
}

const run = spawnSync(probe, { input: cases.map((c) => JSON.stringify(c)).join("\n") + "\n",
  maxBuffer: 1 << 30, encoding: "utf8" });
if (run.status !== 0) {
  console.error(run.error ? `url_probe did not run: ${run.error.message}`
    : `url_probe ended with ${run.status ?? run.signal}: ${run.stderr}`);
  process.exit(1);
}
const answers = run.stdout.trim().split("\n").map((line) => JSON.parse(line));
if (answers.length !== cases.length) {
  console.error(`url_probe answered ${answers.length} of ${cases.length} inputs`);
  process.exit(1);
}

const fields = ["failure", "href", "protocol", "username", "password", "host", "hostname", "port",
  "pathname", "search", "hash"];
const same = (a, b) => fields.every((f) => a[f] === b[f]);

let differ = 0;
let refused = 0;
cases.forEach((c, i) => {
  const expected = nodeParts(c);
  if (expected.failure) refused++;
  const got = answers[i];
  if (!same(got, expected)) {
    differ++;
    if (differ <= 20) {
      console.log(`differs: ${JSON.stringify(c)}\n  node:    ${JSON.stringify(expected)}\n  program: ${JSON.stringify(got)}`);
    }
  }
});
console.log(`url differential (seed ${seedText}): ${cases.length - differ} of ${cases.length} inputs agree ` +
  `(Node refuses ${refused} of them; ${behind} generated inputs left out where Node 20 is behind)`);
process.exit(differ === 0 ? 0 : 1);
