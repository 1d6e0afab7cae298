// SPDX-License-Identifier: MIT
// The page of --web: phone first (large targets, dark, one column at 320 px,
// more columns on a desktop).  Lit lamps are filled discs, dark ones rings,
// so they differ in shape as well as colour.
#include "remote/web_page.h"

namespace lampcore {

namespace {

// Holds the web remote's page as text constants and joins the markup from head, title, body, menu
// data and tail. In the browser the script builds the buttons from the menu data, posts presses
// and replies one after the other, and redraws everything from each snapshot that the event stream
// brings. Ids, class names and data attributes tie markup, style and script together, so a renamed
// one has to change in all of them. Style and script are separate texts because the server's
// Content-Security-Policy admits them from its own address but not inline.
constexpr std::string_view html_head = R"(<!doctype html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="dark">
<title>)";

// The sections for a reply, any key, the farewell and the end start hidden; the script's show()
// opens the one that fits the state and hides the keys meanwhile. The reply form has no action:
// the script stops the normal submit and posts the text itself, as the policy's form-action 'none'
// would block a real one. The text ends inside an open script element, so the menu data has to
// follow directly. Its type application/json makes the browser keep that as data and not run it.
constexpr std::string_view html_body = R"(</title>
<link rel="stylesheet" href="/page.css">
</head>
<body>
<header><h1 id="title"></h1><p id="status" role="status">Verbinde &hellip;</p></header>
<main>
<section id="lamps" aria-label="Lampen"></section>
<section id="now" aria-live="polite">
<div><span class="what">Muster</span> <b id="pattern">&ndash;</b></div>
<div><span class="what">Abstand</span> <b id="interval">&ndash;</b></div>
<div><span class="what">Tempo</span> <b id="tempo">&ndash;</b></div>
</section>
<section id="ask" hidden>
<p id="prompt"></p>
<p id="refusal" role="alert"></p>
<form id="reply-form" autocomplete="off">
<input id="reply" name="reply" maxlength="255" autocomplete="off" autocapitalize="off" spellcheck="false" aria-labelledby="prompt">
<button type="submit" id="reply-send">OK</button>
</form>
</section>
<section id="anykey" hidden>
<p id="anykey-text"></p>
<button type="button" id="anykey-send" class="wide">Weiter</button>
</section>
<section id="farewell" hidden><p>Auf Wiedersehen &ndash; das Programm endet.</p></section>
<section id="ended" hidden><p>Das Programm ist beendet.</p></section>
<section id="keys">
<div id="tempo-keys" class="row"></div>
<div id="commands" class="grid"></div>
<h2 id="own-title" hidden>Eigene Muster</h2>
<div id="own" class="grid"></div>
</section>
</main>
<script type="application/json" id="menu">)";

// Closes the data block before it loads the script. The script runs where it stands, at the end of
// the body, so the elements and the menu it looks up exist by then; in the head it would find none
// of them.
constexpr std::string_view html_tail = R"(</script>
<script src="/page.js"></script>
</body>
</html>
)";

}  // namespace

// The order of the pieces is fixed, since each constant ends within the element that the next
// piece fills.
std::string web_page_html(std::string_view title, std::string_view menu_json)
{
    std::string page;
    // The sum of all five sizes, so the appends below need no further allocation.
    page.reserve(html_head.size() + html_body.size() + html_tail.size() + title.size() + menu_json.size());
    page += html_head;
    page += title;
    page += html_body;
    page += menu_json;
    page += html_tail;
    return page;
}

// A lamp is lit by its data-lit attribute alone, which the script sets. The grids have one column,
// two from 600 px and three from 960 px; at 1000 px both media rules match and the later one wins,
// so their order counts. The last rule needs its !important: a display value set for an id or
// class would otherwise beat the hidden attribute, and the section would stay visible.
const std::string_view web_page_css =
    R"(:root { --bg: #000; --fg: #ddd; --dim: #777; --lit: #ffb300; --btn: #1c1c1c; --edge: #444; }
