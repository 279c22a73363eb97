// The web page in a headless Chromium, opened as a local file and cut from the network once
// loaded: its lanes, words and messages against those of the native tools, byte for byte, on the
// bundled example, on every memory of the simulators' fixtures and on the README's messages; the
// keyboard alone; the page at 200 %. It prints the page's size and how long a split of 1021 words
// and a join of four lanes of 2^20 cells take (no time is asserted), and leaves in WORK the
// screenshots of the page after a split, web-page.png (docs/web-page.png is a copy) and, at 200 %,
// web-page-200.png.
//   node page_test.js PAGE_HTML LANE_SPLIT LANE_JOIN NODE_MODULES WORK EXAMPLES FIXTURES...
"use strict";

const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const [pageHtml, laneSplit, laneJoin, nodeModules, work, examples, ...fixtureFolders] =
    process.argv.slice(2).map((argument) => path.resolve(argument));
const puppeteer = require(require.resolve("puppeteer-core", { paths: [nodeModules] }));
const laneNames = ["data1.hex", "data2.hex", "data3.hex", "data4.hex"];

let failures = 0;
let passes = 0;
async function check(name, body) {
    try {
        await body();
        ++passes;
    } catch (error) {
        ++failures;
        console.log(`FAILED: ${name}\n${error.stack || error}`);
    }
}

// A native run of TOOL in a folder of its own that holds FILES ({name: bytes}): its status, its
// standard output and error, and the files it left.
function runNative(tool, files) {
    const folder = fs.mkdtempSync(path.join(work, "run-"));
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(folder, name), bytes);
    const run = childProcess.spawnSync(tool, [], { cwd: folder, maxBuffer: 1 << 26 });
    const left = {};
    for (const name of laneNames) {
        const file = path.join(folder, name);
        if (fs.existsSync(file)) left[name] = fs.readFileSync(file);
    }
    fs.rmSync(folder, { recursive: true });
    return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString(), left };
}

const crlf = (bytes) => Buffer.from(bytes.toString("latin1").replace(/\n/g, "\r\n"), "latin1");

// The page's file inputs take files from disk, as a user picks them.
function onDisk(name, bytes) {
    const folder = fs.mkdtempSync(path.join(work, "given-"));
    const file = path.join(folder, name);
    fs.writeFileSync(file, bytes);
    return file;
}

// The page's answer once it says it is done: its messages, the named lines shown, its downloads'
// bytes (read from their object URLs) and what it shows of them.
async function pageAnswer(page, result) {
    return page.evaluate(async (id) => {
        const place = document.getElementById(id);
        const links = [...place.querySelectorAll("a[download]")];
        const files = {};
        for (const link of links) {
            const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
            let text = "";
            for (let n = 0; n < bytes.length; n += 8192) text += String.fromCharCode(...bytes.subarray(n, n + 8192));
            files[link.download] = text;
        }
        const shown = (selector) => [...place.querySelectorAll(selector)].map((node) => node.textContent);
        return { files, messages: shown(".message"), named: shown(".named"), lanes: shown("pre.lanes"), words: shown("pre.words") };
    }, result).then((answer) => {
        for (const name of Object.keys(answer.files)) answer.files[name] = Buffer.from(answer.files[name], "latin1");
        return answer;
    });
}

// Waits for the page's word that NAME is done, after `act`.
async function whenDone(page, name, act) {
    const done = page.evaluate(
        (awaited) => new Promise((resolve) => {
            const listener = (event) => {
                if (event.detail !== awaited) return;
                document.removeEventListener("page-done", listener);
                resolve();
            };
            document.addEventListener("page-done", listener);
        }), name);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    await act();
    await done;
}

async function splitInPage(page, name, bytes) {
    const input = await page.$("#split-file");
    await whenDone(page, "split", () => input.uploadFile(onDisk(name, bytes)));
    return pageAnswer(page, "split-result");
}

async function joinInPage(page, lanes) {
    const input = await page.$("#join-files");
    await whenDone(page, "given", () => input.uploadFile(...lanes.map(({ name, bytes }) => onDisk(name, bytes))));
    await whenDone(page, "join", () => page.click("#join-button"));
    return pageAnswer(page, "join-result");
}

const messagesOf = (stderr) => stderr.split("\n").filter((line) => line !== "");

