// The web admin panel. Every text that comes from the server is set as text, never as markup: player names and
// chat lines are an outsider's to choose.
"use strict";

const state = {
  csrf: "",
  role: "",
  page: "dashboard",
  logSeq: 0,
  activitySeq: 0,
  logLines: [],
  history: [],
  historyAt: 0,
  timer: null,
  socket: null,
  liveTimer: null,
  livePause: 1000,
  refreshTimer: null,
};
const MAX_LOG_LINES = 2000;

const $ = (id) => document.getElementById(id);

function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = String(text);
  if (className) node.className = className;
  return node;
}

function button(text, onClick, className) {
  const node = element("button", text, className);
  node.type = "button";
  node.addEventListener("click", onClick);
  return node;
}

function notice(text) {
  $("notice").textContent = text;
}

async function api(method, path, body) {
  const options = { method, credentials: "same-origin", headers: {} };
  if (method === "POST") {
    options.headers["Content-Type"] = "application/json";
    options.headers["X-CSRF-Token"] = state.csrf;
    options.body = JSON.stringify(body || {});
  }
  const response = await fetch("api/" + path, options);
  let data = {};
  try {
    data = await response.json();
  } catch (e) {
    data = {};
  }
  if (response.status === 401 && path !== "login") {
    showLogin();
    throw new Error("not logged in");
  }
  if (!response.ok) throw new Error(data.error || "HTTP " + response.status);
  return data;
}

function formatTime(ms) {
  if (!ms) return "";
  return new Date(ms).toLocaleString();
}

function formatDuration(seconds) {
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return (days ? days + " d " : "") + hours + " h " + minutes + " min";
}

function fillTable(table, rows) {
  const body = table.tBodies[0];
  body.replaceChildren(...rows);
}

function row(cells) {
  const tr = document.createElement("tr");
  for (const cell of cells) {
    const td = document.createElement("td");
    if (cell instanceof Node) td.appendChild(cell);
    else td.textContent = cell === undefined || cell === null ? "" : String(cell);
    tr.appendChild(td);
  }
  return tr;
}

// --- Charts: a small line chart on a canvas, one or more series over time.
function drawChart(canvas, times, series) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || canvas.width;
  const height = canvas.clientHeight || canvas.height;
  canvas.width = width * ratio;
  canvas.height = height * ratio;
  const g = canvas.getContext("2d");
  g.scale(ratio, ratio);
  g.clearRect(0, 0, width, height);
  const left = 44, right = 8, top = 8, bottom = 20;
  let max = 0;
  for (const s of series) for (const v of s.values) max = Math.max(max, v);
  max = max <= 0 ? 1 : max * 1.15;
  const first = times.length ? times[0] : 0;
  const last = times.length ? times[times.length - 1] : 1;
  const span = Math.max(last - first, 1);
  const x = (t) => left + ((t - first) / span) * (width - left - right);
  const y = (v) => top + (1 - v / max) * (height - top - bottom);
  g.strokeStyle = "#2d343e";
  g.fillStyle = "#8c96a3";
  g.font = "11px system-ui, sans-serif";
  g.lineWidth = 1;
  for (let i = 0; i <= 4; i++) {
    const v = (max * i) / 4;
    g.beginPath();
    g.moveTo(left, y(v));
    g.lineTo(width - right, y(v));
    g.stroke();
    g.fillText(v >= 100 ? v.toFixed(0) : v.toFixed(1), 4, y(v) + 4);
  }
  if (times.length) {
    g.fillText(new Date(first).toLocaleTimeString(), left, height - 4);
    const lastText = new Date(last).toLocaleTimeString();
    g.fillText(lastText, width - right - g.measureText(lastText).width, height - 4);
  }
  for (const s of series) {
    g.strokeStyle = s.color;
    g.fillStyle = s.color;
    g.lineWidth = 2;
    g.beginPath();
    s.values.forEach((v, i) => (i ? g.lineTo(x(times[i]), y(v)) : g.moveTo(x(times[i]), y(v))));
    g.stroke();
    if (s.values.length === 1) g.fillRect(x(times[0]) - 2, y(s.values[0]) - 2, 4, 4);
  }
  canvas.dataset.points = String(times.length);
}

// --- Pages.
async function loadDashboard() {
  const status = await api("GET", "status");
  $("server-title").textContent = status.server;
  $("fact-server").textContent = status.server;
  $("fact-game").textContent = status.game;
  $("fact-mode").textContent = status.mode;
  $("fact-uptime").textContent = formatDuration(status.uptime);
  $("fact-players").textContent = status.players + " / " + status.maxPlayers;
  const samples = status.samples;
  const times = samples.map((s) => s.t);
  drawChart($("chart-players"), times, [{ color: "#4fa3e0", values: samples.map((s) => s.players) }]);
  drawChart($("chart-frame"), times, [
    { color: "#6cc070", values: samples.map((s) => s.p50) },
    { color: "#e0604f", values: samples.map((s) => s.p99) },
  ]);
  drawChart($("chart-cpu"), times, [{ color: "#e0b84f", values: samples.map((s) => s.cpu) }]);
  drawChart($("chart-memory"), times, [{ color: "#b07fe0", values: samples.map((s) => s.rss) }]);
}

