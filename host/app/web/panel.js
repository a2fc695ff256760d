// The served panel: draws the panel itself on the canvas, at the screen's own pixels,
// from the modules' bitmaps and fonts (fetched once) and the draw list's items that
// panelhost sends as they change; sends presses, releases and wheel turns back.
'use strict';

const canvas = document.getElementById('panel');
const context = canvas.getContext('2d', { alpha: false });
const statusLine = document.getElementById('status');
const stateLine = document.getElementById('state');
const tip = document.getElementById('tip');
const menu = document.getElementById('menu');
const windowsButton = document.getElementById('windows');
const fullscreenButton = document.getElementById('fullscreen');

// What the page shows, also read by the tests.
const state = {
    frame: -1, // the frame the canvas shows
    scale: 0, // of the canvas, in device pixels per panel pixel
    panel: null, // the panel's layout, as panelhost sent it
    window: -1, // the window shown (its index in the panel file), -1 for all
    gauges: [], // each gauge's box and mouse rectangles, in panel pixels
    status: '', // the panel's state in words
    stale: false,
    assetsPending: 0, // bitmaps and fonts still loading
    framesDrawn: 0,
    framesReceived: 0,
    bytesReceived: 0,
    wakeLock: 'none',
};
window.panelhost = state;

// No message from panelhost for this long greys the panel: panelhost sends a frame or
// a heartbeat at least every half second.
const staleAfterMs = 2000;
// A touch that misses every mouse rectangle by at most this many CSS pixels presses
// the nearest; a touch held this long shows the tooltip.
const touchReach = 24;
const longPressMs = 500;

// The pointers over increase and decrease rectangles, 16 x 16: X black, . white.
const plusArt = [
    '                ', '     ......     ', '     .XXXX.     ', '     .XXXX.     ',
    '     .XXXX.     ', '.....XXXXXX.....', '.XXXXXXXXXXXXXX.', '.XXXXXXXXXXXXXX.',
    '.XXXXXXXXXXXXXX.', '.....XXXXXX.....', '     .XXXX.     ', '     .XXXX.     ',
    '     .XXXX.     ', '     ......     ', '                ', '                ',
];
const minusArt = [
    '                ', '                ', '                ', '                ',
    '                ', '................', '.XXXXXXXXXXXXXX.', '.XXXXXXXXXXXXXX.',
    '.XXXXXXXXXXXXXX.', '................', '                ', '                ',
    '                ', '                ', '                ', '                ',
];

function cursorFromArt(art, fallback) {
    const drawing = document.createElement('canvas');
    drawing.width = 16;
    drawing.height = 16;
    const pen = drawing.getContext('2d');
    art.forEach((row, y) => {
        [...row].forEach((cell, x) => {
            if (cell === ' ')
                return;
            pen.fillStyle = cell === 'X' ? '#000' : '#fff';
            pen.fillRect(x, y, 1, 1);
        });
    });
    return 'url(' + drawing.toDataURL('image/png') + ') 7 7, ' + fallback;
}

// Cursor codes of the mouse rectangles: 1 increases, 2 decreases, 5 toggles.
const cursors = {
    1: cursorFromArt(plusArt, 'crosshair'),
    2: cursorFromArt(minusArt, 'crosshair'),
    5: 'pointer',
};

// The token of the page's address, for the files it fetches (the cookie carries it
// too, where the browser keeps cookies).
const token = new URLSearchParams(location.search).get('token');
function withToken(url) {
    return token ? url + '?token=' + encodeURIComponent(token) : url;
}

let socket = null;
let reconnectDelay = 1000;
let lastMessageAt = performance.now();
let pressedPointer = null;
let wheelNotches = 0;
let wakeLock = null;

