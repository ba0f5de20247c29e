// Playtally window behaviour.
//
// The page keeps no data of its own: every status comes from the program (the answer to
// "get_status" and the "status" event) and every action is a command over the bridge that the
// shell injects as `window.playtally` (see BRIDGE.md). The page is built to stay still while the
// user plays: nothing runs while it is hidden, the play timer moves once a minute, single texts are
// written only when they change and lists are rebuilt only when their JSON text changes.
"use strict";

(() => {
  const bridge = window.playtally;

  const STATUS_NOTES = { queued: "waiting to upload", notTracked: "not tracked", refused: "not logged" };
  const NO_CODE = "···-···";
  const CODE_EXPIRED = "That code expired.";
  const CONNECTED = "This PC is connected.";
  const NO_GAMES = "No games found. Try another name.";
  const AWAY_HINT =
    "After 15 minutes without keyboard, mouse or controller input, or while the screen is locked.";
  const SEARCH_DELAY_MS = 300; // lets a fast typist finish a word before the service is asked
  const DISCONNECT_QUESTION =
    "Disconnect this PC? Sessions stop being logged until you pair it again. " +
    "Remove it in the app under Connected PCs too.";

  let status = null;
  let receivedAt = 0;
  let tracking = false;
  let picked = null;
  let searchSeq = 0;
  let searchTimer = null;
  let codeAsked = false; // a "new_code" call went out and no status has come since
  let toldState = null; // what was last said about the pairing state; null before any status
  const drawnLists = new Map();
  let drawnBinds = "";
  let drawnMinute = -1;

  const $ = (id) => document.getElementById(id);

  // ---- text rules -------------------------------------------------------------------------

  const pad = (n) => String(n).padStart(2, "0");

  function minutes(m) {
    const h = Math.floor(m / 60);
    if (h === 0) return `${m}m`;
    return m % 60 === 0 ? `${h}h` : `${h}h ${m % 60}m`;
  }

  const timer = (ms) => minutes(Math.max(0, Math.floor(ms / 60000)));

  // "K7Q-2MX" as a screen reader should say it: letter by letter, a pause at the hyphen.
  const spokenCode = (code) =>
    code
      .split("-")
      .map((part) => [...part].join(" "))
      .join(", ");

  const gamesFound = (n) => `${n} game${n === 1 ? "" : "s"} found.`;

  // The page's clock is only used for differences, so a page clock set wrong cannot shift the
  // play timer away from the program's.
  const elapsedNow = () => (status ? status.now + (Date.now() - receivedAt) : Date.now());

  const errorText = (error) => (typeof error === "string" ? error : (error && error.message) || String(error));

  const call = (command, args = {}) => bridge.invoke(command, args);

  // Commands whose failure the next status shows anyway.
  const fire = (command, args) => {
    call(command, args).catch(() => {});
  };

  // ---- touching the page only where something changed ---------------------------------------

  function setText(el, text) {
    if (el.textContent !== text) el.textContent = text;
  }

  function setHidden(el, hidden) {
    if (el.hidden !== hidden) el.hidden = hidden;
  }

  function setLabel(el, label) {
    if (el.getAttribute("aria-label") !== label) el.setAttribute("aria-label", label);
  }

  function setClass(el, name, on) {
    if (el.classList.contains(name) !== on) el.classList.toggle(name, on);
  }

  // The status region is read out politely each time its text is replaced, even by the same
  // text; an empty text says nothing and leaves nothing stale to be read later.
  function say(text) {
    $("news").textContent = text;
  }

  function item(className, text) {
    const li = document.createElement("li");
    li.className = className;
    li.textContent = text;
    return li;
  }

  function span(text, className) {
    const s = document.createElement("span");
    if (className) s.className = className;
    s.textContent = text;
    return s;
  }

  function cover(url) {
    if (!url) return span("", "cover");
    const img = document.createElement("img");
    img.className = "cover";
    img.alt = "";
    img.loading = "lazy";
    img.src = url.replace("/t_cover_big/", "/t_cover_small/");
    return img;
  }

  // Replaces the list's items: one per entry, or a single `empty` item showing emptyText.
  function fill(el, entries, emptyText, makeItem) {
    el.replaceChildren(...(entries.length === 0 ? [item("empty", emptyText)] : entries.map(makeItem)));
  }

  // rows: [{ left, right? }]
  function list(el, rows, emptyText) {
    const json = JSON.stringify(rows);
    if (drawnLists.get(el.id) === json) return;
    drawnLists.set(el.id, json);
    fill(el, rows, emptyText, (row) => {
      const li = document.createElement("li");
      const left = span(row.left);
      li.append(left);
      if (row.right) li.append(span(row.right));
      else left.title = row.left; // a lone text is cut with an ellipsis when it is too long
      return li;
    });
  }

  // entries: [{ label, detail?, cover?, value }]; "cover" present (even null) means a cover tile.
  function pickList(el, entries, emptyText, onPick) {
    fill(el, entries, emptyText, (entry) => {
      const button = document.createElement("button");
      button.type = "button";
      if ("cover" in entry) button.append(cover(entry.cover));
      const label = span(entry.label, "grow");
      if (entry.detail) {
        const small = document.createElement("small");
        small.textContent = entry.detail;
        small.title = entry.detail;
        label.append(small);
      }
      button.append(label);
      button.addEventListener("click", () => onPick(entry.value));
      const li = document.createElement("li");
      li.append(button);
      return li;
    });
  }

  // Redrawing the binds every second would take the keyboard focus away from their buttons. When
  // they do change under a focused Remove button, the focus stays on the same game's button, else
  // goes to the one now in its place, else to Add Game.
  function drawBinds(binds) {
    const json = JSON.stringify(binds);
    if (json === drawnBinds) return;
    const el = $("binds");
    const focusedAt = [...el.querySelectorAll("button")].indexOf(document.activeElement);
    const focusedPath = focusedAt >= 0 ? JSON.parse(drawnBinds)[focusedAt].path : null;
    drawnBinds = json;
    fill(el, binds, "None yet", (bind) => {
      const title = span(bind.title, "grow");
      title.title = bind.path;
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "quiet";
      remove.textContent = "Remove";
      remove.setAttribute("aria-label", `Remove ${bind.title}`); // spoken and voice-commanded as shown
      remove.addEventListener("click", () => fire("unbind_program", { path: bind.path }));
      const li = document.createElement("li");
      li.append(cover(bind.coverUrl), title, remove);
      return li;
    });
    if (focusedAt < 0) return;
    const buttons = [...el.querySelectorAll("button")];
    const same = binds.findIndex((bind) => bind.path === focusedPath);
    (buttons[same >= 0 ? same : Math.min(focusedAt, buttons.length - 1)] ?? $("track-open")).focus();
  }

  // ---- drawing --------------------------------------------------------------------------------

  function codeSecondsLeft() {
    const elapsed = Math.max(0, Math.floor((Date.now() - receivedAt) / 1000));
    return Math.max(0, status.pairing.secondsLeft - elapsed);
  }

  // Returns what a screen reader is to be told of the state drawn.
  function drawPairing() {
    const pairing = status.pairing;
    const left = codeSecondsLeft();
    const waiting = pairing.state === "waiting" && left > 0;
    const code = $("code");
    setText(code, waiting ? (pairing.code ?? "") : NO_CODE);
    setLabel(code, waiting ? spokenCode(pairing.code ?? "") : "No code");
    setHidden($("new-code"), waiting || pairing.state === "starting" || pairing.state === "idle");
    let note;
    if (pairing.state === "starting") note = "Getting a code…";
    else if (waiting)
      note = `${pairing.offline ? "Offline, still trying · " : ""}Expires in ${Math.floor(left / 60)}:${pad(left % 60)}`;
    else if (pairing.state === "failed") note = pairing.message ?? "";
    else note = CODE_EXPIRED;
    setText($("pair-note"), note);
    return pairingNews(pairing, waiting);
  }

  // What changes the pairing state, as it is said once (the countdown is never said).
  function pairingNews(pairing, waiting) {
    if (pairing.state === "starting") return "";
    if (waiting) return pairing.offline ? "Offline, still trying." : `Your code is ${spokenCode(pairing.code ?? "")}.`;
    if (pairing.state === "failed") return pairing.message ?? "";
    return CODE_EXPIRED;
  }

  // Says the news of a new state once. A window opened on the home screen says nothing: only a
  // pairing that has just happened is news.
  function tell(news, paired) {
    if (news === toldState) return;
    const first = toldState === null;
    toldState = news;
    if (!(first && paired)) say(news);
  }

  function pausedUntilText(instant) {
    const time = new Date(instant).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
    return `Paused until ${time}`;
  }

  function nowText() {
    if (status.pause === "indefinite") return "Paused until you resume";
    if (status.pause === "until") return pausedUntilText(status.pausedUntil);
    const game = status.playing[0];
    if (game) return `${game.title} · ${timer(elapsedNow() - game.startedAt)}`;
    return "Not playing";
  }

  function metaText() {
    const parts = [`${status.gamesIndexed} installed game${status.gamesIndexed === 1 ? "" : "s"} watched`];
    if (status.knownGames !== 0) parts.push(`${status.knownGames} more known`);
    if (status.queued !== 0) parts.push(`${status.queued} waiting to upload`);
    return parts.join(" · ");
  }

  function drawHome() {
    const now = $("now");
    setClass(now, "live", status.playing.length > 0 && status.pause === "off");
    setText(now, nowText());

    list(
      $("today"),
      status.today.map((s) => {
        const note = STATUS_NOTES[s.status];
        return { left: s.title, right: minutes(s.minutes) + (note ? ` · ${note}` : "") };
      }),
      "No sessions yet today",
    );

    setHidden($("not-tracked-section"), status.notTracked.length === 0);
    list($("not-tracked"), status.notTracked.map((title) => ({ left: title })), "");

    drawBinds(status.binds);

    const box = $("start-at-login");
    if (box.checked !== status.startAtLogin) box.checked = status.startAtLogin;
    const away = $("dont-count-away");
    if (away.checked !== status.dontCountAway) away.checked = status.dontCountAway;
    setText($("away-hint"), status.awayUnavailable ? `Unavailable: ${status.awayUnavailable}` : AWAY_HINT);

    setText($("meta"), metaText());
  }

  const isShown = (el) => el.getClientRects().length > 0;

  // A control that a redraw hides or replaces loses the keyboard focus to the page body; it goes
  // to the first control of the screen now shown instead, or, on a screen without one (a code
  // being fetched), to the screen's focusable heading.
  function keepFocus() {
    const screen = [...document.querySelectorAll("main")].find((m) => !m.hidden);
    const focused = document.activeElement;
    if (!screen || (focused !== document.body && isShown(focused))) return;
    const first = [...screen.querySelectorAll("button, input")].find(isShown);
    (first ?? screen.querySelector("[tabindex='-1']"))?.focus();
  }

  function draw() {
    if (!status) return;
    const focused = document.activeElement;
    const hadFocus = focused !== null && focused !== document.body;
    const paired = status.paired === true;
    setHidden($("pair"), paired);
    setHidden($("home"), !paired || tracking);
    setHidden($("track"), !paired || !tracking);
    if (paired) {
      drawHome();
      tell(CONNECTED, true);
    } else {
      tell(drawPairing(), false);
    }
    if (hadFocus) keepFocus();
  }

  function apply(snapshot) {
    status = snapshot;
    codeAsked = false;
    receivedAt = Date.now();
    draw();
  }

  // While unpaired (or before the first status) the code counts down by the second; while paired
  // only the play timer moves, so one redraw per minute of the clock is enough.
  function tick() {
    if (document.visibilityState !== "visible") return;
    const minute = Math.floor(Date.now() / 60000);
    if (status && status.paired && minute === drawnMinute) return;
    drawnMinute = minute;
    draw();
  }

  // ---- Add Game -------------------------------------------------------------------------------

  function forgetSearch() {
    clearTimeout(searchTimer);
    searchTimer = null;
    searchSeq += 1; // answers still on their way belong to a search the user left behind
  }

  function openTracking() {
    tracking = true;
    picked = null;
    $("programs").replaceChildren(); // the last list may name programs that have exited since
    setHidden($("track-programs"), false);
    setHidden($("track-search"), true);
    draw();
    loadPrograms();
  }

  // The focus goes back to Add Game, where the user left the home screen.
  function closeTracking() {
    const hadFocus = $("track").contains(document.activeElement);
    forgetSearch();
    tracking = false;
    say("");
    draw();
    if (hadFocus) $("track-open").focus();
  }

  function loadPrograms() {
    call("list_programs").then(
      (programs) =>
        pickList(
          $("programs"),
          programs.map((p) => ({ label: p.name, detail: p.path, value: p })),
          "Start the game, then press Refresh.",
          pickProgram,
        ),
      () => {},
    );
  }

  function pickProgram(program) {
    picked = program;
    setText($("track-program"), program.name);
    setHidden($("track-programs"), true);
    setHidden($("track-search"), false);
    forgetSearch();
    const field = $("search");
    field.value = "";
    setText($("search-note"), "");
    $("results").replaceChildren();
    field.focus();
  }

  function scheduleSearch() {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(runSearch, SEARCH_DELAY_MS);
  }

  function showSearchNote(text) {
    setText($("search-note"), text);
    say(text);
  }

  function gameLabel(game) {
    return game.year != null ? `${game.title} (${game.year})` : game.title;
  }

  function runSearch() {
    searchTimer = null;
    const query = $("search").value.trim();
    const seq = ++searchSeq;
    const note = $("search-note");
    const results = $("results");
    if ([...query].length < 2) {
      results.replaceChildren();
      setText(note, "");
      return;
    }
    setText(note, "Searching…");
    call("search_games", { query }).then(
      (games) => {
        if (seq !== searchSeq) return;
        setText(note, games.length > 0 ? "" : NO_GAMES);
        say(games.length > 0 ? gamesFound(games.length) : NO_GAMES);
        pickList(
          results,
          games.map((g) => ({ label: gameLabel(g), cover: g.coverUrl ?? null, value: g })),
          "",
          pickGame,
        );
      },
      (error) => {
        if (seq !== searchSeq) return;
        showSearchNote(errorText(error));
        results.replaceChildren(); // they answered an older query
      },
    );
  }

  function pickGame(game) {
    call("bind_program", {
      path: picked ? picked.path : "",
      igdbId: game.igdbId,
      title: game.title,
      coverUrl: game.coverUrl ?? null,
    }).then(
      closeTracking,
      (error) => showSearchNote(errorText(error)),
    );
  }

  // ---- controls -------------------------------------------------------------------------------

  // One pairing run per click burst: the next status shows whether it started.
  $("new-code").addEventListener("click", () => {
    if (codeAsked) return;
    codeAsked = true;
    call("new_code").catch(() => {
      codeAsked = false;
    });
  });
  $("disconnect").addEventListener("click", () => {
    if (window.confirm(DISCONNECT_QUESTION)) fire("disconnect");
  });
  $("start-at-login").addEventListener("change", (event) =>
    fire("set_start_at_login", { enabled: event.target.checked }),
  );
  $("dont-count-away").addEventListener("change", (event) =>
    fire("set_dont_count_away", { enabled: event.target.checked }),
  );
  $("track-open").addEventListener("click", openTracking);
  $("track-close").addEventListener("click", closeTracking);
  $("programs-refresh").addEventListener("click", loadPrograms);
  $("search").addEventListener("input", scheduleSearch);
  // Escape leaves Add Game as Cancel does.
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || $("track").hidden) return;
    event.preventDefault();
    closeTracking();
  });

  // ---- load -----------------------------------------------------------------------------------

  bridge.listen("status", apply);
  call("get_status").then(apply, () => {});
  setInterval(tick, 1000);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") draw();
  });
})();