* { box-sizing: border-box; }
html, body { margin: 0; background: var(--bg); color: var(--fg);
  font: 18px/1.35 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
header, main { max-width: 1100px; margin: 0 auto; padding: 8px 12px; }
h1 { font-size: 1.3rem; margin: 4px 0; }
h2 { font-size: 1rem; color: var(--dim); margin: 14px 0 6px; }
#status { margin: 0; color: var(--dim); font-size: .9rem; min-height: 1.2em; }
#lamps { display: grid; grid-template-columns: repeat(8, 1fr); gap: 4px; margin: 8px 0; }
.lamp { display: flex; flex-direction: column; align-items: center; gap: 2px; }
.bulb { width: 100%; max-width: 64px; aspect-ratio: 1; border-radius: 50%;
  border: 3px solid var(--edge); background: transparent; }
.lamp[data-lit="1"] .bulb { background: var(--lit); border-color: var(--lit);
  box-shadow: 0 0 12px 3px rgba(255, 179, 0, .55); }
.lamp .num { font-size: .8rem; color: var(--dim); }
#now { display: flex; flex-wrap: wrap; gap: 4px 18px; margin: 6px 0 10px; }
.what { color: var(--dim); }
button { min-height: 48px; border-radius: 10px; border: 1px solid var(--edge);
  background: var(--btn); color: var(--fg); font: inherit; text-align: left; padding: 6px 10px;
  touch-action: manipulation; }
button:active { background: #333; }
button:focus-visible, input:focus-visible { outline: 3px solid var(--lit); outline-offset: 1px; }
button .cap { display: inline-block; min-width: 1.8em; font-weight: bold; color: var(--lit); }
.grid { display: grid; grid-template-columns: 1fr; gap: 8px; }
.row { display: flex; flex-wrap: wrap; gap: 8px; margin-bottom: 8px; }
.row button { flex: 1 1 30%; text-align: center; }
.wide { width: 100%; text-align: center; }
@media (min-width: 600px) { .grid { grid-template-columns: repeat(2, 1fr); } }
@media (min-width: 960px) { .grid { grid-template-columns: repeat(3, 1fr); } }
#ask, #anykey, #farewell, #ended { border: 1px solid var(--edge); border-radius: 10px; padding: 8px 12px; margin: 8px 0; }
#prompt { white-space: pre-wrap; margin: 4px 0; }
#refusal { color: #ff6e6e; white-space: pre-line; margin: 4px 0; min-height: 0; }
#reply-form { display: flex; gap: 8px; }
#reply { flex: 1; min-width: 0; min-height: 48px; font: inherit; padding: 6px 10px; border-radius: 10px;
  border: 1px solid var(--edge); background: #111; color: var(--fg); }
#reply-send { min-width: 72px; text-align: center; }
[hidden] { display: none !important; }
)";

// send() catches its own errors, so one failed press does not break the promise chain for those
// after it. A tap is sent on pointerdown, as click waits for the release; the keydown handler
// serves the keyboard, which gives no pointerdown. In show(), bit 0 is lamp 1, so a lamps value of
// 5 lights lamps 1 and 3, and 0.5 seconds a step reads 120,0/min. The reply field gets the focus
// only on the change to 'reply', not with each snapshot. After the end the stream is closed, or
// the browser would keep reconnecting.
const std::string_view web_page_js = R"('use strict';
(function () {
  const menu = JSON.parse(document.getElementById('menu').textContent);
  const $ = (id) => document.getElementById(id);
  let closed = false;
  let asking = 'keys';

  document.title = menu.title;
  $('title').textContent = menu.title;

  function note(text) { $('status').textContent = text; }

  // Presses go one after the other, so they reach the program in the
  // order they were made.
  let queue = Promise.resolve();
  function post(path, body) {
    queue = queue.then(() => send(path, body));
  }

  async function send(path, body) {
    try {
      const r = await fetch(path, { method: 'POST', body: body, credentials: 'same-origin',
                                    headers: { 'Content-Type': 'text/plain;charset=utf-8' } });
      if (r.status === 429) note('Zu viele Tastendr\u00fccke \u2013 kurz warten');
      else if (r.status === 503) note('Das Programm ist besch\u00e4ftigt \u2013 noch einmal dr\u00fccken');
      else if (!r.ok) note('Abgelehnt (' + r.status + ')');
    } catch (e) {
      note('Keine Verbindung zum Programm');
    }
  }

  function button(b, parent) {
    const el = document.createElement('button');
    el.type = 'button';
    el.dataset.key = b.key;
    el.dataset.kind = b.kind;
    if (b.caption) {
      const cap = document.createElement('span');
      cap.className = 'cap';
      cap.textContent = b.caption;
      el.appendChild(cap);
      el.appendChild(document.createTextNode(' = '));
    }
    el.appendChild(document.createTextNode(b.label));
    // A tap counts when the press reaches the program: sent at once.
    el.addEventListener(b.kind === 'tap' ? 'pointerdown' : 'click', (ev) => {
      ev.preventDefault();
      post('/key', b.key);
    });
    if (b.kind === 'tap')
      el.addEventListener('keydown', (ev) => { if (ev.key === 'Enter' || ev.key === ' ') { ev.preventDefault(); post('/key', b.key); } });
    parent.appendChild(el);
  }

  for (let i = 1; i <= 8; ++i) {
    const lamp = document.createElement('div');
    lamp.className = 'lamp';
    lamp.dataset.lamp = String(i);
    lamp.dataset.lit = '0';
    lamp.setAttribute('role', 'img');
    lamp.setAttribute('aria-label', 'Lampe ' + i + ' aus');
    lamp.innerHTML = '<span class="bulb"></span><span class="num">' + i + '</span>';
    $('lamps').appendChild(lamp);
  }
  for (const b of menu.buttons) {
    if (b.kind === 'command') button(b, $('commands'));
    else if (b.kind === 'own') { button(b, $('own')); $('own-title').hidden = false; }
    else button(b, $('tempo-keys'));
  }

  $('reply-form').addEventListener('submit', (ev) => {
    ev.preventDefault();
    const text = $('reply').value;
    $('reply').value = '';
    post('/reply', text);
  });
  $('anykey-send').addEventListener('click', () => post('/key', '0d'));

  function show(s) {
    const lamps = $('lamps').children;
    for (let i = 0; i < 8; ++i) {
      const lit = (s.lamps >> i) & 1;
      if (lamps[i].dataset.lit !== String(lit)) {
        lamps[i].dataset.lit = String(lit);
        lamps[i].setAttribute('aria-label', 'Lampe ' + (i + 1) + (lit ? ' an' : ' aus'));
      }
    }
    $('pattern').textContent = s.pattern || '\u2013';
    $('interval').textContent = s.interval + ' (' + s.seconds.toFixed(3).replace('.', ',') + ' s je Schritt)';
    $('tempo').textContent = s.seconds > 0 ? (60 / s.seconds).toFixed(1).replace('.', ',') + '/min' : '\u2013';
    const was = asking;
    asking = s.ended ? 'ended' : s.asking;
    $('keys').hidden = asking !== 'keys';
    $('ask').hidden = asking !== 'reply';
    $('anykey').hidden = asking !== 'key';
    $('farewell').hidden = asking !== 'farewell';
    $('ended').hidden = asking !== 'ended';
    $('prompt').textContent = s.prompt;
    $('refusal').textContent = s.refusal;
    $('anykey-text').textContent = s.prompt;
    if (asking === 'reply' && was !== 'reply') $('reply').focus();
    $('lamps').dataset.writtenNs = String(s.lamps_ns);
    document.body.dataset.version = String(s.v);
    document.body.dataset.asking = asking;
  }

  const events = new EventSource('/events');
  events.onopen = () => note('Verbunden');
  events.onmessage = (ev) => {
    const s = JSON.parse(ev.data);
    show(s);
    if (s.ended) { closed = true; events.close(); note('Beendet'); }
  };
  events.onerror = () => { if (!closed) note('Verbindung unterbrochen \u2013 verbinde neu \u2026'); };
})();
)";

}  // namespace lampcore