// The draw list as the page has it: items by number, each gauge's item range.
let items = new Map();
let itemGauge = []; // item number to gauge index
const bitmaps = []; // { url, width, height, image }
const fonts = []; // { url, family, loaded }
let view = { x: 0, y: 0, width: 1, height: 1 }; // the panel rectangle shown
let dirty = new Set(); // gauges to draw again
let allDirty = true;
let received = -1; // the last frame read
const decoder = new TextDecoder('utf-8');

function showStatus(text) {
    statusLine.textContent = text;
}

function send(text) {
    if (socket !== null && socket.readyState === WebSocket.OPEN)
        socket.send(text);
}

function windowKey() {
    return 'panelhost.window.' + (state.panel ? state.panel.title : '');
}

// The window shown: the address's ?window=NN, else the device's own choice, else the
// one serve names, else the whole panel.
function chosenWindow() {
    const windows = state.panel.windows;
    const byNumber = (number) => windows.findIndex((w) => w.number === number);
    const asked = new URLSearchParams(location.search).get('window');
    if (asked !== null && byNumber(Number(asked)) >= 0)
        return byNumber(Number(asked));
    const remembered = localStorage.getItem(windowKey());
    if (remembered !== null) {
        const index = remembered === 'all' ? -1 : byNumber(Number(remembered));
        if (remembered === 'all' || index >= 0)
            return index;
    }
    if (state.panel.default_window >= 0)
        return state.panel.default_window;
    return windows.length === 1 ? 0 : -1;
}

function showWindow(index) {
    state.window = index;
    const panel = state.panel;
    view = index >= 0
        ? { x: panel.windows[index].box[0], y: panel.windows[index].box[1],
            width: panel.windows[index].box[2], height: panel.windows[index].box[3] }
        : { x: 0, y: 0, width: panel.width, height: panel.height };
    items = new Map();
    const manifest = document.getElementById('manifest');
    manifest.href = 'manifest.webmanifest' + (index >= 0 ? '?window=' + panel.windows[index].number : '');
    fit();
    send('show ' + index);
    buildMenu();
}

// The shown rectangle as large as the window allows, its aspect kept, at the screen's
// own pixels: the scale keeps three decimals, as render's --scale takes it.
function fit() {
    if (state.panel === null)
        return;
    const ratio = window.devicePixelRatio || 1;
    const fitted = Math.min(window.innerWidth / view.width, window.innerHeight / view.height);
    const scale = Math.round(fitted * ratio * 1000) / 1000;
    // A window of no size (hidden, or while it is being laid out) keeps the canvas.
    if (!(scale > 0))
        return;
    const width = Math.max(1, Math.round(view.width * scale));
    const height = Math.max(1, Math.round(view.height * scale));
    if (scale === state.scale && width === canvas.width && height === canvas.height)
        return;
    state.scale = scale;
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = width / ratio + 'px';
    canvas.style.height = height / ratio + 'px';
    allDirty = true;
    draw();
}

function rgb(colour) {
    return 'rgb(' + (colour & 255) + ',' + ((colour >> 8) & 255) + ',' + ((colour >> 16) & 255) + ')';
}

function rgbOf(triple) {
    return 'rgb(' + triple[0] + ',' + triple[1] + ',' + triple[2] + ')';
}

// Panel pixels to canvas pixels.
function panelTransform() {
    const s = state.scale;
    return [s, 0, 0, s, -view.x * s, -view.y * s];
}

// A gauge's face pixels to canvas pixels.
function faceTransform(gauge) {
    const [a, b, c, d, e, f] = gauge.face_to_panel;
    const s = state.scale;
    return [a * s, b * s, c * s, d * s, (e - view.x) * s, (f - view.y) * s];
}

function gaugeShown(gauge) {
    return state.window < 0 || gauge.window === state.window;
}

// A rectangle in panel pixels as whole canvas pixels that hold it.
function canvasBox(x, y, width, height) {
    const s = state.scale;
    const left = Math.floor((x - view.x) * s);
    const top = Math.floor((y - view.y) * s);
    return [left, top, Math.ceil((x + width - view.x) * s) - left, Math.ceil((y + height - view.y) * s) - top];
}

