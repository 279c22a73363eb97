// The web page in a headless Chromium or Firefox, opened as a local file from a folder laid out as
// the zip and the .tar.gz lay it out (web/ beside the README), and cut from the network once
// loaded: its lanes, words and messages against those of the native tools, byte for byte, on the
// bundled example, on every memory of the simulators' fixtures, on a program's ELF file and on the
// README's messages; a warning told above the downloads and boxed as a refusal is; the ways out
// of a refusal, with the README's section linked there and on the GitHub Pages site; the four
// downloads; the keyboard alone; a phone's width and the page at 200 %; the page's source opened
// unbuilt. It prints the page's size and how long a split of 1021 words and a join of four lanes
// of 2^20 cells take (no time is asserted), and leaves in WORK the screenshots of the page after a
// split of the example, web-page.png (docs/web-page.png is a copy), after a split with a warning,
// web-page-warning.png and, 390 pixels wide, web-page-phone.png (web-page-phone-view.png the window
// alone), after a refusal, web-page-refusal.png, and at 200 %, web-page-200.png.
//   node page_test.js chromium|firefox PAGE_HTML SOURCE_DIR LANE_SPLIT LANE_JOIN NODE_MODULES WORK
// The browser is /usr/bin/chromium or /usr/bin/firefox-esr, or the one that CHROMIUM or FIREFOX names.
"use strict";

const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const browserName = process.argv[2];
const [builtHtml, source, laneSplit, laneJoin, nodeModules, work] =
    process.argv.slice(3).map((argument) => path.resolve(argument));
const examples = path.join(source, "examples");
const fixtureFolder = path.join(source, "tests", "fixtures", "simulator");
const elfFolder = path.join(source, "tests", "web", "elf");
// The page as the packages hold it: web/ beside the README, which its links lead to.
const packaged = path.join(work, "package");
const pageHtml = path.join(packaged, "web", "index.html");
const downloadFolder = path.join(work, "downloads");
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
        return { files, messages: shown(".message"), named: shown(".named"), lanes: shown("pre.lane"), words: shown("pre.words"),
                 summary: shown(".summary"), ways: shown(".way .here"), readme: [...place.querySelectorAll("a.readme")].map((link) => link.href) };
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
    ["0x before six digits", "v2.0 raw\n0x3c0810\n", "refused"],
    ["no hex digit", "v2.0 raw\n3c08100g\n", "refused"],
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
    return fs.readdirSync(fixtureFolder).sort().filter((name) => name !== "README.md")
        .map((name) => ({ name, bytes: fs.readFileSync(path.join(fixtureFolder, name)) }));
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

// The page's files laid out as the packages lay them out, with the README of the source beside.
function layOutPackage() {
    fs.mkdirSync(path.join(packaged, "web"), { recursive: true });
    for (const file of ["index.html", "page.js", "lane_split.js"]) {
        fs.copyFileSync(path.join(path.dirname(builtHtml), file), path.join(packaged, "web", file));
    }
    fs.copyFileSync(path.join(source, "README.md"), path.join(packaged, "README.md"));
}

// A headless browser with a new empty profile, cut from the network by its own switches, that
// saves downloads in `downloadFolder` without asking.
async function launch(profile) {
    if (browserName === "firefox") {
        return puppeteer.launch({
            browser: "firefox", executablePath: process.env.FIREFOX || "/usr/bin/firefox-esr", headless: true,
            userDataDir: profile,
            extraPrefsFirefox: {
                "browser.download.dir": downloadFolder, "browser.download.folderList": 2,
                "browser.download.useDownloadDir": true, "browser.download.always_ask_before_handling_new_types": false,
                "browser.download.start_downloads_in_tmp_dir": false,
                // No request of the browser's own: a proxy that is not there for anything it would fetch,
                // and every name resolved to this machine without asking the DNS, for the clients that
                // do not take the proxy (Remote Settings' own).
                "network.proxy.type": 1, "network.proxy.http": "127.0.0.1", "network.proxy.http_port": 9,
                "network.proxy.ssl": "127.0.0.1", "network.proxy.ssl_port": 9, "network.proxy.allow_hijacking_localhost": true,
                "network.dns.forceResolve": "127.0.0.1", "network.captive-portal-service.enabled": false,
                "network.connectivity-service.enabled": false,
            },
        });
    }
    const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync",
                  // A container's /dev/shm may be too small for the tab's shared memory.
                  "--disable-dev-shm-usage",
                  // No name is looked up: neither the browser's own services' nor the Pages site's,
                  // which the test serves itself.
                  "--host-resolver-rules=MAP * ~NOTFOUND"];
    if (process.getuid() === 0) args.push("--no-sandbox");
    return puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true,
                              userDataDir: profile, args, downloadBehavior: { policy: "allow", downloadPath: downloadFolder } });
}

