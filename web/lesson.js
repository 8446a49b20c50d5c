// The page's part of a lesson, beside the terminal: buttons that steer the
// slow motion, the Zeitlupe control taking effect during a run, drawing in
// the editor by touch and mouse, a link that brings a lesson back (the
// dialogue's answers, every pattern, the slow motion, the inside view), and
// the inside view ("Einblick") beside the plot. Each of them acts
// through the program: it types the program's own keys or calls what the
// program exports for the page (app/page_interface.cpp), and what it shows
// is what the program told. page.js loads this file and hands it the page
// (install below); it calls back at its turns.
'use strict';

window.musternetzLesson = (page) => {
  const { term } = page;
  const screen = document.getElementById('screen');
  const terminal = document.getElementById('terminal');
  const slow = document.getElementById('slow');
  const slowSeconds = document.getElementById('slow-seconds');
  const steer = document.getElementById('steer');
  const pause = document.getElementById('steer-pause');
  const step = document.getElementById('steer-step');
  const slower = document.getElementById('steer-slower');
  const faster = document.getElementById('steer-faster');
  const toTheEnd = document.getElementById('steer-end');
  const steerState = document.getElementById('steer-state');
  const share = document.getElementById('share');
  const shareLink = document.getElementById('share-link');
  const encoder = new TextEncoder();

  const musternetz = window.musternetz;

  // The keys last given back by the program (PageKey), as text.
  function programKeys(program, count) {
    let keys = '';
    for (let i = 0; i < count; ++i) keys += String.fromCharCode(program._PageKey(i));
    return keys;
  }

  function type(text) {
    page.type(encoder.encode(text));
  }

  // ---- Steering the slow motion ---------------------------------------------

  // The speeds the program steers between, as powers of two.
  const facts = page.facts();
  const Slowest = facts._PageSlowestSpeed();
  const Fastest = facts._PageFastestSpeed();

  // What the program told last; null: no slow motion runs.
  let told = null;

  function speedText(exponent) {
    return exponent >= 0 ? `×${2 ** exponent}` : `×1/${2 ** -exponent}`;
  }

  function showSteering() {
    const running = told !== null && told.keysSteer && !told.toTheEnd;
    if (steer.hidden === running) {
      steer.hidden = !running;
      page.fit();
    }
    musternetz.slowMotion = told;
    if (!running) return;
    pause.textContent = told.paused ? 'Weiter' : 'Pause';
    pause.setAttribute('aria-pressed', String(told.paused));
    step.disabled = !told.paused;
    slower.disabled = told.speedExponent <= Slowest;
    faster.disabled = told.speedExponent >= Fastest;
    steerState.textContent = `Zeitlupe ${told.seconds} s, Tempo ${speedText(told.speedExponent)}`
      + (told.paused ? ', angehalten' : '');
  }

  // A button that types a key: on the click (by mouse, touch, keyboard or
  // screen reader), the keys staying with the program; a press with the
  // mouse does not take the focus from the terminal.
  function keyButton(button, key) {
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      type(key);
      page.focus();
    });
  }
  keyButton(pause, ' ');
  keyButton(step, '6');
  keyButton(slower, '-');
  keyButton(faster, '+');
  keyButton(toTheEnd, '\r');

  // The Zeitlupe control during a run: the program takes its seconds from
  // the column it has reached (0: the rest at full speed). page.js has
  // settled the field's value before this listener runs.
  function tellSlowMotion() {
    const program = page.program();
    if (!program) return;
    const seconds = page.slowSeconds();
    program._PageSetSlowMotion(seconds === null ? 0 : seconds);
  }

  // After a control is used the keys go to the program again, so that no key
  // meant for it changes the control (a digit the seconds, a space the box).
  slow.addEventListener('change', () => {
    tellSlowMotion();
    page.focus();
  });
  slowSeconds.addEventListener('change', () => {
    tellSlowMotion();
    page.focus();
  });

  // ---- What waits for the program to be at rest -------------------------------

  // A tap reads the cursor from the program and the lesson reads its
  // patterns: both only when the program has done every key typed so far
  // and waits for the next one, so that what they read is what is shown.
  const pending = [];
  Object.defineProperty(musternetz, 'pointing', { configurable: true, get: () => pending.length });

  function atRest() {
    return page.waitingForKey() && page.program() !== null;
  }

  function work() {
    while (pending.length > 0 && atRest()) {
      const program = page.program();
      const next = pending.shift();
      if (next.kind === 'copy') {
        copyLink(program);
      } else if (drawCell(program, next)) {
        return;  // keys typed: the rest waits for the program
      }
    }
  }

  function workSoon() {
    // Never inside the program's call that waits: once it has given the
    // browser its turn.
    queueMicrotask(work);
  }

  // ---- Drawing by touch and mouse -----------------------------------------------

  // The terminal's cell under a pointer, {row, column} from 0.
  function cellUnder(event) {
    const cells = term.element.querySelector('.xterm-screen');
    const at = cells.getBoundingClientRect();
    const column = Math.floor(((event.clientX - at.left) / at.width) * term.cols);
    const row = Math.floor(((event.clientY - at.top) / at.height) * term.rows);
    if (row < 0 || row >= term.rows || column < 0 || column >= term.cols) return null;
    return { row, column };
  }

  // The editor's element (1..) drawn under a pointer, or 0.
  function elementUnder(event) {
    const program = page.program();
    if (!program || !plotHidden()) return 0;
    const cell = cellUnder(event);
    return cell ? program._PageEditorElementAt(cell.row, cell.column) : 0;
  }

  function plotHidden() {
    return document.getElementById('plot').hidden;
  }

  // One cell of a drag: the cursor moved there and the cell toggled, unless
  // it already holds what the drag's first cell was toggled to. True when
  // keys were typed.
  function drawCell(program, { element, drag }) {
    const set = program._PageEditorElementSet(element);
    if (set < 0) {
      pending.length = 0;  // the editor has closed: nothing more to draw
      return false;
    }
    if (drag.value === null) drag.value = 1 - set;
    if (set === drag.value) return false;
    const count = program._PageEditorKeysTo(element);
    if (count < 0) return false;
    type(`${programKeys(program, count)}5`);
    return true;
  }

  let drag = null;  // { pointer, value, entered }

  function enter(element) {
    if (drag.entered.has(element)) return;
    drag.entered.add(element);
    pending.push({ kind: 'cell', element, drag });
    workSoon();
  }

  // Pressed on a cell or a teacher mark: a drag begins there. Anywhere else
  // the terminal handles the press as ever.
  screen.addEventListener('pointerdown', (event) => {
    if (!event.isPrimary || event.button !== 0) return;
    const element = elementUnder(event);
    if (element === 0) return;
    event.preventDefault();
    event.stopPropagation();
    page.focus();
    drag = { pointer: event.pointerId, value: null, entered: new Set() };
    try { screen.setPointerCapture(event.pointerId); } catch (e) { /* no capture: moves still come */ }
    enter(element);
  }, true);
  screen.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointer) return;
    event.preventDefault();
    event.stopPropagation();
    // Every point the pointer passed since the last event, so that a quick
    // stroke misses no cell.
    const points = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
    for (const point of points.length > 0 ? points : [event]) {
      const element = elementUnder(point);
      if (element !== 0) enter(element);
    }
  }, true);
  const endDrag = (event) => {
    if (drag && event.pointerId === drag.pointer) drag = null;
  };
  screen.addEventListener('pointerup', endDrag, true);
  screen.addEventListener('pointercancel', endDrag, true);
  // A long press on a cell opens no menu.
  screen.addEventListener('contextmenu', (event) => {
    if (elementUnder(event) !== 0) event.preventDefault();
  });

  // While the editor is open, a finger on the terminal draws instead of
  // moving the page.
  function markDrawing() {
    const program = page.program();
    terminal.classList.toggle('drawing', program !== null && program._PageEditorOpen() === 1);
  }

  // ---- The lesson's link ----------------------------------------------------------

  // The dialogue's answers, in the order asked, with what each may be.
  const Answers = [
    { name: 'Muster', least: 1, most: 10 },
    { name: 'X-Format', least: 1, most: 8 },
    { name: 'Y-Format', least: 1, most: 8 },
    { name: 'Output-Units', least: 1, most: 10 },
    { name: 'Hidden-Units', least: 1, most: 20 },
    { name: 'Epochen', least: -32768, most: 32767 },
    { name: 'Protokoll', least: -32768, most: 32767 },
  ];
  const MaxAnswersText = 200;
  const Base64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

  function toBase64url(bits) {
    let text = '';
    for (let i = 0; i < bits.length; i += 6) {
      let v = 0;
      for (let j = 0; j < 6; ++j) v = (v << 1) | (bits[i + j] ? 1 : 0);
      text += Base64[v];
    }
    return text;
  }

  // The bits of text, 6 each, or null when it is not base64url.
  function fromBase64url(text) {
    const bits = [];
    for (const c of text) {
      const v = Base64.indexOf(c);
      if (v < 0) return null;
      for (let j = 5; j >= 0; --j) bits.push((v >> j) & 1);
    }
    return bits;
  }

  // The link to the lesson as the program holds it now; null before the
  // dialogue has been answered.
  function lessonLink(program) {
    if (program._PageEditorOpen() !== 1) return null;
    const answers = Answers.map((_, i) => program._PageLessonAnswer(i));
    const rate = programKeys(program, program._PageLessonRate());
    if (rate === '') return null;
    const [count, width, height, outputs] = answers;
    const elements = width * height + outputs;
    const bits = [];
    for (let p = 1; p <= count; ++p) {
      for (let e = 1; e <= elements; ++e) bits.push(program._PageLessonElement(p, e) === 1);
    }
    const seconds = page.slowSeconds();
    const address = window.location.href.split('#')[0];
    return `${address}#antworten=${answers.join(',')},${rate}&muster=${toBase64url(bits)}`
      + `&zeitlupe=${seconds === null ? 0 : seconds}${insight.on ? '&einblick=1' : ''}`;
  }

  function showLink(link, text) {
    shareLink.value = link;
    shareLink.hidden = false;
    page.say(text);
    page.fit();
  }

  async function copyLink(program) {
    const link = lessonLink(program);
    if (link === null) {
      page.say('Einen Link zur Lektion gibt es, sobald der Mustereditor offen ist.');
      return;
    }
    musternetz.link = link;
    const copied = `Link zur Lektion kopiert (${link.length} Zeichen).`;
    try {
      await navigator.clipboard.writeText(link);
      showLink(link, copied);
      page.focus();
      return;
    } catch (e) {
      // Not allowed here (a page not served from localhost or https): the
      // older way, and else the link shown to be copied by hand.
    }
    showLink(link, '');
    shareLink.focus();
    shareLink.select();
    let done = false;
    try { done = document.execCommand('copy'); } catch (e) { done = false; }
    if (done) {
      page.say(copied);
      page.focus();
    } else {
      page.say('Der Browser lässt die Seite nicht kopieren: der Link steht markiert unter den Knöpfen.');
    }
  }

  share.addEventListener('mousedown', (event) => event.preventDefault());
  share.addEventListener('click', () => {
    const program = page.program();
    if (!program || program._PageEditorOpen() !== 1) {
      page.say('Einen Link zur Lektion gibt es, sobald der Mustereditor offen ist.');
      page.focus();
      return;
    }
    pending.push({ kind: 'copy' });
    workSoon();
  });
  // The link shown is there to be copied; a click beside it gives the keys
  // back to the program (page.js).
  shareLink.addEventListener('focus', () => shareLink.select());

  // A lesson from the address: its answers and patterns as the program's
  // keys, put before those of #keys=, and the inside view on (1) or off (0;
  // off where the address says nothing). Anything wrong with the answers
  // or patterns refuses the whole link: nothing of it is typed or set. Told
  // every address's fragment that has any part.
  function readLesson(parts, result) {
    let insightOn = false;
    if (parts.einblick !== undefined) {
      if (/^[01]$/.test(parts.einblick)) {
        insightOn = parts.einblick === '1';
      } else {
        result.notes.push('Der Einblick in der Adresse (#einblick=…) ist weder 0 noch 1 und gilt nicht.');
      }
    }
    const refuse = (why) => {
      result.keys = null;
      result.slowSeconds = null;
      result.notes = [`Der Link zur Lektion ist beschädigt: ${why}. Nichts davon wurde ausgeführt.`];
      setInsight(false);
    };
    setInsight(insightOn);
    if (parts.antworten === undefined && parts.muster === undefined) return;
    if (parts.antworten === undefined) {
      refuse('#muster=… ohne #antworten=…');
      return;
    }
    let text = parts.antworten;
    if (text.length > MaxAnswersText) {
      refuse('#antworten=… ist zu lang');
      return;
    }
    try { text = decodeURIComponent(text); } catch (e) {
      refuse('#antworten=… ist nicht prozentkodiert');
      return;
    }
    const fields = text.split(',');
    if (fields.length !== Answers.length + 1) {
      refuse(`#antworten=… hat ${fields.length} statt ${Answers.length + 1} Antworten`);
      return;
    }
    const values = [];
    for (const [i, answer] of Answers.entries()) {
      const v = /^-?\d{1,6}$/.test(fields[i]) ? Number(fields[i]) : NaN;
      if (!(v >= answer.least && v <= answer.most)) {
        refuse(`die Antwort ${answer.name} ist keine Zahl von ${answer.least} bis ${answer.most}`);
        return;
      }
      values.push(v);
    }
    const rate = fields[Answers.length];
    const rateValue = /^(?:\d{1,3}(?:\.\d{0,24})?|\.\d{1,24})(?:E[+-]?\d{1,3})?$/.test(rate) ? Number(rate) : NaN;
    if (!(rateValue >= 0 && rateValue <= 1)) {
      refuse('die Lernrate ist keine Zahl von 0 bis 1');
      return;
    }
    let keys = values.map((v) => `${v}\r`).join('') + `${rate}\r`;
    if (parts.muster !== undefined) {
      const [count, width, height, outputs] = values;
      const elements = width * height + outputs;
      const length = Math.ceil((count * elements) / 6);
      if (parts.muster.length !== length) {
        refuse(`#muster=… hat ${parts.muster.length > 9999 ? 'über 9999' : parts.muster.length} statt ${length} Zeichen`);
        return;
      }
      const bits = fromBase64url(parts.muster);
      if (bits === null) {
        refuse('#muster=… ist nicht base64url');
        return;
      }
      if (bits.slice(count * elements).some((b) => b !== 0)) {
        refuse('#muster=… hat Bits nach dem letzten Muster');
        return;
      }
      if (facts._PageDrawBegin(width, height, outputs, count) !== 1) {
        refuse('die Muster passen nicht zu den Antworten');
        return;
      }
      for (let p = 0; p < count; ++p) {
        for (let e = 0; e < elements; ++e) {
          if (bits[p * elements + e]) facts._PageDrawSet(p + 1, e + 1);
        }
      }
      keys += programKeys(facts, facts._PageDrawKeys());
    }
    const own = encoder.encode(keys);
    const more = result.keys || new Uint8Array(0);
    result.keys = new Uint8Array(own.length + more.length);
    result.keys.set(own);
    result.keys.set(more, own.length);
  }

  // ---- Einblick: the network from inside, beside the plot -------------------

  // Shown with the plot while switched on (its button, there with the plot;
  // #einblick=1, which a lesson's link keeps). It shows the program's
  // snapshot (PageInsight) with the last epoch trained (PageEpochTrained),
  // asked for only when the network has learnt more since
  // (PageInsightVersion) or that epoch has changed: with each column of
  // the slow motion, at the end of training (the first bell) and at the
  // wait, at most once a frame; nothing while it is off. Its size never
  // follows what it shows: a new snapshot only fills in numbers and redraws
  // its canvases, which are laid out anew only when its size changes.
  const insightToggle = document.getElementById('insight-toggle');
  const insightBox = document.getElementById('insight');
  const insightWhen = document.getElementById('insight-when');
  const hiddenCanvas = document.getElementById('insight-hidden');
  const hiddenScale = document.getElementById('insight-hidden-scale');
  const outputCanvas = document.getElementById('insight-output');
  const outputScale = document.getElementById('insight-output-scale');
  const answersTable = document.getElementById('insight-answers');
  const curveCanvas = document.getElementById('insight-curve');
  const curveScale = document.getElementById('insight-curve-scale');
  const saveCsv = document.getElementById('insight-csv');
  const CsvName = 'musternetz-einblick.csv';

  const TwoDecimals = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const FourDecimals = new Intl.NumberFormat('de-DE', { minimumFractionDigits: 4, maximumFractionDigits: 4 });
  const Short = new Intl.NumberFormat('de-DE', { maximumSignificantDigits: 3 });
  const format = (number, v) => (v === null || Number.isNaN(v) ? 'keine Zahl' : number.format(v));

  // The program's palette: output unit k in its plot colour k; positive
  // weights light blue, negative light red; an empty field dark grey.
  const colour = (c) => `#${facts._PagePaletteColour(c).toString(16).padStart(6, '0')}`;
  const Positive = colour(9);
  const Negative = colour(12);
  const Field = '#1e1e1e';
  const Ink = '#aaaaaa';
  const FontFamily = '"Musternetz Mono", monospace';

  const insight = {
    on: false,
    plotShown: false,
    due: false,       // a refresh asked for the next frame
    version: '',      // the program's version of the snapshot shown, and its epoch
    snapshot: null,
    shape: '',        // what the table and canvases were built for
    width: 0,         // the view's inner size in px
    height: 0,
    layout: null,     // the canvases' geometry, in device pixels
    cells: null,      // the table's cells to fill in
    // The scales of the squares, never smaller in a run: a square keeps
    // its meaning from column to column.
    hiddenFull: 0,
    outputFull: 0,
  };
  musternetz.insightOn = false;

  const visible = () => insight.on && insight.plotShown;

  // True when the view came or went.
  function showInsightBox() {
    if (insightBox.hidden === !visible()) return false;
    insightBox.hidden = !visible();
    return true;
  }

  // The editor's bars for the hidden units after a send come with the view.
  function tellInsight() {
    const program = page.program();
    if (program) program._PageShowHiddenActivations(insight.on ? 1 : 0);
  }

  function setInsight(on) {
    insight.on = on;
    musternetz.insightOn = on;
    tellInsight();
    insightToggle.setAttribute('aria-pressed', String(on));
    if (showInsightBox()) page.fit(true);
    refreshSoon();
  }

  function refreshSoon() {
    if (insight.due || !visible()) return;
    insight.due = true;
    requestAnimationFrame(refresh);
  }

  // What the program hands over during call: its parts, as bytes.
  function handedOver(program, call) {
    program.pageParts = [];
    call();
    const parts = program.pageParts;
    program.pageParts = [];
    return parts;
  }

  // In the browser's turn, when the program waits: the snapshot, where it
  // is new.
  function refresh() {
    insight.due = false;
    const program = page.program();
    if (!visible() || !program) return;
    const epoch = program._PageEpochTrained();
    const version = `${program._PageInsightVersion()} ${epoch}`;
    if (version === insight.version) return;
    const parts = handedOver(program, () => program._PageInsight(epoch));
    let snapshot;
    try {
      snapshot = JSON.parse(new TextDecoder().decode(parts[0]));
    } catch (e) {
      return;
    }
    insight.version = version;
    show(snapshot);
  }

  // The smallest of 1, 2, 5 times a power of ten at or above v.
  function niceAbove(v) {
    if (!(v > 0)) return 0.1;
    const power = 10 ** Math.floor(Math.log10(v));
    return [1, 2, 5, 10].map((m) => m * power).find((n) => n >= v * (1 - 1e-12));
  }

  const largest = (values) => values.reduce((most, v) => (Math.abs(v) > most ? Math.abs(v) : most), 0);

  function show(s) {
    insight.snapshot = s;
    musternetz.insight = s;
    const shape = [s.gridWidth, s.gridHeight, s.hidden, s.outputs, s.patterns].join(' ');
    if (shape !== insight.shape) {
      insight.shape = shape;
      buildTable(s);
      layOut();
    }
    insight.hiddenFull = Math.max(insight.hiddenFull, niceAbove(largest(s.hiddenWeights)));
    insight.outputFull = Math.max(insight.outputFull, niceAbove(largest(s.outputWeights)));
    let when = `Nach Epoche ${s.epoch} von ${s.lastEpoch}`;
    if (s.lastEpoch < 0) when = 'Ohne Training: keine Epoche';
    else if (s.epoch < 0) when = `Vor dem Training (Epochen 0 bis ${s.lastEpoch})`;
    setText(insightWhen, when);
    setText(hiddenScale, `Blau positiv, rot negativ; die Fläche nach dem Betrag, ein volles Feld: `
      + `${Short.format(insight.hiddenFull)} oder mehr.`);
    setText(outputScale, `Von Hidden-Unit 1 bis ${s.hidden} und B; voll positiv, hohl negativ; `
      + `ein volles Feld: ${Short.format(insight.outputFull)} oder mehr.`);
    fillTable(s);
    draw();
  }

  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  // ---- The table: each pattern's answers and targets, its error ----

  function buildTable(s) {
    answersTable.replaceChildren();
    const caption = answersTable.createCaption();
    caption.textContent = 'Je Output-Unit oben die Antwort des Netzes, darunter das Ziel; '
      + 'Fehler: ½ Σ (Ziel − Antwort)².';
    const cell = (row, tag, text) => {
      const c = document.createElement(tag);
      c.textContent = text;
      row.append(c);
      return c;
    };
    const head = answersTable.createTHead().insertRow();
    cell(head, 'th', 'Muster');
    for (let k = 1; k <= s.outputs; ++k) {
      const th = cell(head, 'th', `${k}`);
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = colour(k);
      th.prepend(swatch);
      th.title = `Output-Unit ${k}`;
    }
    cell(head, 'th', 'Fehler');
    const body = answersTable.createTBody();
    const cells = { answers: [], targets: [], errors: [], total: null };
    for (let p = 1; p <= s.patterns; ++p) {
      const row = body.insertRow();
      cell(row, 'th', `${p}`);
      for (let k = 1; k <= s.outputs; ++k) {
        const td = cell(row, 'td', '');
        const answer = document.createElement('span');
        const target = document.createElement('span');
        answer.className = 'answer';
        target.className = 'target';
        td.append(answer, target);
        cells.answers.push(answer);
        cells.targets.push(target);
      }
      cells.errors.push(cell(row, 'td', ''));
    }
    const foot = answersTable.createTFoot().insertRow();
    cell(foot, 'th', 'Summe').colSpan = s.outputs + 1;
    cells.total = cell(foot, 'td', '');
    insight.cells = cells;
  }

  function fillTable(s) {
    const { cells } = insight;
    s.answers.forEach((v, i) => setText(cells.answers[i], format(TwoDecimals, v)));
    s.targets.forEach((v, i) => setText(cells.targets[i], format(TwoDecimals, v)));
    s.errors.forEach((v, i) => setText(cells.errors[i], format(FourDecimals, v)));
    setText(cells.total, format(FourDecimals, s.totalError));
  }

  // ---- The canvases, in device pixels ----

  // The geometry of the three canvases for the view's size: each hidden
  // unit a tile (its number, its grid of fields, B beside it), in the
  // columns that give the largest fields within the width and a third of
  // the height; each output unit a row of fields, together within a
  // quarter of the height; the curve as wide as the view.
  function layOut() {
    const s = insight.snapshot;
    if (!s || insight.width <= 0) return;
    const ratio = window.devicePixelRatio || 1;
    const text = (parseFloat(document.documentElement.style.getPropertyValue('--text')) || 16) * ratio;
    const width = Math.floor(insight.width * ratio);
    const height = Math.floor(insight.height * ratio);
    const clamp = (v, low, high) => Math.max(low, Math.min(high, v));
    // A tile: the grid, half a field apart B, a field apart the next tile.
    const span = s.gridWidth + 2.5;
    const label = Math.round(text * 0.9);
    let columns = 1;
    let field = 0;
    for (let c = 1; c <= s.hidden; ++c) {
      const byWidth = Math.floor(width / (c * span));
      const byHeight = Math.floor(((height / 3) / Math.ceil(s.hidden / c) - label) / (s.gridHeight + 0.6));
      const f = clamp(Math.min(byWidth, byHeight), 3, Math.round(text * 1.2));
      if (f >= field) [columns, field] = [c, f];
    }
    const tileWidth = Math.round(span * field);
    const tileHeight = label + s.gridHeight * field + Math.round(field * 0.6);
    const hidden = { field, label, columns, units: [] };
    for (let j = 1; j <= s.hidden; ++j) {
      const x = ((j - 1) % columns) * tileWidth;
      const y = Math.floor((j - 1) / columns) * tileHeight + label;
      hidden.units.push({ x, y, biasX: x + s.gridWidth * field + Math.round(field / 2) });
    }
    sizeCanvas(hiddenCanvas, Math.min(width, columns * tileWidth), Math.ceil(s.hidden / columns) * tileHeight, ratio);
    const labelWidth = Math.round(text * 1.6);
    const pitch = clamp(Math.min(Math.floor((width - labelWidth) / (s.hidden + 1.5)),
      Math.floor((0.25 * height) / s.outputs / 1.25)), 3, Math.round(text * 1.2));
    const rowHeight = pitch + Math.max(2, Math.round(pitch / 4));
    const output = { field: pitch, labelWidth, rowHeight, biasX: labelWidth + s.hidden * pitch + Math.round(pitch / 2) };
    sizeCanvas(outputCanvas, Math.min(width, output.biasX + pitch), s.outputs * rowHeight, ratio);
    const curve = { width, height: Math.round(text * 5) };
    sizeCanvas(curveCanvas, curve.width, curve.height, ratio);
    insight.layout = { ratio, text, hidden, output, curve };
    musternetz.insightLayout = insight.layout;
    hiddenCanvas.setAttribute('aria-label', `Die Gewichte der ${s.hidden} Hidden-Units, je ${s.gridWidth} × `
      + `${s.gridHeight} Felder und ein Bias`);
    outputCanvas.setAttribute('aria-label', `Die Gewichte der ${s.outputs} Output-Units von den Hidden-Units`);
    curveCanvas.setAttribute('aria-label', 'Die Fehlersumme aller Muster je Protokoll-Epoche');
  }

  function sizeCanvas(canvas, width, height, ratio) {
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    canvas.style.width = `${width / ratio}px`;
    canvas.style.height = `${height / ratio}px`;
  }

  // One field at x, y: its square, centred, its area the field's times
  // |w| / full (at most the whole field); hollow: only its rim.
  function drawField(g, x, y, size, w, full, ink, hollow) {
    const inner = size - 1;
    g.fillStyle = Field;
    g.fillRect(x, y, inner, inner);
    const edge = Number.isFinite(w) ? Math.round(inner * Math.sqrt(Math.min(1, Math.abs(w) / full))) : 0;
    if (edge <= 0) return;
    const at = Math.floor((inner - edge) / 2);
    g.fillStyle = ink;
    g.fillRect(x + at, y + at, edge, edge);
    const rim = Math.max(1, Math.round(edge / 6));
    if (hollow && edge > 2 * rim) {
      g.fillStyle = Field;
      g.fillRect(x + at + rim, y + at + rim, edge - 2 * rim, edge - 2 * rim);
    }
  }

  function draw() {
    const s = insight.snapshot;
    const { layout } = insight;
    if (!s || !layout) return;
    const { hidden, output, curve, text } = layout;
    const cells = s.gridWidth * s.gridHeight;

    let g = hiddenCanvas.getContext('2d');
    g.fillStyle = '#000';
    g.fillRect(0, 0, hiddenCanvas.width, hiddenCanvas.height);
    g.font = `${Math.round(text * 0.75)}px ${FontFamily}`;
    g.textBaseline = 'bottom';
    for (let j = 1; j <= s.hidden; ++j) {
      const unit = hidden.units[j - 1];
      g.fillStyle = Ink;
      g.fillText(`${j}`, unit.x, unit.y - 1);
      g.fillText('B', unit.biasX, unit.y - 1);
      const weight = (c) => s.hiddenWeights[(j - 1) * (cells + 1) + c];
      for (let c = 1; c <= cells; ++c) {
        const w = weight(c);
        drawField(g, unit.x + ((c - 1) % s.gridWidth) * hidden.field, unit.y + Math.floor((c - 1) / s.gridWidth) * hidden.field,
          hidden.field, w, insight.hiddenFull, w >= 0 ? Positive : Negative, false);
      }
      const bias = weight(0);
      drawField(g, unit.biasX, unit.y, hidden.field, bias, insight.hiddenFull, bias >= 0 ? Positive : Negative, false);
    }

    g = outputCanvas.getContext('2d');
    g.fillStyle = '#000';
    g.fillRect(0, 0, outputCanvas.width, outputCanvas.height);
    g.font = `${Math.round(text * 0.75)}px ${FontFamily}`;
    g.textBaseline = 'middle';
    for (let k = 1; k <= s.outputs; ++k) {
      const y = (k - 1) * output.rowHeight;
      g.fillStyle = Ink;
      g.fillText(`${k}`, 0, y + output.field / 2);
      const ink = colour(k);
      for (let j = 0; j <= s.hidden; ++j) {
        const w = s.outputWeights[(k - 1) * (s.hidden + 1) + j];
        const x = j === 0 ? output.biasX : output.labelWidth + (j - 1) * output.field;
        drawField(g, x, y, output.field, w, insight.outputFull, ink, w < 0);
      }
    }

    drawCurve(s, curve);
  }

  // The summed error over the protocol epochs: across, the epochs 0 to the
  // last; upright, 0 to the largest sum.
  function drawCurve(s, { width, height }) {
    const g = curveCanvas.getContext('2d');
    g.fillStyle = '#000';
    g.fillRect(0, 0, width, height);
    g.fillStyle = '#555555';
    g.fillRect(0, height - 1, width, 1);
    g.fillRect(0, 0, 1, height);
    const n = s.curveEpochs.length;
    const last = Math.max(1, s.lastEpoch);
    const top = Math.max(0, ...s.curveErrors.filter(Number.isFinite));
    if (n > 0 && top > 0) {
      const x = (e) => 1 + (e / last) * (width - 3);
      const y = (v) => height - 2 - (v / top) * (height - 4);
      g.strokeStyle = '#dddddd';
      g.lineWidth = Math.max(1, Math.round(height / 60));
      g.beginPath();
      s.curveEpochs.forEach((e, i) => {
        if (i === 0) g.moveTo(x(e), y(s.curveErrors[i])); else g.lineTo(x(e), y(s.curveErrors[i]));
      });
      if (n === 1) g.lineTo(x(s.curveEpochs[0]) + 1, y(s.curveErrors[0]));
      g.stroke();
    }
    setText(curveScale, n === 0 ? 'Noch keine Protokoll-Epoche.'
      : `Epochen 0 bis ${last}, Summe 0 bis ${Short.format(top)}; ${s.protocolEpochs} Protokoll-Epochen.`);
  }

  // A new size (the window, the text's size, the plot's room): the canvases
  // anew.
  new ResizeObserver((entries) => {
    const { width, height } = entries[0].contentRect;
    if ((width === insight.width && height === insight.height) || width <= 0) return;
    insight.width = width;
    insight.height = height;
    layOut();
    draw();
  }).observe(insightBox);

  insightToggle.addEventListener('mousedown', (event) => event.preventDefault());
  insightToggle.addEventListener('click', () => {
    setInsight(!insight.on);
    page.focus();
  });
  // The end of training: the bells come after its last epoch.
  term.onBell(refreshSoon);

  // The protocol record as a table for a spreadsheet, downloaded.
  saveCsv.addEventListener('mousedown', (event) => event.preventDefault());
  saveCsv.addEventListener('click', () => {
    const program = page.program();
    if (!program) {
      page.say('Die Tabelle des Protokolls gibt es nur, solange das Programm läuft.');
      return;
    }
    const parts = handedOver(program, () => program._PageProtocolCsv());
    let rows = -1;
    for (const part of parts) {
      for (let i = part.indexOf(10); i >= 0; i = part.indexOf(10, i + 1)) rows += 1;
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob(parts, { type: 'text/csv' }));
    link.download = CsvName;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    page.say(`Das Protokoll (${rows} Zeilen) wird als ${CsvName} gespeichert.`);
    page.focus();
  });

  function forgetInsight() {
    insight.version = '';
    insight.snapshot = null;
    insight.shape = '';
    insight.layout = null;
    insight.hiddenFull = 0;
    insight.outputFull = 0;
    musternetz.insight = null;
    answersTable.replaceChildren();
    for (const canvas of [hiddenCanvas, outputCanvas, curveCanvas]) sizeCanvas(canvas, 0, 0, 1);
    for (const line of [hiddenScale, outputScale, curveScale]) line.textContent = '';
    insightWhen.textContent = 'Der Stand des Netzes kommt mit jeder Spalte der Zeitlupe und am Ende des Trainings.';
  }
  forgetInsight();

  return {
    // The fragment's parts that are the lesson's.
    parts: ['antworten', 'muster', 'einblick'],
    readLesson,
    // A new run: nothing of the old one stands.
    started() {
      told = null;
      pending.length = 0;
      drag = null;
      shareLink.hidden = true;
      forgetInsight();
      showSteering();
      markDrawing();
    },
    // The plot came (before the page is fitted to it) or went. The view's
    // button is there with the plot, beside which it shows the view: on the
    // dialogue's and the editor's screens the controls keep their lines.
    plotShown(shown) {
      insight.plotShown = shown;
      insightToggle.hidden = !shown;
      showInsightBox();
    },
    // A frame of the plot was drawn: in the slow motion, a new column.
    drawn() {
      if (told !== null && !told.toTheEnd) refreshSoon();
    },
    // The run has ended or failed.
    stopped() {
      told = null;
      pending.length = 0;
      showSteering();
      terminal.classList.remove('drawing');
    },
    // The program told its slow motion (null: it is over).
    slowMotion(state) {
      told = state;
      showSteering();
    },
    // The program waits for a key and nothing typed is left.
    atRest() {
      tellInsight();
      workSoon();
      queueMicrotask(markDrawing);
      refreshSoon();
    },
  };
};