function gaugePanelBox(gauge) {
    const w = state.panel.windows[gauge.window].box;
    return [w[0] + gauge.box[0], w[1] + gauge.box[1], gauge.box[2], gauge.box[3]];
}

function overlaps(a, b) {
    return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

function drawItem(item, face) {
    context.setTransform(...face);
    if (item.kind === 1) {
        if (item.underlay >= 0 && bitmaps[item.underlay] && bitmaps[item.underlay].image)
            context.drawImage(bitmaps[item.underlay].image, 0, 0);
        const bitmap = bitmaps[item.bitmap];
        if (!bitmap || !bitmap.image)
            return;
        context.transform(...item.matrix);
        context.drawImage(bitmap.image, 0, 0);
    } else if (item.kind === 2) {
        const [bx, by, bw, bh] = item.box;
        context.fillStyle = rgb(item.background);
        context.fillRect(bx, by, bw, bh);
        const font = fonts[item.font];
        if (!font || !font.loaded)
            return;
        drawText(item, font, face);
    }
}

const measureSize = 1000;
// Glyphs are drawn at this many times the screen's pixels and shrunk onto it, so that
// their edges are smoothed by how much of each pixel their outline covers, as
// panelhost smooths them (a browser's own text fits small glyphs to the pixels).
const textScale = 4;
const textCanvas = document.createElement('canvas');
const textContext = textCanvas.getContext('2d');

// Each glyph is placed as panelhost places it: at its place along the string (by the
// glyphs' advances, unhinted, without kerning), put on the nearest whole pixel.
function drawText(item, font, face) {
    const [a, , , d, e, f] = face;
    const [bx, by, bw, bh] = item.box;
    const left = Math.floor(e + a * bx);
    const top = Math.floor(f + d * by);
    const width = Math.ceil(e + a * (bx + bw)) - left;
    const height = Math.ceil(f + d * (by + bh)) - top;
    if (width <= 0 || height <= 0 || width * height > 4e6)
        return;
    textCanvas.width = width * textScale;
    textCanvas.height = height * textScale;
    const pen = textContext;
    const k = textScale;
    pen.setTransform(a * k, 0, 0, d * k, (e - left) * k, (f - top) * k);
    pen.beginPath();
    pen.rect(bx, by, bw, bh);
    pen.clip();
    pen.textBaseline = 'alphabetic';
    pen.textAlign = 'left';
    pen.textRendering = 'geometricPrecision';
    pen.fontKerning = 'none';
    pen.fillStyle = rgb(item.foreground);
    // Advances measured at a large size, where the browser keeps their fractions.
    const measure = item.size > 0 ? measureSize / item.size : 1;
    const y = (Math.round(f + d * item.baseline) - top) * k;
    let before = '';
    for (const glyph of item.text) {
        pen.font = measureSize + 'px "' + font.family + '"';
        const along = before === '' ? 0 : pen.measureText(before).width / measure;
        pen.font = item.size + 'px "' + font.family + '"';
        pen.setTransform(a * k, 0, 0, d * k, (Math.round(e + a * (item.x + along)) - left) * k, y);
        pen.fillText(glyph, 0, 0);
        before += glyph;
    }
    context.save();
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.imageSmoothingQuality = 'high';
    context.drawImage(textCanvas, left, top, width, height);
    context.restore();
}

// Draws again what changed: each changed gauge's box, with the background and every
// gauge that reaches into it, in panel order, so that gauges that overlap stay in order.
function draw() {
    if (state.panel === null || state.scale === 0)
        return;
    const panel = state.panel;
    const regions = [];
    if (allDirty) {
        regions.push([0, 0, canvas.width, canvas.height]);
    } else {
        for (const g of dirty) {
            const box = gaugePanelBox(panel.gauges[g]);
            regions.push(canvasBox(...box));
        }
    }
    allDirty = false;
    dirty = new Set();
    state.frame = received;
    state.framesDrawn += 1;
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'medium';
    for (const region of regions) {
        context.save();
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.beginPath();
        context.rect(...region);
        context.clip();
        context.fillStyle = rgbOf(panel.outside);
        context.fillRect(...region);
        context.setTransform(...panelTransform());
        for (const w of panel.windows) {
            context.fillStyle = rgbOf(w.background);
            context.fillRect(...w.box);
        }
        const regionPanel = [region[0] / state.scale + view.x, region[1] / state.scale + view.y,
            region[2] / state.scale, region[3] / state.scale];
        panel.gauges.forEach((gauge) => {
            if (!gaugeShown(gauge))
                return;
            const box = gaugePanelBox(gauge);
            if (!overlaps(box, regionPanel))
                return;
            context.save();
            // Within its window, and within its box rounded out to whole pixels.
            context.setTransform(...panelTransform());
            context.beginPath();
            context.rect(...panel.windows[gauge.window].box);
            context.clip();
            context.setTransform(1, 0, 0, 1, 0, 0);
            context.beginPath();
            context.rect(...canvasBox(...box));
            context.clip();
            const face = faceTransform(gauge);
            for (let n = gauge.first; n < gauge.first + gauge.count; ++n) {
                const item = items.get(n);
                if (item)
                    drawItem(item, face);
            }
            context.restore();
        });
        context.restore();
    }
}

// A frame: u8 2, u8 0, u16 0, u32 frame, u32 count, then per item u32 number, u16
// length and its bytes (see page_updates.h in panelhost).
function readFrame(buffer) {
    const data = new DataView(buffer);
    const frame = data.getUint32(4, true);
    const count = data.getUint32(8, true);
    let at = 12;
    for (let i = 0; i < count; ++i) {
        const number = data.getUint32(at, true);
        const length = data.getUint16(at + 4, true);
        const start = at + 6;
        at = start + length;
        const kind = data.getUint8(start);
        let item = null;
        if (kind === 1) {
            const underlay = data.getUint32(start + 5, true);
            item = {
                kind,
                bitmap: data.getUint32(start + 1, true),
                underlay: underlay === 0xffffffff ? -1 : underlay,
                matrix: [0, 1, 2, 3, 4, 5].map((k) => data.getFloat32(start + 9 + 4 * k, true)),
            };
        } else if (kind === 2) {
            const f = (k) => data.getFloat32(start + 13 + 4 * k, true);
            item = {
                kind,
                font: data.getUint32(start + 1, true),
                foreground: data.getUint32(start + 5, true),
                background: data.getUint32(start + 9, true),
                size: f(0),
                x: f(1),
                baseline: f(2),
                box: [f(3), f(4), f(5), f(6)],
                text: decoder.decode(new Uint8Array(buffer, start + 41, length - 41)),
            };
        }
        if (item === null)
            items.delete(number);
        else
            items.set(number, item);
        if (itemGauge[number] !== undefined)
            dirty.add(itemGauge[number]);
    }
    received = frame;
    state.framesReceived += 1;
    draw();
    acknowledge();
}

// panelhost sends a few frames ahead of the last one the page says it drew: the page
// says so every few frames, and soon after the last, so that it keeps up without a
// message for every frame.
const framesAnAck = 4;
const ackWithinMs = 100;
let unacknowledged = 0;
let ackTimer = null;

function acknowledge() {
    unacknowledged += 1;
    if (unacknowledged >= framesAnAck) {
        sendAck();
    } else if (ackTimer === null) {
        ackTimer = setTimeout(sendAck, ackWithinMs);
    }
}

function sendAck() {
    clearTimeout(ackTimer);
    ackTimer = null;
    unacknowledged = 0;
    send('ack ' + received);
}

// A bitmap or font on its way: once it is in, everything is drawn again with it.
function loadAsset(loading, what, taken) {
    state.assetsPending += 1;
    loading
        .then((value) => {
            taken(value);
            allDirty = true;
            draw();
        })
        .catch((error) => showStatus('cannot load ' + what + ': ' + error))
        .finally(() => { state.assetsPending -= 1; });
}

function loadBitmap(bitmap) {
    const loading = fetch(withToken(bitmap.url))
        .then((response) => {
            if (!response.ok)
                throw new Error(bitmap.url + ': ' + response.status);
            return response.blob();
        })
        .then((blob) => createImageBitmap(blob, { premultiplyAlpha: 'premultiply', colorSpaceConversion: 'none' }));
    loadAsset(loading, 'a bitmap', (image) => { bitmap.image = image; });
}

function loadFont(font) {
    const face = new FontFace(font.family, 'url(' + withToken(font.url) + ')');
    loadAsset(face.load(), 'a font', (loaded) => {
        document.fonts.add(loaded);
        font.loaded = true;
    });
}

// Bitmaps and fonts are fetched once: a list that grows names the new ones after the
// old; a bitmap's name says what it holds, so one the page has is not fetched again.
function takeAssets(message) {
    message.bitmaps.forEach((b, i) => {
        if (bitmaps[i] && bitmaps[i].url === b.url)
            return;
        const known = bitmaps.find((old) => old && old.url === b.url && old.image);
        bitmaps[i] = { url: b.url, width: b.width, height: b.height, image: known ? known.image : null };
        if (!known)
            loadBitmap(bitmaps[i]);
    });
    bitmaps.length = message.bitmaps.length;
    message.fonts.forEach((f, i) => {
        if (fonts[i] && fonts[i].url === f.url)
            return;
        fonts[i] = { url: f.url, family: f.family, name: f.name, licence: f.licence, loaded: false };
        loadFont(fonts[i]);
    });
    buildMenu();
}

function takePanel(message) {
    state.panel = message;
    itemGauge = [];
    message.gauges.forEach((gauge, g) => {
        for (let n = gauge.first; n < gauge.first + gauge.count; ++n)
            itemGauge[n] = g;
    });
    document.title = 'panelhost - ' + message.title;
    state.scale = 0;
    showWindow(chosenWindow());
}

function handleText(message) {
    if (message.type === 'panel')
        takePanel(message);
    else if (message.type === 'assets')
        takeAssets(message);
    else if (message.type === 'spots')
        state.gauges = message.gauges;
    else if (message.type === 'status')
        stateLine.textContent = state.status = message.text;
}

function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    const opened = new WebSocket(scheme + location.host + '/live' + location.search);
    opened.binaryType = 'arraybuffer';
    opened.onopen = () => {
        reconnectDelay = 1000;
        showStatus('');
        holdWakeLock();
    };
    opened.onmessage = (event) => {
        lastMessageAt = performance.now();
        if (state.stale)
            setStale(false);
        const data = event.data;
        try {
            if (typeof data === 'string') {
                state.bytesReceived += data.length;
                handleText(JSON.parse(data));
            } else {
                state.bytesReceived += data.byteLength;
                readFrame(data);
            }
        } catch (error) {
            showStatus('cannot show the panel: ' + error);
        }
    };
    opened.onclose = () => {
        if (socket !== opened)
            return;
        socket = null;
        pressedPointer = null;
        releaseWakeLock();
        setStale(true);
        showStatus('not connected to panelhost; trying again…');
        setTimeout(connect, reconnectDelay);
        reconnectDelay = Math.min(5000, reconnectDelay * 2);
    };
    socket = opened;
}