// The page's split of a word image against lane_split's: the same lanes or none, and the same messages.
async function compareSplit(page, name, bytes) {
    const native = runNative(laneSplit, { "data.hex": bytes });
    const answer = await splitInPage(page, name, bytes);
    assert.deepEqual(answer.messages, messagesOf(native.stderr), `${name}: the messages`);
    if (native.status !== 0) {
        assert.deepEqual(Object.keys(answer.files), [], `${name}: lanes of a refused image`);
        return { native, answer };
    }
    for (const lane of laneNames) assert.ok(answer.files[lane].equals(native.left[lane]), `${name}: ${lane}`);
    return { native, answer };
}

async function compareJoin(page, lanes) {
    const native = runNative(laneJoin, Object.fromEntries(lanes.map(({ name, bytes }) => [name, bytes])));
    const answer = await joinInPage(page, lanes);
    assert.deepEqual(answer.messages, messagesOf(native.stderr), "the join's messages");
    if (native.status === 0) assert.ok(answer.files["data.hex"].equals(native.stdout), "the joined words");
    else assert.deepEqual(Object.keys(answer.files), [], "words of a refused join");
    return { native, answer };
}

// The README's messages of a word image, each with what lane_split does: "refused" or "warned".
const readmeCases = [
    ["the header a word", "3c081001\n8d090000\n", "warned"],
    ["a second word", "v2.0 raw\n3c081001 8d090000\nad090004 ; store\n", "warned"],
    ["0x before six digits", "v2.0 raw\n0x3c0810\n", "warned"],
    ["no hex digit", "v2.0 raw\n3c08100g\n", "warned"],
    ["a ninth digit", "v2.0 raw\n3c0810011\n", "warned"],
    ["a header alone", "v2.0 raw\n", "warned"],
    ["an address before the word", "v2.0 raw\n00400000: 3c081001\n", "refused"],
    ["seven digits", "v2.0 raw\n3c081001\n8d09000 # lw\n", "refused"],
    ["a short line", "v2.0 raw\n3c081001\n8d09\n", "refused"],
    ["Intel HEX", ":0400000001100839AE\n:00000001FF\n", "refused"],
    ["bytes with no order", "v3.0 hex bytes\n3c 08 10 01\n", "refused"],
    ["a value past 32 bits", "v3.0 hex words plain\n3c081001 123456789\n", "refused"],
    ["empty", "", "refused"],
    ["UTF-16", "\xff\xfev\x002\x00.\x000\x00\n\x00", "refused"],
];

function randomWords(count) {
    const words = ["v2.0 raw"];
    for (let n = 0; n < count; ++n) words.push((Math.random() * 2 ** 32 >>> 0).toString(16).padStart(8, "0"));
    return Buffer.from(words.join("\n") + "\n");
}

function fixtures() {
    const found = [];
    for (const folder of fixtureFolders) {
        if (!fs.existsSync(folder)) continue;
        for (const name of fs.readdirSync(folder).sort()) {
            if (name !== "README.md") found.push({ name, bytes: fs.readFileSync(path.join(folder, name)) });
        }
    }
    return found;
}

