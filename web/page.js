// The page's own part: it takes the files the user gives, hands their bytes to the cores (the
// WebAssembly build of src/web/page.cpp), and shows what they give back: the lanes or the words as
// downloads and side by side, and the tools' messages with the line each names. The rules and the
// words of every message are the cores'; nothing here reads an image. What the page adds to a
// message is the way out that the message's words call for (see `waysOut`).
"use strict";

const laneNames = ["data1.hex", "data2.hex", "data3.hex", "data4.hex"];
// The lanes are shown side by side up to the tool's limit of words.
const shownWords = 1021;
// A join shows this many words at its start and at its end.
const endWords = 8;

const $ = (id) => document.getElementById(id);
let cores = null;
let splitGiven = null;  // {name, bytes} of the word image last given
let joinGiven = null;   // the four {name, bytes}, lane 1 first
const downloads = [];   // the object URLs of the offered files, let go of on the next run

function crlf() { return $("crlf").checked ? 1 : 0; }

// The section of a program's ELF file that a split takes: its code unless the user picks its data.
function section() { return $("data").checked ? ".data" : ".text"; }

function element(tag, text, className) {
    const made = document.createElement(tag);
    if (text !== undefined) made.textContent = text;
    if (className) made.className = className;
    return made;
}

// The ways out that the page adds below a message whose words call for them: what to do in the
// simulator, or on this page, where a shell's way does not help a user of the page.
const waysOut = [
    {
        // The header's refusal of a lane that Logisim-evolution saved in a binary or ASCII form, and
        // the split's refusal of its "Binary data" and "ASCII bytes with escapes" saves.
        when: /not binary or ASCII|"Binary data" save|"ASCII bytes with escapes" save/,
        say: "In Logisim-evolution, save the memory as \u201cv3.0 hex words addressed\u201d (Save Image..., the " +
             "format it starts on), and drop that file here.",
    },
    {
        when: /under "Words in another format"|cp program\.elf data\.hex/,
        say: "On this page: drop the program's ELF file itself here (the file that the assembler or the compiler " +
             "made, such as program.elf), and choose above whether to take its code or its data.",
    },
];

// The README's section that a message names: "as the README tells under "SECTION"".
const readmeSection = /as the README tells under "([^"]+)"/;

// Where the README is, from this page: on the project's GitHub Pages site (OWNER.github.io/REPO/),
// the repository's page on GitHub, which shows it; in the zip and the .tar.gz, README.md in the
// folder that holds the page's folder, web/.
function readme(sectionName) {
    const anchor = "#" + sectionName.toLowerCase().replace(/[^a-z0-9 _-]/g, "").replace(/ /g, "-");
    const pages = /^([a-z0-9-]+)\.github\.io$/i.exec(location.hostname);
    if (pages) {
        const first = location.pathname.split("/")[1];
        const repository = first && !first.includes(".") ? first : location.hostname;
        return { href: `https://github.com/${pages[1]}/${repository}${anchor}`, where: "the project's page on GitHub" };
    }
    return { href: "../README.md", where: "README.md, in the folder that holds this page's folder, web; a browser " +
                                          "shows it as plain text: look for the section's heading" };
}

// The way out below `text`: the README's section it names, linked, and what to do without a shell.
function wayOut(text) {
    const way = element("div", undefined, "way");
    const named = readmeSection.exec(text);
    if (named) {
        const place = readme(named[1]);
        const line = element("p", `The README tells how under \u201c${named[1]}\u201d: `);
        const link = element("a", "read that section", "readme");
        link.href = place.href;
        line.append(link, ` (${place.where}).`);
        way.append(line);
    }
    for (const { when, say } of waysOut) {
        if (when.test(text)) way.append(element("p", say, "here"));
    }
    return way.hasChildNodes() ? way : null;
}

// Copies `bytes` into the cores' memory: the address, to be freed by the caller.
function copyIn(bytes) {
    const address = cores._malloc(Math.max(bytes.length, 1));
    cores.HEAPU8.set(bytes, address);
    return address;
}

// A string as the cores take it: its UTF-8 bytes and a NUL.
function nulEnded(text) { return new TextEncoder().encode(text + "\0"); }

// Runs `call` on the cores with the given files' bytes in their memory.
function withCopies(files, call) {
    const addresses = files.map((file) => copyIn(file.bytes));
    try {
        return call(addresses);
    } finally {
        addresses.forEach((address) => cores._free(address));
    }
}

// What the last run gave: its files as bytes, its words and its messages.
function answer() {
    const files = [];
    for (let n = 0; n < cores._page_files(); ++n) {
        const address = cores._page_file(n);
        files.push(cores.HEAPU8.slice(address, address + cores._page_file_size(n)));
    }
    const messages = [];
    for (let n = 0; n < cores._page_messages(); ++n) {
        messages.push({
            text: cores.UTF8ToString(cores._page_message(n)),
            file: cores.UTF8ToString(cores._page_message_file(n)),
            line: cores._page_message_line(n),
        });
    }
    return { files, words: cores._page_words(), messages };
}