function appendLog(level, text) {
  const line = element("span", text + "\n", level);
  state.logLines.push(line);
  const log = $("console-log");
  const atBottom = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  if (matchesFilter(line)) log.appendChild(line);
  while (state.logLines.length > MAX_LOG_LINES) {
    const old = state.logLines.shift();
    old.remove();
  }
  if (atBottom) log.scrollTop = log.scrollHeight;
}

function matchesFilter(line) {
  const filter = $("console-filter").value.toLowerCase();
  return !filter || line.textContent.toLowerCase().includes(filter);
}

function applyFilter() {
  $("console-log").replaceChildren(...state.logLines.filter(matchesFilter));
}

async function runCommand(text) {
  appendLog("output", "> " + text);
  try {
    const result = await api("POST", "console", { command: text });
    for (const line of result.output) appendLog("output " + line.level, line.text);
  } catch (e) {
    appendLog("error", e.message);
  }
}

async function loadPlayers() {
  const data = await api("GET", "players");
  const rows = data.players.map((p) => {
    const actions = document.createElement("span");
    actions.append(
      button("Kick", () => act("players/kick", { id: p.id, reason: $("player-reason").value }, "Kicked " + p.name), "kick danger"),
      button("Ban", () => act("players/ban", { id: p.id, reason: $("player-reason").value, minutes: $("player-minutes").value || "0" }, "Banned " + p.name), "ban danger"),
      button("Message", () => act("players/message", { id: p.id, text: $("player-message").value }, "Message sent to " + p.name), "message"),
    );
    const tr = row([p.id, p.name, p.address, p.ping + " ms", formatTime(p.joined), actions]);
    tr.dataset.id = String(p.id);
    tr.className = "player";
    return tr;
  });
  fillTable($("players-table"), rows);
}

async function act(path, body, done) {
  try {
    await api("POST", path, body);
    notice(done);
  } catch (e) {
    notice("Failed: " + e.message);
  }
  refreshPage();
}

function timeLeft(expires, now) {
  if (!expires) return "never ends";
  return formatDuration(Math.max(0, Math.round((expires - now) / 1000)));
}

async function loadBans() {
  const data = await api("GET", "bans");
  const rows = data.bans.map((b) => {
    const tr = row([b.address, b.reason, b.by, timeLeft(b.expires, data.now),
      button("Remove", () => act("bans/remove", { address: b.address }, "Unbanned " + b.address), "unban")]);
    tr.dataset.address = b.address;
    tr.className = "ban";
    return tr;
  });
  fillTable($("bans-table"), rows);
}

async function loadResources() {
  const data = await api("GET", "resources");
  const rows = data.resources.map((r) => {
    const actions = document.createElement("span");
    for (const action of ["start", "stop", "restart"])
      actions.appendChild(button(action[0].toUpperCase() + action.slice(1), () => resourceAction(action, r.name), action));
    const tr = row([r.name, element("span", r.state, "state-" + r.state), r.languages.join(", "), r.description, actions]);
    tr.dataset.name = r.name;
    tr.className = "resource";
    return tr;
  });
  fillTable($("resources-table"), rows);
}

async function resourceAction(action, name) {
  try {
    const result = await api("POST", "resources/action", { action, name });
    const out = $("resources-output");
    out.replaceChildren(...result.output.map((l) => element("span", l.text + "\n", l.level)));
  } catch (e) {
    notice("Failed: " + e.message);
  }
  loadResources();
}

async function loadActivity() {
  const query = encodeURIComponent($("activity-search").value);
  const [activity, audit] = await Promise.all([api("GET", "activity?q=" + query), api("GET", "audit?q=" + query)]);
  fillTable($("activity-table"), activity.activity.map((a) => row([formatTime(a.time), element("span", a.kind, "kind"), a.who, a.text])));
  fillTable($("audit-table"), audit.audit.map((a) => row([formatTime(a.time), a.actor, a.address, a.action, a.detail])));
}

const PAGES = {
  dashboard: loadDashboard,
  console: async () => {},
  players: loadPlayers,
  bans: loadBans,
  resources: loadResources,
  activity: loadActivity,
};

function refreshPage() {
  const load = PAGES[state.page];
  if (load) load().catch((e) => notice(e.message));
}