function setStale(stale) {
    state.stale = stale;
    document.body.classList.toggle('stale', stale);
    if (!stale)
        showStatus('');
}

setInterval(() => {
    if (socket === null || socket.readyState !== WebSocket.OPEN)
        return;
    const silent = performance.now() - lastMessageAt;
    if (silent >= staleAfterMs) {
        setStale(true);
        showStatus('no data from panelhost for ' + Math.floor(silent / 1000) + ' s');
    }
}, 250);

// The screen stays on while the panel is live, where the browser allows it (pages on
// this machine's own address, or over https).
function holdWakeLock() {
    if (!('wakeLock' in navigator)) {
        state.wakeLock = 'unavailable';
        return;
    }
    if (wakeLock !== null || document.visibilityState !== 'visible')
        return;
    navigator.wakeLock.request('screen').then((sentinel) => {
        wakeLock = sentinel;
        state.wakeLock = 'held';
        sentinel.addEventListener('release', () => {
            wakeLock = null;
            state.wakeLock = 'released';
        });
    }).catch(() => { state.wakeLock = 'refused'; });
}

function releaseWakeLock() {
    if (wakeLock !== null)
        wakeLock.release();
}

document.addEventListener('visibilitychange', () => {
    if (socket !== null && socket.readyState === WebSocket.OPEN)
        holdWakeLock();
});