// What the page shows of a run's answer in a style that says how prominent it is.
async function boxOf(page, selector) {
    return page.$eval(selector, (node) => {
        const style = getComputedStyle(node);
        const message = getComputedStyle(node.querySelector(".message"));
        return { font: message.fontSize, weight: message.fontWeight, border: style.borderLeftWidth,
                 padding: style.paddingLeft, kind: node.querySelector(".kind").textContent,
                 tinted: style.backgroundColor !== "rgba(0, 0, 0, 0)" && style.backgroundColor !== "transparent" };
    });
}

// How far the page reaches past its window's right edge, and the lanes past their own columns.
async function overflow(page) {
    return page.evaluate(() => ({
        page: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        lanes: [...document.querySelectorAll("pre.lane")].map((lane) => lane.scrollWidth - lane.clientWidth),
        right: Math.max(...[...document.querySelectorAll("pre.lane")].map((lane) => lane.getBoundingClientRect().right)),
        width: window.innerWidth,
    }));
}

// Where the split's answer starts, against the window.
async function summaryPlace(page) {
    return page.evaluate(() => {
        const box = document.querySelector("#split-result .summary").getBoundingClientRect();
        return { top: box.top, bottom: box.bottom, height: window.innerHeight };
    });
}

// The files that the downloads saved, once all of `names` are whole there.
async function downloaded(names) {
    for (let waited = 0; ; waited += 100) {
        const there = fs.existsSync(downloadFolder) ? fs.readdirSync(downloadFolder) : [];
        if (names.every((name) => there.includes(name))) break;
        if (waited > 30000) throw new Error(`downloads after 30 s: ${there.join(", ")}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return Object.fromEntries(names.map((name) => [name, fs.readFileSync(path.join(downloadFolder, name))]));
}

// The page's site as GitHub Pages serves it, at https://OWNER.github.io/REPO/, with the network
// replaced by the page's files, each kept in `served` once asked for: every other request is
// refused and kept in `asked`.
async function onPagesSite(browser, served, asked) {
    const site = await browser.newPage();
    const origin = "https://students.github.io/lane_split/";
    await site.setRequestInterception(true);
    site.on("request", (request) => {
        const url = request.url();
        const file = url.startsWith(origin) ? url.slice(origin.length) || "index.html" : null;
        if (file && ["index.html", "page.js", "lane_split.js"].includes(file)) {
            served.push(file);
            const type = file.endsWith(".html") ? "text/html" : "text/javascript";
            request.respond({ status: 200, contentType: type, body: fs.readFileSync(path.join(packaged, "web", file)) });
        } else if (url.startsWith("data:") || url.startsWith("blob:")) {
            request.continue();
        } else {
            asked.push(url);
            request.abort();
        }
    });
    await site.goto(origin);
    await site.waitForSelector("body[data-ready=yes]");
    return site;
}

async function main() {
    // The files of the last run go: the folder holds one run's files and screenshots.
    fs.rmSync(work, { recursive: true, force: true });
    fs.mkdirSync(downloadFolder, { recursive: true });
    layOutPackage();
    const sizes = ["index.html", "page.js", "lane_split.js"].map((file) => fs.statSync(path.join(packaged, "web", file)).size);
    console.log(`page_test: the page is ${sizes.join(" + ")} = ${sizes.reduce((a, b) => a + b)} bytes` +
                ` (HTML, its script, the cores' script with their WebAssembly), in ${browserName}`);
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), `lane-split-${browserName}-`));
    const browser = await launch(profile);
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1100, height: 900 });
        const requests = [];
        page.on("request", (request) => requests.push(request.url()));
        const errors = [];
        page.on("pageerror", (error) => errors.push(String(error)));
        await page.goto("file://" + pageHtml);
        await page.waitForSelector("body[data-ready=yes]");
        // The cores' WebAssembly is a data: URL inside their script, which asks nothing of the network.
        const loaded = requests.filter((url) => !url.startsWith("data:"));
        await page.setOfflineMode(true);

        // Firefox tells of no request for a local file: there the requests are checked on the Pages site.
        if (browserName === "chromium") {
            await check("the page loads its own three files and nothing else", () => {
                const folder = "file://" + path.dirname(pageHtml) + "/";
                assert.deepEqual(loaded.sort(), ["index.html", "lane_split.js", "page.js"].map((file) => folder + file));
            });
        }

        await check("keyboard: the order of focus, and the picker opened with the keyboard alone", async () => {
            const order = [];
            for (let n = 0; n < 4; ++n) {
                await page.keyboard.press("Tab");
                order.push(await page.evaluate(() => document.activeElement.id));
            }
            assert.deepEqual(order, ["lf", "split-file", "text", "join-files"]);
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

        await check("the bundled example: its lanes, side by side, its downloads saved, and its words joined back", async () => {
            const example = fs.readFileSync(path.join(examples, "data.hex"));
            const { native, answer } = await compareSplit(page, "data.hex", example);
            assert.deepEqual(answer.lanes, laneNames.map((name) => `${name}\n${native.left[name].toString().trimEnd()}`));
            assert.deepEqual(answer.summary, ["data.hex: 5 words split into data1.hex to data4.hex."]);
            const tops = await page.$$eval("pre.lane", (lanes) => lanes.map((lane) => lane.getBoundingClientRect().top));
            assert.equal(new Set(tops).size, 1, "the four lanes in one row");
            await page.screenshot({ path: path.join(work, "web-page.png"), fullPage: true });
            await page.click("#split-result button");
            const saved = await downloaded(laneNames);
            for (const lane of laneNames) assert.ok(saved[lane].equals(native.left[lane]), `the download ${lane}`);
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

        await check("a program's ELF file, of any name: the words of its code, or of its data once chosen", async () => {
            const elf = fs.readFileSync(path.join(elfFolder, "program.elf"));
            const words = (part) => fs.readFileSync(path.join(elfFolder, `program.${part}.hex`));
            const code = runNative(laneSplit, { "data.hex": words("text") });
            const data = runNative(laneSplit, { "data.hex": words("data") });
            const answer = await splitInPage(page, "program", elf);
            assert.deepEqual(answer.messages, [], "the messages of the code's split");
            for (const lane of laneNames) assert.ok(answer.files[lane].equals(code.left[lane]), `the code's ${lane}`);
            await whenDone(page, "split", () => page.click("#data"));
            const chosen = await pageAnswer(page, "split-result");
            await page.click("#text");
            assert.deepEqual(chosen.messages, [], "the messages of the data's split");
            for (const lane of laneNames) assert.ok(chosen.files[lane].equals(data.left[lane]), `the data's ${lane}`);
        });

        await check("a split with warnings says so above the downloads, and boxes them as a refusal is boxed", async () => {
            const one = await compareSplit(page, "dump.hex", Buffer.from("3c081001\n8d090000\n"));
            assert.deepEqual(one.answer.summary, ["dump.hex: 1 word split with 1 warning: read it before you load the lanes."]);
            const next = await page.$eval("#split-result .summary", (summary) => summary.nextElementSibling.className);
            assert.equal(next, "downloads");
            const warned = await boxOf(page, "#split-result .messages li");
            await page.screenshot({ path: path.join(work, "web-page-warning.png"), fullPage: true });
            const two = await compareSplit(page, "data.hex", Buffer.from("3c081001\n3c0810011\n"));
            assert.match(two.answer.summary[0], /^data\.hex: 1 word split with 2 warnings: read them before you load the lanes\.$/);
            await compareSplit(page, "data.hex", Buffer.from("v2.0 raw\n8d09000 # lw\n"));
            const refused = await boxOf(page, "#split-result .messages li");
            assert.deepEqual({ ...warned, kind: "Refused" }, refused);
            assert.equal(warned.kind, "Warning");
            assert.ok(warned.tinted);
        });

        await check("a refusal's ways out: the README's section linked beside the page, and what to do on the page", async () => {
            const listing = await compareSplit(page, "data.hex", Buffer.from("v2.0 raw\n00400000: 3c081001\n"));
            await page.screenshot({ path: path.join(work, "web-page-refusal.png"), fullPage: true });
            assert.equal(listing.answer.readme.length, 1);
            const readme = new URL(listing.answer.readme[0]);
            assert.equal(readme.protocol, "file:");
            assert.equal(decodeURIComponent(readme.pathname), path.join(packaged, "README.md"));
            assert.match(fs.readFileSync(path.join(packaged, "README.md"), "utf8"), /^#+ Words in another format$/m);
            assert.match(await page.$eval("#split-result .way", (way) => way.textContent),
                         /under \u201cWords in another format\u201d: read that section \(README\.md, in the folder that holds this page's folder, web/);
            assert.deepEqual(listing.answer.ways, ["On this page: drop the program's ELF file itself here (the file that the " +
                "assembler or the compiler made, such as program.elf), and choose above whether to take its code or its data."]);
            // Intel HEX: its own command in the message, and the page's way beside it.
            const intel = await compareSplit(page, "program.hex", Buffer.from(":0400000001100839AE\n:00000001FF\n"));
            assert.deepEqual(intel.answer.ways, listing.answer.ways);
            // A refusal whose way is the message's own has none added.
            const short = await compareSplit(page, "data.hex", Buffer.from("v2.0 raw\n8d09\n"));
            assert.deepEqual([short.answer.readme, short.answer.ways], [[], []]);
        });

        await check("a memory saved by Logisim-evolution as bytes: the way to save it as words", async () => {
            const save = (name) => fs.readFileSync(path.join(fixtureFolder, name));
            const resave = "In Logisim-evolution, save the memory as \u201cv3.0 hex words addressed\u201d (Save Image..., " +
                           "the format it starts on), and drop that file here.";
            const ascii = await compareSplit(page, "memory.txt", save("example.evolution.ASCII-bytes-with-escapes-big-endian"));
            assert.deepEqual(ascii.answer.ways, [resave]);
            const binary = await compareSplit(page, "memory.bin", save("example.evolution.Binary-data-big-endian"));
            assert.ok(binary.answer.ways.includes(resave), binary.answer.ways.join(" | "));
            const lanes = laneNames.map((name) => ({ name, bytes: runNative(laneSplit, { "data.hex": randomWords(3) }).left[name] }));
            lanes[1] = { name: "data2.hex", bytes: save("example.evolution.Binary-data-big-endian") };
            const joined = await compareJoin(page, lanes);
            assert.equal(joined.native.status, 1);
            assert.deepEqual(joined.answer.ways, [resave]);
        });

        await check("on the GitHub Pages site: the page's three files asked for alone, and the README's section linked " +
                    "on the repository's page, which shows it", async () => {
            const served = [];
            const asked = [];
            const site = await onPagesSite(browser, served, asked);
            try {
                await site.setOfflineMode(true);
                await splitInPage(site, "data.hex", Buffer.from("v2.0 raw\n00400000: 3c081001\n"));
                const links = await site.$$eval("#split-result a.readme", (found) => found.map((link) => link.href));
                assert.deepEqual(links, ["https://github.com/students/lane_split#words-in-another-format"]);
                assert.match(await site.$eval("#split-result .way", (way) => way.textContent), /\(the project's page on GitHub\)/);
                assert.deepEqual(asked, []);
                assert.deepEqual(served.sort(), ["index.html", "lane_split.js", "page.js"]);
            } finally {
                await site.close();
            }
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

        await check("on a phone, 390 pixels wide: the lanes within the page, and the answer brought into view", async () => {
            await page.setViewport({ width: 390, height: 700 });
            for (const words of [randomWords(1021), Buffer.from("3c081001\n8d090000\n21290001\nad090004\n")]) {
                await page.evaluate(() => window.scrollTo(0, 0));
                const before = await page.$eval("#split-result", (place) => place.getBoundingClientRect().top - window.innerHeight);
                assert.ok(before > 0, "the answer's place starts below the window");
                await compareSplit(page, "data.hex", words);
                const place = await summaryPlace(page);
                // Within a pixel: Firefox scrolls to a fraction of one.
                assert.ok(place.top > -1 && place.bottom < place.height + 1, `the summary in view: ${JSON.stringify(place)}`);
                const wide = await overflow(page);
                assert.deepEqual({ page: wide.page, lanes: wide.lanes }, { page: 0, lanes: [0, 0, 0, 0] });
                assert.ok(wide.right <= wide.width, `the lanes end at ${wide.right}, in ${wide.width}`);
            }
            await page.screenshot({ path: path.join(work, "web-page-phone-view.png") });
            await page.screenshot({ path: path.join(work, "web-page-phone.png"), fullPage: true });
            await page.setViewport({ width: 1100, height: 900 });
        });

        await check("readable at 200 %: no page wider than its window", async () => {
            await splitInPage(page, "data.hex", fs.readFileSync(path.join(examples, "data.hex")));
            await page.setViewport({ width: 640, height: 900, deviceScaleFactor: 2 });
            const wide = await overflow(page);
            await page.screenshot({ path: path.join(work, "web-page-200.png"), fullPage: true });
            await page.setViewport({ width: 1100, height: 900 });
            assert.deepEqual({ page: wide.page, lanes: wide.lanes }, { page: 0, lanes: [0, 0, 0, 0] });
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

        await check("the page's source opened unbuilt says how to build it", async () => {
            const unbuilt = await browser.newPage();
            try {
                await unbuilt.goto("file://" + path.join(source, "web", "index.html"));
                await unbuilt.waitForFunction(() => document.getElementById("loading").className === "unbuilt", { timeout: 10000 });
                const told = await unbuilt.$eval("#loading", (node) => node.textContent);
                assert.match(told, /In the source folder, run cmake --workflow --preset web .*then open build\/web\/web\/index\.html/);
                const presets = JSON.parse(fs.readFileSync(path.join(source, "CMakePresets.json"), "utf8"));
                const web = presets.workflowPresets.find((preset) => preset.name === "web");
                assert.ok(web, "the web workflow preset");
                const configure = presets.configurePresets.find((preset) => preset.name === web.steps[0].name);
                assert.equal(configure.binaryDir, "${sourceDir}/build/web");
            } finally {
                await unbuilt.close();
            }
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