function showPage(name) {
  if (!PAGES[name] || (state.role !== "admin" && (name === "console" || name === "resources"))) name = "dashboard";
  state.page = name;
  for (const section of document.querySelectorAll(".page")) section.hidden = section.id !== "page-" + name;
  for (const link of document.querySelectorAll("nav a")) link.classList.toggle("active", link.dataset.page === name);
  notice("");
  // Lines that arrived while the console was hidden did not scroll it: it opens on the newest.
  if (name === "console") $("console-log").scrollTop = $("console-log").scrollHeight;
  refreshPage();
}

// The live log and the activity arrive over one WebSocket. When it closes, the page asks whether the session still
// holds (a 401 shows the login) and opens it again after a pause that doubles up to half a minute, resuming after
// the last numbers it saw.
const LIVE_FIRST_PAUSE = 1000;
const LIVE_LONGEST_PAUSE = 30000;

function openLive() {
  const url = new URL("api/live?log=" + state.logSeq + "&activity=" + state.activitySeq, location.href);
  url.protocol = location.protocol === "https:" ? "wss:" : "ws:";
  const socket = new WebSocket(url);
  state.socket = socket;
  socket.addEventListener("open", () => {
    state.livePause = LIVE_FIRST_PAUSE;
  });
  socket.addEventListener("message", (event) => {
    let message;
    try {
      message = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    if (message.type === "log" && message.id > state.logSeq) {
      state.logSeq = message.id;
      appendLog(message.level, message.text);
    } else if (message.type === "activity" && message.id > state.activitySeq) {
      state.activitySeq = message.id;
      if ((message.kind === "join" || message.kind === "quit") && state.page === "players") refreshSoon();
    }
  });
  socket.addEventListener("close", () => {
    if (state.socket !== socket) return;
    state.socket = null;
    state.liveTimer = setTimeout(reopenLive, state.livePause);
    state.livePause = Math.min(state.livePause * 2, LIVE_LONGEST_PAUSE);
  });
}

async function reopenLive() {
  try {
    await api("GET", "session");
  } catch (e) {
    if (!$("app").hidden) state.liveTimer = setTimeout(reopenLive, state.livePause);
    return;
  }
  openLive();
}

function closeLive() {
  clearTimeout(state.liveTimer);
  const socket = state.socket;
  state.socket = null;
  if (socket) socket.close();
}

// A burst of joins refreshes the player list once.
function refreshSoon() {
  if (state.refreshTimer) return;
  state.refreshTimer = setTimeout(() => {
    state.refreshTimer = null;
    refreshPage();
  }, 200);
}

function showLogin() {
  clearInterval(state.timer);
  closeLive();
  $("app").hidden = true;
  $("login").hidden = false;
  $("login-name").focus();
}

function showApp(session) {
  state.csrf = session.csrf;
  state.role = session.role;
  $("who").textContent = session.name + " (" + session.role + ")";
  for (const node of document.querySelectorAll(".admin-only")) node.hidden = session.role !== "admin";
  $("login").hidden = true;
  $("app").hidden = false;
  showPage(location.hash.slice(1) || "dashboard");
  clearInterval(state.timer);
  // The dashboard's figures are read again each second while it is shown.
  state.timer = setInterval(() => {
    if (state.page === "dashboard") refreshPage();
  }, 1000);
  closeLive();
  state.livePause = LIVE_FIRST_PAUSE;
  openLive();
}

function setUp() {
  $("login-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    $("login-error").textContent = "";
    try {
      const session = await api("POST", "login", { name: $("login-name").value, password: $("login-password").value });
      $("login-password").value = "";
      showApp(session);
    } catch (e) {
      $("login-error").textContent = e.message;
    }
  });
  $("logout").addEventListener("click", async () => {
    try {
      await api("POST", "logout");
    } finally {
      showLogin();
    }
  });
  window.addEventListener("hashchange", () => showPage(location.hash.slice(1)));
  $("console-filter").addEventListener("input", applyFilter);
  $("console-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const input = $("console-input");
    const text = input.value.trim();
    if (!text) return;
    state.history.push(text);
    state.historyAt = state.history.length;
    input.value = "";
    runCommand(text);
  });
  $("console-input").addEventListener("keydown", (event) => {
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    state.historyAt = Math.max(0, Math.min(state.history.length, state.historyAt + (event.key === "ArrowUp" ? -1 : 1)));
    event.target.value = state.history[state.historyAt] || "";
  });
  $("chat-form").addEventListener("submit", (event) => {
    event.preventDefault();
    act("chat", { text: $("chat-input").value }, "Sent");
    $("chat-input").value = "";
  });
  $("ban-form").addEventListener("submit", (event) => {
    event.preventDefault();
    act("bans/add", { address: $("ban-address").value, minutes: $("ban-minutes").value || "0", reason: $("ban-reason").value }, "Banned " + $("ban-address").value);
  });
  $("resources-refresh").addEventListener("click", () => resourceAction("refresh", ""));
  let searchTimer = null;
  $("activity-search").addEventListener("input", () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(loadActivity, 250);
  });
  api("GET", "session").then(showApp, showLogin);
}

setUp();