// A point on the canvas in panel pixels.
function panelPoint(event) {
    const place = canvas.getBoundingClientRect();
    const toCanvas = canvas.width / Math.max(1, place.width);
    const scale = state.scale > 0 ? state.scale : 1;
    return [
        ((event.clientX - place.left) * toCanvas) / scale + view.x,
        ((event.clientY - place.top) * toCanvas) / scale + view.y,
    ];
}

// The gauge on top at a panel point, as panelhost hit-tests: the last one drawn there.
function gaugeAt(x, y) {
    for (let g = state.gauges.length - 1; g >= 0; --g) {
        const gauge = state.gauges[g];
        const panelGauge = state.panel ? state.panel.gauges[g] : null;
        if (panelGauge && !gaugeShown(panelGauge))
            continue;
        const [gx, gy, gw, gh] = gauge.box;
        if (x >= gx && y >= gy && x < gx + gw && y < gy + gh)
            return gauge;
    }
    return null;
}

function inside(spot, x, y) {
    return x >= spot[0] && y >= spot[1] && x < spot[0] + spot[2] && y < spot[1] + spot[3];
}

// The mouse rectangle under a panel point: the first in list order of the gauge on top.
function spotAt(x, y) {
    const gauge = gaugeAt(x, y);
    if (gauge === null)
        return null;
    for (const spot of gauge.spots) {
        if (inside(spot, x, y))
            return spot;
    }
    return null;
}

