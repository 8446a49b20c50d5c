// The page's part of a lesson, beside the terminal: buttons that steer the
// slow motion, the Zeitlupe control taking effect during a run, drawing in
// the editor by touch and mouse, and a link that brings a lesson back (the
// dialogue's answers, every pattern, the slow motion). Each of them acts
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
      + `&zeitlupe=${seconds === null ? 0 : seconds}`;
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
  // keys, put before those of #keys=. Anything wrong with it refuses the
  // whole link: nothing of it is typed or set.
  function readLesson(parts, result) {
    const refuse = (why) => {
      result.keys = null;
      result.slowSeconds = null;
      result.notes = [`Der Link zur Lektion ist beschädigt: ${why}. Nichts davon wurde ausgeführt.`];
    };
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

  return {
    // The fragment's parts that are the lesson's.
    parts: ['antworten', 'muster'],
    readLesson,
    // A new run: nothing of the old one stands.
    started() {
      told = null;
      pending.length = 0;
      drag = null;
      shareLink.hidden = true;
      showSteering();
      markDrawing();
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
      workSoon();
      queueMicrotask(markDrawing);
    },
  };
};
