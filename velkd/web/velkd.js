// velkd's page: terminals, list drift, card search with block and unblock,
// and the live events, all from velkd's API with the token given above.
// Text from the store is only ever set as text (textContent), never as markup.
"use strict";

const kMaxEventRows = 200;
let token = sessionStorage.getItem("velkd-token") || "";
let lastEventId = null;
let streamAbort = null;

function $(id) {
  return document.getElementById(id);
}

function say(text) {
  $("message").textContent = text;
}

async function api(path, options = {}) {
  const headers = Object.assign({}, options.headers || {});
  if (token) headers["Authorization"] = "Bearer " + token;
  const res = await fetch(path, Object.assign({}, options, { headers }));
  let body = null;
  try {
    body = await res.json();
  } catch (e) {
    body = null;
  }
  if (!res.ok) {
    throw new Error((body && body.error) || res.status + " " + res.statusText);
  }
  return body;
}

// A table cell holding text; cls, when given, also names its class.
function cell(text, cls) {
  const td = document.createElement("td");
  td.textContent = text === null || text === undefined ? "" : String(text);
  if (cls) td.className = cls;
  return td;
}

function row(cells) {
  const tr = document.createElement("tr");
  for (const c of cells) tr.appendChild(c);
  return tr;
}

function fill(tbody, rows) {
  tbody.replaceChildren(...rows);
}

async function loadHealth() {
  try {
    const res = await fetch("/api/v1/health");
    const h = await res.json();
    $("health").textContent = h.store ? "store ok" : "store failing";
    $("health").className = "badge " + (h.store ? "ok" : "bad");
  } catch (e) {
    $("health").textContent = "unreachable";
    $("health").className = "badge bad";
  }
}

async function loadTerminals() {
  const t = await api("/api/v1/terminals");
  fill(
    $("terminals").tBodies[0],
    t.terminals.map((x) =>
      row([
        cell(x.serial),
        cell(x.place),
        cell(x.state, x.state),
        cell(x.last_seen || "never"),
        cell(x.list_in_step ? "in step" : "NOT in step", x.list_in_step ? "" : "deny"),
        cell(x.last_event ? x.last_event.kind + " " + x.last_event.host_time : ""),
      ])
    )
  );
}

async function loadDrift() {
  const d = await api("/api/v1/lists");
  $("drift-summary").textContent =
    d.not_in_step === 0 ? "Every terminal's list is in step." : d.not_in_step + " not in step";
  fill(
    $("drift").tBodies[0],
    d.terminals.map((x) =>
      row([
        cell(x.serial),
        cell("version " + x.list_version + ", " + x.list_count + " cards"),
        cell("version " + x.wanted_version + ", " + x.wanted_count + " cards"),
      ])
    )
  );
}

async function setBlocked(card, block) {
  try {
    await api("/api/v1/cards/" + encodeURIComponent(card) + (block ? "/block" : "/unblock"), {
      method: "POST",
    });
    say("");
    await searchCards();
  } catch (e) {
    say(e.message);
  }
}

async function searchCards() {
  const q = $("query").value;
  const c = await api("/api/v1/cards?limit=50" + (q ? "&q=" + encodeURIComponent(q) : ""));
  fill(
    $("cards").tBodies[0],
    c.cards.map((x) => {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = x.blocked ? "Unblock" : "Block";
      button.dataset.card = x.card;
      button.addEventListener("click", () => setBlocked(x.card, !x.blocked));
      const action = document.createElement("td");
      action.appendChild(button);
      const valid = (x.valid_from || "…") + " to " + (x.valid_to || "…");
      const tr = row([
        cell(x.card),
        cell(x.group, "text"),
        cell(valid),
        cell(x.blocked ? "blocked" : "active", x.blocked ? "deny" : "allow"),
        action,
      ]);
      tr.dataset.card = x.card;
      return tr;
    })
  );
}

function showEvent(e) {
  const tbody = $("events").tBodies[0];
  const tr = row([
    cell(e.id),
    cell(e.host_time),
    cell(e.kind),
    cell(e.terminal),
    cell(e.card),
    cell(e.decision, e.decision),
    cell(e.reason, "reason"),
  ]);
  tr.className = "fresh";
  tr.dataset.id = e.id;
  tbody.insertBefore(tr, tbody.firstChild);
  while (tbody.rows.length > kMaxEventRows) tbody.deleteRow(-1);
}

// The live events: Server-Sent Events read through fetch (so that the token
// goes as a header), taken up again from the last id after a break.
async function stream() {
  if (streamAbort) streamAbort.abort();
  const abort = new AbortController();
  streamAbort = abort;
  while (!abort.signal.aborted) {
    try {
      const headers = { Authorization: "Bearer " + token };
      if (lastEventId !== null) headers["Last-Event-ID"] = String(lastEventId);
      const res = await fetch("/api/v1/events/stream", { headers, signal: abort.signal });
      if (!res.ok) throw new Error("events: " + res.status);
      $("stream").textContent = "live";
      $("stream").className = "badge ok";
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffer = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let id = null;
          let data = "";
          for (const line of block.split("\n")) {
            if (line.startsWith("id: ")) id = line.slice(4);
            else if (line.startsWith("data: ")) data += line.slice(6);
          }
          if (!data) continue;
          const e = JSON.parse(data);
          if (id !== null) lastEventId = Number(id);
          showEvent(e);
        }
      }
    } catch (e) {
      if (abort.signal.aborted) return;
    }
    $("stream").textContent = "reconnecting";
    $("stream").className = "badge bad";
    await new Promise((r) => setTimeout(r, 2000));
  }
}

async function refresh() {
  await loadHealth();
  if (!token) {
    say("Give a token to see the site.");
    return;
  }
  try {
    await Promise.all([loadTerminals(), loadDrift()]);
    say("");
  } catch (e) {
    say(e.message);
  }
}

async function start() {
  $("token").value = token;
  $("login").addEventListener("submit", async (ev) => {
    ev.preventDefault();
    token = $("token").value.trim();
    sessionStorage.setItem("velkd-token", token);
    await begin();
  });
  $("search").addEventListener("submit", async (ev) => {
    ev.preventDefault();
    try {
      await searchCards();
      say("");
    } catch (e) {
      say(e.message);
    }
  });
  $("push").addEventListener("click", async () => {
    try {
      const r = await api("/api/v1/lists/push", { method: "POST" });
      say("");
      $("drift-summary").textContent = "Push asked of " + r.terminals + " terminals.";
    } catch (e) {
      say(e.message);
    }
  });
  setInterval(refresh, 3000);
  await begin();
}

async function begin() {
  await refresh();
  if (!token) return;
  try {
    const recent = await api("/api/v1/events?order=desc&limit=50");
    $("events").tBodies[0].replaceChildren();
    for (const e of recent.events.slice().reverse()) showEvent(e);
    lastEventId = recent.events.length ? recent.events[0].id : null;
    await searchCards();
  } catch (e) {
    say(e.message);
    return;
  }
  stream();
}

document.addEventListener("DOMContentLoaded", start);