// For a finger: the rectangle under it, else the nearest within reach (one only), and
// the point inside it nearest the finger.
function touchTarget(x, y) {
    const hit = spotAt(x, y);
    if (hit !== null)
        return { spot: hit, x, y };
    const reach = touchReach * (window.devicePixelRatio || 1) / Math.max(state.scale, 1e-6);
    let best = null;
    for (let g = state.gauges.length - 1; g >= 0; --g) {
        const panelGauge = state.panel ? state.panel.gauges[g] : null;
        if (panelGauge && !gaugeShown(panelGauge))
            continue;
        for (const spot of state.gauges[g].spots) {
            const [sx, sy, sw, sh] = spot;
            const inset = (size) => Math.min(0.5, size / 2);
            const nx = Math.min(Math.max(x, sx + inset(sw)), sx + sw - inset(sw));
            const ny = Math.min(Math.max(y, sy + inset(sh)), sy + sh - inset(sh));
            const distance = Math.hypot(nx - x, ny - y);
            if (distance <= reach && (best === null || distance < best.distance))
                best = { spot, x: nx, y: ny, distance };
        }
    }
    return best !== null ? best : { spot: null, x, y };
}

function tooltipAt(x, y) {
    const spot = spotAt(x, y);
    if (spot !== null)
        return spot[5];
    const gauge = gaugeAt(x, y);
    return gauge !== null ? gauge.help || '' : '';
}

