// The served panel: draws what changed each frame onto the canvas, at the screen's own
// pixels, and sends presses, releases and wheel turns back to panelhost.
'use strict';

const canvas = document.getElementById('panel');
const context = canvas.getContext('2d', { alpha: false });
const statusLine = document.getElementById('status');

// What the page shows, also read by the tests.
const state = {
    frame: -1, // the frame the canvas shows
    scale: 0, // of the picture, in device pixels per panel pixel
    panel: null, // { width, height } in panel pixels
    gauges: [], // each gauge's box and mouse rectangles, in panel pixels
    framesDrawn: 0,
    pixelsDrawn: 0, // of the boxes drawn, all frames together
    bytesReceived: 0,
};
window.panelhost = state;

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

let socket = null;
let work = Promise.resolve(); // messages are handled one after another, in order
let pressedPointer = null;
let wheelNotches = 0;

function showStatus(text) {
    statusLine.textContent = text;
}

// Device pixels per panel pixel for the panel to fill the window, its aspect kept.
function wantedScale() {
    const fit = Math.min(window.innerWidth / state.panel.width, window.innerHeight / state.panel.height);
    return fit * (window.devicePixelRatio || 1);
}

function send(text) {
    if (socket !== null && socket.readyState === WebSocket.OPEN)
        socket.send(text);
}

function askForView() {
    if (state.panel !== null)
        send('view ' + wantedScale());
}

// One canvas pixel to one device pixel.
function placeCanvas() {
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = canvas.width / ratio + 'px';
    canvas.style.height = canvas.height / ratio + 'px';
}

function handleText(message) {
    if (message.type === 'hello') {
        state.panel = { width: message.width, height: message.height };
        document.title = 'panelhost - ' + message.title;
        askForView();
    } else if (message.type === 'view') {
        state.scale = message.scale;
        canvas.width = message.width;
        canvas.height = message.height;
        context.fillStyle = '#000';
        context.fillRect(0, 0, canvas.width, canvas.height);
        placeCanvas();
    } else if (message.type === 'spots') {
        state.gauges = message.gauges;
    }
}

// A frame: the boxes of the picture that changed, as PNG files (see frame_message in
// panelhost). All are decoded before any is drawn, so the canvas always shows a whole
// frame.
async function drawFrame(buffer, from) {
    const view = new DataView(buffer);
    const count = view.getUint16(2, true);
    const frame = view.getUint32(4, true);
    const width = view.getUint16(8, true);
    const height = view.getUint16(10, true);
    const boxes = [];
    let at = 12;
    for (let i = 0; i < count; ++i) {
        const length = view.getUint32(at + 8, true);
        boxes.push({
            x: view.getUint16(at, true),
            y: view.getUint16(at + 2, true),
            area: view.getUint16(at + 4, true) * view.getUint16(at + 6, true),
            png: new Blob([new Uint8Array(buffer, at + 12, length)], { type: 'image/png' }),
        });
        at += 12 + length;
    }
    const pictures = await Promise.all(boxes.map((box) =>
        createImageBitmap(box.png, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' })));
    // A frame of an earlier picture size, sent before the page asked for another, is
    // left undrawn.
    if (width === canvas.width && height === canvas.height) {
        boxes.forEach((box, i) => context.drawImage(pictures[i], box.x, box.y));
        state.frame = frame;
        state.framesDrawn += 1;
        boxes.forEach((box) => { state.pixelsDrawn += box.area; });
    }
    state.bytesReceived += buffer.byteLength;
    pictures.forEach((picture) => picture.close());
    if (from.readyState === WebSocket.OPEN)
        from.send('ack ' + frame);
}

function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    const opened = new WebSocket(scheme + location.host + '/live' + location.search);
    opened.binaryType = 'arraybuffer';
    opened.onopen = () => showStatus('');
    opened.onmessage = (event) => {
        const data = event.data;
        work = work
            .then(() => (typeof data === 'string' ? handleText(JSON.parse(data)) : drawFrame(data, opened)))
            .catch((error) => showStatus('cannot show the panel: ' + error));
    };
    opened.onclose = () => {
        if (socket !== opened)
            return;
        socket = null;
        pressedPointer = null;
        showStatus('not connected to panelhost; trying again…');
        setTimeout(connect, 3000);
    };
    socket = opened;
}

// A point on the canvas in panel pixels.
function panelPoint(event) {
    const place = canvas.getBoundingClientRect();
    const toCanvas = canvas.width / Math.max(1, place.width);
    const scale = state.scale > 0 ? state.scale : 1;
    return [
        ((event.clientX - place.left) * toCanvas) / scale,
        ((event.clientY - place.top) * toCanvas) / scale,
    ];
}

// The mouse rectangle under a panel point: the first in list order of the first gauge
// there, as panelhost hit-tests.
function spotAt(x, y) {
    for (const gauge of state.gauges) {
        const [gx, gy, gw, gh] = gauge.box;
        if (x < gx || y < gy || x >= gx + gw || y >= gy + gh)
            continue;
        for (const spot of gauge.spots) {
            if (x >= spot[0] && y >= spot[1] && x < spot[0] + spot[2] && y < spot[1] + spot[3])
                return spot;
        }
        return null;
    }
    return null;
}

canvas.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || state.scale === 0)
        return;
    event.preventDefault();
    canvas.setPointerCapture(event.pointerId);
    pressedPointer = event.pointerId;
    const [x, y] = panelPoint(event);
    send('press ' + x + ' ' + y);
});

function endPress(event) {
    if (event.pointerId !== pressedPointer)
        return;
    pressedPointer = null;
    send('release');
}
canvas.addEventListener('pointerup', endPress);
canvas.addEventListener('pointercancel', endPress);
canvas.addEventListener('lostpointercapture', endPress);

canvas.addEventListener('pointermove', (event) => {
    if (event.pointerType !== 'mouse' || state.scale === 0)
        return;
    const [x, y] = panelPoint(event);
    const spot = spotAt(x, y);
    const cursor = spot !== null && cursors[spot[4]] !== undefined ? cursors[spot[4]] : 'default';
    if (canvas.style.cursor !== cursor)
        canvas.style.cursor = cursor;
    const tooltip = spot !== null ? spot[5] : '';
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
    const steps = Math.trunc(wheelNotches);
    if (steps === 0)
        return;
    wheelNotches -= steps;
    const [x, y] = panelPoint(event);
    send('wheel ' + x + ' ' + y + ' ' + steps);
}, { passive: false });

let resizeTimer = null;
window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(askForView, 100);
});

connect();