// Line `number` (from 1) of `bytes`, without its line end; null past the last.
function lineOf(bytes, number) {
    let start = 0;
    for (let n = 1; n < number; ++n) {
        start = bytes.indexOf(10, start) + 1;
        if (start === 0) return null;
    }
    let end = bytes.indexOf(10, start);
    if (end < 0) end = bytes.length;
    if (start === end && start === bytes.length) return null;
    if (end > start && bytes[end - 1] === 13) --end;
    return new TextDecoder().decode(bytes.subarray(start, end));
}

// The messages, each with the line of the given file that it names. `fileOf` gives the file the
// user gave for the name that a message names.
function showMessages(place, messages, fileOf) {
    if (messages.length === 0) return;
    const list = element("ul", undefined, "messages");
    for (const message of messages) {
        const warning = message.text.includes(": warning: ");
        const item = element("li", undefined, warning ? "warning" : "error");
        item.append(element("strong", warning ? "Warning" : "Refused", "kind"));
        item.append(element("div", message.text, "message"));
        const given = fileOf(message.file);
        const line = given && message.line > 0 ? lineOf(given.bytes, message.line) : null;
        if (line !== null) {
            const named = element("pre", undefined, "named");
            named.textContent = `line ${message.line} of ${given.name}:\n${line}`;
            item.append(named);
        }
        const way = wayOut(message.text);
        if (way) item.append(way);
        list.append(item);
    }
    place.append(list);
}

function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "text/plain" }));
    downloads.push(url);
    const link = element("a", `Download ${name}`, "download");
    link.href = url;
    link.download = name;
    return link;
}

function forgetDownloads() {
    downloads.splice(0).forEach((url) => URL.revokeObjectURL(url));
}

// The lines of `bytes` as text, without their line ends.
function linesOf(bytes) {
    const lines = new TextDecoder().decode(bytes).split("\n");
    if (lines[lines.length - 1] === "") lines.pop();
    return lines.map((line) => line.replace(/\r$/, ""));
}

// The four lanes in columns, each under its name, as the README shows them; the page's style puts
// them two and two where four do not fit side by side.
function sideBySide(lanes) {
    const columns = element("div", undefined, "lanes");
    lanes.forEach((lane, k) => columns.append(element("pre", [laneNames[k], ...linesOf(lane)].join("\n"), "lane")));
    return columns;
}

// Brings the start of a run's answer into view where it is not, as on a phone, below the drop zone.
function showStart(start) {
    const box = start.getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight) start.scrollIntoView({ block: "start" });
}

function counted(count, thing) { return count === 1 ? `1 ${thing}` : `${count} ${thing}s`; }

// The line above the downloads: what was split, and whether its warnings must be read first.
function splitSummary(name, words, warnings) {
    const split = `${name}: ${counted(words, "word")} split`;
    if (warnings === 0) return `${split} into data1.hex to data4.hex.`;
    const them = warnings === 1 ? "it" : "them";
    return `${split} with ${counted(warnings, "warning")}: read ${them} before you load the lanes.`;
}

function finished(name) { document.dispatchEvent(new CustomEvent("page-done", { detail: name })); }

function split() {
    const place = $("split-result");
    place.replaceChildren();
    forgetDownloads();
    const made = withCopies([splitGiven, { bytes: nulEnded(section()) }], ([address, sectionAddress]) =>
        cores._page_split(address, splitGiven.bytes.length, crlf(), sectionAddress));
    const result = answer();
    const fileOf = (name) => (name === "data.hex" ? splitGiven : null);
    if (!made) {
        const summary = element("p", `${splitGiven.name} was not split: lane_split refuses it, and says`, "summary");
        place.append(summary);
        showMessages(place, result.messages, fileOf);
        showStart(summary);
        finished("split");
        return;
    }
    const summary = element("p", splitSummary(splitGiven.name, result.words, result.messages.length), "summary");
    place.append(summary);
    const links = element("p", undefined, "downloads");
    result.files.forEach((lane, k) => links.append(download(lane, laneNames[k])));
    const all = element("button", "Download all four");
    all.type = "button";
    all.addEventListener("click", () => links.querySelectorAll("a").forEach((link) => link.click()));
    links.append(all);
    place.append(links);
    showMessages(place, result.messages, fileOf);
    if (result.words <= shownWords) place.append(sideBySide(result.files));
    showStart(summary);
    finished("split");
}

// The four files in the order of their lanes: by their names data1.hex to data4.hex where they
// bear all four, or else in the order they were given.
function matchLanes(files) {
    const named = laneNames.map((name) => files.find((file) => file.name === name));
    return named.every(Boolean) ? { files: named, by: "their names" } : { files, by: "the order they were given" };
}

