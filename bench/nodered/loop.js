// Runs bench_engine's loop in Node-RED 4, embedded as a library, and prints "executions_per_s N".
//
// The flow is what a Node-RED user would wire for it, from core nodes with their default settings:
//   inject "start" → function "counter" (adds 1 to the count it keeps in its node context, sets msg.n)
//     → template "text" (mustache "第 {{n}} 轮" into msg.payload as a string)
//     → switch "n < limit" (first output back to the counter, "otherwise" to the end)
//   function "end" tells this script the run is over.
// The inject node is triggered as its button in the editor does (node.receive()), so the clock covers only the run.
// Executions are counted as bench_engine counts them, one per node a message passes through: the start and the
// end once, the counter, the text and the switch once a round. With --check, a receive hook counts every delivery
// (the hook slows the run, so no rate is printed) and the count must match.
//
// No editor, admin API or HTTP endpoints, flows held in memory, the user directory a temporary folder, logging off.
//
// Usage: node loop.js [--rounds N] [--modules DIR] [--check]
//   --modules: the folder whose node_modules holds node-red (default: this script's folder).
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");

const args = process.argv.slice(2);
function option(name, fallback) {
    const i = args.indexOf(name);
    return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}
const rounds = Number(option("--rounds", "333333"));
const modules = path.resolve(option("--modules", __dirname));
const check = args.includes("--check");
if (!Number.isInteger(rounds) || rounds < 1) {
    console.error("--rounds takes a positive whole number");
    process.exit(2);
}
const executions = 3 * rounds + 2;

const RED = require(require.resolve("node-red", { paths: [modules] }));

// Ids as the editor makes them: the runtime takes any property equal to a node's id for a reference to it.
const ids = {
    loop: "a1b0c0d0e0f00001", start: "a1b0c0d0e0f00002", counter: "a1b0c0d0e0f00003", text: "a1b0c0d0e0f00004",
    condition: "a1b0c0d0e0f00005", end: "a1b0c0d0e0f00006",
};
const flows = [
    { id: ids.loop, type: "tab", label: "Loop" },
    {
        id: ids.start, z: ids.loop, type: "inject", name: "start", props: [{ p: "payload" }], payload: "",
        payloadType: "date", repeat: "", crontab: "", once: false, onceDelay: 0.1, topic: "", wires: [[ids.counter]],
    },
    {
        id: ids.counter, z: ids.loop, type: "function", name: "counter", outputs: 1,
        func: "const n = (context.get('n') || 0) + 1;\ncontext.set('n', n);\nmsg.n = n;\nreturn msg;",
        initialize: "", finalize: "", libs: [], wires: [[ids.text]],
    },
    {
        id: ids.text, z: ids.loop, type: "template", name: "text", field: "payload", fieldType: "msg",
        format: "handlebars", syntax: "mustache", template: "第 {{n}} 轮", output: "str", wires: [[ids.condition]],
    },
    {
        id: ids.condition, z: ids.loop, type: "switch", name: "n < limit", property: "n", propertyType: "msg",
        rules: [{ t: "lt", v: String(rounds), vt: "num" }, { t: "else" }], checkall: "false", repair: false,
        outputs: 2, wires: [[ids.counter], [ids.end]],
    },
    {
        id: ids.end, z: ids.loop, type: "function", name: "end", outputs: 0,
        func: "global.get('finished')(msg);\nreturn null;", initialize: "", finalize: "", libs: [], wires: [],
    },
];

// Flows, credentials and settings held in memory: nothing is read from or written to the user directory.
const memory = { flows, credentials: {}, settings: {}, sessions: {}, library: {} };
const storage = {
    init: async () => {},
    getFlows: async () => memory.flows,
    saveFlows: async (f) => { memory.flows = f; },
    getCredentials: async () => memory.credentials,
    saveCredentials: async (c) => { memory.credentials = c; },
    getSettings: async () => memory.settings,
    saveSettings: async (s) => { memory.settings = s; },
    getSessions: async () => memory.sessions,
    saveSessions: async (s) => { memory.sessions = s; },
    getLibraryEntry: async () => [],
    saveLibraryEntry: async () => {},
};

let started = 0n;
let finish;
const finished = new Promise((resolve) => { finish = resolve; });
const userDir = fs.mkdtempSync(path.join(os.tmpdir(), "tarnis-nodered-"));
// The palette reads the user directory's package.json for installed nodes: there are none.
fs.writeFileSync(path.join(userDir, "package.json"), JSON.stringify({ name: "node-red-project", private: true }));

function fail(message) {
    console.error(message);
    fs.rmSync(userDir, { recursive: true, force: true });
    process.exit(1);
}

RED.init({
    userDir,
    storageModule: storage,
    httpAdminRoot: false,
    httpNodeRoot: false,
    disableEditor: true,
    uiHost: "127.0.0.1",
    credentialSecret: false,
    functionExternalModules: false,
    telemetry: { enabled: false },
    logging: { console: { level: "off", metrics: false, audit: false } },
    functionGlobalContext: {
        finished: (msg) => finish({ seconds: Number(process.hrtime.bigint() - started) / 1e9, msg }),
    },
});

// Nothing left to run and no end reached: a message was dropped.
process.on("beforeExit", () => fail("the loop stopped before its end"));

async function main() {
    let received = 0;
    if (check)
        RED.hooks.add("onReceive.benchCount", (event) => { ++received; });
    // The flows start after start() resolves.
    const flowsStarted = new Promise((resolve) => RED.events.once("flows:started", resolve));
    await RED.start();
    await flowsStarted;
    const start = RED.nodes.getNode(ids.start);
    const counter = RED.nodes.getNode(ids.counter);
    if (!start || !counter)
        fail("the flow did not deploy");
    started = process.hrtime.bigint();
    start.receive({});
    const { seconds, msg } = await finished;

    const count = counter.context().get("n");
    const text = `第 ${rounds} 轮`;
    if (count !== rounds || msg.n !== rounds || msg.payload !== text)
        fail(`the loop ended at count ${count} (n ${msg.n}, text "${msg.payload}"), not ${rounds}`);
    if (check) {
        if (received !== executions)
            fail(`${received} node executions, not ${executions}`);
        console.log(`ok: count ${count}, text "${msg.payload}", ${received} node executions`);
    } else {
        console.log(`executions_per_s ${Math.round(executions / seconds)}`);
    }
    await RED.stop();
    fs.rmSync(userDir, { recursive: true, force: true });
    process.exit(0);
}

main().catch((err) => fail(`Node-RED failed: ${err && err.stack ? err.stack : err}`));