// Milliseconds from a drop of `bytes` on the split's zone to the page's lanes, the median of `rounds`.
async function timeDrop(page, bytes, rounds) {
    const times = await page.evaluate(async (text, count) => {
        const taken = [];
        for (let n = 0; n < count; ++n) {
            const transfer = new DataTransfer();
            transfer.items.add(new File([text], "data.hex"));
            const done = new Promise((resolve) => document.addEventListener("page-done", resolve, { once: true }));
            const start = performance.now();
            document.getElementById("split-drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
            await done;
            taken.push(performance.now() - start);
        }
        return taken.sort((a, b) => a - b);
    }, bytes.toString("latin1"), rounds);
    return times[Math.floor(times.length / 2)];
}

async function timeJoin(page, lanes, rounds) {
    const input = await page.$("#join-files");
    await whenDone(page, "given", () => input.uploadFile(...lanes.map(({ name, bytes }) => onDisk(name, bytes))));
    const times = [];
    for (let n = 0; n < rounds; ++n) {
        const start = await page.evaluate(() => performance.now());
        await whenDone(page, "join", () => page.click("#join-button"));
        times.push((await page.evaluate(() => performance.now())) - start);
    }
    return times.sort((a, b) => a - b)[Math.floor(rounds / 2)];
}

async function main() {
    // The files of the last run go: the folder holds one run's files and screenshots.
    fs.rmSync(work, { recursive: true, force: true });
    fs.mkdirSync(work, { recursive: true });
    const sizes = ["index.html", "page.js", "lane_split.js"].map((file) => fs.statSync(path.join(path.dirname(pageHtml), file)).size);
    console.log(`page_test: the page is ${sizes.join(" + ")} = ${sizes.reduce((a, b) => a + b)} bytes` +
                " (HTML, its script, the cores' script with their WebAssembly)");
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "lane-split-chromium-"));
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync",
                  // A container's /dev/shm may be too small for the tab's shared memory.
                  "--disable-dev-shm-usage"];
    if (process.getuid() === 0) args.push("--no-sandbox");
    const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true,
                                             userDataDir: profile, args });
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1100, height: 900 });
        const requests = [];
        page.on("request", (request) => requests.push(request.url()));
        const errors = [];
        page.on("pageerror", (error) => errors.push(String(error)));
        await page.goto("file://" + path.resolve(pageHtml));
        await page.waitForSelector("body[data-ready=yes]");
        // The cores' WebAssembly is a data: URL inside their script, which asks nothing of the network.
        const loaded = requests.filter((url) => !url.startsWith("data:"));
        await page.setOfflineMode(true);

        await check("the page loads its own three files and nothing else", () => {
            const folder = "file://" + path.dirname(path.resolve(pageHtml)) + "/";
            assert.deepEqual(loaded.sort(), ["index.html", "lane_split.js", "page.js"].map((file) => folder + file));
        });

        await check("keyboard: the order of focus, and the picker opened with the keyboard alone", async () => {
            const order = [];
            for (let n = 0; n < 3; ++n) {
                await page.keyboard.press("Tab");
                order.push(await page.evaluate(() => document.activeElement.id));
            }
            assert.deepEqual(order, ["lf", "split-file", "join-files"]);
            await page.focus("#split-file");
            // The chooser is caught once the browser has been told to, a round trip later.
            const chosen = page.waitForFileChooser({ timeout: 10000 });
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
            await page.keyboard.press("Enter");
            const chooser = await chosen;
            const example = fs.readFileSync(path.join(examples, "data.hex"));
            await whenDone(page, "split", () => chooser.accept([onDisk("data.hex", example)]));
            const answer = await pageAnswer(page, "split-result");
            assert.ok(answer.files["data1.hex"].equals(fs.readFileSync(path.join(examples, "data1.hex"))));
        });

        // The tools' own files here have '\n'.
        await page.click("#lf");

        await check("the bundled example: its lanes, side by side, and its words joined back", async () => {
            const example = fs.readFileSync(path.join(examples, "data.hex"));
            const { native, answer } = await compareSplit(page, "data.hex", example);
            assert.match(answer.lanes[0], /^data1\.hex +data2\.hex +data3\.hex +data4\.hex\nv2\.0 raw +v2\.0 raw/);
            assert.match(answer.lanes[0], /\n3c +08 +10 +01\n/);
            await page.screenshot({ path: path.join(work, "web-page.png"), fullPage: true });
            const lanes = laneNames.map((name) => ({ name, bytes: native.left[name] }));
            const joined = await compareJoin(page, lanes);
            assert.match(joined.answer.words[0], /^v2\.0 raw\n3c081001\n8d090000\n/);
        });

        await check("1021 random words, and Windows line ends", async () => {
            const words = randomWords(1021);
            const { native, answer } = await compareSplit(page, "words.txt", words);
            assert.equal(answer.lanes[0].split("\n").length, 1023);
            await page.click("#crlf");
            const windows = await splitInPage(page, "words.txt", words);
            await page.click("#lf");
            for (const lane of laneNames) assert.ok(windows.files[lane].equals(crlf(native.left[lane])), lane);
            // Lanes saved with Windows line ends join as the tool joins them.
            await compareJoin(page, laneNames.map((name) => ({ name, bytes: windows.files[name] })));
        });

        await check("no join but of four memories", async () => {
            const native = runNative(laneSplit, { "data.hex": randomWords(2) });
            const input = await page.$("#join-files");
            const three = laneNames.slice(0, 3).map((name) => onDisk(name, native.left[name]));
            await whenDone(page, "given", () => input.uploadFile(...three));
            assert.equal(await page.$eval("#join-button", (button) => button.disabled), true);
            assert.match(await page.$eval("#join-given", (node) => node.textContent), /3 files given/);
        });

        await check("joined by their names whatever their order, or in the order given", async () => {
            const native = runNative(laneSplit, { "data.hex": randomWords(9) });
            const shuffled = [3, 1, 0, 2].map((k) => ({ name: laneNames[k], bytes: native.left[laneNames[k]] }));
            const byName = await compareJoin(page, shuffled);
            assert.equal(byName.native.status, 0);
            const given = await page.$eval("#join-given", (node) => node.textContent);
            assert.match(given, /by their names/);
            const unnamed = laneNames.map((name, k) => ({ name: `lane${k + 1}.txt`, bytes: native.left[name] }));
            const byOrder = await joinInPage(page, unnamed);
            assert.ok(byOrder.files["data.hex"].equals(byName.native.stdout));
            assert.match(await page.$eval("#join-given", (node) => node.textContent), /order they were given.*data2\.hex: lane2\.txt/);
        });

        for (const fixture of fixtures()) {
            await check(`the fixture ${fixture.name}`, async () => {
                const { native } = await compareSplit(page, fixture.name, fixture.bytes);
                if (native.status !== 0) return;
                await compareJoin(page, laneNames.map((name) => ({ name, bytes: native.left[name] })));
            });
        }

        for (const [name, text, outcome] of readmeCases) {
            await check(`the README's message: ${name}`, async () => {
                const { native, answer } = await compareSplit(page, "data.hex", Buffer.from(text, "latin1"));
                assert.equal(native.status === 0 ? "warned" : "refused", outcome);
                assert.ok(answer.messages.length > 0);
            });
        }

        await check("a refusal shows the line it names", async () => {
            const { answer } = await compareSplit(page, "prog.hex", Buffer.from("v2.0 raw\n00400000: 3c081001\r\n"));
            assert.deepEqual(answer.named, ["line 2 of prog.hex:\n00400000: 3c081001"]);
        });

        await check("a join refused: a lane that is no memory", async () => {
            const native = runNative(laneSplit, { "data.hex": randomWords(3) });
            const lanes = laneNames.map((name) => ({ name, bytes: native.left[name] }));
            lanes[2] = { name: "data3.hex", bytes: Buffer.from("v2.0 raw\n12\nzz\n") };
            const { native: joined, answer } = await compareJoin(page, lanes);
            assert.equal(joined.status, 1);
            assert.deepEqual(answer.named, ["line 3 of data3.hex:\nzz"]);
        });

        await check("readable at 200 %: no page wider than its window", async () => {
            await splitInPage(page, "data.hex", fs.readFileSync(path.join(examples, "data.hex")));
            await page.setViewport({ width: 640, height: 900, deviceScaleFactor: 2 });
            const wide = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
            await page.screenshot({ path: path.join(work, "web-page-200.png"), fullPage: true });
            await page.setViewport({ width: 1100, height: 900 });
            assert.equal(wide, 0);
        });

        const words = randomWords(1021);
        const split = await timeDrop(page, words, 21);
        const cells = 1 << 20;
        const big = laneNames.map((name, k) => {
            const lines = ["v2.0 raw"];
            for (let n = 0; n < cells; ++n) lines.push(((n * 7 + k * 61) & 0xff).toString(16).padStart(2, "0"));
            return { name, bytes: Buffer.from(lines.join("\n") + "\n") };
        });
        await check("four lanes of 2^20 cells joined", async () => { await compareJoin(page, big); });
        const join = await timeJoin(page, big, 5);
        console.log(`page_test: a split of 1021 words, from the drop: ${split.toFixed(1)} ms (median of 21)`);
        console.log(`page_test: a join of four lanes of 2^20 cells: ${join.toFixed(0)} ms (median of 5)`);

        await check("no request after loading, and no error in the page", () => {
            const after = requests.filter((url) => !url.startsWith("data:")).slice(loaded.length);
            assert.deepEqual(after.filter((url) => !url.startsWith("blob:")), []);
            assert.deepEqual(errors, []);
        });
    } finally {
        await browser.close();
        fs.rmSync(profile, { recursive: true, force: true });
    }
    console.log(`${passes} passed, ${failures} failed`);
    process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
    console.log(error.stack || error);
    process.exit(1);
});