function showGiven(files) {
    const place = $("join-given");
    place.replaceChildren();
    $("join-result").replaceChildren();
    if (files.length !== 4) {
        joinGiven = null;
        place.append(element("p", `${files.length} files given: lane_join joins four memories, one for each lane.`));
        $("join-button").disabled = true;
        return;
    }
    const matched = matchLanes(files);
    joinGiven = matched.files;
    place.append(element("p", `The lanes, matched by ${matched.by}:`));
    const list = element("ol", undefined, "given");
    joinGiven.forEach((file, k) => list.append(element("li", `${laneNames[k]}: ${file.name}`)));
    place.append(list);
    $("join-button").disabled = false;
}

function join() {
    const place = $("join-result");
    place.replaceChildren();
    const made = withCopies(joinGiven, (addresses) =>
        cores._page_join(addresses[0], joinGiven[0].bytes.length, addresses[1], joinGiven[1].bytes.length,
                         addresses[2], joinGiven[2].bytes.length, addresses[3], joinGiven[3].bytes.length, crlf()));
    const result = answer();
    const fileOf = (name) => joinGiven[laneNames.indexOf(name)] || null;
    if (!made) {
        place.append(element("p", "The memories were not joined: lane_join refuses them, and says"));
        showMessages(place, result.messages, fileOf);
        finished("join");
        return;
    }
    const words = result.files[0];
    const wordCount = result.words === 1 ? "1 word" : `${result.words} words`;
    place.append(element("p", `${wordCount} joined into data.hex.`));
    const link = element("p");
    link.append(download(words, "data.hex"));
    place.append(link);
    place.append(element("pre", endsOf(words, result.words), "words"));
    finished("join");
}

// The header and the first and last words of a join, with a line that counts those left out.
function endsOf(words, count) {
    const head = linesOf(words.subarray(0, (endWords + 1) * 10 + 1)).slice(0, endWords + 1);
    if (count <= 2 * endWords) return linesOf(words).join("\n");
    const tail = linesOf(words.subarray(words.length - endWords * 10)).slice(-endWords);
    return [...head, `… ${count - 2 * endWords} words …`, ...tail].join("\n");
}

async function read(file) { return { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) }; }

async function takeSplit(fileList) {
    if (fileList.length === 0) return;
    splitGiven = await read(fileList[0]);
    split();
}

async function takeJoin(fileList) {
    showGiven(await Promise.all(Array.from(fileList, read)));
    finished("given");
}

// A file input that hands its files to `take`, then forgets them: picking the same file again, once
// changed, is then a change too, in every browser.
function picker(input, take) {
    input.addEventListener("change", async () => {
        const files = Array.from(input.files);
        input.value = "";
        await take(files);
    });
}

function dropZone(zone, take) {
    zone.addEventListener("dragover", (event) => {
        event.preventDefault();
        zone.classList.add("over");
    });
    zone.addEventListener("dragleave", () => zone.classList.remove("over"));
    zone.addEventListener("drop", (event) => {
        event.preventDefault();
        zone.classList.remove("over");
        take(event.dataTransfer.files);
    });
}

function start(loaded) {
    cores = loaded;
    const windows = /Win/.test((navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform);
    $(windows ? "crlf" : "lf").checked = true;
    for (const id of ["text", "data"]) {
        $(id).addEventListener("change", () => { if (splitGiven) split(); });
    }
    for (const id of ["crlf", "lf"]) {
        $(id).addEventListener("change", () => {
            if (splitGiven) split();
            if (joinGiven && $("join-result").hasChildNodes()) join();
        });
    }
    picker($("split-file"), takeSplit);
    picker($("join-files"), takeJoin);
    $("join-button").addEventListener("click", join);
    dropZone($("split-drop"), takeSplit);
    dropZone($("join-drop"), takeJoin);
    $("split-file").disabled = false;
    $("join-files").disabled = false;
    $("loading").textContent = "Ready.";
    document.body.dataset.ready = "yes";
}

// The page's source, opened where it was not built, has no cores beside it: it says how to build them.
function unbuilt() {
    const loading = $("loading");
    loading.className = "unbuilt";
    loading.replaceChildren(
        "This is the page's source: the cores it runs (lane_split.js, lane_split's code in WebAssembly) are " +
        "built beside it. In the source folder, run ", element("code", "cmake --workflow --preset web"),
        " (CMake 3.25 and Emscripten: Debian's package emscripten), then open ", element("code", "build/web/web/index.html"),
        ". Or open the built page: web/index.html in the zip's folder or the .tar.gz, or the project's GitHub Pages site.");
}

if (typeof LaneSplit === "function") {
    LaneSplit().then(start, (reason) => { $("loading").textContent = `The page could not start: ${reason}`; });
} else {
    unbuilt();
}