let longPress = null;

function hideTip() {
    clearTimeout(longPress);
    longPress = null;
    tip.textContent = '';
}

canvas.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || state.scale === 0)
        return;
    event.preventDefault();
    canvas.setPointerCapture(event.pointerId);
    pressedPointer = event.pointerId;
    let [x, y] = panelPoint(event);
    let text = tooltipAt(x, y);
    if (event.pointerType !== 'mouse') {
        const target = touchTarget(x, y);
        x = target.x;
        y = target.y;
        if (target.spot !== null)
            text = target.spot[5];
        hideTip();
        if (text) {
            longPress = setTimeout(() => {
                tip.textContent = text;
                tip.style.left = Math.max(0, event.clientX - 40) + 'px';
                tip.style.top = Math.max(0, event.clientY - 60) + 'px';
            }, longPressMs);
        }
    }
    send('press ' + x + ' ' + y);
});

function endPress(event) {
    if (event.pointerId !== pressedPointer)
        return;
    pressedPointer = null;
    hideTip();
    send('release');
}
canvas.addEventListener('pointerup', endPress);
canvas.addEventListener('pointercancel', endPress);
canvas.addEventListener('lostpointercapture', endPress);
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

canvas.addEventListener('pointermove', (event) => {
    if (event.pointerType !== 'mouse' || state.scale === 0)
        return;
    const [x, y] = panelPoint(event);
    const spot = spotAt(x, y);
    const cursor = spot !== null && cursors[spot[4]] !== undefined ? cursors[spot[4]] : 'default';
    if (canvas.style.cursor !== cursor)
        canvas.style.cursor = cursor;
    const tooltip = tooltipAt(x, y);
    if (canvas.title !== tooltip)
        canvas.title = tooltip;
});

// One notch is 100 pixels of scrolling in Chromium, 3 lines in Firefox.
canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    if (state.scale === 0)
        return;
    const perNotch = event.deltaMode === 0 ? 100 : event.deltaMode === 1 ? 3 : 1;
    wheelNotches += -event.deltaY / perNotch;
    const steps = Math.max(-10, Math.min(10, Math.trunc(wheelNotches)));
    if (steps === 0)
        return;
    wheelNotches = 0;
    const [x, y] = panelPoint(event);
    send('wheel ' + x + ' ' + y + ' ' + steps);
}, { passive: false });

// The windows of the panel to choose from, and the fonts' licences.
function buildMenu() {
    menu.textContent = '';
    if (state.panel === null)
        return;
    const choices = [{ label: 'Whole panel', index: -1 }].concat(
        state.panel.windows.map((w, index) => ({ label: w.name, index })));
    if (state.panel.windows.length > 1) {
        for (const choice of choices) {
            const button = document.createElement('button');
            button.type = 'button';
            button.textContent = choice.label;
            button.dataset.window = choice.index;
            button.classList.toggle('chosen', choice.index === state.window);
            button.addEventListener('click', () => {
                localStorage.setItem(windowKey(),
                    choice.index < 0 ? 'all' : String(state.panel.windows[choice.index].number));
                menu.hidden = true;
                showWindow(choice.index);
            });
            menu.appendChild(button);
        }
    }
    for (const font of fonts) {
        if (!font)
            continue;
        const link = document.createElement('a');
        link.href = withToken(font.licence);
        link.target = '_blank';
        link.textContent = 'font ' + font.name + ': licence';
        menu.appendChild(link);
    }
}

windowsButton.addEventListener('click', () => { menu.hidden = !menu.hidden; });

fullscreenButton.addEventListener('click', () => {
    if (document.fullscreenElement)
        document.exitFullscreen();
    else if (document.documentElement.requestFullscreen)
        document.documentElement.requestFullscreen().catch(() => {});
});

window.addEventListener('resize', fit);

connect();
